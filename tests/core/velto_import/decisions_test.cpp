/*
 * Tests the rules that bring recordings from a recorder to an account, as functions that get their
 * facts, the current time included, as arguments. The tests follow a file's way: find the recorder
 * on the account, choose what to copy, decide where a row goes up or why it waits, hold the takes
 * of a paused recording until they can go up together, and last retry, view and progress. row()
 * gives the rows the same user and recorder as the ledger keys and the calls, so that they match.
 * Times are in milliseconds.
 */
#include "core/velto_import/decisions.h"

#include <gtest/gtest.h>

namespace velto::core::velto_import {
namespace decisions_test {

using service::DeviceList;
using service::ListedDevice;
using K = DeviceMatch::Kind;

const std::string U = "u1";
// The form in which recorder ids are compared: upper case, no separators. "aa:bb:cc:dd:ee:ff" and
// "aa-bb-cc-dd-ee-ff" mean the same recorder.
const std::string R = "AABBCCDDEEFF";

ListedDevice device(std::string serial) {
    ListedDevice d;
    d.serial = std::move(serial);
    // The blanks around the id matter: server_device_id is expected to give "dev-1" without them.
    d.id = " dev-1 ";
    return d;
}

// from_listing builds the row; its state and time of change are then overwritten, so a test can
// begin in the state it needs without going through earlier ones.
Row row(const std::string& name, RowState state, std::uint64_t changed = 0, std::uint64_t started = 0) {
    Row r = Row::from_listing(U, R, ListedFile{"REC", name, 1}, std::nullopt, {}, started);
    r.state = state;
    r.changed_ms = changed;
    return r;
}

TEST(ImportDecisions, TheRecordersDeviceOnTheAccount) {
    EXPECT_EQ(device_for_recorder(std::nullopt, R).kind, K::Unknown);
    // One recorder listed twice, in two spellings. Which entry is meant cannot be told, so the
    // match is Unknown and there is no device id.
    DeviceList two{{device(R), device("aa:bb:cc:dd:ee:ff")}, true};
    EXPECT_EQ(device_for_recorder(two, R).kind, K::Unknown);
    EXPECT_EQ(server_serial(two, R), R);
    EXPECT_EQ(server_device_id(two, R), std::nullopt);
    EXPECT_EQ(device_for_recorder(DeviceList{{device("001122334455")}, true}, R).kind, K::NotListed);
    // A text that is no recorder id gives Unknown even with an empty list; NotListed needs a valid
    // id that the list lacks.
    EXPECT_EQ(device_for_recorder(DeviceList{{}, true}, "not an id").kind, K::Unknown);

    // This one device is changed step by step, so the checks below depend on the fields set before
    // them.
    auto d = device("aa:bb:cc:dd:ee:ff");
    d.usableNow = false;
    d.adminState = "deactivated";
    // usableNow is false as well, but the deactivated state wins; once it is reset, NotUsableNow
    // comes through.
    EXPECT_EQ(device_for_recorder(DeviceList{{d}, true}, R).kind, K::Deactivated);
    d.adminState.reset();
    EXPECT_EQ(device_for_recorder(DeviceList{{d}, true}, R).kind, K::NotUsableNow);
    // The same device is Found when the list's second field is false: usableNow is then not held
    // against it.
    EXPECT_EQ(device_for_recorder(DeviceList{{d}, false}, R), (DeviceMatch{K::Found}));
    d.usableNow = true;
    // Blanks are no workspace id, so the device is found without a destination.
    d.destinationWorkspaceId = "   ";
    EXPECT_EQ(device_for_recorder(DeviceList{{d}, true}, R), (DeviceMatch{K::Found}));
    d.destinationWorkspaceId = "ws-1";
    EXPECT_EQ(device_for_recorder(DeviceList{{d}, true}, R), (DeviceMatch{K::Found, "ws-1", "ws-1"}));
    // With the workspace listed and its flag true, the destination stays in the second field of
    // the match and the third is empty.
    d.workspace = service::ListedWorkspace{"ws-1", true};
    EXPECT_EQ(device_for_recorder(DeviceList{{d}, true}, R), (DeviceMatch{K::Found, "ws-1", std::nullopt}));
    EXPECT_EQ(server_serial(DeviceList{{d}, true}, R), "aa:bb:cc:dd:ee:ff");  // as the list writes it
    EXPECT_EQ(server_serial(std::nullopt, "aa-bb-cc-dd-ee-ff"), R);
    EXPECT_EQ(server_device_id(DeviceList{{d}, true}, R), "dev-1");
    d.id = "   ";
    EXPECT_EQ(server_device_id(DeviceList{{d}, true}, R), std::nullopt);
}

TEST(ImportDecisions, WhatIsCopiedNow) {
    // STUCK.dat: a run stopped after its key reached the ledger and before its row left copying.
    std::vector<Row> rows{row("FAILED.dat", RowState::Failed), row("AGAIN.dat", RowState::WaitsForVelto),
                          row("STUCK.dat", RowState::WaitsForVelto), row("KEPT.dat", RowState::Queued)};
    // A ledger key is made of user, recorder, folder and name; the number in a ListedFile is not
    // part of it.
    std::set<std::string> ledger{take_key(U, R, "REC", "GONE.dat"), take_key(U, R, "REC", "STUCK.dat"),
                                 take_key(U, R, "REC", "KEPT.dat")};
    PlanInputs in;
    in.user_id = U;
    // Another spelling than the one in the rows and the ledger, whose entries must be found all
    // the same.
    in.recorder = "aa:bb:cc:dd:ee:ff";
    // PlanInputs holds pointers, so the changed copies further down share these rows and this
    // ledger, which must outlive them.
    in.rows = &rows;
    in.ledger = &ledger;
    in.automatic = Automatic::On;
    in.switches = {true, true};
    in.device = {K::Found};
    in.listing = {{"REC", "B.dat", 2},
                  {"REC", "A.dat", 1},
                  {"REC", "A.dat", 1},
                  {"REC", "A.dat", 5},
                  {"REC", "with space", 1},
                  {"REC", "a&b", 1},
                  {"REC", std::string(65, 'n'), 1},
                  {"", "E.dat", 1},
                  {"REC", "FAILED.dat", 1},
                  {"REC", "AGAIN.dat", 1},
                  {"REC", "GONE.dat", 1},
                  {"REC", "STUCK.dat", 1},
                  {"REC", "KEPT.dat", 1},
                  {"MEET", "Z.dat", 1}};
    const auto plan = std::get<std::vector<ListedFile>>(plan_copies(in));
    // Fourteen entries leave six, sorted by folder, name and number. The second A.dat with 1 is a
    // repeat; the one with 5 is not. Four have a refused name or folder: a blank, "&", 65
    // characters, no folder. FAILED.dat and KEPT.dat have rows that do not wait for a copy, and
    // GONE.dat is in the ledger without a row.
    EXPECT_EQ(plan, (std::vector<ListedFile>{{"MEET", "Z.dat", 1},
                                             {"REC", "A.dat", 1},
                                             {"REC", "A.dat", 5},
                                             {"REC", "AGAIN.dat", 1},
                                             {"REC", "B.dat", 2},
                                             {"REC", "STUCK.dat", 1}}));

    // std::get throws when a plan comes back instead of a reason, so a case that is planned after
    // all fails the test.
    const auto skip = [&](PlanInputs changed) { return std::get<SkipReason>(plan_copies(changed)); };
    PlanInputs off = in;
    off.switches.import = false;
    // Two reasons now hold at once; the switch is reported before the missing user.
    off.user_id.reset();
    EXPECT_EQ(skip(off), SkipReason::SwitchOff);
    PlanInputs nobody = in;
    nobody.user_id = "";
    EXPECT_EQ(skip(nobody), SkipReason::NotSignedIn);
    PlanInputs unlinked = in;
    unlinked.recorder = "no id";
    EXPECT_EQ(skip(unlinked), SkipReason::NotConnected);
    PlanInputs manual = in;
    manual.automatic = Automatic::Off;
    EXPECT_EQ(skip(manual), SkipReason::AutomaticOff);
    PlanInputs unread = in;
    unread.automatic = Automatic::NotRead;
    // Switching the upload off does not help here: an unread setting stops the plan anyway, unlike
    // the unknown destination below.
    unread.switches.import_upload = false;
    EXPECT_EQ(skip(unread), SkipReason::AutomaticUnknown);
    PlanInputs nowhere = in;
    nowhere.device = {K::Unknown};
    EXPECT_EQ(skip(nowhere), SkipReason::DestinationUnknown);
    nowhere.switches.import_upload = false;  // kept on this PC: no destination needed
    EXPECT_EQ(std::get<std::vector<ListedFile>>(plan_copies(nowhere)).size(), plan.size());
    EXPECT_EQ(skip_reason_name(SkipReason::DestinationUnknown), "DestinationUnknown");
}

TEST(ImportDecisions, EachPlanningStepGoesOnWhereTheLastStopped) {
    const std::vector<Row> rows{row("HELD.dat", RowState::Queued)};
    const std::set<std::string> ledger{take_key(U, R, "REC", "GONE.dat")};
    const std::vector<ListedFile> listing{
        {"REC", "HELD.dat", 1}, {"REC", "A.dat", 1}, {"REC", "GONE.dat", 1}, {"REC", "a&b", 1}, {"REC", "B.dat", 2}};
    // The walk keeps its place in next, an index into the listing. HELD.dat at 0 has a queued row
    // and is passed over; A.dat at 1 is returned, which leaves next at 2. The second call passes
    // over GONE.dat and "a&b" and returns the entry at 4. At the end, calling again is harmless
    // and gives nullopt.
    PlanWalk walk{U, R, listing, ledger, rows};
    EXPECT_EQ(next_file_to_plan(walk), (ListedFile{"REC", "A.dat", 1}));
    EXPECT_EQ(walk.next, 2u);
    EXPECT_EQ(next_file_to_plan(walk), (ListedFile{"REC", "B.dat", 2}));
    EXPECT_EQ(next_file_to_plan(walk), std::nullopt);
    EXPECT_EQ(next_file_to_plan(walk), std::nullopt);
}

TEST(ImportDecisions, ARowThatWaitsForTheRecorderIsCopiedAgainWhateverTheLedgerSays) {
    // A run that wrote the ledger and stopped before its row moved on leaves the row waiting: it is
    // no dead end. A queued row of a file is not copied again, a refused name never.
    const std::vector<Row> rows{row("WAITS.dat", RowState::WaitsForVelto), row("HELD.dat", RowState::Queued)};
    const std::set<std::string> ledger{take_key(U, R, "REC", "WAITS.dat"), take_key(U, R, "REC", "DONE.dat")};
    const std::vector<ListedFile> listing{{"REC", "WAITS.dat", 1}, {"REC", "HELD.dat", 1}, {"REC", "DONE.dat", 1},
                                          {"REC", "NEW.dat", 1},   {"REC", "..", 1},       {"REC", "b\\c", 1}};
    // The result keeps the order of the listing, WAITS.dat before NEW.dat, whereas plan_copies
    // sorts.
    EXPECT_EQ(files_to_plan(U, R, listing, ledger, rows),
              (std::vector<ListedFile>{{"REC", "WAITS.dat", 1}, {"REC", "NEW.dat", 1}}));
    // A file is counted once: 1 + 1 + 1 + 1 + 2 = 6. WAITS.dat is in the ledger too, but its row
    // decides, so it does not count as done.
    EXPECT_EQ(listing_counts(U, R, listing, ledger, rows),
              "6 recording(s): 1 new, 1 queued, 1 waitsForVelto, 1 done, 2 refused");
}

TEST(ImportDecisions, WhereARowGoesUpAndWhatAFailedUploadLeaves) {
    const DeviceMatch found{K::Found, "ws", "ws"};
    // With false as the first argument the row stays on this PC, although user, device and consent
    // are missing too.
    EXPECT_EQ(std::get<RowState>(upload_target(false, std::nullopt, U, {K::Unknown}, Consent::NotGiven)),
              RowState::KeptOnPc);
    // Two different user ids: the row waits for its own user, even though device and consent would
    // allow the upload.
    EXPECT_EQ(std::get<RowState>(upload_target(true, "u2", U, found, Consent::Given)), RowState::WaitsForSignIn);
    EXPECT_EQ(std::get<RowState>(upload_target(true, U, U, {K::Deactivated}, Consent::Given)), RowState::NotOnAccount);
    EXPECT_EQ(std::get<RowState>(upload_target(true, U, U, {K::NotUsableNow}, Consent::Given)),
              RowState::WaitsForInternet);
    EXPECT_EQ(std::get<RowState>(upload_target(true, U, U, found, Consent::NotGiven)), RowState::WaitsForConsent);
    // Consent that is not known waits like a missing connection, while consent known to be missing
    // waits for the consent itself.
    EXPECT_EQ(std::get<RowState>(upload_target(true, U, U, found, Consent::Unknown)), RowState::WaitsForInternet);
    EXPECT_EQ(std::get<ImportTarget>(upload_target(true, U, U, found, Consent::Given)), (ImportTarget{"ws", "ws"}));

    using F = UploadFailure::Kind;
    EXPECT_EQ(state_for_failure({F::TryLater}), RowState::WaitsForInternet);
    EXPECT_EQ(state_for_failure({F::OverQuota}), RowState::QuotaReached);
    // nullopt means that the failure gives the row no state of its own, so a caller has to handle
    // this case separately.
    EXPECT_EQ(state_for_failure({F::Trashed}), std::nullopt);
    EXPECT_EQ(state_for_failure({F::ServiceRefused, 409, "recording_imported_elsewhere"}), std::nullopt);
    // Both this answer and the next have status 403; the code text tells them apart.
    EXPECT_EQ(state_for_failure({F::ServiceRefused, 403, "take_key_not_owned"}), RowState::NotOnAccount);
    EXPECT_EQ(state_for_failure({F::ServiceRefused, 403, "recording_predates_claim"}), RowState::BeforeYourTime);
    EXPECT_EQ(state_for_failure({F::ServiceRefused, 400, std::nullopt}), RowState::Failed);
}

TEST(ImportDecisions, TakesOfAPausedRecording) {
    using J = JoinDecision::Kind;
    const TakeGroup group{{"A.dat", "B.dat", "C.dat"}, 0};
    const std::uint64_t now = 10'000'000;
    std::vector<Row> rows{row("A.dat", RowState::Queued, now - 10), row("B.dat", RowState::Saved, now - 10),
                          row("C.dat", RowState::Queued, now - 3'599'999)};
    // B is saved already, so A and C join without it, their ids in the order of the group.
    EXPECT_EQ(take_group_to_join(group, rows, U, now), (JoinDecision{J::Join, {rows[0].id, rows[2].id}}));
    rows[1].state = RowState::Copying;
    EXPECT_EQ(take_group_to_join(group, rows, U, now).kind, J::Wait);
    rows[1].state = RowState::Saved;
    // With A and B saved, C is the one take left, and a single take has nothing to join.
    rows[0].state = RowState::Saved;
    EXPECT_EQ(take_group_to_join(group, rows, U, now).kind, J::Alone);
    rows[0].state = RowState::Queued;
    rows[0].next_try_ms = now + 1;
    EXPECT_EQ(take_group_to_join(group, rows, U, now).kind, J::Wait);
    // A wait longer than any the import gives was set on another clock: it is over, as for one row.
    rows[0].next_try_ms = now + kLongestRetryWaitMs;
    EXPECT_EQ(take_group_to_join(group, rows, U, now).kind, J::Wait);
    rows[0].next_try_ms = now + kLongestRetryWaitMs + 1;
    EXPECT_EQ(take_group_to_join(group, rows, U, now), (JoinDecision{J::Join, {rows[0].id, rows[2].id}}));
    rows[0].next_try_ms = 0;
    // Takes that are all on this PC join however long the PC was closed or asleep since.
    for (const std::uint64_t closed : {3'240'000ull, 5'400'000ull, 43'200'000ull}) {
        for (auto& r : rows) r.changed_ms = now - closed;
        EXPECT_EQ(take_group_to_join(group, rows, U, now), (JoinDecision{J::Join, {rows[0].id, rows[2].id}})) << closed;
    }
    // A take that can still come is waited for an hour of the time this PC saw the recorder linked,
    // however long ago the takes changed or the run started (a PC closed 12 h, or one whose velto
    // runs 50 minutes at a time), or a day of velto running without the recorder (one that never
    // comes back): the takes that are here then go up together, as one note.
    rows[1].state = RowState::Copying;
    for (auto& r : rows) r.changed_ms = now - 43'200'000;
    // 3,600,000 ms linked is the hour and 86,400,000 ms alone the day. Reaching either one ends
    // the wait, and the two do not add up: 3,599,999 linked together with 86,399,999 alone still
    // waits.
    struct Waited {
        std::uint64_t linked;
        std::uint64_t alone;
        J kind;
    };
    for (const auto& [linked, alone, kind] : std::vector<Waited>{{0, 0, J::Wait},
                                                                 {3'000'000, 0, J::Wait},
                                                                 {3'599'999, 0, J::Wait},
                                                                 {3'599'999, 86'399'999, J::Wait},
                                                                 {3'600'000, 0, J::Join},
                                                                 {0, 86'400'000, J::Join}}) {
        TakeGroup waiting{group.names, 0, linked};
        waiting.alone_ms = alone;
        // Has to be built before B's row is erased below, because rows[2] is C only until then. A
        // group that waits names no rows.
        const auto ready =
            kind == J::Join ? std::vector<std::string>{rows[0].id, rows[2].id} : std::vector<std::string>{};
        EXPECT_EQ(take_group_to_join(waiting, rows, U, now), (JoinDecision{kind, ready})) << linked << " " << alone;
        // A row is held exactly while its group waits. If the two functions disagreed, a take
        // could go up by itself while the others are still waited for.
        EXPECT_EQ(held_for_its_takes(rows[0], {waiting}, rows, now), kind == J::Wait) << linked << " " << alone;
        // A take without a row can still come, so the answers must be the same as with a row that
        // is being copied.
        rows.erase(rows.begin() + 1);
        EXPECT_EQ(take_group_to_join(waiting, rows, U, now), (JoinDecision{kind, ready}))
            << linked << " " << alone << " without its row";
        // Puts B back at index 1, where the next round and the code after the loop expect it.
        rows.insert(rows.begin() + 1, row("B.dat", RowState::Copying, now));
    }
    // Only one take here once the wait is over: it goes up alone.
    {
        // The hour is over and B is still being copied, so A is the one take there is to send.
        const TakeGroup waited{{"A.dat", "B.dat"}, 0, 3'600'000};
        EXPECT_EQ(take_group_to_join(waited, rows, U, now).kind, J::Alone);
    }
    // A take that can never come holds nothing back: failed for good, or without a row and known
    // gone (removed, deleted on the recorder). One that could not be opened, or failed where Try
    // again brings it back, can still come: the others wait for it.
    rows[1].state = RowState::Failed;
    // The text in stays makes the failure final; the state Failed without it, as checked next,
    // still makes the group wait.
    rows[1].stays = "tooLarge";
    EXPECT_EQ(take_group_to_join(group, rows, U, now), (JoinDecision{J::Join, {rows[0].id, rows[2].id}}));
    rows[1].stays.reset();
    EXPECT_EQ(take_group_to_join(group, rows, U, now).kind, J::Wait);
    rows[1].state = RowState::CouldNotOpen;
    EXPECT_EQ(take_group_to_join(group, rows, U, now).kind, J::Wait);
    // Keeps B as a row that could not be opened, for the list of settled takes further down.
    const auto b = rows[1];
    rows.erase(rows.begin() + 1);
    EXPECT_EQ(take_group_to_join(group, rows, U, now).kind, J::Wait);
    // C is at index 1 now. The last argument names takes known to be gone; without it the same
    // missing row was waited for.
    EXPECT_EQ(take_group_to_join(group, rows, U, now, {"B.dat"}), (JoinDecision{J::Join, {rows[0].id, rows[1].id}}));
    EXPECT_EQ(take_group_to_join(TakeGroup{{"A.dat", "B.dat"}, now}, {}, U, now).kind, J::Wait);

    // A group is over only once every take is saved or can never come: one whose take could not be
    // opened stays, so that the take joins the others after Try again.
    std::vector<Row> done{row("A.dat", RowState::Saved), b, row("C.dat", RowState::Saved)};
    EXPECT_EQ(without_settled_groups({group}, done, U).size(), 1u);
    done[1].state = RowState::Failed;
    done[1].stays = "nameNotAskable";
    EXPECT_TRUE(without_settled_groups({group}, done, U).empty());
    // As in take_group_to_join, a missing row leaves the group open until the name is passed as
    // gone.
    done.erase(done.begin() + 1);
    EXPECT_EQ(without_settled_groups({group}, done, U).size(), 1u);
    EXPECT_TRUE(without_settled_groups({group}, done, U, {"B.dat"}).empty());

    std::vector<TakeGroup> groups;
    // A single take makes no group, so nothing is added.
    groups = add_take_group(groups, {"A.dat"}, 1);
    EXPECT_TRUE(groups.empty());
    // Fifty groups are kept: the 51st pushes out the oldest, T0, and T1 moves to the front. That
    // they share "x" does not matter, since a group is known by its first name.
    for (int i = 0; i < 51; ++i) groups = add_take_group(groups, {"T" + std::to_string(i), "x"}, i);
    ASSERT_EQ(groups.size(), 50u);
    EXPECT_EQ(groups.front().names[0], "T1");
    EXPECT_EQ(add_take_group(groups, {"T5", "y"}, 99), groups);  // its first name is grouped already
    EXPECT_EQ(drop_take_group(groups, "T1").size(), 49u);
    // "x" is a second name and not a first one, so no group is dropped.
    EXPECT_EQ(drop_take_group(groups, "x").size(), 50u);
    // Without B the first group is down to one name and goes; the second keeps A and C and its
    // time.
    EXPECT_EQ(drop_name_from_groups({{{"A", "B"}, 1}, {{"A", "B", "C"}, 2}}, "B"),
              (std::vector<TakeGroup>{{{"A", "C"}, 2}}));
}

TEST(ImportDecisions, TryingAgainPruningTheViewAndProgress) {
    std::vector<Row> rows{row("A.dat", RowState::CouldNotOpen), row("B.dat", RowState::QuotaReached),
                          row("C.dat", RowState::Saved), row("D.dat", RowState::Queued)};
    rows[0].attempts = 3;
    const std::vector<TakeGroup> groups{{{"A.dat", "B.dat", "C.dat"}, 0}};
    // A queued row has nothing to try again, and the next call fails because the row belongs to
    // another user.
    EXPECT_FALSE(try_again_rows(rows, groups, U, rows[3].id, 9));
    EXPECT_FALSE(try_again_rows(rows, groups, "u2", rows[0].id, 9));
    // One call brings back the other takes of the group too. A could not be opened and waits to be
    // copied anew, with its attempts back at 0; B, stopped by the quota, is queued; C is saved and
    // stays so.
    ASSERT_TRUE(try_again_rows(rows, groups, U, rows[0].id, 9));
    EXPECT_EQ(rows[0].state, RowState::WaitsForVelto);
    EXPECT_EQ(rows[0].attempts, 0u);
    EXPECT_EQ(rows[0].changed_ms, 9u);
    EXPECT_EQ(rows[1].state, RowState::Queued);
    EXPECT_EQ(rows[2].state, RowState::Saved);

    const std::uint64_t now = 100'000'000;
    // 43,200,000 ms are twelve hours. K is one millisecond short of that and is shown, L has
    // reached it and is not, and M, changed 5 ms after now, is shown as well.
    std::vector<Row> saved{row("K.dat", RowState::Saved, now - 43'199'999),
                           row("L.dat", RowState::Saved, now - 43'200'000), row("M.dat", RowState::Saved, now + 5)};
    // The view sorts by order, so M with 1 comes before K with 2 although it stands later in the
    // list.
    saved[0].order = 2;
    saved[2].order = 1;
    EXPECT_EQ(rows_for_view(saved, U, std::nullopt, now), (std::vector<Row>{saved[2], saved[0]}));
    EXPECT_TRUE(rows_for_view(saved, std::nullopt, std::nullopt, now).empty());
    EXPECT_TRUE(rows_for_view(saved, U, "ws", now).empty());
    // Two saved takes of one note (a paused recording joined) are one row, the first.
    auto joined = saved;
    // M comes first in the view, so M is the row that stays for the shared recording.
    joined[0].recording_id = joined[2].recording_id = "rec-1";
    EXPECT_EQ(rows_for_view(joined, U, std::nullopt, now), (std::vector<Row>{joined[2]}));
    // Removes L by the same twelve-hour limit as the view. The list is changed in place and keeps
    // its own order, so K is in front.
    prune_finished_rows(saved, now);
    ASSERT_EQ(saved.size(), 2u);
    EXPECT_EQ(saved[0].name, "K.dat");

    const std::uint64_t t = 50'000'000;
    // B started 100 s before A and counts with it: one of two is done. With 130 s between the
    // starts, as set below, B no longer counts and A stands alone.
    std::vector<Row> going{row("A.dat", RowState::Copying, t, t),
                           row("B.dat", RowState::Saved, t + 400'000, t - 100'000)};
    EXPECT_EQ(progress_of_rows(going, U, t + 1'000'000), (Progress{1, 2, false}));
    going[1].started_ms = t - 130'000;
    EXPECT_EQ(progress_of_rows(going, U, t + 1'000'000), (Progress{0, 1, false}));
    going[0].state = RowState::Saved;
    // A is now saved too. 100 s after this change the progress reads 1 of 1, finished; 1,800,000
    // ms, half an hour, after it there is nothing left to show.
    going[0].changed_ms = t + 900'000;
    EXPECT_EQ(progress_of_rows(going, U, t + 1'000'000), (Progress{1, 1, true}));
    EXPECT_EQ(progress_of_rows(going, U, t + 900'000 + 1'800'000), std::nullopt);
}

}  // namespace decisions_test
}  // namespace velto::core::velto_import
