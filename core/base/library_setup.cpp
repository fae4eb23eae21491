#include "core/base/library_setup.h"

#include <openssl/crypto.h>
#include <unicode/udata.h>

namespace velto::core::base {

void keep_libraries_to_their_own_data() {
    // Neither can fail in a way that would make a later start read files: OpenSSL's start runs once
    // and this is its first, and ICU's access mode is a setting it only stores.
    (void)OPENSSL_init_crypto(OPENSSL_INIT_NO_LOAD_CONFIG, nullptr);
    UErrorCode status = U_ZERO_ERROR;
    udata_setFileAccess(UDATA_NO_FILES, &status);
}

}  // namespace velto::core::base
