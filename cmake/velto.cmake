# Shared compile settings and the one-library-per-folder rule: every .cpp below a top folder
# belongs to that folder's library, so adding a module never means editing a CMakeLists.

add_library(velto_options INTERFACE)
# Warnings that catch real faults (shadowed names, deleting through a base without a virtual
# destructor); CI turns every warning into an error.
target_compile_options(velto_options INTERFACE -Wall -Wextra -Wno-missing-field-initializers -Wshadow -Wnon-virtual-dtor)
if(VELTO_WERROR)
  target_compile_options(velto_options INTERFACE -Werror)
endif()
target_include_directories(velto_options INTERFACE ${PROJECT_SOURCE_DIR})
if(VELTO_SANITIZE)
  target_compile_options(velto_options INTERFACE -fsanitize=address,undefined -fno-omit-frame-pointer -fno-sanitize-recover=undefined)
  target_link_options(velto_options INTERFACE -fsanitize=address,undefined)
  # The sanitizers' instrumentation makes g++ 12 report "may be used uninitialized" inside <regex>'s
  # std::function (pulled in by cpp-httplib) where nothing is; the unsanitised builds (benchmarks,
  # Windows) keep the warning, so real cases are still caught there.
  target_compile_options(velto_options INTERFACE -Wno-maybe-uninitialized)
  # A sanitized build exists to run the tests: the program's code at -O1 keeps the sanitizers'
  # reports exact and their run time close to -O2's, and line tables are all their stack traces read.
  target_compile_options(velto_options INTERFACE "$<$<NOT:$<BOOL:$<TARGET_PROPERTY:VELTO_TEST_CODE>>>:-O1;-g1>")
endif()

# Test code (targets whose VELTO_TEST_CODE property is on, see tests/CMakeLists.txt) is compiled
# without optimisation and with line tables only: most of a test file's compile time is code
# generation for what the headers instantiate, and -O0 -g1 takes about a third of -O2 -g.
target_compile_options(velto_options INTERFACE "$<$<BOOL:$<TARGET_PROPERTY:VELTO_TEST_CODE>>:-O0;-g1>")

# velto_folder_library(<target> <folder> [exclude-regex])
function(velto_folder_library target folder)
  file(GLOB_RECURSE srcs CONFIGURE_DEPENDS ${folder}/*.cpp)
  if(ARGC GREATER 2)
    list(FILTER srcs EXCLUDE REGEX "${ARGV2}")
  endif()
  if(srcs)
    add_library(${target} STATIC ${srcs})
    target_link_libraries(${target} PUBLIC velto_options)
  else()
    add_library(${target} INTERFACE)
    target_link_libraries(${target} INTERFACE velto_options)
  endif()
endfunction()

# Links that work for both the INTERFACE (empty folder) and STATIC forms.
function(velto_link target)
  get_target_property(type ${target} TYPE)
  if(type STREQUAL "INTERFACE_LIBRARY")
    target_link_libraries(${target} INTERFACE ${ARGN})
  else()
    target_link_libraries(${target} PUBLIC ${ARGN})
  endif()
endfunction()
