# The Windows build: the Windows forms of the platform layer and their tests, cross-built with
# mingw-w64 (cmake/mingw-w64.cmake) and run under wine. It needs nothing cross-built beyond the
# standard library and Win32: {fmt} is used header-only, nlohmann-json and Boost.Asio (the dev
# shell's front door) are header-only, all taken from the host's headers; cpp-httplib (the dev
# shell's server) is used whole from its one header (scripts/deps-httplib); GoogleTest is built from
# Debian's sources with this toolchain.
set(VELTO_WINDOWS_HTTPLIB_DIR "" CACHE PATH "Folder with cpp-httplib's whole httplib.h (scripts/deps-httplib)")
if(NOT EXISTS "${VELTO_WINDOWS_HTTPLIB_DIR}/httplib.h")
  message(FATAL_ERROR "VELTO_WINDOWS_HTTPLIB_DIR must name the folder scripts/deps-httplib prints")
endif()

# Only these header trees go on the include path, never the host's whole /usr/include.
set(velto_host_headers ${CMAKE_BINARY_DIR}/host-headers)
file(MAKE_DIRECTORY ${velto_host_headers})
foreach(dir fmt nlohmann boost)
  if(NOT EXISTS ${velto_host_headers}/${dir})
    file(CREATE_LINK /usr/include/${dir} ${velto_host_headers}/${dir} SYMBOLIC)
  endif()
endforeach()

target_compile_definitions(velto_options INTERFACE FMT_HEADER_ONLY UNICODE _UNICODE WIN32_LEAN_AND_MEAN NOMINMAX
  _WIN32_WINNT=0x0A00)
target_include_directories(velto_options SYSTEM INTERFACE ${velto_host_headers} ${VELTO_WINDOWS_HTTPLIB_DIR})
target_link_options(velto_options INTERFACE -static)

# The interfaces' portable pieces (shared by every form), the dev shell (its stop signals are the
# console's here: platform/windows/stop_signals.cpp) with the simulated microphone, and the Windows forms.
file(GLOB velto_windows_srcs CONFIGURE_DEPENDS ${PROJECT_SOURCE_DIR}/platform/windows/*.cpp)
set(velto_portable_srcs app_shell.cpp audio_host.cpp desktop.cpp display_affinity.cpp full_screen.cpp link_schemes.cpp
  microphone_consent.cpp page_arguments.cpp sealer.cpp single_instance.cpp toast.cpp wav.cpp sim/simulated_audio.cpp
  dev_shell/desktop_routes.cpp dev_shell/dev_shell.cpp dev_shell/dev_window.cpp dev_shell/front_door.cpp
  dev_shell/index_page.cpp)
list(TRANSFORM velto_portable_srcs PREPEND ${PROJECT_SOURCE_DIR}/platform/)
add_library(velto_platform STATIC ${velto_windows_srcs} ${velto_portable_srcs})
target_link_libraries(velto_platform PUBLIC velto_options bcrypt crypt32 ole32 oleaut32 shell32 shlwapi advapi32 uuid
  user32 imm32 dwmapi runtimeobject wtsapi32 ws2_32 mswsock)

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
