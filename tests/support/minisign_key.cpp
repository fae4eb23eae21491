/*
 * Runs the minisign command line tool on files in the key's own temporary folder and reads back
 * what it wrote. The constructor makes the key pair that every later signature uses.
 */
#include "tests/support/minisign_key.h"

#include <cstdlib>
#include <stdexcept>

#include "core/base/encoding.h"

namespace velto::test {
namespace {
void run(const std::string& command) {
    // Input comes from /dev/null so that a prompt meets end of file instead of stalling the test;
    // a non-zero status throws.
    if (std::system((command + " </dev/null >/dev/null 2>&1").c_str()) != 0)
        throw std::runtime_error("minisign failed: " + command);
}
}  // namespace

MinisignKey::MinisignKey() {
    const auto d = dir_.path().string();
    // -W makes a key without a password, so signing asks for none.
    run("minisign -G -W -p '" + d + "/key.pub' -s '" + d + "/key.sec'");
    public_key_file_ = read_text(dir_.path() / "key.pub");
    public_key_ = core::base::base64_encode(public_key_file_);
}

std::string MinisignKey::sign(std::string_view bytes, bool legacy, std::string_view trusted_comment) const {
    return core::base::base64_encode(sign_file(bytes, legacy, trusted_comment));
}

std::string MinisignKey::sign_file(std::string_view bytes, bool legacy, std::string_view trusted_comment) const {
    const auto d = dir_.path().string();
    write_text(dir_.path() / "message", std::string(bytes));
    // The signature of an earlier call goes first, so the text read below comes from this run. A
    // missing file is no error here.
    std::filesystem::remove(dir_.path() / "message.minisig");
    run(std::string("minisign -S ") + (legacy ? "-l " : "") + "-s '" + d + "/key.sec' -m '" + d + "/message' -x '" + d +
        "/message.minisig' -t '" + std::string(trusted_comment) + "'");
    return read_text(dir_.path() / "message.minisig");
}

}  // namespace velto::test
