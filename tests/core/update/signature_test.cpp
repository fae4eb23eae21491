/*
 * Checks verify_signature and decode_base64_text with keys and signatures made by MinisignKey, and
 * the text UpdateError shows for each kind of failure. Keys and signature files go in as base64 of
 * the whole file. Many of the refusals start from one good signature file: edit_line changes a
 * single line of it, the result is encoded again, and the refusal can then come from that change
 * alone. Error texts are compared in full, except for base64 failures, where the prefix is enough.
 */
#include "core/update/signature.h"

#include <gtest/gtest.h>

#include <functional>
#include <vector>

#include "core/base/encoding.h"
#include "tests/support/minisign_key.h"

namespace velto::core::update {
namespace {

using test::MinisignKey;

std::string b64(std::string_view text) { return core::base::base64_encode(text); }

// The file with its line `n` (0-based) changed.
std::string edit_line(const std::string& file, std::size_t n, const std::function<std::string(std::string)>& edit) {
    std::vector<std::string> lines;
    std::size_t start = 0;
    while (start < file.size()) {
        const auto nl = file.find('\n', start);
        // Without a further newline nl is npos; nl - start is then more than what is left, and
        // substr takes the rest.
        lines.push_back(file.substr(start, nl - start));
        start = nl == std::string::npos ? file.size() : nl + 1;
    }
    // at() throws when there is no line n, so a wrong index fails the test instead of leaving the
    // file as it was.
    lines.at(n) = edit(lines.at(n));
    std::string out;
    // A last line that had no newline gets one here.
    for (const auto& l : lines) out += l + "\n";
    return out;
}

// With no second newline the rest of the text comes back; with none at all a + 1 wraps to 0 and
// the whole text does.
std::string second_line(const std::string& text) {
    const auto a = text.find('\n');
    return text.substr(a + 1, text.find('\n', a + 1) - a - 1);
}

TEST(SignatureTest, AcceptsPrehashedSignaturesGivenAsBase64OfTheFiles) {
    MinisignKey key;
    const std::string bytes = "{\"modelVersion\": 2}";
    const auto sig = key.sign(bytes);
    EXPECT_TRUE(verify_signature(key.public_key(), bytes, sig));
    // The key line alone is a key too; white space around either text is not part of it.
    EXPECT_TRUE(verify_signature(b64(second_line(key.public_key_file()) + "\n"), bytes, sig));
    EXPECT_TRUE(verify_signature(" " + key.public_key() + "\n", bytes, "\t" + sig + "\r\n"));
    // The untrusted comment is not signed.
    const auto other_comment =
        edit_line(key.sign_file(bytes), 0, [](std::string) { return std::string("untrusted comment: changed"); });
    EXPECT_TRUE(verify_signature(key.public_key(), bytes, b64(other_comment)));
}

TEST(SignatureTest, RefusesWhatDoesNotHoldWithTheReasonOfTheMinisignTool) {
    MinisignKey key, other;
    const std::string bytes = "model description";
    const auto file = key.sign_file(bytes);
    const std::string mismatch = "index.json does not match its signature: ";
    const std::string bad_sig = "signature: Invalid encoding in minisign data";
    auto changed = [&](std::size_t line, std::function<std::string(std::string)> edit) {
        return b64(edit_line(file, line, std::move(edit)));
    };
    auto with_algorithm = [&](std::string algorithm) {
        return changed(1, [algorithm](std::string l) {
            auto raw = *core::base::base64_decode(l);
            // The decoded line begins with a two-byte algorithm id. A two-letter text replaces
            // just that and leaves the key id and the signature bytes in place.
            raw.replace(0, 2, algorithm);
            return core::base::base64_encode(raw);
        });
    };

    // An empty text means that the message is checked for its prefix only. "untrusted comment: "
    // has 19 characters, so substr(19) cuts the blank as well and the row puts the prefix back
    // without it. The size row adds blanks that would otherwise be trimmed as white space, so its
    // refusal shows that the length counts before trimming.
    struct Case {
        std::string name, key, bytes, sig, text;
    } cases[] = {
        {"empty key", "  \n", bytes, b64(file), "no public key in this build"},
        {"key file not in base64", key.public_key_file(), bytes, b64(file), ""},
        {"key not text", b64("\xff\xfe"), bytes, b64(file), "not text"},
        {"key not minisign", b64("hello"), bytes, b64(file), "public key: Invalid encoding in minisign data"},
        {"signature file not in base64", key.public_key(), bytes, file, ""},
        {"signature not minisign", key.public_key(), bytes, b64("hello"), bad_sig},
        {"empty signature", key.public_key(), bytes, "", bad_sig},
        {"other key", other.public_key(), bytes, b64(file),
         mismatch + "The signature was created with a different key than the one provided"},
        {"legacy", key.public_key(), bytes, key.sign(bytes, true), mismatch + "Unexpected signature algorithm"},
        {"unknown algorithm", key.public_key(), bytes, with_algorithm("Xy"),
         "signature: This signature algorithm is not supported by this implementation"},
        {"changed bytes", key.public_key(), bytes + " ", b64(file), mismatch + "The signature verification failed"},
        {"changed trusted comment", key.public_key(), bytes, changed(2, [](std::string l) { return l + "!"; }),
         mismatch + "The signature verification failed"},
        {"blank before base64", key.public_key(), bytes, changed(1, [](std::string l) { return " " + l; }), bad_sig},
        {"blank after base64", key.public_key(), bytes, changed(3, [](std::string l) { return l + " "; }), bad_sig},
        {"padding removed", key.public_key(), bytes, changed(1, [](std::string l) { return l.substr(0, l.find('=')); }),
         bad_sig},
        {"comment without its space", key.public_key(), bytes,
         changed(0, [](std::string l) { return "untrusted comment:" + l.substr(19); }), bad_sig},
        {"over the size limit", key.public_key(), bytes, b64(file) + std::string(kSignatureLimit, ' '),
         "signature: longer than 4096 bytes"},
    };
    for (const auto& c : cases) {
        const auto r = verify_signature(c.key, c.bytes, c.sig);
        // error() may be read only when there is no value, so a case that is accepted has to end
        // the test here.
        ASSERT_FALSE(r) << c.name;
        EXPECT_EQ(r.error().kind, UpdateError::Kind::Signature) << c.name;
        if (c.text.empty())
            EXPECT_TRUE(r.error().text.starts_with("not base64: ")) << c.name << ": " << r.error().text;
        else
            EXPECT_EQ(r.error().text, c.text) << c.name;
    }
    // The key id is right but the key bytes are not: the signature cannot hold.
    auto raw = *core::base::base64_decode(second_line(key.public_key_file()));
    // A minisign key is 2 bytes of algorithm, 8 of key id and 32 of key, so byte 20 lies in the
    // key itself.
    raw[20] ^= 1;
    EXPECT_FALSE(verify_signature(b64(core::base::base64_encode(raw)), bytes, b64(file)));
}

TEST(SignatureTest, Base64TextIsCanonicalUtf8) {
    EXPECT_EQ(decode_base64_text(" aGk=\n").value(), "hi");
    // These come close to "aGk=": without padding, with leftover bits set (l is 37, 100101, where
    // k is 36, 100100), with a blank inside, with too much padding; the last is outside the
    // alphabet.
    for (const char* bad : {"aGk", "aGl=", "a Gk=", "aGk==", "!!!!"})
        EXPECT_TRUE(decode_base64_text(bad).error().starts_with("not base64: ")) << bad;
    // "/w==" is well-formed base64 for the single byte 0xFF, which UTF-8 does not allow, so the
    // refusal comes from the text check.
    EXPECT_EQ(decode_base64_text("/w==").error(), "not text");
}

TEST(UpdateErrorTest, DisplayIsPrefixAndText) {
    EXPECT_EQ(UpdateError::disk("model.bin: gone").display(), "disk: model.bin: gone");
    EXPECT_EQ(UpdateError::not_accepted("x").display(), "not accepted: x");
    EXPECT_EQ(UpdateError::feed("x").display(), "update feed: x");
    EXPECT_EQ(UpdateError::network("x").display(), "network: x");
    EXPECT_EQ(UpdateError::signature("x").display(), "signature: x");
}

}  // namespace
}  // namespace velto::core::update
