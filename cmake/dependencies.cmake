find_package(PkgConfig REQUIRED)
find_package(Threads REQUIRED)
find_package(fmt REQUIRED)
find_package(nlohmann_json REQUIRED)
find_package(OpenSSL 3 REQUIRED)
find_package(CURL REQUIRED)
find_package(ZLIB REQUIRED)
find_package(ICU REQUIRED COMPONENTS uc i18n)
find_package(Boost 1.81.0 EXACT REQUIRED CONFIG COMPONENTS url)

# The echo canceller's transforms: KISS FFT for float (Debian libkissfft-dev).
find_package(kissfft 131 CONFIG REQUIRED COMPONENTS SHARED float)

# The recorder's audio frames, made for the simulated recorder's recordings (Debian libopus-dev).
pkg_check_modules(OPUS REQUIRED IMPORTED_TARGET opus)
add_library(velto_opus INTERFACE IMPORTED GLOBAL)
target_link_libraries(velto_opus INTERFACE PkgConfig::OPUS)

find_path(HTTPLIB_INCLUDE_DIR httplib.h REQUIRED)

if(NOT VELTO_WHISPER_PREFIX)
  message(FATAL_ERROR "VELTO_WHISPER_PREFIX is not set: run scripts/deps, or build through scripts/test or scripts/run")
endif()
list(PREPEND CMAKE_PREFIX_PATH ${VELTO_WHISPER_PREFIX})
find_package(whisper REQUIRED CONFIG)

# Brotli packs the local pages when the program is built and unpacks them when they are served.
pkg_check_modules(BROTLI REQUIRED IMPORTED_TARGET libbrotlienc libbrotlidec)

# The import's Ogg pages (Debian libogg-dev); the tests decode what it writes with libopusfile.
pkg_check_modules(OGG REQUIRED IMPORTED_TARGET ogg)
if(VELTO_TESTS)
  pkg_check_modules(OPUSFILE REQUIRED IMPORTED_TARGET opusfile opus)
endif()
# The hand-over code's QR rows (Debian libqrencode-dev).
pkg_check_modules(QRENCODE REQUIRED IMPORTED_TARGET libqrencode)
