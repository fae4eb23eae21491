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
  # Code that is only compiled to see that it compiles (targets whose VELTO_COMPILE_CHECK property is
  # on: the benchmarks' objects, linked into nothing) goes without the instrumentation.
  target_compile_options(velto_options INTERFACE
    "$<$<NOT:$<BOOL:$<TARGET_PROPERTY:VELTO_COMPILE_CHECK>>>:-fsanitize=address,undefined;-fno-omit-frame-pointer;-fno-sanitize-recover=undefined>")
  target_link_options(velto_options INTERFACE -fsanitize=address,undefined)
  # The sanitizers' instrumentation makes g++ 12 report "may be used uninitialized" inside <regex>'s
  # std::function (pulled in by cpp-httplib) where nothing is; the unsanitised builds (benchmarks,
  # Windows) keep the warning, so real cases are still caught there.
  target_compile_options(velto_options INTERFACE -Wno-maybe-uninitialized)
  # A sanitized build exists to run the tests: the program's code at -Og keeps the sanitizers'
  # reports exact (the optimisations that would blur a stack or a variable stay off) and runs close
  # to -O1, and line tables are all their stack traces read. It compiles in two thirds of -O1's
  # time (the app's meeting batch 23.5 s against 36.7 s, the dev shell's 49 s against 69 s).
  target_compile_options(velto_options INTERFACE "$<$<NOT:$<BOOL:$<TARGET_PROPERTY:VELTO_TEST_CODE>>>:-Og;-g1>")
  # UBSan's checks of each access through a pointer or reference (null, alignment) are left out:
  # they are a quarter of a program file's compile time (measured on the app's and the service
  # client's batches: 37.5 s against 28.9 s, 33.6 s against 25.1 s) and a third of a test file's,
  # and what they would find is found otherwise: a null access that reads or writes ends in
  # AddressSanitizer's report with its stack, and no code reads a wider type through a byte
  # buffer's pointer (the binary formats are read byte by byte or with memcpy), which is all an
  # alignment check could find on x86-64. Only one of the two saves next to nothing: they share the
  # instrumentation of each access. The program's code keeps the check of the dynamic type (vptr:
  # a call through an object already destroyed); test code leaves it out too.
  target_compile_options(velto_options INTERFACE -fno-sanitize=null,alignment)
  target_compile_options(velto_options INTERFACE "$<$<BOOL:$<TARGET_PROPERTY:VELTO_TEST_CODE>>:-fno-sanitize=vptr>")
  # LLVM's linker, where installed, links a sanitized test program in about half the time of the
  # default one; every build links them all again, also one whose objects all come from the cache.
  include(CheckLinkerFlag)
  check_linker_flag(CXX -fuse-ld=lld VELTO_HAS_LLD)
  if(VELTO_HAS_LLD)
    target_link_options(velto_options INTERFACE -fuse-ld=lld)
  endif()
endif()

if(VELTO_FUZZ)
  # Every object of a fuzz tree carries the fuzzer's coverage and the sanitizers: a reader's fault
  # shows wherever it is, also in a helper of another library. At -O1 with line tables, as libFuzzer
  # builds are usually made: fast enough for many runs a second, and exact enough for the reports.
  target_compile_options(velto_options INTERFACE -fsanitize=fuzzer-no-link,address,undefined
    -fno-sanitize-recover=all -fno-omit-frame-pointer -O1 -g1)
  # The warnings are the g++ trees' to judge (scripts/test); clang's own would only crowd the output.
  target_compile_options(velto_options INTERFACE -w)
  target_link_options(velto_options INTERFACE -fsanitize=address,undefined)
  # libstdc++ 12 offers std::expected only to a compiler whose concepts macro says C++20's
  # conditionally trivial members, which clang implements from 16 on but announces only from 19.
  if(CMAKE_CXX_COMPILER_ID STREQUAL "Clang" AND CMAKE_CXX_COMPILER_VERSION VERSION_GREATER_EQUAL 16
     AND CMAKE_CXX_COMPILER_VERSION VERSION_LESS 19)
    target_compile_options(velto_options INTERFACE -D__cpp_concepts=202002L -Wno-macro-redefined)
  endif()
endif()

# Test code (targets whose VELTO_TEST_CODE property is on, see tests/CMakeLists.txt and
# cmake/windows.cmake) is compiled lighter than the program: most of a test file's compile time is
# code generation for what the headers instantiate. Here without optimisation and with line tables
# only (-O0 -g1 takes about a third of -O2 -g). For Windows at -Og, without debug information as the
# rest of that build: measured on a batch of the app suite, 15 s against -O2's 25 s, and an object a
# third of -O0's size (what the linker then reads).
if(WIN32)
  set(velto_light_test_flags -Og)
else()
  set(velto_light_test_flags -O0 -g1)
endif()
target_compile_options(velto_options INTERFACE "$<$<BOOL:$<TARGET_PROPERTY:VELTO_TEST_CODE>>:${velto_light_test_flags}>")

# Source files compile in batches: one compiler run per batch of up to `velto_batch_size` files of one
# folder, each batch a generated file that includes them. Most of a file's compile time is the
# headers it includes and the templates they instantiate (JSON, Asio, fmt, GoogleTest, the app's
# state), and a batch parses and generates those once for all its files. Batches follow the folders,
# so a new or edited file recompiles only the batches of its folder. The generated files name the
# sources relative to the checkout, so the compiler cache serves them to every checkout.
#
# The files of a batch share one translation unit: the names they declare at namespace scope (also
# inside `namespace {}` or `static`) must differ from those of the other files of the folder. A
# library file's own constants are the exception (each gets a name of its own in the batch, see
# below). A file compiles alone when it names the checkout's or the build's folder
# (VELTO_SOURCE_DIR, VELTO_BINARY_DIR), when the build gives it definitions or options of its own
# (set_property(SOURCE ...)), or when `velto_compile_alone` names it.
#
# -DVELTO_BATCH_LIBRARIES=OFF compiles every file of the libraries alone, -DVELTO_BATCH_TESTS=OFF every
# test file: quicker to rebuild while editing one file again and again. The Windows build batches
# the same way.
option(VELTO_BATCH_LIBRARIES "Compile the libraries' source files in batches of a few files each" ON)
option(VELTO_BATCH_TESTS "Compile the test files in batches of a few files each" ON)
# Up to 16: measured cold at 7 jobs, the Linux tree took 48.0 job-minutes against 52.6 with batches
# of 8 and the Windows tree 38.0 against 41.0 (the test folders gain most); an edited file's batch
# then compiles in well under a minute.
set(velto_batch_size 16)
# Files (relative to the checkout) that compile alone: each has a helper of the same name as another
# file of its folder (in brackets).
set(velto_compile_alone
  platform/dev_shell/dev_popup_menu.cpp     # reply (desktop_routes.cpp)
  platform/linux/single_instance.cpp        # errno_text (sealer.cpp)
  core/auth/start.cpp                       # string_member (client.cpp)
  core/meeting/split.cpp                    # file_of (recovery.cpp), all_digits (titles.cpp)
  core/text/last_sentence.cpp               # abbreviations (app_style.cpp)
  core/text/spoken_list_cues.cpp            # in (spoken_commands.cpp)
  core/text/spoken_lists.cpp                # in (spoken_commands.cpp)
  app/commands/account_commands.cpp         # Kind (invoke.h, as other files use it)
  app/commands/bridge_commands.cpp          # invalid_type (args.cpp)
  app/commands/outside.cpp                  # slot, g_mu (notice_done.cpp)
  app/dictation/retry_held.cpp              # RunningMark (paste_last_run.cpp)
  app/dictation/transcribe_or_keep.cpp      # ui_of (speech_step.cpp)
  app/paste/selection.cpp                   # in_front (paste.cpp)
  app/session/vault.cpp                     # wipe (pending_revoke.cpp)
  app/signin/sign_in_command.cpp            # is_own (sign_in_callback.cpp)
  app/ui/web_rules.cpp                      # Records, records (web_downloads.cpp)
  app/ui/web_window.cpp                     # parse, Records (web_downloads.cpp, web_rules.cpp)
  # The file door and the files scripts/check-files allows raw file calls in: each its own object,
  # so that the check of what the compiler made never meets one in a batch of other files.
  platform/file.cpp
  platform/linux/file.cpp
  platform/windows/file.cpp
  platform/tree_removal.cpp
  platform/linux/tree_removal.cpp
  platform/windows/tree_removal.cpp
  platform/linux/file_lock.cpp
  platform/windows/file_lock.cpp
  platform/linux/credential_store.cpp
  platform/linux/owner_key_store.cpp
  platform/windows/app_shell.cpp
  platform/windows/process_control.cpp
  platform/windows/single_instance.cpp
  platform/sim/recorder.cpp
  core/store/file_ops.cpp
  core/screens/pack_builder.cpp
  )

# velto_batches(<out-var> <name> <ON|OFF> <sources...>): the files to compile for <sources>, in
# batches when the third argument is ON. The batch files go to <binary dir>/batches/<name>/.
function(velto_batches out name enabled)
  set(result "")
  set(batched "")
  set(folders "")
  foreach(src ${ARGN})
    file(RELATIVE_PATH rel ${PROJECT_SOURCE_DIR} ${src})
    file(STRINGS ${src} uses REGEX "VELTO_(SOURCE|BINARY)_DIR")
    get_source_file_property(definitions ${src} COMPILE_DEFINITIONS)
    get_source_file_property(options ${src} COMPILE_OPTIONS)
    get_source_file_property(includes ${src} INCLUDE_DIRECTORIES)
    if(NOT enabled OR uses OR definitions OR options OR includes OR rel IN_LIST velto_compile_alone)
      list(APPEND result ${src})
    else()
      list(APPEND batched ${src})
      get_filename_component(folder ${src} DIRECTORY)
      list(APPEND folders ${folder})
    endif()
  endforeach()
  list(REMOVE_DUPLICATES folders)
  foreach(folder ${folders})
    set(files "")
    foreach(src ${batched})
      get_filename_component(dir ${src} DIRECTORY)
      if(dir STREQUAL folder)
        list(APPEND files ${src})
      endif()
    endforeach()
    list(SORT files)
    list(LENGTH files n)
    # Batches of even size: 17 files make batches of 9 and 8, not 16 and 1.
    math(EXPR batches "(${n} + ${velto_batch_size} - 1) / ${velto_batch_size}")
    math(EXPR per_batch "(${n} + ${batches} - 1) / ${batches}")
    file(RELATIVE_PATH rel ${PROJECT_SOURCE_DIR} ${folder})
    string(REPLACE "/" "_" stem "${rel}")
    set(i 0)
    set(content "")
    set(in_batch 0)
    foreach(src ${files})
      file(RELATIVE_PATH file_rel ${PROJECT_SOURCE_DIR} ${src})
      # A library file's own constants (`constexpr ... kName = ...` at the start of a line: at
      # namespace scope, so the file's alone) get names of their own in the batch, so that files of
      # a folder can each keep their `kTarget` (the log target) and the like.
      set(renames "")
      if(velto_batch_own_constants)
        file(STRINGS ${src} constants REGEX "^(static )?constexpr [^=]*[ *&]k[A-Z][A-Za-z0-9_]*(\\[[^=]*\\])? = ")
        foreach(line ${constants})
          string(REGEX REPLACE "^[^=]*[ *&](k[A-Z][A-Za-z0-9_]*)(\\[[^=]*\\])? = .*" "\\1" constant "${line}")
          list(APPEND renames ${constant})
        endforeach()
        list(REMOVE_DUPLICATES renames)
      endif()
      foreach(constant ${renames})
        string(APPEND content "#define ${constant} ${constant}_${in_batch}\n")
      endforeach()
      string(APPEND content "#include \"${file_rel}\"\n")
      foreach(constant ${renames})
        string(APPEND content "#undef ${constant}\n")
      endforeach()
      math(EXPR in_batch "${in_batch} + 1")
      if(in_batch EQUAL per_batch)
        file(CONFIGURE OUTPUT ${CMAKE_CURRENT_BINARY_DIR}/batches/${name}/${stem}_${i}.cpp CONTENT "${content}")
        list(APPEND result ${CMAKE_CURRENT_BINARY_DIR}/batches/${name}/${stem}_${i}.cpp)
        math(EXPR i "${i} + 1")
        set(content "")
        set(in_batch 0)
      endif()
    endforeach()
    if(in_batch GREATER 0)
      file(CONFIGURE OUTPUT ${CMAKE_CURRENT_BINARY_DIR}/batches/${name}/${stem}_${i}.cpp CONTENT "${content}")
      list(APPEND result ${CMAKE_CURRENT_BINARY_DIR}/batches/${name}/${stem}_${i}.cpp)
    endif()
  endforeach()
  set(${out} ${result} PARENT_SCOPE)
endfunction()

# Adds a library's sources in batches at the end of its folder's CMakeLists.txt, once the
# definitions the folder gives single files are known.
function(velto_add_batched_sources target)
  get_target_property(srcs ${target} VELTO_FOLDER_SOURCES)
  set(velto_batch_own_constants ON)
  velto_batches(compiled ${target} ${VELTO_BATCH_LIBRARIES} ${srcs})
  velto_batch_options(${compiled})
  target_sources(${target} PRIVATE ${compiled})
endfunction()

# A library's batch files: g++ takes a class defined in an included .cpp for one of a header, and
# warns of its members whose type is in the file's anonymous namespace (a class defined in the
# compiled file itself is exempt); in a batch the class is still the file's own.
function(velto_batch_options)
  if(NOT CMAKE_CXX_COMPILER_ID STREQUAL "GNU")
    return()
  endif()
  foreach(src ${ARGN})
    if(src MATCHES "/batches/")
      set_property(SOURCE ${src} APPEND PROPERTY COMPILE_OPTIONS -Wno-subobject-linkage)
    endif()
  endforeach()
endfunction()

# velto_folder_library(<target> <folder> [exclude-regex])
function(velto_folder_library target folder)
  file(GLOB_RECURSE srcs CONFIGURE_DEPENDS ${folder}/*.cpp)
  if(ARGC GREATER 2)
    list(FILTER srcs EXCLUDE REGEX "${ARGV2}")
  endif()
  if(srcs)
    add_library(${target} STATIC)
    set_target_properties(${target} PROPERTIES VELTO_FOLDER_SOURCES "${srcs}")
    cmake_language(EVAL CODE "cmake_language(DEFER CALL velto_add_batched_sources ${target})")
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
