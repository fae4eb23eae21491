/*
 * Drives the moving operations against a scripted HTTP service and a clock the test advances by
 * hand, then checks what was sent, recorded and logged. A derived rig swaps the quiet callbacks of
 * the shared one for callbacks over its own fields, so a case changes a field and the next
 * operation sees it. The moving record and the proven list are process-wide, so building a rig
 * resets both. A presence pass goes through refresh, from device ids to the posted body to the
 * answer folded into the record. Cases that start later on that path seed what an earlier pass
 * would have left.
 */
#include "app/velto_connect/moving.h"

#include <gtest/gtest.h>

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include "app/signin/presence.h"
#include "core/base/runtime.h"
#include "core/velto_move/proven_list.h"
#include "tests/app/velto_connect/move_rig.h"
#include "tests/support/fake_http_service.h"
#include "tests/support/log_capture.h"
#include "tests/support/temp_dir.h"

namespace velto::app::velto_connect::moving_test {
namespace {

using namespace std::chrono_literals;
using nlohmann::json;
using namespace moving;
namespace vm = core::velto_move;

using move_rig::kAnn;
// These two differ, so a case can make the proven key match the held key or not.
constexpr std::string_view kFingerprint = "0123456789abcdef";
constexpr std::string_view kOtherFingerprint = "fedcba9876543210";
// Has the version 4 UUID shape, with 4 opening the third group and 8 the fourth, and is fixed so
// that sent bodies can be compared whole.
const std::string kClientId = "11111111-1111-4111-8111-111111111111";

// The number becomes two hex digits, so recorder(1) is A1B2C3D4E501 and recorder(40) is
// A1B2C3D4E528. The length stays at twelve characters up to 255.
std::string recorder(int i) { return fmt::format("A1B2C3D4E5{:02X}", i); }
// The scripted device list pairs ids the same way, so a test can work out the expected device id
// without reading it back.
std::string device_of(const std::string& id) { return "dev-" + id; }

// Serves both as the holder of a recorder and as the asking side of a request. Its client id
// differs from kClientId, so it stands for another device.
json holder_json(std::string name) {
    return {
        {"clientId", "22222222-2222-4222-8222-222222222222"}, {"kind", "windows"}, {"name", name}, {"useName", true}};
}

// One person's moving operations against a scripted move service on a test clock.
struct MovingRig : move_rig::MoveServiceRig {
    std::vector<std::string> held;
    std::vector<std::string> listed;  // the recorders the device list names (held ones when empty)
    std::map<std::string, std::string> fingerprints;
    // Holds at most one recorder; empty means no link on this PC.
    std::optional<std::string> linked;
    std::vector<std::string> steps;  // the let-go's steps in order

    // The proven list outlives a rig, so it is emptied and marked as not loaded; the next use then
    // reads this rig's own folder instead of an earlier test's list. The device handler keeps a
    // pointer to the rig, so the rig must stay where it was built.
    MovingRig() : MoveServiceRig("velto-moving") {
        auto& cache = signin::proven_list_cache();
        std::lock_guard lk(cache.mu);
        cache.loaded = false;
        cache.list = {};
        service.on("GET", "/v1/me/devices", [this](const test::RecordedRequest&) {
            json devices = json::array();
            // An empty `listed` falls back to `held`, so it can't stand for a device list that
            // misses a held recorder. A case that needs such a miss lists a different recorder.
            for (const auto& id : listed.empty() ? held : listed)
                devices.push_back({{"id", device_of(id)}, {"serial", id}, {"usableNow", true}});
            return test::ScriptedResponse::json(200, json{{"devices", devices}}.dump());
        });
    }

    // The callbacks point back at the rig and read its fields when called, so each call may build
    // new sides and still share state with the earlier ones. The rig must outlive them.
    MovingSides sides() {
        auto s = sides_with(ClientIdentity{kClientId, "PC-A"});
        s.held = [this](const std::string&) { return held; };
        s.fingerprint = [this](const std::string&, const std::string& id) -> std::optional<std::string> {
            const auto it = fingerprints.find(id);
            return it == fingerprints.end() ? std::nullopt : std::optional(it->second);
        };
        s.linked = [this](const std::string&) { return linked; };
        s.stop_import = [this] { steps.push_back("stop import"); };
        s.end_link = [this](const std::string&, const std::string& id) { steps.push_back("end link " + id); };
        s.after_let_go = [this](const std::string&, const std::string& id) { steps.push_back("after " + id); };
        return s;
    }
    // For operations that take the client as an argument; address and token are the same as in the
    // sides.
    vm::MoveClient client() { return *vm::MoveClient::live(service.base_url(), "token"); }

    // The presence answers: each reported device with the given where (and the poll interval).
    void answer_presence(std::function<json(const std::string& device)> entry, int poll = 60, int status = 200) {
        service.on("POST", "/v1/velto-move/presence", [entry, poll, status](const test::RecordedRequest& req) {
            // Returns before `entry` is called, so a case with another status may pass an empty
            // function, which would throw if called.
            if (status != 200) return test::ScriptedResponse::json(status, R"({"error":"not_found"})");
            json veltos = json::array();
            const json sent = json::parse(req.body);
            // The answer follows the devices the request named, so it has one entry for each
            // reported recorder, in the order sent.
            for (const auto& v : sent["veltos"]) {
                json item = entry(v["deviceId"]);
                // Set after `entry` has run, so an entry needs to give just the fields its case is
                // about.
                item["deviceId"] = v["deviceId"];
                veltos.push_back(item);
            }
            return test::ScriptedResponse::json(200, json{{"veltos", veltos}, {"pollSeconds", poll}}.dump());
        });
    }
    std::vector<json> presence_bodies() {
        std::vector<json> out;
        for (const auto& r : service.requests_to("POST", "/v1/velto-move/presence")) out.push_back(json::parse(r.body));
        return out;
    }
    // Changes the list in memory and writes no file. Marking it loaded keeps the first use from
    // replacing it with what the folder holds.
    void set_proven(const vm::ProvenList& list) {
        auto& cache = signin::proven_list_cache();
        std::lock_guard lk(cache.mu);
        cache.loaded = true;
        cache.list = list;
    }
    vm::ProvenList proven() {
        auto& cache = signin::proven_list_cache();
        std::lock_guard lk(cache.mu);
        return cache.list;
    }
    template <class F>
    void change(F f) {
        // Binding comes first because a record bound to someone else starts empty; seeds written
        // for `person` then survive the operation under test. `f` runs while the lock is held, so
        // it works on the record it is given and not through state(), which locks for itself.
        auto lk = bind_to_person(person);
        f(state_record());
    }
};

json where_json(std::string_view where) { return {{"where", where}}; }

TEST(MovingPresence, SendsAtMostSixteenRecordersOwedFirstAndKeepsTheOwedItCouldNotSend) {
    {
        // Twenty held and none owed: recorder(0) to recorder(15) go out in held order, and the
        // last four are left out of this pass.
        MovingRig rig;
        for (int i = 0; i < 20; ++i) rig.held.push_back(recorder(i));
        rig.answer_presence([](const std::string&) { return where_json("here"); });
        refresh(rig.sides(), rig.person);
        const auto bodies = rig.presence_bodies();
        ASSERT_EQ(bodies.size(), 1u);
        ASSERT_EQ(bodies[0]["veltos"].size(), 16u);
        for (int i = 0; i < 16; ++i) EXPECT_EQ(bodies[0]["veltos"][i]["deviceId"], device_of(recorder(i)));
        EXPECT_EQ(bodies[0]["client"], json({{"id", kClientId}, {"kind", "windows"}, {"name", "PC-A"}}));
        // Sixteen recorders got a new place, yet the change is announced once for the pass.
        EXPECT_EQ(rig.changes, 1);
    }
    {
        // Eighteen owed and one held: the owed ones fill all 16 places, so the held recorder waits
        // although it is the one this PC has.
        MovingRig rig;
        rig.held = {recorder(40)};
        vm::ProvenList list;
        for (int i = 0; i < 18; ++i) {
            ASSERT_TRUE(vm::owed_add(list, kAnn, recorder(i)));
            // The owed recorders are not held, so they must be listed here to have device ids;
            // without one a recorder can't be reported.
            rig.listed.push_back(recorder(i));
        }
        rig.listed.push_back(recorder(40));
        rig.set_proven(list);
        rig.answer_presence([](const std::string&) { return where_json("nowhere"); });
        refresh(rig.sides(), rig.person);
        const auto bodies = rig.presence_bodies();
        ASSERT_EQ(bodies.size(), 1u);
        ASSERT_EQ(bodies[0]["veltos"].size(), 16u);
        for (const auto& v : bodies[0]["veltos"]) {
            // Reporting an owed recorder means telling the service that this PC no longer has its
            // key.
            EXPECT_EQ(v["hasKey"], false);
            EXPECT_NE(v["deviceId"], device_of(recorder(40))) << "owed recorders come first";
        }
        // 18 owed less 16 sent leaves 2 for a later pass.
        EXPECT_EQ(rig.proven().owed.size(), 2u);
        // The file must hold the same remainder, or a restart would lose or repeat what is owed.
        EXPECT_TRUE(vm::parse_proven_file(test::read_text(rig.dir / "velto-move-proven.txt")).owed.size() == 2u);
    }
}

TEST(MovingPresence, NothingIsSentWithoutRecordersOrDeviceIds) {
    MovingRig rig;
    // First pass: nothing is held and nothing is owed, so there is nothing to report.
    refresh(rig.sides(), rig.person);
    rig.held = {recorder(1)};
    // Second pass: recorder(1) is held, but the device list names just recorder(2), so no device
    // id is found for it.
    rig.listed = {recorder(2)};
    refresh(rig.sides(), rig.person);
    EXPECT_TRUE(rig.presence_bodies().empty());
    EXPECT_EQ(rig.changes, 0);
}

TEST(MovingPresence, PollSecondsOutsideTenToAnHourGiveAMinute) {
    // 10 and 3600 are still taken as given. 5 and 4000 are replaced by 60 s, not moved to the
    // nearer bound.
    const std::vector<std::pair<int, std::chrono::seconds>> cases = {{5, 60s}, {4000, 60s}, {10, 10s}, {3600, 3600s}};
    for (const auto& [poll, want] : cases) {
        MovingRig rig;
        rig.held = {recorder(1)};
        rig.answer_presence([](const std::string&) { return where_json("here"); }, poll);
        refresh(rig.sides(), rig.person);
        EXPECT_EQ(rig.state().poll_interval, want) << poll;
    }
}

TEST(MovingPresence, NotFoundTurnsMovingOffAndForgetsWhereButKeepsDeviceIdsAndTheGiveRequest) {
    MovingRig rig;
    const auto id = recorder(1);
    rig.held = {id};
    // Fills each field the 404 has to clear, and the give request it has to leave alone; an
    // unseeded field would pass the check without proving anything.
    rig.change([&](MovingState& s) {
        s.where_by_recorder[id] = Where::Elsewhere;
        s.letting_go[id] = rig.clock.system_now();
        s.ask_phase[id] = std::string(kAsking);
        s.not_current.insert(id);
        s.give_request = GiveRequest{id, "r1", {}};
    });
    rig.answer_presence({}, 60, 404);
    refresh(rig.sides(), rig.person);
    auto s = rig.state();
    EXPECT_TRUE(s.where_by_recorder.empty() && s.letting_go.empty() && s.ask_phase.empty() && s.not_current.empty());
    // The ids were fetched earlier in the same pass and do not depend on moving being on.
    EXPECT_EQ(s.device_ids.at(id), device_of(id));
    EXPECT_TRUE(s.give_request);
    ASSERT_TRUE(s.off_until);
    EXPECT_EQ(*s.off_until, rig.clock.system_now() + 600s);
    EXPECT_EQ(rig.changes, 1);
    // Paused: no pass until the 600 s are over.
    rig.clock.advance(599s);
    refresh(rig.sides(), rig.person);
    EXPECT_EQ(rig.presence_bodies().size(), 1u);
    // 601 s after the 404 the pass runs again. It meets another 404, so the request count is what
    // shows it.
    rig.clock.advance(2s);
    refresh(rig.sides(), rig.person);
    EXPECT_EQ(rig.presence_bodies().size(), 2u);
}

TEST(MovingPresence, HasKeyOnlyForTheProvenCurrentKey) {
    struct Case {
        std::optional<std::string_view> proven;
        bool not_current;
        bool has_key;
    };
    // In order: the proven key is the held one; another key was proven; none was proven; the right
    // key was proven but has since been marked as not current. Just the first may claim the key.
    const std::vector<Case> cases = {
        {kFingerprint, false, true},
        {kOtherFingerprint, false, false},
        {std::nullopt, false, false},
        {kFingerprint, true, false},
    };
    for (std::size_t i = 0; i < cases.size(); ++i) {
        MovingRig rig;
        const auto id = recorder(1);
        rig.held = {id};
        rig.fingerprints[id] = std::string(kFingerprint);
        vm::ProvenList list;
        if (cases[i].proven) {
            ASSERT_TRUE(vm::proven_add(list, kAnn, id, *cases[i].proven));
        }
        rig.set_proven(list);
        if (cases[i].not_current) rig.change([&](MovingState& s) { s.not_current.insert(id); });
        rig.answer_presence([](const std::string&) { return where_json("here"); });
        refresh(rig.sides(), rig.person);
        const auto bodies = rig.presence_bodies();
        ASSERT_EQ(bodies.size(), 1u) << i;
        EXPECT_EQ(bodies[0]["veltos"][0]["hasKey"], cases[i].has_key) << i;
        // The held key's fingerprint is sent in all four cases, also where hasKey is false.
        EXPECT_EQ(bodies[0]["veltos"][0]["keyFingerprint"], kFingerprint) << i;
    }
}

TEST(MovingPresence, ALinkedRecorderIsReportedConnectedAndItsKeyCountsAsSeenWorking) {
    MovingRig rig;
    const auto id = recorder(1);
    rig.held = {id};
    // No proven list is seeded, so what the pass says about the key has to come from this link.
    rig.linked = id;
    rig.fingerprints[id] = std::string(kFingerprint);
    rig.answer_presence([](const std::string&) { return json{{"where", "here"}, {"keyCurrent", true}}; });
    refresh(rig.sides(), rig.person);
    const auto bodies = rig.presence_bodies();
    ASSERT_EQ(bodies.size(), 1u);
    EXPECT_EQ(bodies[0]["veltos"][0]["connected"], true);
    // The body goes out before keyCurrent of the answer can be read, so the link alone made this
    // true.
    EXPECT_EQ(bodies[0]["veltos"][0]["hasKey"], true);
    EXPECT_EQ(proven_fingerprint(rig.dir.path(), kAnn, id), std::string(kFingerprint));
    EXPECT_EQ(rig.state().where_by_recorder.at(id), Where::Here);
    // The clock stands still during the pass, so the link's time can be compared exactly.
    EXPECT_EQ(rig.state().last_linked.at(id), rig.clock.system_now());
}

TEST(MovingPresence, LettingGoSurvivesElsewhereAndAShortNowhereOnly) {
    struct Case {
        std::string_view where;
        std::chrono::seconds age;
        bool kept;
    };
    // Age matters for "nowhere": 30 s is kept and 90 s is not, so the limit lies between them.
    // "elsewhere" is kept even at 900 s, and "here" ends the letting go at once.
    const std::vector<Case> cases = {
        {"nowhere", 30s, true}, {"nowhere", 90s, false}, {"elsewhere", 900s, true}, {"here", 0s, false}};
    for (const auto& c : cases) {
        MovingRig rig;
        const auto id = recorder(1);
        rig.held = {id};
        rig.change([&](MovingState& s) {
            s.letting_go[id] = rig.clock.system_now();
            s.letting_go_to[id] = {};
            s.ask_phase[id] = std::string(kAsking);
        });
        rig.clock.advance(c.age);
        rig.answer_presence([w = std::string(c.where)](const std::string&) {
            json item = where_json(w);
            if (w == "elsewhere") item["holder"] = holder_json("PC-B");
            return item;
        });
        refresh(rig.sides(), rig.person);
        const auto s = rig.state();
        EXPECT_EQ(s.letting_go.contains(id), c.kept) << c.where << " " << c.age.count();
        // The ask phase follows a stricter rule: "nowhere" after 30 s keeps the letting go but
        // already ends the ask.
        EXPECT_EQ(s.ask_phase.contains(id), c.where == "elsewhere") << c.where;
        if (c.where == "elsewhere") {
            EXPECT_EQ(s.holder_by_recorder.at(id).name, "PC-B");
        }
    }
}

TEST(MovingPresence, ARequestOfTheAnswerIsHandledAfterThePassAndAGoneRequestClearsTheGive) {
    MovingRig rig;
    const auto id = recorder(1);
    rig.held = {id};
    // A request counts just for a recorder linked here lately, and the pass notes the time of this
    // link before the request is handled.
    rig.linked = id;
    // With keyNeeded true the request waits for the person as a give request; with false the
    // recorder would be let go at once.
    json request = {{"requestId", "r7"}, {"deviceId", device_of(id)}, {"to", holder_json("PC-B")}, {"keyNeeded", true}};
    rig.answer_presence([&](const std::string&) { return json{{"where", "here"}, {"request", request}}; });
    refresh(rig.sides(), rig.person);
    ASSERT_TRUE(rig.state().give_request);
    EXPECT_EQ(rig.state().give_request->request_id, "r7");
    // The same answer without a request means the other device no longer asks, so the waiting give
    // has to go.
    rig.answer_presence([](const std::string&) { return where_json("here"); });
    refresh(rig.sides(), rig.person);
    EXPECT_FALSE(rig.state().give_request);
}

TEST(MovingDeviceIds, FetchedAtMostOnceAMinuteUnlessForcedAndKeptWhenAFetchFails) {
    MovingRig rig;
    const auto id = recorder(1);
    rig.held = {id};
    const std::vector<std::string> ids = {id};
    EXPECT_EQ(device_ids_for(rig.sides(), rig.client(), rig.person, ids, false).at(id), device_of(id));
    // 59 s after the first fetch is still inside the minute, so the unforced call is served from
    // the kept ids; the forced one after it fetches regardless.
    rig.clock.advance(59s);
    (void)device_ids_for(rig.sides(), rig.client(), rig.person, ids, false);
    EXPECT_EQ(rig.service.requests_to("GET", "/v1/me/devices").size(), 1u);
    (void)device_ids_for(rig.sides(), rig.client(), rig.person, ids, true);
    EXPECT_EQ(rig.service.requests_to("GET", "/v1/me/devices").size(), 2u);
    rig.service.on("GET", "/v1/me/devices", test::ScriptedResponse::json(500, "{}"));
    // 61 s after the forced fetch the next one is due. It fails, and the id comes from the earlier
    // answer. The call after it, at the same clock time, tries again, which makes two good and two
    // failed fetches.
    rig.clock.advance(61s);
    EXPECT_EQ(device_ids_for(rig.sides(), rig.client(), rig.person, ids, false).at(id), device_of(id));
    (void)device_ids_for(rig.sides(), rig.client(), rig.person, ids, false);
    EXPECT_EQ(rig.service.requests_to("GET", "/v1/me/devices").size(), 4u) << "a failed fetch is not paced";
}

TEST(MovingState, AnotherPersonStartsFromAnEmptyRecord) {
    MovingRig rig;
    rig.change([&](MovingState& s) {
        s.device_ids[recorder(1)] = "d";
        s.off_until = rig.clock.system_now();
        s.poll_interval = 30s;
    });
    {
        auto lk = bind_to_person("ffffffffffffffffffffffffffffffff");
        EXPECT_TRUE(state_record().device_ids.empty());
        EXPECT_FALSE(state_record().off_until);
        // The poll interval is the one seeded value that outlives the change of person.
        EXPECT_EQ(state_record().poll_interval, 30s);
    }
}

TEST(MovingInbox, PollsWhileARecorderIsOrWasLatelyLinkedAndPausesAfterFailures) {
    struct Case {
        std::string name;
        bool linked;
        int status;
        std::string body;
        std::chrono::seconds pause;
        bool polled;
    };
    const auto id = recorder(1);
    const json request = {
        {"request",
         {{"requestId", "r1"}, {"deviceId", device_of(id)}, {"to", holder_json("PC-B")}, {"keyNeeded", true}}}};
    // A pause of 0 s means the next poll may start at once. "moving off" also gives 0 s, but it
    // sets off_until, so the pass after it is the one that waits 8 s, as the end of this test
    // shows.
    const std::vector<Case> cases = {
        {"nothing linked", false, 200, R"({"request":null})", 8s, false},
        {"empty inbox", true, 200, R"({"request":null})", 0s, true},
        {"a give request", true, 200, request.dump(), 8s, true},
        {"moving off", true, 404, R"({"error":"not_found"})", 0s, true},
        {"unexpected status", true, 500, "{}", 8s, true},
        {"no answer", true, 0, "", 8s, true},
    };
    for (const auto& c : cases) {
        MovingRig rig;
        if (c.linked) rig.linked = id;
        // A request names a device id; this entry is what leads back from it to the recorder.
        rig.change([&](MovingState& s) { s.device_ids[id] = device_of(id); });
        // Status 0 stands for no answer at all: the service is stopped, so the call itself fails.
        if (c.status == 0)
            rig.service.stop();
        else
            rig.service.on("GET", "/v1/velto-move/inbox", test::ScriptedResponse::json(c.status, c.body));
        EXPECT_EQ(inbox_pass(rig.sides(), {}), c.pause) << c.name;
        if (c.status != 0) {
            const auto polls = rig.service.requests_to("GET", "/v1/velto-move/inbox");
            ASSERT_EQ(polls.size(), c.polled ? 1u : 0u) << c.name;
            if (c.polled) {
                EXPECT_EQ(polls[0].query.at("clientId"), kClientId);
                EXPECT_EQ(polls[0].query.at("wait"), "25");
            }
        }
        const auto s = rig.state();
        EXPECT_EQ(s.off_until.has_value(), c.status == 404) << c.name;
        EXPECT_EQ(s.give_request.has_value(), c.name == "a give request") << c.name;
        if (c.linked) {
            // The link's time is noted whatever became of the poll, also after a 500 or with no
            // answer.
            EXPECT_EQ(s.last_linked.at(id), rig.clock.system_now()) << c.name;
        }
    }
    // Paused while moving is off, even with a recorder linked.
    MovingRig rig;
    rig.linked = id;
    rig.change([&](MovingState& s) { s.off_until = rig.clock.system_now() + 10s; });
    EXPECT_EQ(inbox_pass(rig.sides(), {}), 8s);
    EXPECT_TRUE(rig.service.requests_to("GET", "/v1/velto-move/inbox").empty());
}

// A request of another device for the recorder the device list names.
vm::MoveRequestInfo request_for(const std::string& id, std::string request_id, bool key_needed) {
    vm::MoveRequestInfo r;
    r.request_id = std::move(request_id);
    // The request carries no recorder, so a case has to put the device id into the record before
    // it hands the request over.
    r.device_id = device_of(id);
    r.to = {"22222222-2222-4222-8222-222222222222", vm::DeviceKind::Windows, "PC-B", true};
    r.key_needed = key_needed;
    return r;
}

TEST(MovingRequests, ActedOnOnlyWithin420SecondsOfALinkHereAndAGiveRequestLogsOnce) {
    MovingRig rig;
    const auto id = recorder(1);
    rig.change([&](MovingState& s) {
        s.device_ids[id] = device_of(id);
        s.last_linked[id] = rig.clock.system_now();
    });
    // One second past the limit. The rig reports no link, so the noted time alone decides.
    rig.clock.advance(421s);
    const ClientIdentity me{kClientId, "PC-A"};
    test::LogCapture log;
    handle_request(rig.sides(), request_for(id, "r1", true), rig.person, rig.client(), me);
    EXPECT_FALSE(rig.state().give_request);
    // 419 s is within the limit, so the same request is now taken.
    rig.change([&](MovingState& s) { s.last_linked[id] = rig.clock.system_now() - 419s; });
    handle_request(rig.sides(), request_for(id, "r1", true), rig.person, rig.client(), me);
    handle_request(rig.sides(), request_for(id, "r1", true), rig.person, rig.client(), me);
    ASSERT_TRUE(rig.state().give_request);
    EXPECT_EQ(rig.state().give_request->to.name, "PC-B");
    // The repeated request changes nothing, so neither the change count nor the log line doubles.
    EXPECT_EQ(rig.changes, 1);
    std::size_t lines = 0;
    for (const auto& r : log.records())
        if (r.message == "Your velto: another device asks for the key, the person gives it on this PC") ++lines;
    EXPECT_EQ(lines, 1u);
}

TEST(MovingLetGo, LetsTheLinkedRecorderGoOnceAndAnswersReleased) {
    MovingRig rig;
    const auto id = recorder(1);
    rig.linked = id;
    rig.change([&](MovingState& s) {
        s.device_ids[id] = device_of(id);
        s.last_linked[id] = rig.clock.system_now();
    });
    // The handler sends its answer to a path that contains the request id.
    rig.service.on("POST", "/v1/velto-move/requests/r1/answer", test::ScriptedResponse::json(200, "{}"));
    test::LogCapture log;
    const ClientIdentity me{kClientId, "PC-A"};
    handle_request(rig.sides(), request_for(id, "r1", false), rig.person, rig.client(), me);
    // The rig still reports the link, so handling r1 a second time would show as doubled steps and
    // a second answer.
    handle_request(rig.sides(), request_for(id, "r1", false), rig.person, rig.client(), me);
    // The order is part of the check: the import stops before the link it runs over is ended, and
    // the follow-up comes last.
    EXPECT_EQ(rig.steps, (std::vector<std::string>{"stop import", "end link " + id, "after " + id}));
    const auto answers = rig.service.requests_to("POST", "/v1/velto-move/requests/r1/answer");
    ASSERT_EQ(answers.size(), 1u);
    EXPECT_EQ(json::parse(answers[0].body), json({{"answer", "released"}, {"clientId", kClientId}}));
    EXPECT_TRUE(log.contains("Your velto: answered another device's request (sent)"));
    EXPECT_TRUE(log.contains("Your velto: let go for another device of the person"));
    const auto s = rig.state();
    EXPECT_EQ(s.last_answered_request, "r1");
    EXPECT_TRUE(s.letting_go.contains(id));
    EXPECT_EQ(s.letting_go_to.at(id).name, "PC-B");
    // With the time gone, the ended link no longer makes this recorder count as lately linked.
    EXPECT_FALSE(s.last_linked.contains(id));
}

// The person may give the key before this PC's inbox brought the asking device's request: the
// request that comes within 120 s is let go at once instead of waiting for a give.
TEST(MovingLetGo, AKeyGivenBeforeTheRequestCameLetsGoWhenItComesWithin120Seconds) {
    // One second on either side of the 120 s limit.
    for (const auto& [wait, lets_go] : {std::pair{119s, true}, std::pair{121s, false}}) {
        MovingRig rig;
        const auto id = recorder(1);
        rig.linked = id;
        rig.change([&](MovingState& s) { s.device_ids[id] = device_of(id); });
        rig.service.on("POST", "/v1/velto-move/requests/r1/answer", test::ScriptedResponse::json(200, "{}"));
        test::LogCapture log;
        // No request is waiting yet, so this just leaves a mark with the time; no step runs.
        let_go_after_give(rig.sides(), rig.person, id);
        EXPECT_TRUE(rig.steps.empty());
        EXPECT_TRUE(log.contains("Your velto: the key was given before the other device's request came in"));
        rig.clock.advance(wait);
        // The request says a key is needed. At 119 s the mark answers that and the recorder is let
        // go; at 121 s the request waits for a give like any other.
        handle_request(rig.sides(), request_for(id, "r1", true), rig.person, rig.client(), {kClientId, "PC-A"});
        const std::vector<std::string> let_go_steps = {"stop import", "end link " + id, "after " + id};
        EXPECT_EQ(rig.steps, lets_go ? let_go_steps : std::vector<std::string>{}) << wait.count();
        EXPECT_EQ(rig.service.requests_to("POST", "/v1/velto-move/requests/r1/answer").size(), lets_go ? 1u : 0u);
        const auto s = rig.state();
        EXPECT_EQ(s.give_request.has_value(), !lets_go) << wait.count();
        // The mark is gone in both cases, used up or too old, so it can't answer a later request.
        EXPECT_TRUE(s.given_before_asked.empty());
    }
}

TEST(MovingLetGo, AnotherLinkStaysABadIdIsNotSentAndAGoneRequestEndsTheLettingGo) {
    struct Case {
        std::string request_id;
        int status;
        std::string body;
        std::string word;
        bool letting_go;
    };
    // A request that is gone ends the letting go, since nobody waits for it. The other three leave
    // it standing: an id with a space, one of 129 characters, and an answer of 500.
    const std::vector<Case> cases = {
        {"r2", 404, R"({"error":"request_gone"})", "the other device gave up", false},
        {"r 2", 200, "{}", "not taken", true},
        {std::string(129, 'r'), 200, "{}", "not taken", true},
        {"r3", 500, "{}", "not taken", true},
    };
    for (const auto& c : cases) {
        MovingRig rig;
        const auto id = recorder(1);
        // The link belongs to another recorder, so neither the step that ends a link nor the one
        // after it may run.
        rig.linked = recorder(2);
        rig.service.on("POST", "/v1/velto-move/requests/" + c.request_id + "/answer",
                       test::ScriptedResponse::json(c.status, c.body));
        test::LogCapture log;
        let_go(rig.sides(), {}, rig.person, rig.client(), kClientId, id, c.request_id);
        EXPECT_EQ(rig.steps, std::vector<std::string>{"stop import"}) << "the other recorder's link stays";
        EXPECT_TRUE(log.contains("Your velto: answered another device's request (" + c.word + ")")) << c.request_id;
        EXPECT_EQ(rig.state().letting_go.contains(id), c.letting_go) << c.request_id;
        // Tells the ids refused before sending from the 500 case: the service would have said 200
        // to them, so the word can't come from its answer.
        if (c.word == "not taken" && c.status == 200) {
            EXPECT_TRUE(rig.service.requests().empty());
        }
    }
}

TEST(MovingLetGo, NothingWhileThePageShowsSomeoneElse) {
    MovingRig rig;
    // An empty page counts like another person's. The check comes before the first step, so not
    // even the import is stopped.
    rig.page = std::nullopt;
    let_go(rig.sides(), {}, rig.person, rig.client(), kClientId, recorder(1), "r1");
    EXPECT_TRUE(rig.steps.empty());
    EXPECT_TRUE(rig.service.requests().empty());
}

TEST(MovingIdentity, AWellFormedIdIsKeptAnythingElseIsReplacedDurably) {
    // The refused texts differ from the good one in a single respect: capital letters, a version
    // digit of 1, a space for the last digit, or nothing at all.
    const std::vector<std::pair<std::string, bool>> cases = {
        {"3f2b8c1e-9a4d-4b7e-8c21-0d5e6f7a8b9c", true},
        {"3F2B8C1E-9A4D-4B7E-8C21-0D5E6F7A8B9C", false},
        {"3f2b8c1e-9a4d-1b7e-8c21-0d5e6f7a8b9c", false},
        {"3f2b8c1e-9a4d-4b7e-8c21-0d5e6f7a8b9 ", false},
        {"", false},
    };
    for (const auto& [text, kept] : cases) {
        test::TempDir dir;
        test::write_text(dir / "velto-move-client.txt", text + "\n");
        platform::MapEnvironment env;
        env.set("COMPUTERNAME", "PC-A");
        const auto identity = client_identity(dir.path(), env, [](std::span<std::uint8_t, 16> out) {
            // Gives the bytes 00, 11, 22 up to ff (15 * 17 = 255). Byte 6 is 0x66, so the result
            // passes as version 4 only if the code sets the version digit itself.
            for (std::size_t i = 0; i < out.size(); ++i) out[i] = static_cast<std::uint8_t>(i * 17);
            return true;
        });
        ASSERT_TRUE(identity) << text;
        EXPECT_EQ(identity->name, "PC-A");
        EXPECT_TRUE(vm::is_uuid_v4(identity->id)) << identity->id;
        EXPECT_EQ(identity->id == text, kept) << text;
        // A kept file is left as it was, line end included; a replaced one holds the bare id.
        EXPECT_EQ(test::read_text(dir / "velto-move-client.txt"), kept ? text + "\n" : identity->id);
    }
    test::TempDir dir;
    platform::MapEnvironment env;
    // Without random bytes there is no identity, and no file is left behind for a later start to
    // take as its id.
    EXPECT_FALSE(client_identity(dir.path(), env, [](std::span<std::uint8_t, 16>) { return false; }));
    EXPECT_FALSE(std::filesystem::exists(dir / "velto-move-client.txt"));
    const auto made = client_identity(dir.path(), env, [](std::span<std::uint8_t, 16> out) {
        std::fill(out.begin(), out.end(), 7);
        return true;
    });
    ASSERT_TRUE(made);
    // The empty environment has no COMPUTERNAME; the name is then empty, and the identity is still
    // made.
    EXPECT_EQ(made->name, "");
}

TEST(MovingProven, AForgottenKeyIsOwedAndAMissingFileReadsAsEmpty) {
    MovingRig rig;
    const auto id = recorder(1);
    EXPECT_EQ(proven_fingerprint(rig.dir.path(), kAnn, id), std::nullopt);
    rig.fingerprints[id] = std::string(kFingerprint);
    note_proven(rig.sides(), rig.person, id);
    EXPECT_EQ(proven_fingerprint(rig.dir.path(), kAnn, id), std::string(kFingerprint));
    // The counter is shared by the whole process, so the test compares with its value just before
    // the call.
    const auto wakes = poll_wakes().load();
    note_forgotten(rig.dir.path(), kAnn, id);
    EXPECT_EQ(poll_wakes().load(), wakes + 1);
    const auto on_disk = vm::parse_proven_file(test::read_text(rig.dir / "velto-move-proven.txt"));
    // Forgetting moves the recorder from proven to owed in the file itself, so the service can
    // still be told after a restart.
    EXPECT_TRUE(on_disk.proven.empty());
    EXPECT_EQ(on_disk.owed.size(), 1u);
}

TEST(MovingProven, AnUnreadableListIsReadAgainAtEveryUse) {
    MovingRig rig;
    // A directory in the file's place makes the read fail, unlike a missing file, which reads as
    // an empty list.
    std::filesystem::create_directory(rig.dir / "velto-move-proven.txt");
    test::LogCapture log;
    EXPECT_EQ(proven_fingerprint(rig.dir.path(), kAnn, recorder(1)), std::nullopt);
    EXPECT_EQ(proven_fingerprint(rig.dir.path(), kAnn, recorder(1)), std::nullopt);
    std::size_t warnings = 0;
    for (const auto& r : log.records())
        if (r.message.starts_with("Your velto: the list of keys seen working on this PC could not be read")) ++warnings;
    // Two uses give two warnings: a failed read does not mark the list as loaded, so a list that
    // becomes readable again is picked up.
    EXPECT_EQ(warnings, 2u);
}

}  // namespace
}  // namespace velto::app::velto_connect::moving_test
