// The move service's bodies and readers on their edge cases, and the relay and status helpers.
#include "core/velto_move/move_records.h"

#include <gtest/gtest.h>

#include "core/velto_move/move_helpers.h"

namespace velto::test::move_records_test {
namespace {

using namespace core::velto_move;
using SK = MoveRequestState::Kind;
using namespace std::chrono_literals;

// In the form is_uuid_v4 takes: lower-case hex, version digit 4.
constexpr const char* kClient = "0f8fad5b-d9cb-469f-a165-70867728950e";

TEST(MoveBodies, NamesIdsAndTheBodiesSent) {
    // Names are cut to 64 characters, and a blank one falls back to "Windows PC". Control
    // characters are taken out with nothing put in their place, so "Ann's", LF, "PC" joins up as
    // "Ann'sPC".
    EXPECT_EQ(client_name(std::string(100, 'x')), std::string(64, 'x'));
    EXPECT_EQ(client_name(" \t \t"), "Windows PC");
    EXPECT_EQ(client_name("  Ann's\nPC\x7f "), "Ann'sPC");
    // Characters, not bytes: an accented letter and 63 more.
    EXPECT_EQ(client_name("\xC3\xA9" + std::string(70, 'e')), "\xC3\xA9" + std::string(63, 'e'));

    std::array<std::uint8_t, 16> bytes{};
    // With each bit set, the result shows which bits new_client_id forces: byte 6 turns from ff to
    // 4f for the version, and byte 8 from ff to bf for the variant.
    bytes.fill(0xFF);
    const auto id = new_client_id(bytes);
    EXPECT_EQ(id, "ffffffff-ffff-4fff-bfff-ffffffffffff");
    EXPECT_TRUE(is_uuid_v4(id));
    // One upper-case digit is enough to be refused; the next id fails on its version digit, 3.
    EXPECT_FALSE(is_uuid_v4("ffffffff-ffff-4fff-bfff-fffffffffffF"));
    EXPECT_FALSE(is_uuid_v4("ffffffff-ffff-3fff-bfff-ffffffffffff"));

    // With hasKey true the link id is left out even though "link" was given.
    EXPECT_EQ(request_body(kClient, "PC", "dev-1", true, "link"),
              std::string(R"({"client":{"id":")") + kClient +
                  R"(","kind":"windows","name":"PC"},"deviceId":"dev-1","hasKey":true})");
    // Without the key, an empty link id is still written as an empty string, while nullopt leaves
    // the field out. The two must not be merged.
    EXPECT_NE(request_body(kClient, "PC", "dev-1", false, "").find(R"("handoverLinkId":"")"), std::string::npos);
    EXPECT_EQ(request_body(kClient, "PC", "dev-1", false, std::nullopt).find("handoverLinkId"), std::string::npos);

    // No entries means no body at all, so callers have to check the optional before they send.
    EXPECT_EQ(presence_body(kClient, "PC", {}), std::nullopt);
    std::vector<PresenceEntry> entries;
    // Twenty entries against a limit of sixteen: dev-0 to dev-15 go out, dev-16 to dev-19 are
    // dropped.
    for (int i = 0; i < 20; ++i) entries.push_back(presence_entry("dev-" + std::to_string(i)));
    // An upper-case fingerprint is left out of the body, a lower-case one is written. Both are set
    // on entries within the first sixteen, so the limit doesn't hide the result.
    entries[0].key_fingerprint = "0123456789ABCDEF";
    entries[1].key_fingerprint = "0123456789abcdef";
    entries[1].has_key = true;
    const auto body = *presence_body(kClient, "PC", entries);
    EXPECT_EQ(body.find("dev-16"), std::string::npos);
    EXPECT_NE(body.find("dev-15"), std::string::npos);
    EXPECT_EQ(body.find("0123456789ABCDEF"), std::string::npos);
    // The fields come in alphabetical order, and these comparisons with literal text depend on
    // that.
    EXPECT_NE(body.find(R"({"connected":false,"deviceId":"dev-1","hasKey":true,"keyFingerprint":"0123456789abcdef"})"),
              std::string::npos);
    EXPECT_EQ(released_answer_body(kClient), std::string(R"({"answer":"released","clientId":")") + kClient + "\"}");

    StatusFacts facts;
    // Out of range on purpose: 250 is written as 100. The blank firmware below is left out rather
    // than sent as spaces.
    facts.battery = 250;
    facts.firmware = "   ";
    facts.storage_used_mb = 3;
    EXPECT_EQ(status_report_body(true, facts), R"({"battery":100,"connected":true,"storageUsedMb":3})");
    EXPECT_EQ(status_report_body(false, {}), R"({"connected":false})");
}

TEST(MoveReaders, ErrorCodesAndRequestStates) {
    EXPECT_EQ(answer_error_code(R"({"error":"no_holder"})"), "no_holder");
    // A code may hold lower-case letters and underscores. A capital, a hyphen, a digit, a body
    // that isn't JSON and a value that isn't a string each give "-".
    for (const char* body :
         {R"({"error":"No_holder"})", R"({"error":"no-holder"})", R"({"error":"h2"})", "<html>", R"({"error":5})"})
        EXPECT_EQ(answer_error_code(body), "-") << body;
    // 41 letters is too long for a code, though each letter is allowed.
    EXPECT_EQ(answer_error_code(std::string(R"({"error":")") + std::string(41, 'a') + "\"}"), "-");

    struct Case {
        // An int to keep the table plain; the call below narrows it to the 16 bits the parser
        // takes.
        int status;
        const char* body;
        MoveRequestState state;
    };
    // The status decides first: a 500 is Unclear even when its body says "released". With 200 or
    // 201 the state is read, and "waiting" without a request id is Unclear, since there would be
    // nothing to ask about. An unknown busy reason still gives Busy, with Other. A 404 goes by its
    // error code: "request_gone" is Cancelled, another code is Unclear, and a page with no code is
    // NotFound.
    const Case cases[] = {
        {201, R"({"state":"waiting","requestId":"r1"})", {SK::Waiting, "r1", BusyReason::Other}},
        {200, R"({"state":"waiting"})", {SK::Unclear, "", BusyReason::Other}},
        {200, R"({"state":"released"})", {SK::Released, "", BusyReason::Other}},
        {201, R"({"state":"busy","busyReason":"napping"})", {SK::Busy, "", BusyReason::Other}},
        {200, R"({"state":"busy","busyReason":"recording"})", {SK::Busy, "", BusyReason::Recording}},
        {200, R"({"state":"holder_asleep"})", {SK::HolderAsleep, "", BusyReason::Other}},
        {200, "[]", {SK::Unclear, "", BusyReason::Other}},
        {404, R"({"error":"request_gone"})", {SK::Cancelled, "", BusyReason::Other}},
        {404, R"({"error":"device_not_found"})", {SK::Unclear, "", BusyReason::Other}},
        {404, "<html>not here</html>", {SK::NotFound, "", BusyReason::Other}},
        {409, R"({"error":"no_holder"})", {SK::NoHolder, "", BusyReason::Other}},
        {409, R"({"error":"already_here"})", {SK::AlreadyHere, "", BusyReason::Other}},
        {409, R"({"error":"key_handover_unavailable"})", {SK::KeyHandoverUnavailable, "", BusyReason::Other}},
        {409, R"({"error":"handover_link_gone"})", {SK::HandoverLinkGone, "", BusyReason::Other}},
        {409, R"({"error":"other"})", {SK::Unclear, "", BusyReason::Other}},
        {500, R"({"state":"released"})", {SK::Unclear, "", BusyReason::Other}},
    };
    for (const auto& c : cases)
        EXPECT_EQ(parse_request_state(static_cast<std::uint16_t>(c.status), c.body), c.state) << c.body;

    const auto holder = parse_created_request(201, R"({"holder":{"clientId":"c2","kind":"mac","name":7}})");
    ASSERT_TRUE(holder);
    // A name of the wrong type, here the number 7, reads as empty and doesn't spoil the holder.
    EXPECT_EQ(*holder, (MoveDevice{"c2", DeviceKind::Mac, "", false}));
    EXPECT_EQ(parse_created_request(200, R"({"holder":{"clientId":"c2"}})"), std::nullopt);
    // A holder must have a client id; an empty one counts as no holder.
    EXPECT_EQ(parse_created_request(201, R"({"holder":{"clientId":""}})"), std::nullopt);

    // The body is two adjacent raw strings that the compiler joins, so the comma at the end of the
    // first is part of the JSON.
    const auto inbox = parse_request_answer(
        200, R"({"request":{"requestId":"r1","deviceId":"d1","to":{"clientId":"c1","kind":"windows","name":"PC",)"
             R"("useName":true},"keyNeeded":true,"handoverLinkId":""}})");
    ASSERT_TRUE(inbox);
    EXPECT_EQ(inbox->to.kind, DeviceKind::Windows);
    EXPECT_TRUE(inbox->to.use_name);
    // An empty link id is read as none, so callers needn't test for an empty string as well.
    EXPECT_EQ(inbox->handover_link_id, std::nullopt);
    // A null request is the answer when nothing is waiting, and gives the same nullopt as one that
    // can't be read.
    EXPECT_EQ(parse_request_answer(200, R"({"request":null})"), std::nullopt);
    EXPECT_EQ(parse_request_answer(200, R"({"request":{"requestId":"r1","deviceId":"d1","to":{"clientId":"c1"}}})"),
              std::nullopt);
}

TEST(MoveReaders, PresenceAnswers) {
    using PK = PresenceReading::Kind;
    // Wraps a list in a 200 answer. extra is pasted in right after the list, so it must start with
    // a comma.
    const auto read = [](std::string veltos, std::string extra = "") {
        return parse_presence_answer(200, R"({"veltos":)" + veltos + extra + "}");
    };
    const auto good =
        read(R"([{"where":"elsewhere","deviceId":"d1","holder":{"clientId":"c2"},"keyCurrent":false,)"
             R"("ownerKeyFingerprint":"0123456789abcdef"},{"where":"here","deviceId":"d2","holder":"x"}])",
             R"(,"pollSeconds":3600)");
    // Both ASSERTs guard the indexing below.
    ASSERT_EQ(good.kind, PK::Answer);
    ASSERT_EQ(good.answer.veltos.size(), 2u);
    EXPECT_EQ(good.answer.veltos[0].holder->client_id, "c2");
    // key_current has three states: false here, and nullopt for the second entry, which doesn't
    // have the field.
    EXPECT_EQ(good.answer.veltos[0].key_current, false);
    // For an entry that is "here", a holder of the wrong type is dropped and the entry stays.
    EXPECT_EQ(good.answer.veltos[1].holder, std::nullopt);
    EXPECT_EQ(good.answer.veltos[1].key_current, std::nullopt);
    EXPECT_EQ(good.answer.poll_seconds, 3600u);

    // One bad entry makes the whole answer Unreadable. "elsewhere" needs a holder, unlike "here",
    // and a keyCurrent of null is refused although a missing one is fine. The last case has an
    // object where the list should be.
    for (const char* veltos :
         {R"([{"where":"Here","deviceId":"d1"}])", R"([{"where":"elsewhere","deviceId":"d1","holder":null}])",
          R"([{"where":"here","deviceId":"d1","keyCurrent":null}])", R"([{"where":"here","deviceId":""}])",
          R"([{"where":"here","deviceId":"d1","ownerKeyFingerprint":"0123456789ABCDEF"}])", R"({})"})
        EXPECT_EQ(read(veltos).kind, PK::Unreadable) << veltos;
    // Whole numbers from 10 to 3600 are kept. 5, 3601 and 30.5 fall back to 60, and the rest of
    // the answer stays usable.
    for (const auto& [poll, seconds] : std::vector<std::pair<std::string, std::uint32_t>>{
             {"5", 60}, {"3600", 3600}, {"3601", 60}, {"30.5", 60}, {"10", 10}})
        EXPECT_EQ(read("[]", ",\"pollSeconds\":" + poll).answer.poll_seconds, seconds) << poll;
    EXPECT_EQ(parse_presence_answer(404, "").kind, PK::NotFound);
    // The list itself would read well; the status alone makes this Unreadable.
    EXPECT_EQ(parse_presence_answer(500, R"({"veltos":[]})").kind, PK::Unreadable);
}

TEST(MoveReaders, DeviceMapsAndDeviceStatus) {
    const std::vector<std::string> asked{"A1B2C3D4E5F6", "000000000001"};
    // Serials are matched after normalising, so "a1:b2:c3:d4:e5:f6" finds A1B2C3D4E5F6. The entry
    // without an id and the bare 7 are skipped and don't fail the answer.
    const auto map = parse_devices_answer(
        200, R"({"devices":[{"id":"d1","serial":"a1:b2:c3:d4:e5:f6"},{"serial":"000000000001"},7]})", asked);
    ASSERT_TRUE(map);
    EXPECT_EQ(*map, (DeviceIdMap{{"A1B2C3D4E5F6", "d1"}}));
    // Two ids for one serial leave no way to choose, so the serial is left out. The same id twice,
    // as in the next case, is no conflict.
    EXPECT_EQ(
        *parse_devices_answer(
            200, R"({"devices":[{"id":"d1","serial":"A1B2C3D4E5F6"},{"id":"d2","serial":"a1b2c3d4e5f6"}]})", asked),
        DeviceIdMap{});
    EXPECT_EQ(
        *parse_devices_answer(
            200, R"({"devices":[{"id":"d1","serial":"A1B2C3D4E5F6"},{"id":"d1","serial":"a1b2c3d4e5f6"}]})", asked),
        (DeviceIdMap{{"A1B2C3D4E5F6", "d1"}}));
    // An empty map says the service knows none of the serials, while nullopt says there was no
    // usable answer. The merge below relies on the difference, as an empty map removes cached ids.
    const auto empty = parse_devices_answer(200, R"({"devices":[]})", asked);
    ASSERT_TRUE(empty);
    EXPECT_EQ(parse_devices_answer(500, R"({"devices":[]})", asked), std::nullopt);
    const DeviceIdMap cached{{"A1B2C3D4E5F6", "old"}, {"FFFFFFFFFFFF", "keep"}};
    const std::vector<std::string> lower{"a1b2c3d4e5f6"};
    // A serial that was asked about and not found loses its cached id, so "old" goes. FFFFFFFFFFFF
    // wasn't asked about and stays.
    EXPECT_EQ(merge_device_map(cached, lower, *empty), (DeviceIdMap{{"FFFFFFFFFFFF", "keep"}}));
    EXPECT_EQ(merge_device_map(cached, lower, *map), (DeviceIdMap{{"A1B2C3D4E5F6", "d1"}, {"FFFFFFFFFFFF", "keep"}}));

    // The serial looked for is given with spaces, hyphens and lower case, so each case below also
    // goes through normalising. across can be emptied to leave the flag out.
    const auto status = [](std::string devices, std::string across = R"("across":true,)") {
        return parse_device_status(200, "{" + across + R"("devices":)" + devices + "}", " a1-b2-c3-d4-e5-f6 ");
    };
    EXPECT_EQ(status(R"([{"id":" dev_1 ","serial":"A1B2C3D4E5F6","destinationWorkspaceId":"ws-1"}])"),
              (DeviceStatus{"dev_1", "ws-1"}));
    // Without the across flag, usableNow is ignored; with it, the same device gives nullopt.
    EXPECT_EQ(status(R"([{"id":"d","serial":"A1B2C3D4E5F6","usableNow":false}])", ""),
              (DeviceStatus{"d", std::nullopt}));
    EXPECT_EQ(status(R"([{"id":"d","serial":"A1B2C3D4E5F6","usableNow":false}])"), std::nullopt);
    // Two ids for the same serial again give no result rather than the first one.
    EXPECT_EQ(status(R"([{"id":"d","serial":"A1B2C3D4E5F6"},{"id":"e","serial":"a1:b2:c3:d4:e5:f6"}])"), std::nullopt);
    // The id has the same form as in the client's paths: no dot, and fewer than 129 characters.
    EXPECT_EQ(status(R"([{"id":"d.1","serial":"A1B2C3D4E5F6"}])"), std::nullopt);
    EXPECT_EQ(status(R"([{"id":")" + std::string(129, 'd') + R"(","serial":"A1B2C3D4E5F6"}])"), std::nullopt);
    EXPECT_EQ(status(R"([{"id":"d","serial":"A1B2C3D4E5F6","adminState":" deactivated "}])"), std::nullopt);
    // A workspace id out of form spoils the whole result, but a blank one, two cases on, just
    // means no workspace.
    EXPECT_EQ(status(R"([{"id":"d","serial":"A1B2C3D4E5F6","destinationWorkspaceId":"w s"}])"), std::nullopt);
    EXPECT_EQ(status(R"([{"id":"d","serial":"A1B2C3D4E5F6","destinationWorkspaceId":"  "}])"),
              (DeviceStatus{"d", std::nullopt}));
    EXPECT_EQ(normalise_serial("a1:b2:c3:d4:e5:g6"), std::nullopt);
}

TEST(MoveHelpers, RelayAddressesPlansAndWords) {
    // The path goes in before the fragment: the base's query is dropped, its trailing slashes
    // shrink to one, and "#top" ends up last.
    EXPECT_EQ(links_url("https://relay.example/base//?x=1#top", "/abc/set"),
              "https://relay.example/base/v1/key-handover/links/abc/set#top");
    EXPECT_EQ(links_url("https://relay.example/", ""), "https://relay.example/v1/key-handover/links");
    EXPECT_EQ(links_url("https://relay.example", "/l"), "https://relay.example/v1/key-handover/links/l");
    // The code must be the top-level error of a JSON object and match in case; the bare words or a
    // nested error don't count.
    EXPECT_TRUE(is_handover_disabled(R"({"error":"key_handover_disabled"})"));
    EXPECT_FALSE(is_handover_disabled(R"({"error":"KEY_HANDOVER_DISABLED"})"));
    EXPECT_FALSE(is_handover_disabled(R"({"outer":{"error":"key_handover_disabled"}})"));
    EXPECT_FALSE(is_handover_disabled("key_handover_disabled"));

    using IK = IdStep::Kind;
    // Ids are compared without regard to case, so "Dev-1" and "dev-1" are one id and there is
    // nothing to do until 300 s have passed. The refresh then carries the new spelling.
    EXPECT_EQ(plan_id_update("Dev-1", 299s, "dev-1"), std::vector<IdStep>{});
    EXPECT_EQ(plan_id_update("Dev-1", 300s, "dev-1"), (std::vector<IdStep>{{IK::Refresh, "dev-1"}}));
    // An unknown age counts as due.
    EXPECT_EQ(plan_id_update("dev-1", std::nullopt, "dev-1"), (std::vector<IdStep>{{IK::Refresh, "dev-1"}}));
    // The old id is removed before the new one is added, and a change doesn't wait for the 300 s.
    EXPECT_EQ(plan_id_update("a", 1s, "b"), (std::vector<IdStep>{{IK::Remove, "a"}, {IK::Add, "b"}}));
    EXPECT_EQ(plan_id_update("a", 1s, std::nullopt), (std::vector<IdStep>{{IK::Remove, "a"}}));
    EXPECT_EQ(plan_id_update(std::nullopt, 1s, "b"), (std::vector<IdStep>{{IK::Add, "b"}}));
    EXPECT_EQ(plan_id_update(std::nullopt, std::nullopt, std::nullopt), std::vector<IdStep>{});

    EXPECT_EQ(client_kind("android_tablet"), DeviceKind::AndroidTablet);
    EXPECT_EQ(client_kind("Windows"), std::nullopt);
    EXPECT_EQ(busy_reason("updating"), BusyReason::Updating);
    // "other" isn't a name that is looked up, although BusyReason::Other exists:
    // parse_request_state falls back to that value for reasons it doesn't know.
    EXPECT_EQ(busy_reason("other"), std::nullopt);
}

}  // namespace
}  // namespace velto::test::move_records_test
