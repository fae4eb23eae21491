/*
 * Checks what identifies this client to a server and how connection errors are sorted: the stored
 * device id, the identity headers, the kinds of network block, the developer authentication
 * headers and the user agent. No request is sent; the tests look at files in temporary folders, at
 * built requests and at hand-made error chains. The device id tests depend on a predictable random
 * source, so that a newly made id can be told from one read back. The client identity is state of
 * the whole process and has to be reset around its test.
 */
#include "core/net/http_client.h"

#include <gtest/gtest.h>

#if !defined(_WIN32)
#include <sys/stat.h>
#include <unistd.h>
#endif

#include "core/base/atomic_file.h"
#include "tests/support/heap_use.h"
#include "tests/support/log_capture.h"
#include "tests/support/temp_dir.h"

namespace velto::core::net {
namespace {

using test::TempDir;

class FixedRandom : public platform::RandomSource {
public:
    explicit FixedRandom(bool ok = true) : ok_(ok) {}
    std::expected<void, std::string> fill(std::span<std::byte> out) override {
        if (!ok_) return std::unexpected("no randomness");
        // Byte i becomes 0xA0 + i, so the 16 bytes of an id run from a0 to af and give the fixed
        // text in kMadeId.
        for (std::size_t i = 0; i < out.size(); ++i) out[i] = static_cast<std::byte>(0xA0 + i);
        return {};
    }

private:
    bool ok_;
};

const std::string kMadeId = "windows-a0a1a2a3a4a5a6a7a8a9aaabacadaeaf";

TEST(DeviceId, IsMadeOnceAndReused) {
    TempDir dir;
    FixedRandom random;
    const auto folder = dir / "data";
    EXPECT_EQ(load_device_id(folder, random), kMadeId);
    EXPECT_EQ(test::read_text(folder / "device-id"), kMadeId);  // no line end
    FixedRandom failing(false);
    // With a random source that fails, making a new id would give nothing, so getting the same id
    // proves that it came from the file.
    EXPECT_EQ(load_device_id(folder, failing), kMadeId);  // read back, nothing made
}

TEST(DeviceId, FileContents) {
    struct Case {
        std::string contents;
        std::string expected;
    };
    const std::string upper = "windows-0123456789ABCDEF0123456789abcdef";
    // White space around an id is dropped and the case of its hex digits is kept, but the prefix
    // must be in lower case. The refused ones have 31 digits, 33 digits or a letter that is not
    // hex; each is replaced by a new id.
    const std::vector<Case> cases = {
        {upper + "\r\n", upper},
        {"  " + upper, upper},
        {"Windows-0123456789abcdef0123456789abcdef", kMadeId},
        {"windows-0123456789abcdef0123456789abcde", kMadeId},
        {"windows-0123456789abcdef0123456789abcdef0", kMadeId},
        {"windows-0123456789abcdef0123456789abcdeg", kMadeId},
        {"", kMadeId},
    };
    for (const auto& c : cases) {
        TempDir dir;
        test::write_text(dir / "device-id", c.contents);
        FixedRandom random;
        EXPECT_EQ(load_device_id(dir.path(), random), c.expected) << c.contents;
    }
}

// A device-id file far larger than an id is not read: it is kept beside it with its bytes and a
// new id takes the name, for a few bytes of memory rather than the file's size.
TEST(DeviceId, AFileLargerThanAnIdIsSetAsideUnread) {
    test::LogCapture logs;
    TempDir dir;
    const std::string big(20u << 20, 'f');
    test::write_text(dir / "device-id", big);
    FixedRandom random;
    std::optional<std::string> id;
    // The id is declared outside the lambda so that it outlives the measured call.
    const auto use = test::heap_use_of([&] { id = load_device_id(dir.path(), random); });
    EXPECT_EQ(id, kMadeId);
    EXPECT_EQ(test::read_text(dir / "device-id"), kMadeId);
    const auto aside = test::unreadable_copies(dir.path());
    ASSERT_EQ(aside.size(), 1u);
    EXPECT_TRUE(aside[0].starts_with("device-id.unreadable-")) << aside[0];
    EXPECT_EQ(test::read_text(dir / aside[0]), big);
    EXPECT_TRUE(logs.contains("device id: no file of velto's was at device-id; set aside as device-id.unreadable-"));
    // The measurement is optional and may give no value; the limit is checked where there is one.
    // It is 65,536 bytes against a file of 20,971,520, so reading the file whole would be noticed.
    if (use) {
        EXPECT_LT(use->peak, 64u << 10);
    }
    // An id read back costs no more.
    EXPECT_EQ(load_device_id(dir.path(), random), kMadeId);
    // Still one copy: the second load found a proper id and set nothing aside.
    EXPECT_EQ(test::unreadable_copies(dir.path()).size(), 1u);
}

TEST(DeviceId, NoIdWithoutRandomnessOrStorage) {
    TempDir dir;
    FixedRandom failing(false);
    EXPECT_EQ(load_device_id(dir.path(), failing), std::nullopt);
    test::write_text(dir / "blocker", "a file where the folder should be");
    FixedRandom random;
    // A file stands where a parent folder is needed, so the id cannot be stored. It is then not
    // handed out either, as the next start would come up with a different one.
    EXPECT_EQ(load_device_id(dir / "blocker" / "data", random), std::nullopt);
}

#if !defined(_WIN32)  // a file made unreadable by its mode bits
TEST(DeviceId, UnreadableFileIsNotWrittenOver) {
    if (geteuid() == 0) GTEST_SKIP() << "root reads every file";
    TempDir dir;
    test::write_text(dir / "device-id", "something");
    ::chmod((dir / "device-id").c_str(), 0);
    FixedRandom random;
    // A file that cannot be opened is not treated like one with bad contents: no new id is made,
    // because the file may hold a good one.
    EXPECT_EQ(load_device_id(dir.path(), random), std::nullopt);
    ::chmod((dir / "device-id").c_str(), 0600);
    EXPECT_EQ(test::read_text(dir / "device-id"), "something");
}
#endif

TEST(ClientIdentity, VersionsAndSetOnce) {
    for (const char* v : {"1", "1.0.4", "10.20.30.40", " 1.0.4 "}) EXPECT_TRUE(valid_app_version(v)) << v;
    // Accepted are one to four groups of digits with single dots between them. Refused here are a
    // suffix, an empty group, a group of six digits, a fifth group and a dot at the end.
    for (const char* v : {"1.0.4-beta", "1..2", "123456", "1.2.3.4.5", "", "1."})
        EXPECT_FALSE(valid_app_version(v)) << v;
    EXPECT_EQ(valid_app_version("1.0.4 "), "1.0.4");

    core::net::detail::reset_identity();
    auto headers = client_headers();
    ASSERT_EQ(headers.size(), 2u);
    EXPECT_EQ(headers[0].name, "x-mirt-client-device-label");
    EXPECT_EQ(headers[0].value, "velto - Windows");
    EXPECT_EQ(headers[1].value, "windows");

    // The first call counts as setting the identity even though neither value can be used, so the
    // second is refused and both headers stay away until a reset.
    EXPECT_TRUE(set_identity("1.0.4-beta", std::string("windows-id\n")));
    EXPECT_FALSE(set_identity("2.0", std::string("other")));
    headers = client_headers();
    EXPECT_EQ(headers.size(), 2u) << "no valid version, and a device id that cannot be a header value";
    core::net::detail::reset_identity();
    set_identity("1.0.4 ", std::string("windows-abc"));
    headers = client_headers();
    ASSERT_EQ(headers.size(), 4u);
    EXPECT_EQ(headers[2].name, "x-mirt-client-app-version");
    EXPECT_EQ(headers[2].value, "1.0.4");
    EXPECT_EQ(headers[3].value, "windows-abc");
    // Leaves no identity behind for tests that run later in the same process.
    core::net::detail::reset_identity();
}

core::net::Error chain(std::vector<std::string> texts, core::net::Stage stage = core::net::Stage::Connect) {
    return core::net::Error{stage, std::move(texts), 0};
}

TEST(ErrorChain, BlockKinds) {
    using NB = NetworkBlock;
    struct Case {
        std::vector<std::string> texts;
        std::optional<NB> kind;
    };
    // Matching ignores case and looks at the texts after the first too: "Unknown Issuer" and
    // "UnknownIssuer" both mean a certificate problem. A tunnel failure with 407 is a matter of
    // proxy login, with 403 a refusal, and a plain failure to connect has no kind.
    const std::vector<Case> cases = {
        {{"SSL peer certificate was not OK", "invalid peer certificate: Unknown Issuer"}, NB::Certificate},
        {{"error", "UnknownIssuer"}, NB::Certificate},
        {{"SSL certificate problem: certificate has expired"}, NB::Certificate},
        {{"unsuccessful tunnel", "Proxy Authentication Required (407)"}, NB::ProxyAuth},
        {{"CONNECT tunnel failed, response 407"}, NB::ProxyAuth},
        {{"proxy authorization required"}, NB::ProxyAuth},
        {{"CONNECT tunnel failed, response 403", "unsuccessful tunnel (proxy answered 403)"}, NB::Refused},
        {{"tunnel error: x"}, NB::Refused},
        {{"Couldn't connect to server"}, std::nullopt},
    };
    for (const auto& c : cases) EXPECT_EQ(network_block_kind(chain(c.texts)), c.kind) << c.texts.front();
    // The texts are put in lower case and each is followed by a space, hence the one at the end.
    EXPECT_EQ(error_chain_text(chain({"A B", "C"})), "a b c ");
}

TEST(ErrorChain, TlsRefusalOnlyWhileConnecting) {
    EXPECT_TRUE(is_tls_refusal(chain({"SSL connect error", "received fatal alert: handshake failure"})));
    // The same kind of alert text does not count once the body is being read, since the connection
    // had been set up by then.
    EXPECT_FALSE(
        is_tls_refusal(chain({"Failure when receiving data", "received fatal alert: x"}, core::net::Stage::Body)));
    EXPECT_FALSE(is_tls_refusal(chain({"Couldn't connect to server"})));
}

TEST(DevAuth, HeadersAndSecrecy) {
    core::net::Request bearer("GET", "http://127.0.0.1/");
    dev_auth_headers(bearer, BearerAuth{"tok"});
    EXPECT_EQ(bearer.header_value("authorization"), "Bearer tok");

    core::net::Request dev("GET", "http://127.0.0.1/");
    dev_auth_headers(dev, DeveloperAuth{"dev-user", "dev-secret"});
    EXPECT_FALSE(dev.has_header("authorization"));
    EXPECT_EQ(dev.header_value("X-Mirt-Dev-User"), "dev-user");
    EXPECT_EQ(dev.header_value("x-mirt-dev-session"), "dev-secret");
    // The developer session is a secret: it never shows in a request's debug text.
    EXPECT_EQ(dev.debug_text().find("dev-secret"), std::string::npos);
    // The user still shows, so the secret is missing because its value is hidden and not because
    // the text leaves out the headers altogether.
    EXPECT_NE(dev.debug_text().find("dev-user"), std::string::npos);

    core::net::Request no_session("GET", "http://127.0.0.1/");
    dev_auth_headers(no_session, DeveloperAuth{"u", std::nullopt});
    // Without a session the header is left out, not sent with an empty value.
    EXPECT_FALSE(no_session.has_header("x-mirt-dev-session"));
}

TEST(Builder, UserAgentMustBeAHeaderValue) {
    EXPECT_TRUE(builder("velto-windows/0.1.0").build());
    // A line break would end the header in the middle of the value, so build gives no client.
    EXPECT_FALSE(builder("bad\nagent").build());
}

}  // namespace
}  // namespace velto::core::net
