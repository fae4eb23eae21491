// Files a confirmed owner key for a person and a recorder in this user's recorder key store (the
// one the environment's XDG_CONFIG_HOME names), as a set-up or a hand-over would have left it, so
// that a page test can connect to a simulated recorder that holds the same key:
//   velto_file_recorder_key <user id> <recorder ID> <key: 32 hex digits>
// Prints nothing of the key; exits 0 when the item was written or held that key already.
#include <cstdio>
#include <string>

#include "core/recorder_keys/item_name.h"
#include "core/recorder_keys/key_store.h"
#include "core/recorder_keys/setup_marks.h"

int main(int argc, char** argv) {
    namespace rk = velto::core::recorder_keys;
    if (argc != 4) {
        std::fprintf(stderr, "usage: velto_file_recorder_key <user id> <recorder ID> <32 hex digits>\n");
        return 2;
    }
    const auto person = rk::person_tag(argv[1]);
    if (!person || !rk::is_recorder_id(argv[2])) {
        std::fprintf(stderr, "velto_file_recorder_key: not a user id and a recorder ID\n");
        return 2;
    }
    const rk::KeyStoreHandle handle(rk::key_store::system_key_store());
    const auto written = rk::setup_marks::file_confirmed_key(handle, *person, argv[2], argv[3]);
    if (written == rk::setup_marks::KeyWrite::Failed) {
        std::fprintf(stderr, "velto_file_recorder_key: the key was not filed\n");
        return 1;
    }
    return 0;
}
