// A library of its own that velto names after every other one it links: the loader starts the
// libraries named last first (after their own dependencies), so this runs before the constructor of
// cpp-httplib's shared library, which starts OpenSSL with its configuration file read. OpenSSL
// starts once, so it starts here without reading one (OPENSSL_CONF, the system's openssl.cnf).
#include <openssl/crypto.h>

namespace {

bool started = [] { return OPENSSL_init_crypto(OPENSSL_INIT_NO_LOAD_CONFIG, nullptr) == 1; }();

}  // namespace

extern "C" [[gnu::visibility("default")]] int velto_openssl_started_first() { return started ? 1 : 0; }
