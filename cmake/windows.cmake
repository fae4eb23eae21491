# The Windows build, cross-built with mingw-w64 (cmake/mingw-w64.cmake) and run under wine: the
# platform layer's Windows forms, velto_core, velto_speech, velto_app and velto.exe, and the Windows
# test programs. The libraries come cross-built from scripts/deps-windows (a cache folder per
# machine, given as VELTO_WINDOWS_DEPS); {fmt}, nlohmann-json and the Boost headers are taken from
# the host, as their headers are the same for every target. {fmt}'s compiled part is compiled here
# once (velto_fmt), Boost.URL from its own sources (boost/url/src.hpp); cpp-httplib is used
# header-only. Everything is linked statically: velto.exe needs no DLL beside it.
#
# VELTO_WINDOWS_PLATFORM_ONLY builds the platform layer and its suite alone, which need no
# cross-built library (only cpp-httplib's header: scripts/deps-windows --headers): everything but
# the crash reporter's sending (libcurl), with the dev shell's server speaking plain HTTP on loopback.
option(VELTO_WINDOWS_PLATFORM_ONLY "Build only the platform layer and its Windows suite" OFF)
set(VELTO_WINDOWS_DEPS "" CACHE PATH "The libraries cross-built for Windows (the folder scripts/deps-windows prints)")
if(NOT VELTO_WINDOWS_DEPS OR NOT EXISTS ${VELTO_WINDOWS_DEPS})
  message(FATAL_ERROR "VELTO_WINDOWS_DEPS is not set: run scripts/deps-windows (scripts/test-windows does)")
endif()

# Only these header trees go on the include path, never the host's whole /usr/include.
set(velto_host_headers ${CMAKE_BINARY_DIR}/host-headers)
file(MAKE_DIRECTORY ${velto_host_headers})
foreach(dir fmt nlohmann boost)
  if(NOT EXISTS ${velto_host_headers}/${dir})
    file(CREATE_LINK /usr/include/${dir} ${velto_host_headers}/${dir} SYMBOLIC)
  endif()
endforeach()

# _POSIX_THREAD_SAFE_FUNCTIONS: mingw's <time.h> then offers gmtime_r and localtime_r.
target_compile_definitions(velto_options INTERFACE UNICODE _UNICODE WIN32_LEAN_AND_MEAN NOMINMAX
  _WIN32_WINNT=0x0A00 _POSIX_THREAD_SAFE_FUNCTIONS)
target_include_directories(velto_options SYSTEM INTERFACE ${velto_host_headers})
# {fmt}'s compiled part, from its headers, in a library of its own that every target links: the
# headers alone in each file, not the whole of it (header-only: some 3 s more of each file's
# compile at -O2, in about 300 files).
add_library(velto_fmt STATIC ${PROJECT_SOURCE_DIR}/platform/windows/fmt_definitions.cpp)
target_include_directories(velto_fmt SYSTEM PRIVATE ${velto_host_headers})
target_link_libraries(velto_options INTERFACE velto_fmt)
# libstdc++ 12's generic waiter for atomics (behind std::stop_token's semaphore) can lose a wake-up
# on mingw, and a std::stop_callback's destructor then waits for ever; winpthreads' semaphores are
# sound. Everywhere, so that every object file agrees on the semaphore's layout.
add_compile_definitions(_GLIBCXX_USE_POSIX_SEMAPHORE=1)
target_link_options(velto_options INTERFACE -static)

# The cross-built libraries as the targets the Linux build finds by package.
# velto_import(<target> <folder in the cache> <library files...>): the folder's include/ and its
# libraries in link order. Each library file is a static imported target that needs the next one, so
# that CMake puts a library before everything it needs on the link line (libssl before libcrypto,
# ICU's i18n before its common library): the target is the first file, and the libraries linked to
# it afterwards come after all its files. Without files (a header-only library) it is an interface.
function(velto_import target folder)
  set(prefix ${VELTO_WINDOWS_DEPS}/${folder})
  if(NOT EXISTS ${prefix}/.complete)
    message(FATAL_ERROR "${prefix} is not built: run scripts/deps-windows")
  endif()
  if(NOT ARGN)
    add_library(${target} INTERFACE IMPORTED GLOBAL)
    target_include_directories(${target} SYSTEM INTERFACE ${prefix}/include)
    return()
  endif()
  set(previous "")
  set(names ${ARGN})
  list(REVERSE names)
  foreach(name ${names})
    if(NOT EXISTS ${prefix}/lib/${name})
      message(FATAL_ERROR "${prefix}/lib/${name} is missing: remove ${prefix} and run scripts/deps-windows again")
    endif()
    string(MAKE_C_IDENTIFIER "velto_windows_${folder}_${name}" part)
    if(name STREQUAL "${ARGV2}")
      set(part ${target})
    endif()
    add_library(${part} STATIC IMPORTED GLOBAL)
    set_target_properties(${part} PROPERTIES IMPORTED_LOCATION ${prefix}/lib/${name})
    if(previous)
      target_link_libraries(${part} INTERFACE ${previous})
    endif()
    set(previous ${part})
  endforeach()
  target_include_directories(${target} SYSTEM INTERFACE ${prefix}/include)
endfunction()

find_package(Threads REQUIRED)
add_library(fmt::fmt INTERFACE IMPORTED GLOBAL)
add_library(nlohmann_json::nlohmann_json INTERFACE IMPORTED GLOBAL)
add_library(Boost::headers INTERFACE IMPORTED GLOBAL)
target_compile_definitions(Boost::headers INTERFACE BOOST_ALL_NO_LIB)
target_link_libraries(Boost::headers INTERFACE ws2_32 mswsock)

velto_import(velto_httplib cpp-httplib-0.11)
target_link_libraries(velto_httplib INTERFACE ws2_32 crypt32)
if(NOT VELTO_WINDOWS_PLATFORM_ONLY)
  velto_import(OpenSSL::Crypto openssl-3.0 libcrypto.a)
  target_link_libraries(OpenSSL::Crypto INTERFACE ws2_32 gdi32 crypt32 advapi32 user32)
  velto_import(OpenSSL::SSL openssl-3.0 libssl.a)
  target_link_libraries(OpenSSL::SSL INTERFACE OpenSSL::Crypto)
  velto_import(CURL::libcurl curl-7.88 libcurl.a)
  target_compile_definitions(CURL::libcurl INTERFACE CURL_STATICLIB)
  target_link_libraries(CURL::libcurl INTERFACE OpenSSL::SSL /usr/x86_64-w64-mingw32/lib/libz.a ws2_32 winmm crypt32
    bcrypt advapi32)
  # The screens pack's gzip decoder: mingw's zlib (Debian libz-mingw-w64-dev), as curl's.
  add_library(ZLIB::ZLIB INTERFACE IMPORTED GLOBAL)
  target_link_libraries(ZLIB::ZLIB INTERFACE /usr/x86_64-w64-mingw32/lib/libz.a)
  velto_import(ICU::data icu-72 libsicudt.a)
  velto_import(ICU::uc icu-72 libsicuuc.a)
  target_compile_definitions(ICU::uc INTERFACE U_STATIC_IMPLEMENTATION)
  target_link_libraries(ICU::uc INTERFACE ICU::data)
  velto_import(ICU::i18n icu-72 libsicuin.a)
  target_link_libraries(ICU::i18n INTERFACE ICU::uc)
  velto_import(PkgConfig::BROTLI brotli-1.0.9 libbrotlienc-static.a libbrotlidec-static.a libbrotlicommon-static.a)
  target_compile_definitions(velto_httplib INTERFACE CPPHTTPLIB_OPENSSL_SUPPORT)
  target_link_libraries(velto_httplib INTERFACE OpenSSL::SSL)
  velto_import(kissfft::kissfft kissfft-131 libkissfft-float.a)
  target_include_directories(kissfft::kissfft SYSTEM INTERFACE ${VELTO_WINDOWS_DEPS}/kissfft-131/include/kissfft)
  target_compile_definitions(kissfft::kissfft INTERFACE kiss_fft_scalar=float)
  velto_import(PkgConfig::OGG ogg-1.3.5 libogg.a)
  velto_import(PkgConfig::QRENCODE qrencode-4.1.1 libqrencode.a)
  # Opus, when the libraries' folder has it (a cache made before it was added has none): the
  # simulated recorder then makes its recordings without it.
  if(EXISTS ${VELTO_WINDOWS_DEPS}/opus-1.3/.complete)
    velto_import(velto_opus opus-1.3 libopus.a)
  endif()
  # ggml names its static libraries without the "lib" prefix on Windows.
  velto_import(whisper whisper-npm-0.3.1 libwhisper.a ggml.a ggml-cpu.a ggml-base.a)

  # Boost.URL's definitions, compiled once from its own sources.
  file(WRITE ${CMAKE_BINARY_DIR}/boost_url.cpp.in "#include <boost/url/src.hpp>\n")
  configure_file(${CMAKE_BINARY_DIR}/boost_url.cpp.in ${CMAKE_BINARY_DIR}/boost_url.cpp COPYONLY)
  add_library(velto_boost_url STATIC ${CMAKE_BINARY_DIR}/boost_url.cpp)
  target_link_libraries(velto_boost_url PUBLIC velto_options Boost::headers)
  add_library(Boost::url ALIAS velto_boost_url)
endif()

# The platform layer: the interfaces' portable pieces, the crash reporter, the dev shell (its stop
# signals are the console's here: platform/windows/stop_signals.cpp) with the simulated microphone,
# and the Windows forms.
file(GLOB velto_portable_srcs CONFIGURE_DEPENDS ${PROJECT_SOURCE_DIR}/platform/*.cpp
  ${PROJECT_SOURCE_DIR}/platform/crash_reporter/*.cpp ${PROJECT_SOURCE_DIR}/platform/dev_shell/*.cpp)
list(FILTER velto_portable_srcs EXCLUDE REGEX "/dev_shell/stop_signals\\.cpp$")
if(VELTO_WINDOWS_PLATFORM_ONLY)
  list(FILTER velto_portable_srcs EXCLUDE REGEX "/crash_reporter/")
endif()
file(GLOB_RECURSE velto_windows_srcs CONFIGURE_DEPENDS ${PROJECT_SOURCE_DIR}/platform/windows/*.cpp)
list(FILTER velto_windows_srcs EXCLUDE REGEX "/fmt_definitions\\.cpp$")
set_property(SOURCE ${PROJECT_SOURCE_DIR}/platform/development_starts.cpp APPEND PROPERTY COMPILE_DEFINITIONS
  VELTO_DEVELOPMENT_STARTS=${velto_development_starts})
set(velto_batch_own_constants ON)
velto_batches(velto_platform_compiled velto_platform ${VELTO_BATCH_LIBRARIES} ${velto_windows_srcs}
  ${velto_portable_srcs} ${PROJECT_SOURCE_DIR}/platform/sim/simulated_audio.cpp
  ${PROJECT_SOURCE_DIR}/platform/sim/microphone_switch.cpp ${PROJECT_SOURCE_DIR}/platform/sim/microphone_users.cpp
  ${PROJECT_SOURCE_DIR}/platform/sim/pc_state.cpp ${PROJECT_SOURCE_DIR}/platform/sim/recorder.cpp)
velto_batch_options(${velto_platform_compiled})
add_library(velto_platform STATIC ${velto_platform_compiled})
target_link_libraries(velto_platform PUBLIC velto_options Threads::Threads velto_httplib Boost::headers bcrypt crypt32
  ole32 oleaut32 shell32 shlwapi advapi32 uuid user32 comctl32 imm32 dwmapi shcore runtimeobject wtsapi32 ws2_32 mswsock)

if(NOT VELTO_WINDOWS_PLATFORM_ONLY)
  target_link_libraries(velto_platform PUBLIC CURL::libcurl)
  add_subdirectory(core)
  add_subdirectory(speech)

  # The page packer runs while building, so it is built for the build machine (cmake/host-tools).
  include(ExternalProject)
  ExternalProject_Add(velto_host_tools
    SOURCE_DIR ${PROJECT_SOURCE_DIR}/cmake/host-tools
    BINARY_DIR ${CMAKE_BINARY_DIR}/host-tools
    CMAKE_ARGS -DCMAKE_BUILD_TYPE=Release
    BUILD_ALWAYS ON
    INSTALL_COMMAND ""
    BUILD_BYPRODUCTS ${CMAKE_BINARY_DIR}/host-tools/velto_pack_pages ${CMAKE_BINARY_DIR}/host-tools/velto_pack_screens)
  add_executable(velto_host_pack_pages IMPORTED GLOBAL)
  set_target_properties(velto_host_pack_pages PROPERTIES IMPORTED_LOCATION ${CMAKE_BINARY_DIR}/host-tools/velto_pack_pages)
  add_executable(velto_host_pack_screens IMPORTED GLOBAL)
  set_target_properties(velto_host_pack_screens PROPERTIES IMPORTED_LOCATION
                        ${CMAKE_BINARY_DIR}/host-tools/velto_pack_screens)
  add_subdirectory(app)
endif()

if(VELTO_TESTS)
  enable_testing()
  set(INSTALL_GTEST OFF CACHE BOOL "" FORCE)
  set(BUILD_GMOCK ON CACHE BOOL "" FORCE)
  add_subdirectory(/usr/src/googletest ${CMAKE_BINARY_DIR}/googletest EXCLUDE_FROM_ALL SYSTEM)
  # The test programs' own code compiles lighter (cmake/velto.cmake); the program's code they test
  # stays at the build's -O2, as velto.exe ships it.
  function(velto_windows_test_code target)
    set_target_properties(${target} PROPERTIES VELTO_TEST_CODE ON)
  endfunction()

  # One test program for the whole Windows suite: every wine start costs, so the suite runs once.
  # The file layer's tests are shared with the Linux suite.
  file(GLOB_RECURSE velto_windows_test_srcs CONFIGURE_DEPENDS ${PROJECT_SOURCE_DIR}/tests/platform/windows/*.cpp)
  velto_batches(velto_windows_platform_test_compiled velto_windows_platform_tests ${VELTO_BATCH_TESTS}
    ${velto_windows_test_srcs} ${PROJECT_SOURCE_DIR}/tests/platform/file_test.cpp)
  add_executable(velto_windows_platform_tests ${velto_windows_platform_test_compiled})
  velto_windows_test_code(velto_windows_platform_tests)
  target_link_libraries(velto_windows_platform_tests PRIVATE velto_platform GTest::gmock version)
  # The floating window's test runs in a process of its own: after its always-on-top window has been
  # shown, wine answers the key-state queries of later tests in the same process as if no key were held.
  # The tray menu's test, which puts a window in front and types into the menu, runs alone as well,
  # and so does the shell's test without the runtime, which shows the notice window.
  set(velto_floating_test WindowsWebviewShell.AFloatingWindowStaysOnTopNeverActivatesAndLetsTheMouseThrough)
  set(velto_tray_menu_test WindowsTrayIcon.TheChosenItemActsWithThePersonsWindowBackInFront)
  set(velto_no_runtime_test WindowsWebviewShell.WindowsTrayAndEventsWithoutTheRuntime)
  # And the notice's layout at other dots per inch, which shows it.
  set(velto_dpi_test WindowsDpiLayout.*)
  add_test(NAME velto_windows_platform_tests COMMAND velto_windows_platform_tests
    --gtest_filter=-${velto_floating_test}:${velto_tray_menu_test}:${velto_no_runtime_test}:${velto_dpi_test})
  add_test(NAME velto_windows_floating_window_test COMMAND velto_windows_platform_tests --gtest_filter=${velto_floating_test})
  add_test(NAME velto_windows_tray_menu_test COMMAND velto_windows_platform_tests --gtest_filter=${velto_tray_menu_test})
  add_test(NAME velto_windows_no_runtime_test COMMAND velto_windows_platform_tests --gtest_filter=${velto_no_runtime_test})
  add_test(NAME velto_windows_dpi_test COMMAND velto_windows_platform_tests --gtest_filter=${velto_dpi_test})
  # The webview suite records a runtime in the prefix's registry while it runs; these see none.
  set_tests_properties(velto_windows_platform_tests velto_windows_floating_window_test velto_windows_tray_menu_test
    velto_windows_no_runtime_test velto_windows_dpi_test PROPERTIES ENVIRONMENT "WINEDEBUG=-all" LABELS windows-ci RESOURCE_LOCK velto_webview2_runtime)
  # The clock changes of Central European time, in a wine process started on Berlin time (wine takes
  # the zone from TZ when a process starts; setting it later changes nothing). It holds the webview
  # suite's lock as every start of the platform suite does: the suite's start removes the record of
  # a runtime left behind in the prefix, which would be the record of a webview suite still running.
  add_test(NAME velto_windows_berlin_time_test COMMAND velto_windows_platform_tests
    --gtest_filter=WindowsLocalTime.*)
  set_tests_properties(velto_windows_berlin_time_test PROPERTIES ENVIRONMENT "WINEDEBUG=-all;TZ=Europe/Berlin"
    LABELS windows-ci RESOURCE_LOCK velto_webview2_runtime)

  # The WebView2 test double (tests/windows/webview2_double/): WebView2Loader.dll for the wine tests
  # only, never shipped, in a folder of its own with the program that tests the webview road
  # through it (the platform suite's folder must hold no loader: it tests the loader's absence); that
  # program also installs it as a runtime's client library for its run.
  set(velto_double_dir ${CMAKE_BINARY_DIR}/webview2-double)
  add_library(velto_webview2_double SHARED ${PROJECT_SOURCE_DIR}/tests/windows/webview2_double/webview2_double.cpp)
  target_link_libraries(velto_webview2_double PRIVATE velto_options ole32 shell32 uuid user32)
  set_target_properties(velto_webview2_double PROPERTIES OUTPUT_NAME WebView2Loader PREFIX ""
    RUNTIME_OUTPUT_DIRECTORY ${velto_double_dir})
  # The library the release tests plant where an OpenSSL configuration may name one
  # (tests/windows/planted_library/): it leaves a mark when a process loads it.
  add_library(velto_planted_library SHARED ${PROJECT_SOURCE_DIR}/tests/windows/planted_library/planted_library.cpp)
  target_link_libraries(velto_planted_library PRIVATE velto_options)
  set_target_properties(velto_planted_library PROPERTIES OUTPUT_NAME planted PREFIX ""
    RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/planted-library)
  add_executable(velto_windows_webview_tests ${PROJECT_SOURCE_DIR}/tests/windows/webview_road_test.cpp)
  velto_windows_test_code(velto_windows_webview_tests)
  target_link_libraries(velto_windows_webview_tests PRIVATE velto_platform GTest::gtest)
  set_target_properties(velto_windows_webview_tests PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${velto_double_dir})
  add_dependencies(velto_windows_webview_tests velto_webview2_double)
  add_test(NAME velto_windows_webview_tests COMMAND velto_windows_webview_tests)
  set_tests_properties(velto_windows_webview_tests PROPERTIES ENVIRONMENT "WINEDEBUG=-all" LABELS windows-ci
    RESOURCE_LOCK velto_webview2_runtime)
endif()
if(VELTO_TESTS AND NOT VELTO_WINDOWS_PLATFORM_ONLY)
  # The core and speech unit suites, built for Windows from the same sources as on Linux (label
  # windows-all: scripts/test-windows runs them when CI's time allows, --all always). Left out:
  # the test support that drives Linux processes (child processes, the dev shell's client, a home
  # folder for the real velto), the tests that start child processes or load a speech model (the
  # slow label on Linux) and the cloud speech test (it cuts its server's socket with POSIX calls).
  file(GLOB velto_windows_support_srcs CONFIGURE_DEPENDS ${PROJECT_SOURCE_DIR}/tests/support/*.cpp)
  list(FILTER velto_windows_support_srcs EXCLUDE REGEX "/(child_process|velto_home|dev_shell_client)\\.cpp$")
  # The tests' loopback service is the development service's own; the simulated desktop (its
  # windows, keys and accessibility answers, portable code) is the one the app suite's rigs drive,
  # beside the real Windows forms velto.exe links.
  add_library(velto_windows_test_support STATIC ${velto_windows_support_srcs}
              ${PROJECT_SOURCE_DIR}/dev_service/loopback_service.cpp ${PROJECT_SOURCE_DIR}/dev_service/handover_relay.cpp
              ${PROJECT_SOURCE_DIR}/dev_service/recorder_service.cpp
              ${PROJECT_SOURCE_DIR}/platform/sim/desktop.cpp ${PROJECT_SOURCE_DIR}/platform/sim/hot_key.cpp
              ${PROJECT_SOURCE_DIR}/platform/sim/ui_automation.cpp)
  target_link_libraries(velto_windows_test_support PUBLIC velto_core velto_httplib GTest::gmock)
  velto_windows_test_code(velto_windows_test_support)
  target_compile_definitions(velto_windows_test_support PUBLIC VELTO_SOURCE_DIR="${PROJECT_SOURCE_DIR}"
    VELTO_BINARY_DIR="${PROJECT_BINARY_DIR}")
  # The app suite leaves out the tests that start Linux child processes (crash reports, the panic
  # hook, the wait after the quit). The core suite leaves out the decode of the import's Ogg Opus
  # output: it plays the file with libopusfile, which the cross-built libraries do not hold (the
  # writer's own tests, ogg_opus_test.cpp, run here and read the pages with libogg).
  foreach(folder core speech app)
    file(GLOB_RECURSE srcs CONFIGURE_DEPENDS ${PROJECT_SOURCE_DIR}/tests/${folder}/*.cpp)
    list(FILTER srcs EXCLUDE REGEX
      "/(whisper_engine_test|cloud_speech_test|ogg_opus_decode_test|crash_reports_test|panic_hook_test|after_quit_test)\\.cpp$")
    velto_batches(compiled velto_windows_${folder}_tests ${VELTO_BATCH_TESTS} ${srcs})
    add_executable(velto_windows_${folder}_tests EXCLUDE_FROM_ALL ${compiled})
    velto_windows_test_code(velto_windows_${folder}_tests)
    target_link_libraries(velto_windows_${folder}_tests PRIVATE velto_${folder} velto_windows_test_support
      GTest::gmock_main)
    # g++ 12 reports "may be used uninitialized" inside std::string's inlined find in some test
    # lambdas, where nothing is (as the sanitised Linux build does); the library code keeps the warning.
    target_compile_options(velto_windows_${folder}_tests PRIVATE -Wno-maybe-uninitialized)
    # Not here: what is signed at test time with minisign (a Linux program the Windows test cannot
    # start: the signature, update, feed and pack tests) and the live sound devices (wine has none).
    string(CONCAT left_out SignatureTest.AcceptsPrehashed*:SignatureTest.RefusesWhatDoesNotHold*
      :CheckInstalledTest.*:ModelFeedTest.*:InstalledPacks.*:ScreensUpdate.*:AppRelease.OnlyASignature*:AppFeed.*
      :Capture.LiveDevices*)
    if(folder STREQUAL app)
      # Nor, of the app suite, what wine cannot give or what the rig reads of the Linux forms, each
      # test by its name (the rest of its group runs):
      # - symbolic links, which wine does not make ("Function not implemented");
      # - packs and models signed with minisign, a Linux program the Windows test cannot start;
      # - the notices the Linux toast form keeps for the tests to read, and the notification
      #   permission Windows answers: wine has no toast platform (REGDB_E_CLASSNOTREG), so there a
      #   notice takes the balloon's road, which CallOfferNotice.ARefusedNoticeGoesToTheBalloon* and
      #   AccountChangeTest.ARefusedQuestionIsAskedInTheBalloonAndOnThePill run;
      # - key presses on the simulated desktop and a change of the simulated network: the Windows
      #   build's desktop and network are Windows' own (their forms have the platform suite's tests);
      # - a reader racing four writers of one file: Windows cannot open a file for the moment it is
      #   being replaced, which the test's reader takes as a failure; the file is never torn.
      string(APPEND left_out
        :Housekeeping.RemovesOnlyFoldersThatHoldNothingButInstallers
        :WebProfileRemoval.LinksAreRemovedNotFollowedAndReadOnlyEntriesGoOnTheSecondTry
        :WebProfileAtStart.ClearedForAChangedOwnerOrAMarkerThatIsAPlainFile
        :AccountRemoval.EverythingOfTheAccountGoesAndTheMarkFinishesThirtySecondsLater
        :UpdateLoops.*:SpeechModelSourceTest.*:ScreensStart.AnInstalledPackIsServedElseTheOneThatCameWithTheApp
        :Toasts.*:NotesWatchTest.*:NotificationsRow.ASettingsFileThatCannotBeWrittenKeepsTheFormerValue
        :WindowHooks.ClosingHomeShowsTheStillSignedInNoticeAQuestionFromTheWebWindowLeft
        :CallOfferNotice.TheOfferGoesToThePersonsGroupWithAOneTimeLink
        :CallOfferNotice.OnlyTheNewestLinkStartsAMeetingOnceForTheSamePerson
        :SignOutCommands.TheStillSignedInNoticeNamesTheAccount
        :AccountChangeTest.StillRecordingQuestionCarriesAFreshIdAndTheEndFirst
        :MeetingShortcut.*
        :PassTest.MeteredSignedOutOrDeletingStopsThePassInItsOwnWay
        :UploadOutcomeTest.APcWithoutAConnectionIsSaidToHaveNone
        :PassTest.TheTaskClearsWaitsOnAnotherNetworkAndRunsNoPassWhileAMeetingRecords
        :WindowState.ConcurrentSavesNeverTearTheFile)
      # The recording times and the removal's stamps in Berlin's zone run apart: Windows' local time
      # follows the system's zone, not the TZ the test sets in its process, and wine takes that zone
      # from TZ when the run starts. They run in a process of their own started on Berlin time.
      string(APPEND left_out :RecordedAt.Berlin*:LocalZone.*)
      add_test(NAME velto_windows_app_berlin_tests COMMAND velto_windows_app_tests
        --gtest_filter=RecordedAt.Berlin*:LocalZone.*)
      set_tests_properties(velto_windows_app_berlin_tests PROPERTIES ENVIRONMENT "WINEDEBUG=-all;TZ=Europe/Berlin"
        LABELS windows-all)
    endif()
    add_test(NAME velto_windows_${folder}_tests COMMAND velto_windows_${folder}_tests --gtest_filter=-${left_out})
    set_tests_properties(velto_windows_${folder}_tests PROPERTIES ENVIRONMENT "WINEDEBUG=-all" LABELS windows-all)
  endforeach()
  # The Ogg tests read the pages they check with libogg.
  target_link_libraries(velto_windows_core_tests PRIVATE PkgConfig::OGG)

  # The development switches of the release velto.exe, checked against its own objects
  # (app/release/, app/CMakeLists.txt).
  add_executable(velto_windows_release_tests EXCLUDE_FROM_ALL ${PROJECT_SOURCE_DIR}/tests/release/release_switches_test.cpp
                 $<TARGET_OBJECTS:velto_release_switches>)
  velto_windows_test_code(velto_windows_release_tests)
  target_link_libraries(velto_windows_release_tests PRIVATE velto_app GTest::gtest_main)
  target_compile_definitions(velto_windows_release_tests PRIVATE VELTO_RELEASE_BUILD=1)
  add_test(NAME velto_windows_release_tests COMMAND velto_windows_release_tests)
  set_tests_properties(velto_windows_release_tests PROPERTIES ENVIRONMENT "WINEDEBUG=-all" LABELS windows-all)
endif()
