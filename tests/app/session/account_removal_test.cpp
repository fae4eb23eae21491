// The removal of a gone account's local data on a temporary data folder with the real stores, and
// the removal task's cycles.
#include "app/session/account_removal.h"

#include <gtest/gtest.h>

#include <thread>

#include "app/session/account_gone_task.h"
#include "app/state/app_state.h"
#include "app/totals/totals.h"
#include "core/dictation_held/held_takes.h"
#include "core/dictation_totals/totals_file.h"
#include "core/history/history_folder.h"
#include "core/meeting/pending_meeting.h"
#include "core/settings/accounts.h"
#include "core/settings/settings_file.h"
#include "core/store/notes_watch.h"
#include "tests/support/store_rig.h"

namespace velto::app::session {
namespace account_removal_test {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
constexpr std::string_view kAnn = "7c9e6679-7425-40de-944b-e07fc1f90ae7";
constexpr std::string_view kBen = "0f8fad5b-d9cb-469f-a165-70867728950e";

class AccountRemoval : public ::testing::Test {
protected:
    // The body runs after the members declared below are built, so the context can point at them.
    // The lambdas capture this and read signed_in, meeting_running and held when they are called,
    // so a test can change those fields between two passes.
    AccountRemoval() {
        ctx.data_folder = data;
        ctx.recordings_folder = data / "meetings-pending";
        ctx.settings_path = core::settings::file_in(data);
        ctx.read_store = rig.store.get();
        ctx.web_profile_gate = &gate;
        ctx.with_history = [this](const std::function<void(core::history::History&)>& fn) {
            history.with([&](core::history::History& h) { fn(h); });
        };
        settings.path = ctx.settings_path;
        ctx.settings = &settings;
        ctx.totals_folder = app::totals::totals_folder(data);
        ctx.remove_totals = [this](std::string_view id) { app::totals::loaded_totals().remove(data, id); };
        ctx.queue = &queue;
        ctx.signed_in = [this] { return signed_in; };
        ctx.meeting_running = [this] { return meeting_running; };
        ctx.forget_kept_take = [this](std::string_view id) { forgotten.emplace_back(id); };
        ctx.held_recordings = [this](std::string_view owner) {
            std::vector<std::string> ids;
            for (const auto& [id, who] : held)
                if (who == owner) ids.push_back(id);
            return ids;
        };
        // erase returns the number of entries removed, 0 or 1, so the result tells whether the
        // recording was still held.
        ctx.drop_held_recording = [this](std::string_view id) { return held.erase(std::string(id)) > 0; };
    }

    // Something of the person in every place the clean-up looks at.
    void leave_data_of(std::string_view id) {
        // The content need not be a real history: a file with the account's name is enough for
        // left_of to report it.
        test::write_text(data / "dictations" / (core::history::file_stem_for(id) + ".bin"), "x");
        test::write_text(core::dictation_totals::file_for(data / "dictation-totals", id), "{}");
        core::store::NotesWatch::in(data).add({std::string(id), "rec-" + std::string(id), "", 1, std::nullopt, false},
                                              1);
        {
            // The record is changed and saved under one lock, so memory and file agree. left_of
            // looks at the file, so a removal that changes just the record in memory would show up
            // there.
            std::lock_guard lk(settings.lock);
            settings.record.voiceEditCloudFor.emplace_back(id);
            ASSERT_TRUE(core::settings::save(settings.record, settings.path));
        }
        ASSERT_TRUE(core::dictation_held::write_take(core::dictation_held::held_folder(data), id,
                                                     std::vector<float>{0.25f, -0.25f}, 1, 1000, rig.key_sealer));
        test::write_text(ctx.recordings_folder / core::meeting::owner_folder_name(id) / "m1.velto-audio", "audio");
        held["held-" + std::string(id)] = std::string(id);
    }
    // What is still there of the person.
    std::vector<std::string> left_of(std::string_view id) {
        // The names come out in the order of the checks below, seven at most. Tests compare whole
        // lists, so a new place has to be added here in a fixed position and in leave_data_of as
        // well.
        std::vector<std::string> out;
        if (core::history::has_files_for(data / "dictations", id)) out.push_back("history");
        if (core::dictation_totals::files_left(core::dictation_totals::file_for(data / "dictation-totals", id)))
            out.push_back("totals");
        if (core::store::NotesWatch::in(data).mentions(id)) out.push_back("notes watch");
        const auto file = core::settings::read_file(settings.path);
        // A settings file that is missing or unreadable counts as left over, so a clean-up that
        // destroyed the file could not pass as a success.
        if (file.kind != core::settings::FileRead::Kind::Found || core::settings::mentions_account(file.settings, id))
            out.push_back("settings");
        if (!core::dictation_held::list_takes(core::dictation_held::held_folder(data), id).empty())
            out.push_back("held");
        if (fs::exists(ctx.recordings_folder / core::meeting::owner_folder_name(id))) out.push_back("recordings");
        if (!ctx.held_recordings(id).empty()) out.push_back("in memory");
        return out;
    }
    // One clean-up of one account at the manual clock's present time. removal carries over between
    // calls, which is how a later call can tell how long everything has been gone.
    CleanOutcome clean(std::string_view id, bool from_queue = false) {
        return clean_account(removal, ctx, gone, id, from_queue, clock.steady_now());
    }

    // Declared first because data comes from it, and gone and gate are built from data. wake
    // likewise precedes gone and queue, which share it so that either can end the same wait.
    test::StoreRig rig;
    fs::path data = rig.data;
    std::shared_ptr<StoredWake> wake = std::make_shared<StoredWake>();
    GoneAccounts gone{data, wake};
    RemovalQueue queue{wake};
    WebProfileGate gate{data};
    state::Guarded<core::history::History> history;
    core::settings::SharedSettings settings;
    // Remembers since when an account was found clean (done_since) and which accounts wait for a
    // web profile clear (web_clear). A fresh one for each pass would start the 30 seconds anew.
    RemovalState removal;
    CleanContext ctx;
    std::optional<std::string> signed_in;
    bool meeting_running = false;
    std::vector<std::string> forgotten;
    std::map<std::string, std::string> held;  // recording id to owner, the meetings held in memory
    core::base::ManualClock clock;
};

TEST_F(AccountRemoval, EverythingOfTheAccountGoesAndTheMarkFinishesThirtySecondsLater) {
    leave_data_of(kAnn);
    leave_data_of(kBen);
    // A link inside the recordings folder is removed, never entered.
    const fs::path outside = rig.dir.path() / "outside";
    test::write_text(outside / "keep.txt", "mine");
    fs::create_directory_symlink(outside, ctx.recordings_folder / core::meeting::owner_folder_name(kAnn) / "link");
    // Makes this the queue's latest account, so latest_done can turn true once the mark is
    // finished.
    queue.queue_deleted(kAnn);
    ASSERT_TRUE(gone.write_mark(kAnn));

    // Not from the queue's list and nothing in the read store: no clear of the web profile is asked for.
    auto first = removal_pass(removal, ctx, gone, {}, clock, [](const std::string&) {});
    EXPECT_TRUE(first.meetings_changed);
    EXPECT_FALSE(first.mark_finished);
    EXPECT_EQ(left_of(kAnn), std::vector<std::string>{});
    EXPECT_EQ(forgotten, std::vector<std::string>{std::string(kAnn)});
    EXPECT_TRUE(fs::exists(outside / "keep.txt"));
    EXPECT_FALSE(fs::exists(gone_recordings_folder(ctx.recordings_folder)));
    // Everything is gone, but the mark stays until a later pass has found it so for 30 seconds.
    EXPECT_TRUE(gone.mark_in_force(kAnn));
    EXPECT_FALSE(queue.latest_done());

    // The first pass started the time at 0 s. At 10 s it is too early; at 10 + 20 = 30 s the mark
    // finishes, so exactly 30 seconds is enough.
    clock.advance(10s);
    EXPECT_FALSE(clean(kAnn).mark_finished) << "10 s after everything was found gone";
    clock.advance(20s);
    auto last = removal_pass(removal, ctx, gone, {}, clock, [](const std::string&) {});
    EXPECT_TRUE(last.mark_finished);
    // The recordings went in the first pass, so this one has no change to report.
    EXPECT_FALSE(last.meetings_changed);
    EXPECT_FALSE(fs::exists(*gone.mark_path(kAnn)));
    EXPECT_TRUE(gone.to_remove().empty());
    EXPECT_TRUE(queue.latest_done());
    EXPECT_TRUE(removal.done_since.empty());

    // The other account kept everything.
    EXPECT_EQ(core::store::NotesWatch::in(data).list_for(kBen, 1).size(), 1u);
    // Held to the end of the test, because the shared record is read directly here.
    std::lock_guard lk(settings.lock);
    EXPECT_TRUE(core::settings::mentions_account(settings.record, kBen));
    EXPECT_TRUE(core::history::has_files_for(data / "dictations", kBen));
    // Two recordings were held, one per account, and one of them was dropped.
    EXPECT_EQ(held.size(), 1u);
}

TEST_F(AccountRemoval, TheSignedInAccountIsNeverTouched) {
    leave_data_of(kAnn);
    ASSERT_TRUE(gone.write_mark(kAnn));
    // Upper case on purpose, while the mark is in lower case: the comparison has to ignore letter
    // case, or the signed-in person's data would be deleted.
    signed_in = std::string("7C9E6679-7425-40DE-944B-E07FC1F90AE7");
    const auto out = clean(kAnn, true);
    EXPECT_FALSE(out.meetings_changed || out.mark_finished);
    // Seven is every place left_of knows, so not one step ran.
    EXPECT_EQ(left_of(kAnn).size(), 7u);
    EXPECT_TRUE(removal.done_since.empty());
    EXPECT_TRUE(removal.web_clear.empty());
}

TEST_F(AccountRemoval, AnAccountNamedAgainStopsAtTheNextStep) {
    leave_data_of(kAnn);
    ASSERT_TRUE(gone.write_mark(kAnn));
    std::thread naming;
    // Runs the real history step and then cancels the mark before the step returns, so the cancel
    // falls between two steps of one clean-up.
    ctx.with_history = [&](const std::function<void(core::history::History&)>& fn) {
        history.with([&](core::history::History& h) { fn(h); });
        // The person is named again while this step holds the removal lock.
        naming = std::thread([&] { gone.named_again(kAnn); });
        while (gone.is_marked(kAnn)) std::this_thread::yield();
    };
    const auto out = clean(kAnn);
    // Joined after the clean-up and not inside the step: a naming that waits for the removal lock
    // could not end while the step holds it, and the join would hang.
    naming.join();
    EXPECT_FALSE(out.meetings_changed || out.mark_finished);
    // The totals are missing from this list too, so they were removed before the first check that
    // saw the naming.
    EXPECT_EQ(left_of(kAnn), (std::vector<std::string>{"notes watch", "settings", "held", "recordings", "in memory"}))
        << "the read store and history steps ran; nothing after them";
    EXPECT_FALSE(fs::exists(*gone.mark_path(kAnn))) << "the naming cancelled the mark";
}

TEST_F(AccountRemoval, TheReadStoreAndTheWebProfile) {
    ASSERT_TRUE(gone.write_mark(kAnn));
    // Nobody signed in, the read store holds another account's copies: wiped, no clear of the web profile.
    rig.open_for(std::string(kBen));
    clean(kAnn);
    EXPECT_FALSE(fs::exists(gate.marker()));
    EXPECT_TRUE(removal.web_clear.empty());
    // With nothing left to do, the 30 seconds have started for this account.
    EXPECT_EQ(removal.done_since.size(), 1u);

    // Nothing stored, not from the queue: no clear either. From the queue: a clear is asked for, and
    // the account waits while its marker is there.
    rig.store->wipe_all();
    // The same call as before, now with an empty read store; coming from the queue is what makes
    // the difference in the next call.
    clean(kAnn);
    EXPECT_FALSE(fs::exists(gate.marker()));
    clean(kAnn, true);
    EXPECT_TRUE(fs::exists(gate.marker()));
    EXPECT_TRUE(removal.web_clear.contains(std::string(kAnn)));
    // The request for a clear takes back the start time that the earlier calls had set.
    EXPECT_TRUE(removal.done_since.empty()) << "the web profile is still to be cleared";
    clock.advance(60s);
    // 60 seconds are more than 30, but no time is running while the marker is there. The account
    // also keeps waiting although this call does not come from the queue, because web_clear
    // remembers it.
    EXPECT_FALSE(clean(kAnn).mark_finished);
    auto pass = removal_pass(removal, ctx, gone, {}, clock, [](const std::string&) {});
    EXPECT_TRUE(pass.web_clear_pending);

    // The clear done: the account finishes 30 s later.
    gate.clear_finished(1);
    fs::remove(gate.marker());
    // This call finds the marker gone and starts the 30 seconds. Without it the time advanced next
    // would count for nothing.
    clean(kAnn);
    clock.advance(30s);
    EXPECT_TRUE(clean(kAnn).mark_finished);
    EXPECT_TRUE(removal.web_clear.empty());
}

TEST_F(AccountRemoval, ARunningMeetingKeepsTheAccountFromFinishing) {
    leave_data_of(kAnn);
    ASSERT_TRUE(gone.write_mark(kAnn));
    meeting_running = true;
    // The passes run at 0, 60 and 120 s, well beyond 30 seconds, and none may finish while
    // recordings are left.
    for (int i = 0; i < 3; ++i) {
        EXPECT_FALSE(clean(kAnn).mark_finished);
        clock.advance(60s);
    }
    // A running meeting holds back its recordings on disk and in memory; the other five places are
    // cleaned regardless.
    EXPECT_EQ(left_of(kAnn), (std::vector<std::string>{"recordings", "in memory"}));
    meeting_running = false;
    // This pass removes the recordings and starts the 30 seconds, so the mark finishes at the next
    // pass and not at this one.
    EXPECT_TRUE(clean(kAnn).meetings_changed);
    clock.advance(30s);
    EXPECT_TRUE(clean(kAnn).mark_finished);
}

// The cycles of the removal task with a pass and a wait of the test's own.
struct Cycles {
    std::vector<std::vector<std::string>> handed;  // per cycle
    bool left = true;
    PassOutcome outcome;
    int closed = 0, told = 0;
    // Index of the current cycle. wait moves it on, so take_waiting hands out handed[0] in the
    // first cycle, handed[1] in the second, and an empty list past the end.
    std::size_t cycle = 0;
    // The lambdas point back into this object, so it must outlive the parts and stay where it is.
    RemovalCycleParts parts() {
        RemovalCycleParts p;
        p.take_waiting = [this] { return cycle < handed.size() ? handed[cycle] : std::vector<std::string>{}; };
        p.signed_in = [] { return false; };
        p.close_pipes_and_clipboard = [this] { ++closed; };
        p.pass = [this](const std::vector<std::string>&) { return outcome; };
        p.tell_changed = [this] { ++told; };
        p.web_clear_marker = [] { return false; };
        p.close_windows_at_sign_out = [] {};
        p.marks_left = [this] { return left; };
        // Does not sleep, so the long waits cost the test no time; the limits are checked through
        // what removal_cycle returns.
        p.wait = [this](std::optional<std::chrono::milliseconds>) { ++cycle; };
        return p;
    }
};

TEST(RemovalTask, BacksOffWhileSomethingIsLeftAndRestartsAtAHandOver) {
    Cycles c;
    c.handed.resize(9);
    c.handed[6] = {std::string(kAnn)};
    auto parts = c.parts();
    // Passed by reference: the count of tries lives outside the cycle and picks the next wait.
    std::uint32_t attempts = 0;
    std::vector<std::optional<std::chrono::milliseconds>> waits;
    for (int i = 0; i < 9; ++i) waits.push_back(removal_cycle(parts, attempts));
    // Cycles 0 to 5 find nothing handed over and climb from 15 s to 600 s, where the wait stays.
    // Cycle 6 takes an id and waits 5 s, and the climb then starts again with 15 s and 30 s.
    const std::vector<std::optional<std::chrono::milliseconds>> expected = {15s,  30s, 60s, 300s, 600s,
                                                                            600s, 5s,  15s, 30s};
    EXPECT_EQ(waits, expected);
    EXPECT_EQ(c.closed, 1) << "the hand-over while nobody is signed in";
    EXPECT_EQ(c.told, 0) << "nothing changed, nothing told";

    // Nothing left: the wait has no limit, and the count starts again.
    c.left = false;
    // A change in the meetings is what makes the cycle call tell_changed, once here.
    c.outcome.meetings_changed = true;
    EXPECT_EQ(removal_cycle(parts, attempts), std::nullopt);
    EXPECT_EQ(attempts, 0u);
    EXPECT_EQ(c.told, 1);
}

TEST(RemovalTask, AWakeUpDuringThePassEndsTheNextWaitAtOnce) {
    auto wake = std::make_shared<StoredWake>();
    RemovalQueue queue{wake};
    Cycles c;
    auto parts = c.parts();
    parts.take_waiting = [&] { return queue.take_waiting(); };
    parts.pass = [&](const std::vector<std::string>&) {
        // take_waiting has already run in this cycle, so the id stays in the queue for the next
        // one, and the wake is stored before the wait begins.
        queue.queue_deleted(kBen);  // handed over while the pass runs
        return PassOutcome{};
    };
    // Uses the real wake with real time. A wake that was lost would keep the test here for the
    // full 15 seconds.
    parts.wait = [&](std::optional<std::chrono::milliseconds> limit) { (void)wake->wait_for(limit.value_or(600s)); };
    std::uint32_t attempts = 0;
    const auto start = std::chrono::steady_clock::now();
    EXPECT_EQ(removal_cycle(parts, attempts), std::optional<std::chrono::milliseconds>(15s));
    // The returned limit is 15 s, but the stored wake ends the wait at once. The bound of 5 s lies
    // clearly below that limit and leaves room for a slow machine.
    EXPECT_LT(std::chrono::steady_clock::now() - start, 5s);
    EXPECT_EQ(queue.take_waiting(), std::vector<std::string>{std::string(kBen)});
}

}  // namespace account_removal_test
}  // namespace velto::app::session
