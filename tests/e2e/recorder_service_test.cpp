// The development service's recorder register and move service with velto's own clients: claim-checks
// as scripted, a reservation given back, a key confirmed and then refused for another key, and two
// move clients signed in as the same person passing a request between them; a simulated recorder placed
// as another person's is theirs in the register.
#include <gtest/gtest.h>
#include <httplib.h>
#include <nlohmann/json.hpp>

#include <future>

#include "core/recorder_setup/setup_server.h"
#include "core/velto_move/move_client.h"
#include "core/velto_move/move_records.h"
#include "dev_service/dev_service.h"
#include "platform/sim/recorder.h"
#include "tests/support/temp_dir.h"

namespace velto::test::recorder_service_test {
namespace {

using namespace core::recorder_setup;
namespace vm = core::velto_move;
using dev_service::DevService;
using dev_service::DevServiceOptions;
using nlohmann::json;
using namespace std::chrono_literals;

constexpr const char* kInstall = "velto-win-a0a1a2a3-a4a5-a6a7-a8a9-aaabacadaeaf";

class RecorderServiceTest : public ::testing::Test {
protected:
    TempDir dir;
    DevService service{[this] {
        DevServiceOptions options;
        options.folder = dir.path();
        return options;
    }()};
    // A session the service issued, as a sign-in hands velto one.
    const std::string token = service.issue_session();
    // The reservation's waits after a busy answer pass at once.
    core::base::ManualClock clock;
    SetupClient setup = *SetupClient::live(service.base_url(), token, clock);

    int script(const json& recorder) {
        httplib::Client http(service.base_url());
        http.set_default_headers({{dev_service::kTokenHeader, service.own_token()}});
        const auto r = http.Post("/dev/recorders", recorder.dump(), "application/json");
        return r ? r->status : 0;
    }
};

TEST_F(RecorderServiceTest, ClaimChecksReservationsAndConfirmsAsScripted) {
    ASSERT_EQ(script({{"serial", "A1B2C3D4E5F6"},
                      {"account", "ann"},
                      {"fingerprint", "0123456789abcdef"},
                      {"keyReplacedAt", "2026-01-01T00:00:00Z"}}),
              200);
    ASSERT_EQ(script({{"serial", "B1B2C3D4E5F6"}, {"account", "other"}, {"takeover", true}}), 200);
    ASSERT_EQ(script({{"serial", "C1B2C3D4E5F6"}, {"account", ""}, {"removedRecently", true}, {"unavailable", 1}}),
              200);
    ASSERT_EQ(script({{"serial", "D1B2C3D4E5F6"}, {"account", ""}, {"reservations", false}}), 200);
    EXPECT_EQ(script({{"serial", "not a serial"}}), 400);

    const auto mine = claim_check(setup, "A1B2C3D4E5F6", kInstall);
    EXPECT_EQ(mine.state, ClaimState::Mine);
    EXPECT_TRUE(mine.erase_offered);
    EXPECT_EQ(mine.key_replaced_age.kind, KeyReplacedAge::Kind::Seconds) << "the service's Date header is read";
    const auto taken = claim_check(setup, "B1B2C3D4E5F6", kInstall);
    EXPECT_EQ(taken.state, ClaimState::Taken);
    EXPECT_TRUE(taken.takeover_offered);
    EXPECT_EQ(claim_check(setup, "C1B2C3D4E5F6", kInstall).state, ClaimState::New);
    EXPECT_EQ(claim_check(setup, "E1B2C3D4E5F6", kInstall).state, ClaimState::New);

    // A busy service, then a reservation with the removed-recently flag, given back once.
    const auto reserved = reserve(setup, "C1B2C3D4E5F6", kInstall);
    ASSERT_EQ(reserved.kind, ReservationOutcome::Kind::Reserved) << reserved.text;
    EXPECT_EQ(reserved.reservation.ttl_seconds, 600u);
    EXPECT_TRUE(reserved.reservation.removed_recently);
    EXPECT_TRUE(give_back(setup, reserved.reservation.reservation_id, kInstall));
    EXPECT_FALSE(give_back(setup, reserved.reservation.reservation_id, kInstall));
    EXPECT_EQ(reserve(setup, "D1B2C3D4E5F6", kInstall).text, "HTTP 403 device_setup_reservations_disabled");

    // A second reservation of the same install extends the first: only the last one stands, and the
    // service's page lists it until the confirm uses it.
    const auto first = reserve(setup, "C1B2C3D4E5F6", kInstall);
    ASSERT_EQ(first.kind, ReservationOutcome::Kind::Reserved);
    // A confirm against a reservation files the key; another key for the same recorder is refused.
    const auto again = reserve(setup, "C1B2C3D4E5F6", kInstall);
    ASSERT_EQ(again.kind, ReservationOutcome::Kind::Reserved);
    EXPECT_FALSE(give_back(setup, first.reservation.reservation_id, kInstall));
    httplib::Client page(service.base_url());
    EXPECT_NE(
        page.Get("/?token=" + service.own_token())->body.find("Set-up reservations: <code>C1B2C3D4E5F6</code></p>"),
        std::string::npos);
    EXPECT_EQ(
        confirm_reserved(setup, "C1B2C3D4E5F6", again.reservation.reservation_id, kInstall, "1111111111111111").kind,
        ConfirmOutcome::Kind::Confirmed);
    EXPECT_EQ(claim_check(setup, "C1B2C3D4E5F6", kInstall).state, ClaimState::Mine);
    EXPECT_NE(page.Get("/?token=" + service.own_token())->body.find("Set-up reservations: none</p>"),
              std::string::npos);
    EXPECT_EQ(claim_record(setup, "C1B2C3D4E5F6", kInstall).owner_fingerprint, "1111111111111111");
    EXPECT_EQ(confirm_new(setup, "C1B2C3D4E5F6", "2222222222222222", false).kind, ConfirmOutcome::Kind::KeyMismatch);
    EXPECT_EQ(confirm_new(setup, "C1B2C3D4E5F6", "2222222222222222", true).kind, ConfirmOutcome::Kind::Confirmed);
    EXPECT_EQ(confirm_takeover(setup, "B1B2C3D4E5F6", "3333333333333333").kind, ConfirmOutcome::Kind::Confirmed);

    // A recorder kept in another workspace is confirmed there through the look-up.
    ASSERT_EQ(script({{"serial", "F1B2C3D4E5F6"}, {"account", "ann"}, {"workspace", "ws-2"}}), 200);
    EXPECT_EQ(confirm_new(setup, "F1B2C3D4E5F6", "4444444444444444", false).kind, ConfirmOutcome::Kind::Confirmed);

    // Without a session nothing is told.
    const auto stranger = *SetupClient::live(service.base_url(), "someone-else");
    EXPECT_EQ(claim_check(stranger, "A1B2C3D4E5F6", kInstall).state, ClaimState::Error);

    // The person's profile carries the recorder capabilities, and the service changes them on request.
    httplib::Client http(service.base_url());
    http.set_default_headers({{dev_service::kTokenHeader, service.own_token()}});
    auto me = http.Get("/v1/me", {{"Authorization", "Bearer " + token}});
    ASSERT_TRUE(me);
    EXPECT_EQ(json::parse(me->body)["capabilities"],
              json::array({"recorder.connectOnComputer", "recordings.importChannelBle"}));
    ASSERT_EQ(http.Post("/dev/account", R"({"capabilities":[]})", "application/json")->status, 200);
    me = http.Get("/v1/me", {{"Authorization", "Bearer " + token}});
    EXPECT_EQ(json::parse(me->body)["capabilities"], json::array());
}

TEST(RecorderRegister, KnowsASimulatedRecorderPlacedAsAnotherPersonsAsTheirs) {
    TempDir dir;
    auto sim = std::make_shared<platform::sim::SimRecorders>(dir.path() / "sim-recorders");
    const auto theirs = sim->add(std::nullopt, true).value();
    const auto fresh = sim->add(std::nullopt).value();
    DevServiceOptions options;
    options.folder = dir.path() / "service";
    options.sim_recorders = dir.path() / "sim-recorders";
    DevService service(options);
    const std::string token = service.issue_session();
    core::base::ManualClock clock;
    const auto setup = *SetupClient::live(service.base_url(), token, clock);

    // Someone else's, with a take-over offered; a fresh one is new; a take-over makes it Ann's.
    const auto taken = claim_check(setup, theirs.id, kInstall);
    EXPECT_EQ(taken.state, ClaimState::Taken);
    EXPECT_TRUE(taken.takeover_offered);
    EXPECT_EQ(claim_check(setup, fresh.id, kInstall).state, ClaimState::New);
    EXPECT_EQ(confirm_takeover(setup, theirs.id, "3333333333333333").kind, ConfirmOutcome::Kind::Confirmed);
    EXPECT_EQ(claim_check(setup, theirs.id, kInstall).state, ClaimState::Mine);
    httplib::Client page(service.base_url());
    EXPECT_NE(page.Get("/?token=" + service.own_token())->body.find(theirs.id), std::string::npos);
}

TEST_F(RecorderServiceTest, TwoMoveClientsPassARequestBetweenThem) {
    ASSERT_EQ(script({{"serial", "A1B2C3D4E5F6"}, {"account", "ann"}, {"fingerprint", "0123456789abcdef"}}), 200);
    const auto a = *vm::MoveClient::live(service.base_url(), token);
    const auto b = *vm::MoveClient::live(service.base_url(), token);
    const std::string a_id = "11111111-1111-4111-8111-111111111111";
    const std::string b_id = "22222222-2222-4222-8222-222222222222";

    const auto devices = b.list_devices();
    ASSERT_TRUE(devices);
    const std::vector<std::string> asked{"A1B2C3D4E5F6"};
    const auto map = vm::parse_devices_answer(devices->status, devices->body, asked);
    ASSERT_TRUE(map && map->contains("A1B2C3D4E5F6"));
    const std::string device = map->at("A1B2C3D4E5F6");
    const auto status = vm::parse_device_status(devices->status, devices->body, "A1B2C3D4E5F6");
    ASSERT_TRUE(status);
    EXPECT_EQ(status->device_id, device);
    EXPECT_EQ(b.put_status(device, std::nullopt, vm::status_report_body(true, {}))->status, 200);

    // B holds the key; A asks for it.
    auto held = vm::presence_entry(device);
    held.has_key = true;
    held.connected = true;
    held.key_fingerprint = "0123456789abcdef";
    auto presence = b.report_presence(*vm::presence_body(b_id, "PC B", std::vector{held}));
    ASSERT_TRUE(presence);
    auto reading = vm::parse_presence_answer(presence->status, presence->body);
    ASSERT_EQ(reading.kind, vm::PresenceReading::Kind::Answer);
    EXPECT_EQ(reading.answer.veltos.at(0).where, vm::KeyPlace::Here);
    EXPECT_EQ(reading.answer.veltos.at(0).key_current, true);

    presence = a.report_presence(*vm::presence_body(a_id, "PC A", std::vector{vm::presence_entry(device)}));
    reading = vm::parse_presence_answer(presence->status, presence->body);
    ASSERT_EQ(reading.kind, vm::PresenceReading::Kind::Answer);
    EXPECT_EQ(reading.answer.veltos.at(0).where, vm::KeyPlace::Elsewhere);
    EXPECT_EQ(reading.answer.veltos.at(0).holder->name, "PC B");

    const auto created = a.create_request(vm::request_body(a_id, "PC A", device, true, std::nullopt));
    ASSERT_TRUE(created);
    const auto state = vm::parse_request_state(created->status, created->body);
    ASSERT_EQ(state.kind, vm::MoveRequestState::Kind::Waiting) << created->body;
    EXPECT_EQ(vm::parse_created_request(created->status, created->body)->client_id, b_id);

    // A's long poll waits while B finds the request in its inbox and answers it.
    auto waiting = std::async(std::launch::async, [&] { return a.wait_request(state.request_id, 20s); });
    const auto inbox = b.inbox(b_id, 5s);
    ASSERT_TRUE(inbox);
    const auto request = vm::parse_request_answer(inbox->status, inbox->body);
    ASSERT_TRUE(request) << inbox->body;
    EXPECT_EQ(request->request_id, state.request_id);
    EXPECT_EQ(request->to.client_id, a_id);
    EXPECT_FALSE(request->key_needed);
    EXPECT_EQ(waiting.wait_for(200ms), std::future_status::timeout) << "the poll waits for the answer";
    const auto answered = b.answer_request(state.request_id, b_id);
    ASSERT_TRUE(answered);
    EXPECT_EQ(answered->status, 200);
    const auto released = waiting.get();
    ASSERT_TRUE(released);
    EXPECT_EQ(vm::parse_request_state(released->status, released->body).kind, vm::MoveRequestState::Kind::Released);

    // The key is A's now; B's inbox is empty, and A asking again is told the key is here.
    const auto empty = b.inbox(b_id, 0s);
    EXPECT_EQ(vm::parse_request_answer(empty->status, empty->body), std::nullopt);
    const auto here = a.create_request(vm::request_body(a_id, "PC A", device, true, std::nullopt));
    EXPECT_EQ(vm::parse_request_state(here->status, here->body).kind, vm::MoveRequestState::Kind::AlreadyHere);
    EXPECT_EQ(a.remove_presence(a_id)->status, 200);
}

}  // namespace
}  // namespace velto::test::recorder_service_test
