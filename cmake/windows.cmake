# The Windows build: the Windows forms of the platform layer and their tests, cross-built with
# mingw-w64 (cmake/mingw-w64.cmake) and run under wine. It needs nothing cross-built beyond the
# standard library and Win32: {fmt} is used header-only and nlohmann-json is header-only, both
# taken from the host's headers; GoogleTest is built from Debian's sources with this toolchain.

# Only the two header trees go on the include path, never the host's whole /usr/include.
set(velto_host_headers ${CMAKE_BINARY_DIR}/host-headers)
file(MAKE_DIRECTORY ${velto_host_headers})
foreach(dir fmt nlohmann)
  if(NOT EXISTS ${velto_host_headers}/${dir})
    file(CREATE_LINK /usr/include/${dir} ${velto_host_headers}/${dir} SYMBOLIC)
  endif()
endforeach()

target_compile_definitions(velto_options INTERFACE FMT_HEADER_ONLY UNICODE _UNICODE WIN32_LEAN_AND_MEAN NOMINMAX
  _WIN32_WINNT=0x0A00)
target_include_directories(velto_options SYSTEM INTERFACE ${velto_host_headers})
target_link_options(velto_options INTERFACE -static)

# The interfaces' portable pieces (shared by every form) and the Windows forms.
file(GLOB velto_windows_srcs CONFIGURE_DEPENDS ${PROJECT_SOURCE_DIR}/platform/windows/*.cpp)
set(velto_portable_srcs audio_host.cpp desktop.cpp display_affinity.cpp full_screen.cpp link_schemes.cpp microphone_consent.cpp sealer.cpp
  single_instance.cpp toast.cpp)
list(TRANSFORM velto_portable_srcs PREPEND ${PROJECT_SOURCE_DIR}/platform/)
add_library(velto_platform STATIC ${velto_windows_srcs} ${velto_portable_srcs})
target_link_libraries(velto_platform PUBLIC velto_options bcrypt crypt32 ole32 oleaut32 shell32 advapi32 uuid user32 imm32
  dwmapi runtimeobject wtsapi32)

if(VELTO_TESTS)
  enable_testing()
  set(INSTALL_GTEST OFF CACHE BOOL "" FORCE)
  set(BUILD_GMOCK ON CACHE BOOL "" FORCE)
  add_subdirectory(/usr/src/googletest ${CMAKE_BINARY_DIR}/googletest EXCLUDE_FROM_ALL SYSTEM)

  # One test program for the whole Windows suite: every wine start costs, so the suite runs once.
  file(GLOB_RECURSE velto_windows_test_srcs CONFIGURE_DEPENDS ${PROJECT_SOURCE_DIR}/tests/platform/windows/*.cpp)
  add_executable(velto_windows_platform_tests ${velto_windows_test_srcs})
  target_link_libraries(velto_windows_platform_tests PRIVATE velto_platform GTest::gmock)
  add_test(NAME velto_windows_platform_tests COMMAND velto_windows_platform_tests)
  set_tests_properties(velto_windows_platform_tests PROPERTIES ENVIRONMENT "WINEDEBUG=-all")
endif()
