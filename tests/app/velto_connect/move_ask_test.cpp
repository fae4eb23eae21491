/*
 * Runs the asking side of a recorder move against a scripted service and a test clock, together
 * with the rows the page shows for it. An ask looks up the recorder's device id, posts a request,
 * polls while the answer is waiting, and turns the outcome into a word for the page. On the way it
 * changes the moving record, which is kept per person behind a lock and is the source of the rows.
 * The tests therefore check three things: the returned word, the record afterwards, and the
 * requests that reached the service.
 */
#include <gtest/gtest.h>

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include "app/signin/presence.h"
#include "app/velto_connect/moving.h"
#include "core/base/runtime.h"
#include "tests/app/velto_connect/move_rig.h"
#include "tests/support/fake_http_service.h"
#include "tests/support/log_capture.h"

namespace velto::app::velto_connect::move_ask_test {
namespace {

using namespace std::chrono_literals;
using nlohmann::json;
using namespace moving;
namespace vm = core::velto_move;

using move_rig::kAnn;
const std::string kId = "A1B2C3D4E5F6";
// The service's id for the recorder kId. Requests must carry this one and not the address.
const std::string kDevice = "dev-A1B2C3D4E5F6";

// This PC asks the holder of kId through a scripted move service on a test clock.
struct AskRig : move_rig::MoveServiceRig {
    // The handler below reads this at each request, so a test can take the recorder off the list
    // after the rig is made.
    bool listed = true;

    AskRig() : MoveServiceRig("velto-ask") {
        service.on("GET", "/v1/me/devices", [this](const test::RecordedRequest&) {
            json devices = json::array();
            if (listed) devices.push_back({{"id", kDevice}, {"serial", kId}});
            return test::ScriptedResponse::json(200, json{{"devices", devices}}.dump());
        });
    }
    MovingSides sides() {
        auto s = sides_with(ClientIdentity{"11111111-1111-4111-8111-111111111111", "PC-B"});
        // Whoever is asked about, the recorders on the page are kId alone. Another address is
        // therefore refused before a request is made.
        s.held = [](const std::string&) { return std::vector<std::string>{kId}; };
        return s;
    }
};

TEST(MoveAsk, TheServicesAnswersGiveTheirWordsAndEffects) {
    struct Case {
        int status;
        std::string body;
        std::string word;
        std::optional<std::string_view> phase;
        bool nowhere;
        bool off;
    };
    // A 404 is told apart by its body: with an error word only this ask fails, without one moving
    // is off altogether. For a busy holder, only the reason recording has a word of its own. Where
    // nobody holds the recorder any more, or it is already here, the phase goes straight to
    // connecting.
    const std::vector<Case> cases = {
        {409, R"({"error":"no_holder"})", "nobody", kConnecting, true, false},
        {409, R"({"error":"already_here"})", "alreadyHere", kConnecting, true, false},
        {404, R"({"error":"device_not_found"})", "unknown", std::nullopt, false, false},
        {404, R"({})", "off", std::nullopt, false, true},
        {200, R"({"state":"busy","busyReason":"recording"})", "busyRecording", kHolderBusy, false, false},
        {200, R"({"state":"busy","busyReason":"updating"})", "busy", kHolderBusy, false, false},
        {200, R"({"state":"busy"})", "busy", kHolderBusy, false, false},
        {201, R"({"state":"holder_asleep"})", "asleep", kHolderAsleep, false, false},
        {201, R"({"state":"released"})", "released", kConnecting, true, false},
        {200, R"({"state":"cancelled"})", "cancelled", std::nullopt, false, false},
        {409, R"({"error":"key_handover_unavailable"})", "unknown", std::nullopt, false, false},
        {500, R"({})", "unknown", std::nullopt, false, false},
    };
    for (const auto& c : cases) {
        // A new rig for each case, so that an off time or a phase from one answer cannot colour
        // the next.
        AskRig rig;
        rig.service.on("POST", "/v1/velto-move/requests", test::ScriptedResponse::json(c.status, c.body));
        test::LogCapture log;
        // The address is given in lower case, while the record is checked under the upper-case
        // kId.
        const auto word = velto_move_ask(rig.sides(), rig.person, "a1b2c3d4e5f6");
        ASSERT_TRUE(word) << c.body;
        EXPECT_EQ(*word, c.word) << c.body;
        const auto s = rig.state();
        const auto phase = s.ask_phase.find(kId);
        // A missing entry is compared as nullopt, which keeps "no phase" apart from a phase with
        // an empty text.
        EXPECT_EQ(phase == s.ask_phase.end() ? std::nullopt : std::optional<std::string_view>(phase->second), c.phase)
            << c.body;
        EXPECT_EQ(s.where_by_recorder.contains(kId) && s.where_by_recorder.at(kId) == Where::Nowhere, c.nowhere)
            << c.body;
        EXPECT_EQ(s.off_until.has_value(), c.off) << c.body;
        EXPECT_TRUE(log.contains("Your velto: asking the holder to let go"));
        EXPECT_TRUE(log.contains("Your velto: the holder's answer: " + c.word));
        const auto created = rig.service.requests_to("POST", "/v1/velto-move/requests");
        // One request for each ask, also after the 500: a failed ask is not sent again by itself.
        ASSERT_EQ(created.size(), 1u);
        EXPECT_EQ(json::parse(created[0].body)["deviceId"], kDevice);
        EXPECT_EQ(json::parse(created[0].body)["hasKey"], true);
    }
}

TEST(MoveAsk, WaitsForTheHolderAndTakesItsAnswer) {
    AskRig rig;
    rig.service.on("POST", "/v1/velto-move/requests",
                   test::ScriptedResponse::json(201, R"({"state":"waiting","requestId":"r1"})"));
    // The answers are given in turn, so the first poll finds the holder still undecided and the
    // second finds it has let go.
    rig.service.on("GET", "/v1/velto-move/requests/r1",
                   std::vector<test::ScriptedResponse>{
                       test::ScriptedResponse::json(200, R"({"state":"waiting","requestId":"r1"})"),
                       test::ScriptedResponse::json(200, R"({"state":"released","requestId":"r1"})")});
    EXPECT_EQ(velto_move_ask(rig.sides(), rig.person, kId), "released");
    const auto polls = rig.service.requests_to("GET", "/v1/velto-move/requests/r1");
    ASSERT_EQ(polls.size(), 2u);
    EXPECT_EQ(polls[0].query.at("wait"), "25");
    // A request that the holder has answered is finished and needs no cancel.
    EXPECT_TRUE(rig.service.requests_to("DELETE", "/v1/velto-move/requests/r1").empty());
}

TEST(MoveAsk, AHolderThatNeverAnswersEndsUnknownAfter45SecondsAndTheRequestIsCancelled) {
    AskRig rig;
    rig.service.on("POST", "/v1/velto-move/requests",
                   test::ScriptedResponse::json(201, R"({"state":"waiting","requestId":"r1"})"));
    rig.service.on("GET", "/v1/velto-move/requests/r1", [&rig](const test::RecordedRequest&) {
        // Each poll takes 25 s of test time. After the first, 25 s are gone and the limit of 45 s
        // is not reached. After the second it is 50 s, so there is no third poll.
        rig.clock.advance(25s);
        return test::ScriptedResponse::json(200, R"({"state":"waiting","requestId":"r1"})");
    });
    rig.service.on("DELETE", "/v1/velto-move/requests/r1", test::ScriptedResponse::json(200, "{}"));
    EXPECT_EQ(velto_move_ask(rig.sides(), rig.person, kId), "unknown");
    EXPECT_EQ(rig.service.requests_to("GET", "/v1/velto-move/requests/r1").size(), 2u);
    // The request would otherwise stay open at the service, and the holder could still let go for
    // a PC that has stopped waiting.
    EXPECT_EQ(rig.service.requests_to("DELETE", "/v1/velto-move/requests/r1").size(), 1u);
    EXPECT_FALSE(rig.state().ask_phase.contains(kId));
}

TEST(MoveAsk, APersonWhoLeavesThePageWhileItWaitsCancelsTheAsk) {
    AskRig rig;
    rig.service.on("POST", "/v1/velto-move/requests",
                   test::ScriptedResponse::json(201, R"({"state":"waiting","requestId":"r1"})"));
    rig.service.on("GET", "/v1/velto-move/requests/r1", [&rig](const test::RecordedRequest&) {
        // The person leaves while the poll is on its way. The page is looked at again when the
        // answer is in, and the ask ends there instead of polling on.
        rig.page = std::nullopt;
        return test::ScriptedResponse::json(200, R"({"state":"waiting","requestId":"r1"})");
    });
    EXPECT_EQ(velto_move_ask(rig.sides(), rig.person, kId), "unknown");
    EXPECT_EQ(rig.service.requests_to("DELETE", "/v1/velto-move/requests/r1").size(), 1u);
}

TEST(MoveAsk, RefusedOrUnknownWithoutAskingWhenTheRecorderIsNotHereOrHasNoDeviceId) {
    AskRig rig;
    EXPECT_EQ(velto_move_ask(rig.sides(), rig.person, "FFFFFFFFFFFF"),
              std::unexpected(std::string("not on this page")));
    EXPECT_TRUE(rig.service.requests().empty());
    rig.listed = false;
    {
        // bind_to_person gives back the lock that guards the record. The block ends it before the
        // ask, which changes the same record.
        auto lk = bind_to_person(rig.person);
        state_record().letting_go[kId] = rig.clock.system_now();
    }
    test::LogCapture log;
    EXPECT_EQ(velto_move_ask(rig.sides(), rig.person, kId), "unknown");
    EXPECT_TRUE(rig.service.requests_to("POST", "/v1/velto-move/requests").empty());
    // The line about asking the holder is written only when there is a device to ask about, so
    // nothing is logged here.
    EXPECT_TRUE(log.records().empty());
    EXPECT_TRUE(rig.state().ask_phase.empty());
    EXPECT_FALSE(rig.state().letting_go.contains(kId)) << "asking back a recorder let go";
    auto sides = rig.sides();
    // Without a client id this PC cannot say who is asking. That is a refusal, unlike the missing
    // device id, which gives the word unknown.
    sides.identity = [] { return std::optional<ClientIdentity>(); };
    EXPECT_EQ(velto_move_ask(sides, rig.person, kId), std::unexpected(std::string("no client id")));
}

TEST(MoveAsk, WithdrawingTheHandoverAskCancelsItsRequestOnce) {
    AskRig rig;
    // With nothing moving, a withdrawal does nothing and makes no request.
    withdraw_handover_ask(rig.sides());
    EXPECT_TRUE(rig.service.requests().empty());
    {
        auto lk = bind_to_person(rig.person);
        state_record().moving_with_key = MovingWithKey{kId, "r9", std::nullopt};
    }
    withdraw_handover_ask(rig.sides());
    // The first call clears the record along with cancelling r9, so the second finds nothing to
    // cancel.
    withdraw_handover_ask(rig.sides());
    EXPECT_EQ(rig.service.requests_to("DELETE", "/v1/velto-move/requests/r9").size(), 1u);
    EXPECT_FALSE(rig.state().moving_with_key);
}

ClientRecord device(vm::DeviceKind kind, std::string name, bool use_name) {
    return {"22222222-2222-4222-8222-222222222222", kind, std::move(name), use_name};
}

TEST(MoveViewRows, EachRecordersStateWordAndTheOtherDevicesKindOrName) {
    const std::string a = "A00000000001", b = "A00000000002", c = "A00000000003", d = "A00000000004",
                      e = "A00000000005", f = "A00000000006", g = "A00000000007", h = "A00000000008";
    // The recorders overlap on purpose, to show which fact wins. For b the wanted key goes before
    // the replaced one, for c the letting go goes before elsewhere, and for f the busy holder does
    // too.
    MovingState s;
    s.not_current = {a, b};
    s.where_by_recorder = {
        {c, Where::Elsewhere}, {d, Where::Elsewhere}, {e, Where::Here}, {f, Where::Elsewhere}, {g, Where::Here}};
    // This device does not want its name used, so its row shows the kind mac and no name. For c
    // the name may be used, and it takes the place of the kind.
    s.holder_by_recorder[d] = device(vm::DeviceKind::Mac, "Ann's Mac", false);
    s.letting_go[c] = {};
    s.letting_go_to[c] = device(vm::DeviceKind::Windows, "PC-B", true);
    s.ask_phase = {{e, "asking"}, {f, "holderBusy"}, {g, "holderAsleep"}, {h, "connecting"}};
    s.give_request = GiveRequest{b, "r1", device(vm::DeviceKind::Other, "", true)};
    const std::vector<std::string> ids = {a, b, c, d, e, f, g, h};
    const auto rows = view_rows(ids, s, b);
    // The rows keep the order of ids. There is none for g, which is here and whose holder is
    // merely asleep. A device of another or unknown kind is shown as device.
    const std::vector<MoveViewRow> want = {
        {a, "keyReplaced", "device", std::nullopt}, {b, "keyWanted", "device", std::nullopt},
        {c, "letGo", std::nullopt, "PC-B"},         {d, "elsewhere", "mac", std::nullopt},
        {e, "moving", "device", std::nullopt},      {f, "busy", "device", std::nullopt},
        {h, "connecting", "device", std::nullopt},
    };
    EXPECT_EQ(rows, want);
    // Linked without a give request: no row, even with a replaced key.
    EXPECT_TRUE(view_rows(std::vector<std::string>{a}, s, a).empty());
}

TEST(MoveState, RowsThenTheRecorderMovingWithItsKeyAndNoServiceCallUnlessFresh) {
    AskRig rig;
    {
        auto lk = bind_to_person(rig.person);
        state_record().where_by_recorder[kId] = Where::Elsewhere;
        state_record().holder_by_recorder[kId] = device(vm::DeviceKind::Windows, "PC-A", false);
        // This recorder is not among those on the page, so its row is added after theirs.
        state_record().moving_with_key = MovingWithKey{"B00000000001", "r2", std::nullopt};
    }
    const auto answer = velto_move_state(rig.sides(), rig.person, false);
    EXPECT_EQ(answer.dump(),
              R"([{"mac12":"A1B2C3D4E5F6","state":"elsewhere","deviceKind":"windows","deviceName":null},)"
              R"({"mac12":"B00000000001","state":"movingWithKey","deviceKind":"device","deviceName":null}])");
    EXPECT_TRUE(rig.service.requests().empty());
    rig.service.on("POST", "/v1/velto-move/presence",
                   test::ScriptedResponse::json(
                       200, json{{"veltos", json::array({{{"deviceId", kDevice}, {"where", "here"}}})}}.dump()));
    (void)velto_move_state(rig.sides(), rig.person, true);
    EXPECT_EQ(rig.service.requests_to("POST", "/v1/velto-move/presence").size(), 1u);
    // No rows give an empty array and not null, so the page can go through the answer without a
    // check.
    EXPECT_EQ(move_state_json({}).dump(), "[]");
}

}  // namespace
}  // namespace velto::app::velto_connect::move_ask_test
