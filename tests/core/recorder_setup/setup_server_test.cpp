// The set-up register's readers on their edge cases, and its calls against the scripted loopback
// service on a test clock: the reservation's two 503 retries, the confirm's workspace fall-back, the
// whole-request limit, and the checks that send nothing.
#include "core/recorder_setup/setup_server.h"

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "tests/support/fake_http_service.h"
#include "tests/support/fixed_random.h"

namespace velto::test::setup_server_test {
namespace {

using namespace core::recorder_setup;
using CK = ConfirmOutcome::Kind;
using RK = ReservationOutcome::Kind;
using Json = nlohmann::json;

// Twelve characters with upper-case letters. The JSON bodies below repeat this value and the
// fingerprint as literals, so changing either constant means changing those literals too.
constexpr const char* kId = "A1B2C3D4E5F6";
constexpr const char* kFp = "0123456789abcdef";
// Must equal what new_install_id builds from a fresh FixedRandom: the prefix, then sixteen bytes
// counting from a0 to af, grouped 4-2-2-2-6 with no bit altered. The prefix is 10 characters and
// the grouped hex 36, which gives the 46 checked below.
constexpr const char* kInstall = "velto-win-a0a1a2a3-a4a5-a6a7-a8a9-aaabacadaeaf";
constexpr const char* kReservation = "0f8fad5b-d9cb-469f-a165-70867728950e";

TEST(SetupForms, IdsFingerprintsReservationsAndInstallIds) {
    EXPECT_TRUE(is_recorder_id("A1B2C3D4E5F6"));
    EXPECT_FALSE(is_recorder_id("a1b2c3d4e5f6"));
    EXPECT_FALSE(is_recorder_id("A1B2C3D4E5F"));
    EXPECT_FALSE(is_recorder_id("A1B2C3D4E5F60"));
    EXPECT_TRUE(is_key_fingerprint(kFp));
    EXPECT_FALSE(is_key_fingerprint("0123456789ABCDEF"));
    // Reservation ids pass in either letter case, unlike recorder ids and fingerprints, which have
    // one fixed case. Length and the places of the dashes still count: one character short, or an
    // underscore for the last dash, is refused.
    EXPECT_TRUE(is_reservation_id(kReservation));
    EXPECT_TRUE(is_reservation_id("0F8FAD5B-D9CB-469F-A165-70867728950E"));
    EXPECT_FALSE(is_reservation_id(std::string(kReservation).substr(1)));
    EXPECT_FALSE(is_reservation_id("0f8fad5b-d9cb-469f-a165_70867728950e"));
    // 64 characters is the longest workspace id taken. Line breaks are refused because the id is
    // later sent as a header value, where they would end the header early.
    EXPECT_TRUE(is_workspace_id(std::string(64, 'w')));
    EXPECT_FALSE(is_workspace_id(std::string(65, 'w')));
    EXPECT_FALSE(is_workspace_id("ws\r\n"));

    FixedRandom random;
    EXPECT_EQ(new_install_id(random), kInstall);
    EXPECT_EQ(new_install_id(random)->size(), 46u);
    // When the random source fails there is no id at all, rather than one built from missing or
    // partial bytes.
    random.fail = true;
    EXPECT_EQ(new_install_id(random), std::nullopt);
}

// Status 200, state "mine" and a well-formed lower-case fingerprint must all hold. Each failing
// row breaks one of them, and they all collapse to nullopt, so a caller cannot tell from this
// reader which condition failed.
TEST(SetupReaders, TheOwnerKeyFingerprintIsReadOnlyFromAMineAnswer) {
    struct Case {
        std::uint16_t status;
        std::string body;
        std::optional<std::string> fingerprint;
    };
    const std::vector<Case> cases{
        {200, R"({"state":"mine","ownerKeyFingerprint":"0123456789abcdef"})", "0123456789abcdef"},
        {200, R"({"state":"mine","ownerKeyFingerprint":null})", std::nullopt},
        {200, R"({"state":"mine"})", std::nullopt},
        {200, R"({"state":"taken","ownerKeyFingerprint":"0123456789abcdef"})", std::nullopt},
        {500, R"({"state":"mine","ownerKeyFingerprint":"0123456789abcdef"})", std::nullopt},
        {200, R"({"state":"mine","ownerKeyFingerprint":"0123456789ABCDEF"})", std::nullopt},
    };
    for (const auto& c : cases) EXPECT_EQ(claim_owner_fingerprint(c.status, c.body), c.fingerprint) << c.body;
}

TEST(SetupReaders, ClaimChecksReadAsTheirStatesAndFlags) {
    struct Case {
        int status;
        const char* body;
        ClaimState state;
        bool takeover;
        bool erase;
    };
    using S = ClaimState;
    // A field is tied to its state: takeover belongs to "taken", removedRecently to "new", and a
    // field in the wrong state spoils the answer even when its value is false. keyReplacedAt needs
    // the ownerKeyFingerprint key beside it, though null will do. Erase is offered when a real
    // fingerprint is present. JSON that parses but breaks these rules reads as UnknownWord, while
    // unparsable text or a status of 500 reads as Error.
    const Case cases[] = {
        {200, R"({"state":"new"})", S::New, false, false},
        {200, R"({"state":"new","removedRecently":true})", S::New, false, false},
        {200, R"({"state":"new","takeover":false})", S::UnknownWord, false, false},
        {200, R"({"state":"taken","takeover":true})", S::Taken, true, false},
        {200, R"({"state":"taken","takeover":"yes"})", S::UnknownWord, false, false},
        {200, R"({"state":"taken","removedRecently":false})", S::UnknownWord, false, false},
        {200, R"({"state":"mine"})", S::Mine, false, false},
        {200, R"({"state":"mine","takeover":false})", S::UnknownWord, false, false},
        {200, R"({"state":"mine","keyReplacedAt":"2026-01-01T00:00:00Z"})", S::UnknownWord, false, false},
        {200, R"({"state":"mine","ownerKeyFingerprint":null,"keyReplacedAt":"2026-01-01T00:00:00Z"})", S::Mine, false,
         false},
        {200, R"({"state":"mine","ownerKeyFingerprint":null,"keyReplacedAt":5})", S::UnknownWord, false, false},
        {200, R"({"state":"mine","ownerKeyFingerprint":"0123456789abcdef"})", S::Mine, false, true},
        {200, R"({"state":"mine","ownerKeyFingerprint":"0123456789ABCDEF"})", S::UnknownWord, false, false},
        {200, R"({"state":"Mine"})", S::UnknownWord, false, false},
        {200, R"([1])", S::UnknownWord, false, false},
        {200, "not json", S::Error, false, false},
        {500, R"({"state":"mine"})", S::Error, false, false},
    };
    // The body is streamed into each check, since a failing row of the table would otherwise not
    // be identifiable from the loop.
    for (const auto& c : cases) {
        const auto answer = read_claim_answer(kId, static_cast<std::uint16_t>(c.status), c.body, std::nullopt);
        EXPECT_EQ(answer.state, c.state) << c.body;
        EXPECT_EQ(answer.takeover_offered, c.takeover) << c.body;
        EXPECT_EQ(answer.erase_offered, c.erase) << c.body;
        EXPECT_EQ(answer.serial, kId);
    }
    // The second member means something different per state: for New it carries removedRecently,
    // for Taken it carries takeover. In read_claim_answer a recently removed recorder shows no
    // takeover offer.
    EXPECT_EQ(claim_takeover(200, R"({"state":"new","removedRecently":true})"),
              (ClaimTakeover{ClaimTakeover::State::New, true}));
    EXPECT_EQ(claim_takeover(200, R"({"state":"taken","takeover":true})"),
              (ClaimTakeover{ClaimTakeover::State::Taken, true}));
    // Failure states have a text to show; Mine has none, so the result is optional and must be
    // tested before use.
    EXPECT_EQ(claim_reason_text(ClaimState::Timeout), "no answer in time");
    EXPECT_EQ(claim_reason_text(ClaimState::Mine), std::nullopt);
}

TEST(SetupReaders, TheKeyReplacedAgeCountsByTheServicesDate) {
    const auto date = parse_http_date("Thu, 01 Jan 2026 01:00:00 GMT");
    // Stops the test here if parsing failed, because date is dereferenced below.
    ASSERT_TRUE(date);
    // Midnight on 1 January 2026 is 1767225600 in Unix seconds, and one hour more gives
    // 1767229200.
    EXPECT_EQ(*date, 1767229200);
    // The date form is read strictly: a one-digit day, a lower-case month, a zone other than GMT
    // and a doubled space each make the whole date unreadable.
    EXPECT_EQ(parse_http_date("Thu, 1 Jan 2026 01:00:00 GMT"), std::nullopt);
    EXPECT_EQ(parse_http_date("Thu, 01 jan 2026 01:00:00 GMT"), std::nullopt);
    EXPECT_EQ(parse_http_date("Thu, 01 Jan 2026 01:00:00 UTC"), std::nullopt);
    EXPECT_EQ(parse_http_date("Thu,  01 Jan 2026 01:00:00 GMT"), std::nullopt);

    const std::string mine =
        R"({"state":"mine","ownerKeyFingerprint":"0123456789abcdef","keyReplacedAt":"2026-01-01T00:00:00Z"})";
    using K = KeyReplacedAge::Kind;
    // The age is the service's date minus keyReplacedAt: 01:00 less 00:00 is 3600 seconds. Both
    // times come from the service, so a wrong clock on this machine does not shift it.
    EXPECT_EQ(key_replaced_age(200, mine, date), (KeyReplacedAge{K::Seconds, 3600}));
    // Without a service date the age is Unreadable; the local clock is not used in its place.
    EXPECT_EQ(key_replaced_age(200, mine, std::nullopt), (KeyReplacedAge{K::Unreadable, 0}));
    // Here the service's date is 23:00 the evening before, so the difference is -3600. It is held
    // at 0 instead of becoming a negative age.
    EXPECT_EQ(key_replaced_age(200, mine, *date - 7200), (KeyReplacedAge{K::Seconds, 0}));
    // A timestamp that is there but cannot be read gives Unreadable, whereas an absent one gives
    // the default value, as the next two checks show.
    EXPECT_EQ(key_replaced_age(200, R"({"state":"mine","ownerKeyFingerprint":null,"keyReplacedAt":"soon"})", date),
              (KeyReplacedAge{K::Unreadable, 0}));
    EXPECT_EQ(key_replaced_age(200, R"({"state":"mine","ownerKeyFingerprint":"0123456789abcdef"})", date),
              (KeyReplacedAge{}));
    EXPECT_EQ(key_replaced_age(200, R"({"state":"taken"})", date), (KeyReplacedAge{}));
}

TEST(SetupReaders, ReservationsGiveBacksConfirmsAndListings) {
    // Left open after a comma, so that each check appends its own ttlSeconds and closes the
    // object.
    const std::string good = std::string(R"({"reservationId":")") + kReservation + R"(","removedRecently":true,)";
    EXPECT_EQ(parse_reservation(201, good + R"("ttlSeconds":900})").kind, RK::Reserved);
    EXPECT_TRUE(parse_reservation(201, good + R"("ttlSeconds":900})").reservation.removed_recently);
    // A lifetime must be a JSON integer within range. 900 passes above, while 0 and 901 fall
    // outside; 60.0 is a JSON float and "60" a string, so both fail although their amount would
    // fit.
    for (const char* ttl : {"0", "901", "60.0", "-5", "\"60\""})
        EXPECT_EQ(parse_reservation(201, good + R"("ttlSeconds":)" + ttl + "}").text,
                  "201 without a reservation id, a lifetime or the removed-recently flag")
            << ttl;
    EXPECT_EQ(parse_reservation(201, "<html>").text, "201 with no readable body");
    // The service's error word is added to the status when it is lower case with underscores.
    // "Disabled" does not fit that form and is dropped, which keeps arbitrary service text out of
    // the message.
    EXPECT_EQ(parse_reservation(403, R"({"error":"device_setup_reservations_disabled"})"),
              (ReservationOutcome{RK::Refused, {}, {}, "HTTP 403 device_setup_reservations_disabled"}));
    EXPECT_EQ(parse_reservation(403, R"({"error":"Disabled"})").text, "HTTP 403");

    EXPECT_TRUE(parse_removed(200, R"({"removed":true})"));
    // The flag must be the JSON boolean true; the string "true" does not count as removed.
    EXPECT_FALSE(parse_removed(200, R"({"removed":"true"})"));
    EXPECT_FALSE(parse_removed(404, R"({"removed":true})"));

    struct Case {
        int status;
        std::string body;
        ConfirmOutcome outcome;
    };
    const std::string serial = std::string(R"({"serial":")") + kId + "\"";
    // A 200 confirms when it repeats the exact serial and its fingerprint is absent, null or equal
    // to ours; a different one is a KeyMismatch. The serial is case-sensitive here.
    // retryAfterSeconds turns 503 and 429 into RetryLater, capped at an hour, so 7200 becomes
    // 3600. On 500 it is ignored and the answer stays Transient, and on 400 it stays Refused.
    const Case cases[] = {
        {200, serial + "}", {CK::Confirmed, "", 0}},
        {200, serial + R"(,"ownerKeyFingerprint":null})", {CK::Confirmed, "", 0}},
        {200, serial + R"(,"ownerKeyFingerprint":"0123456789abcdef"})", {CK::Confirmed, "", 0}},
        {200, serial + R"(,"ownerKeyFingerprint":"1111111111111111"})", {CK::KeyMismatch, "", 0}},
        {200, R"({"serial":"a1b2c3d4e5f6"})", {CK::Refused, "200 without this velto's ID", 0}},
        {200, "oops", {CK::Refused, "200 without this velto's ID", 0}},
        {409, R"({"error":"owner_key_mismatch"})", {CK::KeyMismatch, "", 0}},
        {409, R"({"error":"Owner_Key_Mismatch"})", {CK::Refused, "HTTP 409", 0}},
        {409, R"({"error":"reservation_mismatch"})", {CK::Refused, "HTTP 409 reservation_mismatch", 0}},
        {503, R"({"retryAfterSeconds":7200})", {CK::RetryLater, "HTTP 503", 3600}},
        {429, R"({"retryAfterSeconds":0})", {CK::RetryLater, "HTTP 429", 0}},
        {503, "{}", {CK::Transient, "HTTP 503", 0}},
        {500, R"({"retryAfterSeconds":10})", {CK::Transient, "HTTP 500", 0}},
        {400, R"({"retryAfterSeconds":5})", {CK::Refused, "HTTP 400", 0}},
    };
    for (const auto& c : cases)
        EXPECT_EQ(parse_confirm(static_cast<std::uint16_t>(c.status), c.body, kId, kFp), c.outcome) << c.body;

    using LK = DeviceLookup::Kind;
    // Builds a listing whose across flag can be switched off. A listing without across set to true
    // may leave out other workspaces, so it is Unusable rather than proof that the device is
    // missing.
    const auto listing = [](std::string devices, bool across = true) {
        return std::string(R"({"across":)") + (across ? "true" : "false") + R"(,"devices":)" + devices + "}";
    };
    // The serial matches regardless of letter case here, unlike in parse_confirm.
    EXPECT_EQ(parse_device_list(200, listing(R"([{"serial":"a1b2c3d4e5f6","destinationWorkspaceId":"ws-1"}])"), kId),
              (DeviceLookup{LK::Found, {}, "ws-1"}));
    // Two entries for one serial leave no way to choose a workspace, so the result is Unusable,
    // not the first match.
    EXPECT_EQ(parse_device_list(200, listing(R"([{"serial":"A1B2C3D4E5F6"},{"serial":"A1B2C3D4E5F6"}])"), kId).kind,
              LK::Unusable);
    EXPECT_EQ(parse_device_list(200, listing(R"([{"serial":"000000000000"}])"), kId).kind, LK::NotFound);
    EXPECT_EQ(parse_device_list(200, listing(R"([{"serial":"A1B2C3D4E5F6"}])", false), kId).kind, LK::Unusable);
    EXPECT_EQ(
        parse_device_list(200, listing(R"([{"serial":"A1B2C3D4E5F6","destinationWorkspaceId":"w\r\n"}])"), kId).kind,
        LK::Unusable);
    // A malformed fingerprint spoils the listing even though the lookup result carries no
    // fingerprint.
    EXPECT_EQ(parse_device_list(200, listing(R"([{"serial":"A1B2C3D4E5F6","ownerKeyFingerprint":"XYZ"}])"), kId).kind,
              LK::Unusable);
}

// The calls against a scripted service on a test clock.
class SetupCallsTest : public ::testing::Test {
protected:
    // Declaration order matters: members are initialised top to bottom, and client needs the
    // running service's address and the clock. It also makes client the first to be destroyed,
    // before what it was given.
    FakeHttpService service;
    core::base::ManualClock clock;
    SetupClient client = *SetupClient::live(service.base_url() + "/", "tok", clock);

    std::vector<RecordedRequest> sent(const std::string& method, std::string_view path) const {
        return service.requests_to(method, std::string(path));
    }
};

TEST_F(SetupCallsTest, TwoBusyAnswersAreRetriedFiveSecondsApartAndTheReservationDatesFromTheFirstTry) {
    const std::string reserved =
        std::string(R"({"reservationId":")") + kReservation + R"(","ttlSeconds":600,"removedRecently":false})";
    // The answers are handed out in order, one per request, so the third try succeeds.
    service.on("POST", std::string(kReservationsPath),
               std::vector<ScriptedResponse>{ScriptedResponse::json(503, "{}"), ScriptedResponse::json(503, "{}"),
                                             ScriptedResponse::json(201, reserved)});
    const auto before = clock.steady_now();
    const auto outcome = reserve(client, kId, kInstall);
    ASSERT_EQ(outcome.kind, RK::Reserved);
    EXPECT_EQ(outcome.reservation.reservation_id, kReservation);
    // The reservation is dated from before the two waits, so time spent retrying is not added to
    // its lifetime.
    EXPECT_EQ(outcome.first_try, before);
    // Two entries also show that nothing is slept after the successful third try. The waits go
    // through the test clock, which records them.
    EXPECT_EQ(clock.sleeps(),
              (std::vector<std::chrono::milliseconds>{std::chrono::seconds(5), std::chrono::seconds(5)}));
    const auto requests = sent("POST", kReservationsPath);
    ASSERT_EQ(requests.size(), 3u);
    // Compared as raw text, so the alphabetical key order is part of the check.
    EXPECT_EQ(requests[0].body, std::string(R"({"installId":")") + kInstall + R"(","serial":")" + kId + "\"}");
    EXPECT_EQ(requests[0].header("authorization"), "Bearer tok");
    EXPECT_EQ(requests[0].header("accept"), "application/json");
    EXPECT_EQ(requests[0].header("content-type"), "application/json");
    EXPECT_EQ(requests[0].header("user-agent"), "velto-windows/0.1.0 recorder-test");

    // Forgets the three requests above, so that the count below starts from zero.
    service.clear_requests();
    // A single scripted answer is repeated for each request, so all three tries get 503 and the
    // last one decides the outcome.
    service.on("POST", std::string(kReservationsPath), ScriptedResponse::json(503, "{}"));
    EXPECT_EQ(reserve(client, kId, kInstall), (ReservationOutcome{RK::Refused, {}, {}, "HTTP 503"}));
    EXPECT_EQ(sent("POST", kReservationsPath).size(), 3u) << "no fourth attempt";
}

TEST_F(SetupCallsTest, ANotFoundConfirmIsSentAgainInTheDevicesWorkspace) {
    const std::string confirmed = std::string(R"({"serial":")") + kId + "\"}";
    // Plays a device that lives in another workspace: the confirm succeeds when the header names
    // ws-7 and is otherwise not found. That forces the path of confirm, listing, then second
    // confirm.
    service.on("POST", std::string(kConfirmPath), [&](const RecordedRequest& req) {
        return req.header(std::string(kWorkspaceHeader)) == "ws-7"
                   ? ScriptedResponse::json(200, confirmed)
                   : ScriptedResponse::json(404, R"({"error":"device_not_found"})");
    });
    service.on("GET", std::string(kDevicesPath),
               ScriptedResponse::json(
                   200, R"({"across":true,"devices":[{"serial":"A1B2C3D4E5F6","destinationWorkspaceId":"ws-7"}]})"));
    EXPECT_EQ(confirm_new(client, kId, kFp, true).kind, CK::Confirmed);
    const auto confirms = sent("POST", kConfirmPath);
    ASSERT_EQ(confirms.size(), 2u);
    EXPECT_FALSE(confirms[0].has_header(std::string(kWorkspaceHeader)));
    EXPECT_EQ(confirms[1].header(std::string(kWorkspaceHeader)), "ws-7");
    // The second confirm differs in its workspace header, not in its body.
    EXPECT_EQ(confirms[1].body, confirms[0].body);
    EXPECT_EQ(Json::parse(confirms[0].body),
              (Json{{"erasedOwn", true}, {"ownerKeyFingerprint", kFp}, {"serial", kId}}));
    EXPECT_EQ(sent("GET", kDevicesPath).at(0).target, "/v1/me/devices?across=1");

    // A workspace that would carry a line break into the header sends no second confirm.
    for (const char* devices : {R"([{"serial":"A1B2C3D4E5F6","destinationWorkspaceId":"ws\r\nx-evil: 1"}])",
                                R"([{"serial":"A1B2C3D4E5F6"}])"}) {
        // Clears what was recorded but leaves the confirm handler above in force, so the confirm
        // still gets 404. With no usable workspace in the listing, that first 404 is what the
        // caller receives.
        service.clear_requests();
        service.on("GET", std::string(kDevicesPath),
                   ScriptedResponse::json(200, std::string(R"({"across":true,"devices":)") + devices + "}"));
        EXPECT_EQ(confirm_new(client, kId, kFp, false), (ConfirmOutcome{CK::Refused, "HTTP 404 device_not_found", 0}));
        EXPECT_EQ(sent("POST", kConfirmPath).size(), 1u) << devices;
    }
}

TEST_F(SetupCallsTest, ASilentServiceGivesNoAnswerInTimeAtTheWholeLimit) {
    // The service answers after 3000 ms, ten times this limit, so each call below has to end by
    // its own timeout.
    client.set_request_timeout(std::chrono::milliseconds(300));
    ScriptedResponse silent = ScriptedResponse::json(200, "{}");
    silent.delay = std::chrono::milliseconds(3000);
    service.on("POST", std::string(kConfirmPath), silent);
    service.on("POST", std::string(kClaimCheckPath), silent);
    service.on("POST", std::string(kReservationsPath), silent);
    const auto started = std::chrono::steady_clock::now();
    EXPECT_EQ(confirm_new(client, kId, kFp, false), (ConfirmOutcome{CK::Transient, "no answer in time", 0}));
    // Measured on the real clock, since the test clock would not show time spent waiting on the
    // network. 2500 ms leaves slack for a slow machine yet stays under the 3000 ms delay, so
    // passing means the call did not wait for the answer.
    EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::milliseconds(2500));
    EXPECT_EQ(claim_check(client, kId, kInstall).state, ClaimState::Timeout);
    EXPECT_EQ(reserve(client, kId, kInstall).text, "no answer in time");

    // Comes last because the calls above need a listening service. With it gone, the failure is a
    // missing connection, reported apart from a timeout.
    service.stop();
    EXPECT_EQ(claim_check(client, kId, kInstall).state, ClaimState::Offline);
    EXPECT_EQ(confirm_takeover(client, kId, kFp), (ConfirmOutcome{CK::Transient, "no connection", 0}));
}

TEST_F(SetupCallsTest, InputsOutOfFormSendNothing) {
    ClientSetupCalls calls(client);
    EXPECT_EQ(calls.claim_check("a1b2c3d4e5f6", kInstall).state, ClaimState::Error);
    EXPECT_EQ(calls.reserve("A1B2", kInstall).text, "not a recorder ID: nothing sent");
    EXPECT_FALSE(calls.give_back(std::string(kReservation).substr(1), kInstall));
    // The reservation id becomes part of the DELETE path, so dots and slashes in it could point
    // the request at another resource.
    EXPECT_FALSE(calls.give_back("../../v1/me/x-00-0000-0000-00000000", kInstall));
    EXPECT_EQ(calls.confirm(kId, "0123456789ABCDEF").text, "not a recorder ID or key fingerprint: nothing sent");
    // A trailing line break is enough to refuse an otherwise valid id.
    EXPECT_EQ(calls.confirm_erased("A1B2C3D4E5F6\n", kFp).kind, CK::Refused);
    EXPECT_EQ(calls.confirm_takeover(kId, "").text, "not a recorder ID or key fingerprint: nothing sent");
    EXPECT_EQ(calls.confirm_reserved(kId, "nope", kInstall, kFp).text,
              "not a recorder ID, reservation id or key fingerprint: nothing sent");
    // Checked after all the calls above, so a request from any one of them would show here.
    EXPECT_TRUE(service.requests().empty());

    // Plain http to a named host is refused, and so is a token with a space, which would not fit
    // the bearer header. A base address with a path and a trailing slash is accepted.
    EXPECT_FALSE(SetupClient::live("http://example.test", "tok"));
    EXPECT_FALSE(SetupClient::live("https://example.test", "a token"));
    EXPECT_TRUE(SetupClient::live("https://example.test/api/", "tok"));
}

TEST_F(SetupCallsTest, TheOperationsCarryTheirBodiesAndReadTheirAnswers) {
    ClientSetupCalls calls(client);
    auto mine = ScriptedResponse::json(
        200, R"({"state":"mine","ownerKeyFingerprint":"0123456789abcdef","keyReplacedAt":"2026-01-01T00:00:00Z"})");
    // The key's age is worked out from this Date header: 01:00 less the body's 00:00 gives the
    // 3600 seconds expected below.
    mine.headers.push_back({"Date", "Thu, 01 Jan 2026 01:00:00 GMT"});
    service.on("POST", std::string(kClaimCheckPath), mine);
    const auto erase = calls.claim_check_for_erase(kId, kInstall);
    EXPECT_EQ(erase.state, ClaimState::Mine);
    EXPECT_TRUE(erase.erase_offered);
    EXPECT_EQ(erase.key_replaced_age, (KeyReplacedAge{KeyReplacedAge::Kind::Seconds, 3600}));
    // The same answer offers no erase through the plain check; the offer reaches callers that ask
    // through claim_check_for_erase.
    EXPECT_FALSE(calls.claim_check(kId, kInstall).erase_offered);

    service.on("DELETE", std::string(kReservationsPath) + "/" + kReservation,
               ScriptedResponse::json(200, R"({"removed":true})"));
    EXPECT_TRUE(calls.give_back(kReservation, kInstall));
    // The reservation id travels in the path and the install id in the body.
    EXPECT_EQ(sent("DELETE", std::string(kReservationsPath) + "/" + kReservation).at(0).body,
              std::string(R"({"installId":")") + kInstall + "\"}");

    service.on("POST", std::string(kConfirmPath), ScriptedResponse::json(409, R"({"error":"owner_key_mismatch"})"));
    EXPECT_EQ(calls.confirm_takeover(kId, kFp).kind, CK::KeyMismatch);
    EXPECT_EQ(calls.confirm_reserved(kId, kReservation, kInstall, kFp).kind, CK::KeyMismatch);
    const auto confirms = sent("POST", kConfirmPath);
    ASSERT_EQ(confirms.size(), 2u);
    // Parsed before comparing, so key order does not matter here. The takeover confirm is marked
    // by takeover being true, while the reserved one below carries the reservation and install ids
    // instead.
    EXPECT_EQ(Json::parse(confirms[0].body), (Json{{"ownerKeyFingerprint", kFp}, {"serial", kId}, {"takeover", true}}));
    EXPECT_EQ(confirms[1].body, std::string(R"({"installId":")") + kInstall + R"(","ownerKeyFingerprint":")" + kFp +
                                    R"(","reservationId":")" + kReservation + R"(","serial":")" + kId + "\"}");
    EXPECT_TRUE(sent("GET", kDevicesPath).empty()) << "only the plain confirm falls back";
}

}  // namespace
}  // namespace velto::test::setup_server_test
