/*
 * Tests the HTTP client of the hand-over relay against a fake service, first with scripted answers
 * and then with the development relay behind it. The scripted tests fix which arguments are
 * refused before a request is made, how status codes and JSON members turn into results or error
 * kinds, and which values are remembered as secrets for log scrubbing. The last test joins both
 * sides: one PC gives on its own thread while the other receives on the test's thread, and they
 * meet through the relay alone.
 */
#include "core/handover/relay_client.h"

#include <gtest/gtest.h>

#include <thread>

#include "core/crash/known_secrets.h"
#include "core/crash/scrub_text.h"
#include "core/handover/code.h"
#include "core/handover/give.h"
#include "core/handover/receive.h"
#include "core/recorder_keys/item_name.h"
#include "dev_service/handover_relay.h"
#include "tests/support/fake_http_service.h"
#include "tests/support/temp_dir.h"
#include "tests/support/test_sealer.h"

#if !defined(_WIN32)  // the two PCs keep their keys in Linux key stores
#include "platform/linux/owner_key_store.h"
#endif

namespace velto::core::handover {
namespace relay_client_test {

using test::FakeHttpService;
using test::ScriptedResponse;

RelayClient client_of(const FakeHttpService& service) {
    auto made = RelayClient::make(service.base_url(), net::BearerAuth{"dev-session-test"});
    EXPECT_TRUE(made.has_value());
    return std::move(*made);
}

TEST(RelayClientTest, OnlyASafeServiceAndAVisibleTokenGetAClient) {
    // Plain http is accepted for localhost but not for another host. A token that is empty,
    // contains a space or has 8193 characters is refused when the client is made, so no call can
    // be tried with it.
    EXPECT_TRUE(RelayClient::make("https://api.velto.test", net::BearerAuth{"t"}).has_value());
    EXPECT_TRUE(RelayClient::make("http://localhost:4000", net::BearerAuth{"t"}).has_value());
    EXPECT_FALSE(RelayClient::make("http://api.velto.test", net::BearerAuth{"t"}).has_value());
    EXPECT_FALSE(RelayClient::make("https://api.velto.test", net::BearerAuth{""}).has_value());
    EXPECT_FALSE(RelayClient::make("https://api.velto.test", net::BearerAuth{"a b"}).has_value());
    EXPECT_FALSE(RelayClient::make("https://api.velto.test", net::BearerAuth{std::string(8193, 'x')}).has_value());
}

TEST(RelayClientTest, ArgumentsOutOfBoundsSendNothing) {
    FakeHttpService service;
    const auto client = client_of(service);
    const RelayError malformed{RelayErrorKind::Malformed};
    // Too long, empty, and two with a character that a link id may not have. The id becomes part
    // of the request path.
    for (const std::string& id : {std::string(129, 'a'), std::string(), std::string("a.b"), std::string("a b")}) {
        EXPECT_EQ(client.set(id, "x").error(), malformed);
        EXPECT_EQ(client.wait_reveal(id, 1).error(), malformed);
        // Returns nothing, so the empty request list at the end is what shows that it was refused.
        client.delete_link(id);
    }
    // One byte over the limit; 8192 bytes are sent in the next test.
    EXPECT_EQ(client.set("ok", std::string(8193, 'x')).error(), malformed);
    EXPECT_EQ(client.set("ok", "").error(), malformed);
    // A reveal has exactly 32 bytes, and 31 are stopped before sending.
    EXPECT_EQ(client.reveal("ok", std::string(31, 'r')).error(), malformed);
    EXPECT_TRUE(service.requests().empty());
}

TEST(RelayClientTest, EveryAnswerIsReadIntoItsOutcome) {
    FakeHttpService service;
    const auto client = client_of(service);
    const std::string links = "/v1/key-handover/links";
    // Scripts the answer to the next creation of a link and returns the lifetime the client made
    // of it.
    auto ttl_of = [&](std::string body) {
        service.on("POST", links, ScriptedResponse::json(201, std::move(body)));
        return client.create_link()->ttl_seconds;
    };
    // A lifetime that is missing, negative or not a whole number falls back to 600 s. A whole
    // number is brought into range instead: 86400 becomes 3600 and 0 becomes 1.
    EXPECT_EQ(ttl_of(R"({"linkId":"L1"})"), 600u);
    EXPECT_EQ(ttl_of(R"({"linkId":"L1","ttlSeconds":86400})"), 3600u);
    EXPECT_EQ(ttl_of(R"({"linkId":"L1","ttlSeconds":0})"), 1u);
    EXPECT_EQ(ttl_of(R"({"linkId":"L1","ttlSeconds":-5})"), 600u);
    EXPECT_EQ(ttl_of(R"({"linkId":"L1","ttlSeconds":1.5})"), 600u);
    // Link ids from the service obey the same rule as those from the caller, so a bad one does not
    // get into later paths.
    service.on("POST", links, ScriptedResponse::json(201, R"({"linkId":"a.b"})"));
    EXPECT_EQ(client.create_link().error().kind, RelayErrorKind::Malformed);
    // A 404 has two meanings. With this error name in its body the relay is switched off; with any
    // other body, even one that is not JSON, the link counts as gone.
    service.on("POST", links, ScriptedResponse::json(404, R"({"error":"key_handover_disabled"})"));
    EXPECT_EQ(client.create_link().error().kind, RelayErrorKind::Disabled);
    service.on("POST", links, ScriptedResponse::json(404, "not json"));
    EXPECT_EQ(client.create_link().error().kind, RelayErrorKind::Gone);

    service.on("POST", links + "/L1/set", ScriptedResponse::json(200, "{}"));
    // The envelope of 8192 bytes passes the size check and is sent. The 200 is still an error,
    // because set does not take that status as a sign that the envelope was stored.
    EXPECT_EQ(client.set("L1", std::string(8192, 'e')).error(), (RelayError{RelayErrorKind::Status, 200}));
    service.on("POST", links + "/L1/reveal", ScriptedResponse::json(409, "{}"));
    EXPECT_EQ(client.reveal("L1", std::string(32, 'r')).error(), (RelayError{RelayErrorKind::Status, 409}));

    // Three answers in order: none yet, a reveal of 31 bytes, a reveal of 32 bytes. The length is
    // checked after base64url decoding, so the second is malformed although its text is valid.
    service.on(
        "GET", links + "/L1/reveal",
        std::vector<ScriptedResponse>{
            {204, ""},
            ScriptedResponse::json(200, R"({"reveal":")" + code::base64url_encode(std::string(31, 'r')) + R"("})"),
            ScriptedResponse::json(200, R"({"reveal":")" + code::base64url_encode(std::string(32, 'r')) + R"("})")});
    EXPECT_TRUE(std::holds_alternative<NothingYet>(*client.wait_reveal("L1", 60)));
    EXPECT_EQ(client.wait_reveal("L1", 0).error().kind, RelayErrorKind::Malformed);
    EXPECT_EQ(std::get<std::string>(*client.wait_reveal("L1", 5)), std::string(32, 'r'));
    const auto waits = service.requests_to("GET", links + "/L1/reveal");
    ASSERT_EQ(waits.size(), 3u);
    // The caller asked for 60 s and the request carries 25, the longest wait the client passes on.
    EXPECT_EQ(waits[0].query.at("wait"), "25");
    EXPECT_EQ(waits[1].query.at("wait"), "0");
    EXPECT_EQ(waits[0].header("authorization"), "Bearer dev-session-test");
}

// A member longer than what it may hold is refused before anything of it is remembered as a
// secret, and an answer longer than any the relay gives is not read at all.
TEST(RelayClientTest, AnOversizedAnswerIsRefusedBeforeItsMemberIsRemembered) {
    // Remembered secrets are shared by the whole process. They are cleared here and again at the
    // end, so that other tests neither affect the scrubbing checks nor are affected by them.
    crash::forget_remembered_secrets();
    FakeHttpService service;
    const auto client = client_of(service);
    const std::string path = "/v1/key-handover/links/L1/set";
    const auto member_of = [](std::size_t size) {
        std::string bytes;
        // The letters run through the alphabet in steps of 7 and shift by one after each 26: byte
        // 0 is 'a', byte 1 is 'h', byte 26 is 'b'. Neighbouring stretches therefore differ, and a
        // slice taken from the middle is distinctive.
        for (std::size_t i = 0; i < size; ++i) bytes.push_back(static_cast<char>('a' + (i * 7 + i / 26) % 26));
        return code::base64url_encode(bytes);
    };
    // Three bytes more make one whole base64 group of four characters more.
    const std::string over = member_of(kMaxEnvelopeBytes + 3);
    service.on("GET", path, ScriptedResponse::json(200, R"({"set":")" + over + R"("})"));
    EXPECT_EQ(client.wait_set("L1", 1).error().kind, RelayErrorKind::Malformed);
    // A slice of 40 characters from inside the member. If the refused member had been remembered,
    // the slice would be removed from the line.
    const std::string line = "answer " + over.substr(1000, 40) + " kept";
    EXPECT_EQ(crash::scrub_text(line).str(), line);

    // About 1.4 million characters once encoded. The kind is Network and not Malformed, because
    // the client gives up on the transfer before there is a body to parse.
    service.on("GET", path, ScriptedResponse::json(200, R"({"set":")" + member_of(1u << 20) + R"("})"));
    EXPECT_EQ(client.wait_set("L1", 1).error().kind, RelayErrorKind::Network);

    const std::string fits = member_of(kMaxEnvelopeBytes);
    service.on("GET", path, ScriptedResponse::json(200, R"({"set":")" + fits + R"("})"));
    // Exactly at the limit the envelope is accepted and remembered, so the same slice is now
    // scrubbed.
    EXPECT_EQ(std::get<std::string>(*client.wait_set("L1", 1)).size(), kMaxEnvelopeBytes);
    EXPECT_EQ(crash::scrub_text("answer " + fits.substr(1000, 40) + " kept").str(), "answer [removed] kept");
    crash::forget_remembered_secrets();
}

TEST(RelayClientTest, TheDevelopmentRelayAnswersAsTheServiceDoes) {
    // Declared before the service, whose handler refers to it, so it is destroyed after the
    // service.
    dev_service::HandoverRelay relay;
    FakeHttpService service;
    service.otherwise([&relay](const test::RecordedRequest& r) { return relay.answer(r); });
    const auto client = client_of(service);
    auto link = client.create_link();
    ASSERT_TRUE(link.has_value());
    EXPECT_EQ(link->ttl_seconds, 600u);
    // The link's id is a secret of the hand-over: it never reaches the log.
    EXPECT_EQ(crash::scrub_text("/links/" + link->link_id + "/set").str(), "/links/[removed]/set");
    // A wait of 0 s asks once and returns; an open link without an envelope is not an error.
    EXPECT_TRUE(std::holds_alternative<NothingYet>(*client.wait_set(link->link_id, 0)));
    ASSERT_TRUE(client.set(link->link_id, "sealed").has_value());
    EXPECT_EQ(std::get<std::string>(*client.wait_set(link->link_id, 25)), "sealed");
    client.delete_link(link->link_id);
    // After the deletion the same question gets Gone, which tells an ended link from one that is
    // still empty.
    EXPECT_EQ(client.wait_set(link->link_id, 0).error().kind, RelayErrorKind::Gone);
    relay.set_enabled(false);
    EXPECT_EQ(client.create_link().error().kind, RelayErrorKind::Disabled);
}

#if !defined(_WIN32)
const std::string P = "0f7cb0a6fe5494ca2edec485becd86d7";
const std::string R = "AABBCCDDEEFF";
const std::string K = "000102030405060708090a0b0c0d0e0f";

// One PC of the person: its own key store in a folder of its own.
struct Pc {
    // The sealer and the store build their paths from this folder, and the store uses the sealer.
    // Members are built in this order and destroyed in reverse, so the folder outlasts both.
    test::TempDir dir;
    test::TestSealer sealer{dir / "sealer.key"};
    std::shared_ptr<platform::KeyStore> store = std::make_shared<platform::SealedFileKeyStore>(dir / "keys", sealer);
    recorder_keys::KeyStoreHandle handle{store};
    std::shared_ptr<recorder_keys::ConflictMarks> marks = std::make_shared<recorder_keys::ConflictMarks>(handle);
    explicit Pc(const char* name) : dir(name) {}
};

// The receiving PC's half up to the digits: the code shown, the envelope opened, the reveal sent.
struct Receiving {
    std::shared_ptr<HandoverRequest> request;
    std::shared_ptr<HandoverState> state;
};

TEST(RelayClientTest, TwoPcsOfThePersonHandAKeyOverThroughTheRelay) {
    // The two rounds differ in the typed digits alone; each has a new relay, a new service and two
    // empty key stores.
    for (const bool right_digits : {true, false}) {
        dev_service::HandoverRelay relay;  // outlives the service's threads
        FakeHttpService service;
        service.otherwise([&relay](const test::RecordedRequest& r) { return relay.answer(r); });
        Pc a("velto-pc-a"), b("velto-pc-b");
        ASSERT_TRUE(a.store->put(*recorder_keys::item_name::confirmed(P, R), K));

        // B creates a link and shows its code.
        const auto b_client = client_of(service);
        auto link = b_client.create_link();
        ASSERT_TRUE(link.has_value());
        std::shared_ptr<HandoverRequest> request = std::move(*receive::new_request_keys(link->link_id));
        const std::string code_text = receive::handover_code(*request);

        // A reads it and gives; its give waits for B's reveal.
        GiveState giving(std::make_shared<ClientGiveRelay>(client_of(service)), a.marks);
        auto read = give::read_for_give(giving, code_text, P);
        ASSERT_TRUE(read.has_value());
        EXPECT_EQ(read->recorder_ids, std::vector<std::string>{R});
        // Starts as an error, so digits that were never written cannot pass for a result.
        std::expected<std::string, GiveError> a_digits = std::unexpected(GiveError::Failed);
        // The give blocks until the reveal arrives, and the reveal is sent by the code below, so
        // it needs a thread of its own. Its result is read after the join, which makes the access
        // from two threads orderly.
        std::thread give_thread([&] { a_digits = give::give_keys(giving, {R}, P, true); });

        auto envelope = b_client.wait_set(link->link_id, 25);
        ASSERT_TRUE(envelope.has_value());
        auto opened = receive::unwrap_handover(*request, std::get<std::string>(*envelope));
        ASSERT_TRUE(opened.has_value());
        auto state = std::make_shared<HandoverState>(std::move(*opened));
        // The reveal is taken from the state and sent only after the envelope has arrived and
        // opened. The envelope that the digits cover was thus fixed before the giver learned the
        // reveal.
        auto reveal = receive::match_request(*state, *request);
        ASSERT_TRUE(reveal.has_value());
        ASSERT_TRUE(b_client.reveal(link->link_id, reveal->view()).has_value());
        give_thread.join();
        ASSERT_TRUE(a_digits.has_value());

        std::string typed = *a_digits;
        // A 1 becomes 2 and any other digit becomes 1, so the first digit changes in each case.
        if (!right_digits) typed[0] = typed[0] == '1' ? '2' : '1';
        auto keys = receive::check_digits(*state, typed, *request);
        // The receiver ends the link whether or not the digits matched; a give that succeeded
        // leaves it open.
        b_client.delete_link(link->link_id);
        if (!right_digits) {
            EXPECT_EQ(keys.error(), DigitsError::Mismatch);
            EXPECT_EQ(state->phase(), HandoverState::Phase::Closed);
            // After a mismatch no key is handed out, so nothing was filed on B.
            EXPECT_EQ(b.store->list()->size(), 0u);
            continue;
        }
        ASSERT_TRUE(keys.has_value());
        auto filed = receive::file_received_key(*b.marks, std::move(*keys), P);
        ASSERT_TRUE(filed.has_value());
        EXPECT_TRUE(receive::covers_recorder(*filed, R));
        // B now holds the same hex text under the same item name that A started with.
        EXPECT_EQ(b.store->get(*recorder_keys::item_name::confirmed(P, R)).value.view(), K);
        // The relay carried neither the key nor the digits.
        for (const auto& r : service.requests()) {
            // Looks for the key in its hex form and for the digits in the body of each request the
            // service recorded, from both PCs.
            EXPECT_EQ(r.body.find(K), std::string::npos);
            EXPECT_EQ(r.body.find(*a_digits), std::string::npos);
        }
    }
}
#endif

}  // namespace relay_client_test
}  // namespace velto::core::handover
