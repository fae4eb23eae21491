#include "app/lifecycle/run.h"
#include "core/base/library_setup.h"
#include "platform/library_search.h"

#if !defined(_WIN32)
// platform/linux/openssl_first.cpp, a library of its own that starts OpenSSL before cpp-httplib's.
extern "C" int velto_openssl_started_first();
#endif

namespace {
// Before every other object of the program is made: cpp-httplib's headers start OpenSSL from an
// object of their own in each file that includes them.
struct LibrariesKept {
    LibrariesKept() {
        velto::platform::keep_library_search_from_the_current_folder();
        velto::platform::drop_variables_at_load();
#if !defined(_WIN32)
        (void)velto_openssl_started_first();
#endif
        velto::core::base::keep_libraries_to_their_own_data();
    }
};
[[gnu::init_priority(101)]] const LibrariesKept libraries_kept;
}  // namespace

int main(int argc, char** argv) { return velto::app::lifecycle::run(argc, argv); }
