/*
 * Checks the start-at-login logic against registry entries kept in memory. Rig joins those entries
 * to a program path; the tests call the code under test and then look straight into the maps to
 * see what was written or left alone. The early tests cover the parsing of an entry's line and the
 * decision table, the later ones the effects on entries, approvals and the settings file. Steps
 * inside a test share one set of entries and build on what the steps before them left.
 */
#include "app/autostart/autostart.h"
#include "app/autostart/autostart_settings.h"

#include <gtest/gtest.h>

#include <map>

#include "core/base/log.h"
#include "tests/support/log_capture.h"
#include "tests/support/temp_dir.h"

namespace velto::app::autostart {
namespace {

using core::settings::LoadOutcome;
using platform::ApprovalList;
using platform::OsError;
using platform::RunScope;

// The length is given because the value contains NUL bytes; built from the literal alone, the
// string would end after its first byte.
const std::string kApproved("\x02\0\0\0\0\0\0\0\0\0\0\0", 12);

// The registry as a map; a failure can be planted per operation.
class FakeEntries final : public platform::StartupEntries {
public:
    std::map<std::string, std::string> user, all_users;
    std::optional<std::map<std::string, std::string>> approvals;  // none: the approval list is missing
    // A planted failure stays in force until the test resets it, and it is looked at before the
    // maps, so it hides whatever value is stored.
    std::optional<OsError> fail_user_read, fail_all_read, fail_all_delete, fail_approval_read;
    // Counts write_run calls only, not deletions or approvals, so a test can tell an untouched
    // entry from one rewritten with the same text.
    int writes = 0;

    // Keeps three answers apart: an error when a failure is planted for that scope, nullopt when
    // the name is missing, otherwise the stored line. read_run_value turns these into Failed,
    // Absent and Present.
    std::expected<std::optional<std::string>, OsError> read_run(RunScope scope, std::string_view name) const override {
        const auto& fail = scope == RunScope::CurrentUser ? fail_user_read : fail_all_read;
        if (fail) return std::unexpected(*fail);
        const auto& map = scope == RunScope::CurrentUser ? user : all_users;
        const auto it = map.find(std::string(name));
        return it == map.end() ? std::nullopt : std::optional<std::string>(it->second);
    }
    std::expected<void, OsError> write_run(std::string_view name, std::string_view line) override {
        ++writes;
        user[std::string(name)] = std::string(line);
        return {};
    }
    // Deleting a name that is not there succeeds, so switching off twice is no error. Only the
    // all-users scope can be made to fail.
    std::expected<void, OsError> delete_run(RunScope scope, std::string_view name) override {
        if (scope == RunScope::AllUsers && fail_all_delete) return std::unexpected(*fail_all_delete);
        (scope == RunScope::CurrentUser ? user : all_users).erase(std::string(name));
        return {};
    }
    std::expected<std::optional<std::string>, OsError> read_approval(std::string_view name) const override {
        if (fail_approval_read) return std::unexpected(*fail_approval_read);
        // A missing list and a missing value in an existing list give the same answer here; only
        // write_approval tells them apart.
        if (!approvals) return std::nullopt;
        const auto it = approvals->find(std::string(name));
        return it == approvals->end() ? std::nullopt : std::optional<std::string>(it->second);
    }
    std::expected<ApprovalList, OsError> write_approval(std::string_view name, std::string_view bytes) override {
        // A missing list is reported and not created, which lets a test check that registering
        // does not bring one into being.
        if (!approvals) return ApprovalList::Missing;
        (*approvals)[std::string(name)] = std::string(bytes);
        return ApprovalList::Written;
    }
};

// The lambda captures this, so a copied or moved Rig would still ask the first one for its
// program. The path is looked up at each call, and a test may also replace system.program with one
// that fails.
struct Rig {
    FakeEntries entries;
    std::string program = "/opt/Velto/velto";
    AutostartSystem system{entries, [this]() -> std::expected<std::string, OsError> { return program; }};
};

TEST(Autostart, ProgramPathAndThisInstall) {
    // A quoted path ends at its closing quote, or at the end of the line if there is none. An
    // unquoted one loses only a trailing --background: with --minimized the whole line is
    // returned, so a space alone does not end the path.
    const struct {
        std::string_view line;
        std::string_view path;
    } paths[] = {
        {"", ""},
        {"   ", ""},
        {"\"/opt/Velto/velto\" --background", "/opt/Velto/velto"},
        {"  \"/opt/Velto/velto --background", "/opt/Velto/velto --background"},
        {"/opt/Velto/velto   --background  ", "/opt/Velto/velto"},
        {"/opt/Velto/velto --minimized", "/opt/Velto/velto --minimized"},
        {"\"\" --background", ""},
    };
    for (const auto& c : paths) EXPECT_EQ(program_path(c.line), c.path) << c.line;

    // The whole path must match, so velto2 is not velto, and case is ignored beyond ASCII too: the
    // last row sets a capital accented letter against its small form. An empty program matches
    // nothing, not even an entry whose own path is empty.
    const struct {
        std::string_view line;
        std::string_view program;
        bool ours;
    } installs[] = {
        {" \"/OPT/velto/VELTO\" --background", "/opt/Velto/velto", true},
        {"\"/opt/Velto/velto2\" --background", "/opt/Velto/velto", false},
        {"\"\" --background", "", false},
        {"/opt/velto/velto --background", "/opt/Velto/velto", true},
        {"/opt/Velto/velto", "/opt/Velto/velto", true},
        {"/opt/Velto/velto2 --background", "/opt/Velto/velto", false},
        {"/opt/Velto/velto --background", "", false},
        {"\"/opt/Velto/\xc3\x89t\xc3\xa9/velto\"", "/opt/Velto/\xc3\xa9t\xc3\xa9/velto", true},
    };
    for (const auto& c : installs) EXPECT_EQ(names_this_install(c.line, c.program), c.ours) << c.line;
}

TEST(Autostart, DecideTable) {
    test::TempDir dir;
    // Only this one file is made. other_existing and other_gone then differ in whether their
    // program is on disk, which is what separates Nothing from Repair in the last two rows.
    test::write_text(dir / "other" / "velto", "");
    const std::string wanted = "\"/opt/Velto/velto\" --background";
    const std::string other_existing = "\"" + (dir / "other" / "velto").string() + "\" --background";
    const std::string other_gone = "\"" + (dir / "gone" / "velto").string() + "\" --background";
    using A = AutostartAction;
    using K = RunValue::Kind;
    // The keys are the wish to launch and whether that wish was already acted on. An unusable file
    // stops everything, and no file registers even over a correct value. Once acted on, a wish to
    // launch only repairs: a failed read is left alone, a difference in case or outer blanks is
    // accepted, while missing quotes or another argument is not. An unwanted launch unregisters
    // only if that was not yet done.
    const struct {
        LoadOutcome outcome;
        AutostartKeys keys;
        RunValue current;
        A action;
    } rows[] = {
        {LoadOutcome::Unusable, {true, false}, {K::Absent, ""}, A::Nothing},
        {LoadOutcome::NoFile, {true, false}, {K::Present, wanted}, A::Register},
        {LoadOutcome::Read, {false, false}, {K::Absent, ""}, A::Unregister},
        {LoadOutcome::Read, {false, true}, {K::Absent, ""}, A::Nothing},
        {LoadOutcome::Read, {true, true}, {K::Absent, ""}, A::Repair},
        {LoadOutcome::Read, {true, true}, {K::Failed, ""}, A::Nothing},
        {LoadOutcome::Read, {true, true}, {K::Present, "  \"/OPT/velto/velto\" --BACKGROUND "}, A::Nothing},
        {LoadOutcome::Read, {true, true}, {K::Present, "   "}, A::Repair},
        {LoadOutcome::Read, {true, true}, {K::Present, "/opt/Velto/velto --background"}, A::Repair},
        {LoadOutcome::Read, {true, true}, {K::Present, "\"/opt/velto/velto\" --hidden"}, A::Repair},
        {LoadOutcome::Read, {true, true}, {K::Present, "\"/opt/Velto/other\" --background"}, A::Repair},
        {LoadOutcome::Read, {true, true}, {K::Present, "\"/opt/Velto/\" --background"}, A::Repair},
        {LoadOutcome::Read, {true, true}, {K::Present, other_existing}, A::Nothing},
        {LoadOutcome::Read, {true, true}, {K::Present, other_gone}, A::Repair},
    };
    for (const auto& r : rows)
        EXPECT_EQ(decide(r.outcome, r.keys, r.current, wanted), r.action)
            << r.current.text << " " << r.keys.launch_at_login;
}

TEST(Autostart, SyncRegistersOnceThenOnlyRepairsAndLeavesTheApprovalAlone) {
    Rig rig;
    // Creates an empty approval list; without it the approval would have nowhere to go and the
    // check on kApproved below would fail.
    rig.entries.approvals.emplace();
    auto first = sync(rig.system, LoadOutcome::NoFile, {true, false});
    ASSERT_EQ(first, AutostartAction::Register);
    EXPECT_EQ(rig.entries.user["velto"], "\"/opt/Velto/velto\" --background");
    EXPECT_EQ((*rig.entries.approvals)["velto"], kApproved);

    // The person disabled it in the start-up list and the program moved: the value is repaired,
    // the approval stays disabled.
    (*rig.entries.approvals)["velto"] = std::string("\x03\0\0\0\0\0\0\0\0\0\0\0", 12);
    // The right program, but without quotes and argument, which is enough to need a repair.
    rig.entries.user["velto"] = "/opt/Velto/velto";
    EXPECT_EQ(sync(rig.system, LoadOutcome::Read, {true, true}), AutostartAction::Repair);
    EXPECT_EQ(rig.entries.user["velto"], "\"/opt/Velto/velto\" --background");
    EXPECT_EQ(startup_approved_state(rig.entries), StartupApproval::Disabled);

    // The entry is now as wanted, so a further sync must leave the counter where it is; comparing
    // the text alone would miss a needless rewrite.
    const int writes = rig.entries.writes;
    EXPECT_EQ(sync(rig.system, LoadOutcome::Read, {true, true}), AutostartAction::Nothing);
    EXPECT_EQ(rig.entries.writes, writes);

    // Without the approval list nothing is made; a failed program path is the call's error.
    Rig bare;
    EXPECT_EQ(sync(bare.system, LoadOutcome::NoFile, {true, false}), AutostartAction::Register);
    EXPECT_FALSE(bare.entries.approvals.has_value());
    // The entry was registered just above and needs no change, yet the sync still fails: the
    // program path is needed before anything can be compared.
    bare.system.program = []() -> std::expected<std::string, OsError> { return std::unexpected(OsError{5, "no"}); };
    EXPECT_FALSE(sync(bare.system, LoadOutcome::Read, {true, true}).has_value());
}

TEST(Autostart, AllUsersEntryIsRemovedOnlyWhenItStartsThisInstall) {
    velto::test::LogCapture log;
    Rig rig;
    rig.entries.all_users["velto"] = "\"/OPT/Velto/velto\" --background";
    // The all-users line differs from this program only in case, so it counts as this install and
    // goes. The current user's entry is missing at this point and is written by the same call.
    ASSERT_TRUE(sync(rig.system, LoadOutcome::Read, {true, true}).has_value());
    EXPECT_TRUE(rig.entries.all_users.empty());

    // Another directory means another install, and its entry has to survive the sync.
    rig.entries.all_users["velto"] = "\"/srv/velto/velto\" --background";
    ASSERT_TRUE(sync(rig.system, LoadOutcome::Read, {true, true}).has_value());
    EXPECT_EQ(rig.entries.all_users.size(), 1u);
    EXPECT_TRUE(log.contains("autostart: an entry for all users starts another velto install; left alone"));

    // An unusable settings file changes nothing at all, the all-users entry included.
    rig.entries.all_users["velto"] = "\"/opt/Velto/velto\" --background";
    // With the user's entry gone as well, a sync that ignored the unusable file would show up
    // twice: in a removed all-users entry and in a new user entry.
    rig.entries.user.clear();
    EXPECT_EQ(sync(rig.system, LoadOutcome::Unusable, {true, true}), AutostartAction::Nothing);
    EXPECT_EQ(rig.entries.all_users.size(), 1u);
    EXPECT_TRUE(rig.entries.user.empty());

    // Missing rights: logged with the code, the start goes on.
    rig.entries.fail_all_delete = OsError{-2147024891, "Access is denied."};
    // The user's entry was cleared above, so finding it again after this call proves that the
    // failed deletion did not stop the rest of the sync.
    ASSERT_TRUE(sync(rig.system, LoadOutcome::Read, {true, true}).has_value());
    EXPECT_TRUE(log.contains("autostart: an entry for all users could not be removed: -2147024891"));
    EXPECT_EQ(rig.entries.user["velto"], "\"/opt/Velto/velto\" --background");
}

TEST(Autostart, TurningOffDeletesOnlyTheValueAndOnWritesItApproved) {
    Rig rig;
    rig.entries.approvals.emplace();
    ASSERT_TRUE(set_launch_at_login(rig.system, LaunchAtLogin::On).has_value());
    EXPECT_EQ(rig.entries.user["velto"], "\"/opt/Velto/velto\" --background");
    // Switching off removes the Run value but leaves the approval in the list as it was.
    ASSERT_TRUE(set_launch_at_login(rig.system, LaunchAtLogin::Off).has_value());
    EXPECT_TRUE(rig.entries.user.empty());
    EXPECT_EQ((*rig.entries.approvals)["velto"], kApproved);

    // On has to write the program's path and so fails without it. Off needs only the entry's name,
    // and still succeeds here although the entry is already gone.
    rig.system.program = []() -> std::expected<std::string, OsError> { return std::unexpected(OsError{2, "gone"}); };
    EXPECT_FALSE(set_launch_at_login(rig.system, LaunchAtLogin::On).has_value());
    EXPECT_TRUE(set_launch_at_login(rig.system, LaunchAtLogin::Off).has_value());
}

TEST(Autostart, ReadingTheValueAndTheApproval) {
    velto::test::LogCapture log;
    FakeEntries entries;
    EXPECT_EQ(read_run_value(entries, "velto"), (RunValue{RunValue::Kind::Absent, ""}));
    entries.user["velto"] = "x";
    EXPECT_EQ(read_run_value(entries, "velto"), (RunValue{RunValue::Kind::Present, "x"}));
    // The value "x" is still stored, but the failure comes first. Failed must stay distinct from
    // Absent, because decide repairs an absent entry and leaves an unreadable one alone.
    entries.fail_user_read = OsError{-2147024883, "The data is invalid."};
    EXPECT_EQ(read_run_value(entries, "velto").kind, RunValue::Kind::Failed);
    EXPECT_TRUE(log.contains("autostart: the Run key could not be read: -2147024883"));

    EXPECT_EQ(startup_approved_state(entries), StartupApproval::Enabled) << "no list";
    entries.approvals.emplace();
    EXPECT_EQ(startup_approved_state(entries), StartupApproval::Enabled) << "no value";
    // One byte is enough for a verdict, and an empty value gives Unclear instead of counting as
    // enabled the way a missing one does.
    const struct {
        std::string bytes;
        StartupApproval state;
    } cases[] = {{std::string("\x03\0\0", 3), StartupApproval::Disabled},
                 {std::string("\x02\0\0", 3), StartupApproval::Enabled},
                 {std::string("\x06", 1), StartupApproval::Enabled},
                 {"", StartupApproval::Unclear}};
    for (const auto& c : cases) {
        (*entries.approvals)["velto"] = c.bytes;
        EXPECT_EQ(startup_approved_state(entries), c.state) << c.bytes.size();
    }
    // A list that cannot be read is Unclear, unlike one that does not exist, which counts as
    // Enabled.
    entries.fail_approval_read = OsError{5, "denied"};
    EXPECT_EQ(startup_approved_state(entries), StartupApproval::Unclear);
}

TEST(Autostart, KeysFollowTheEntryAndTheStartUpList) {
    using K = RunValue::Kind;
    // The text of the value plays no part in these functions; only its kind does.
    const RunValue present{K::Present, "x"};
    // The last argument holds the keys known so far. A readable entry overrides the wish in them:
    // present and enabled means on, disabled or absent means off. After a failed read the old wish
    // stays. In all four cases the result is marked as acted on.
    EXPECT_EQ(keys_from_entry(present, StartupApproval::Enabled, {false, false}), (AutostartKeys{true, true}));
    EXPECT_EQ(keys_from_entry(present, StartupApproval::Disabled, {true, false}), (AutostartKeys{false, true}));
    EXPECT_EQ(keys_from_entry({K::Absent, ""}, StartupApproval::Enabled, {true, false}), (AutostartKeys{false, true}));
    EXPECT_EQ(keys_from_entry({K::Failed, ""}, StartupApproval::Enabled, {true, false}), (AutostartKeys{true, true}));

    // An answer comes back only when the list clearly disagrees with the setting. Agreement, an
    // unclear approval or a missing entry gives nullopt, so the setting is left as it is.
    EXPECT_EQ(launch_following_start_up_list(present, StartupApproval::Disabled, LaunchAtLogin::On),
              LaunchAtLogin::Off);
    EXPECT_EQ(launch_following_start_up_list(present, StartupApproval::Enabled, LaunchAtLogin::Off), LaunchAtLogin::On);
    EXPECT_EQ(launch_following_start_up_list(present, StartupApproval::Enabled, LaunchAtLogin::On), std::nullopt);
    EXPECT_EQ(launch_following_start_up_list(present, StartupApproval::Unclear, LaunchAtLogin::Off), std::nullopt);
    EXPECT_EQ(launch_following_start_up_list({K::Absent, ""}, StartupApproval::Enabled, LaunchAtLogin::Off),
              std::nullopt);
}

// The keys of the settings file at a start and when a main window gets the focus.
TEST(Autostart, SettingsKeysAtTheStartAndOnFocus) {
    velto::test::LogCapture log;
    test::TempDir dir;
    core::settings::SharedSettings settings;
    settings.path = dir / "settings.json";
    // Reads the file anew at each call, so the checks through it show what was saved and not just
    // what the record in memory holds.
    const auto saved = [&] { return core::settings::load(settings.path).first; };
    Rig rig;
    rig.entries.approvals.emplace();

    // A first start registers and then marks the wish as acted on, in the file too.
    sync_at_start(rig.system, settings, LoadOutcome::NoFile);
    EXPECT_EQ(rig.entries.user["velto"], "\"/opt/Velto/velto\" --background");
    EXPECT_TRUE(saved().autostartRegistered);
    EXPECT_TRUE(log.contains("autostart: Register at the start"));

    // The person disables it in the start-up list: focusing follows once, then nothing more.
    (*rig.entries.approvals)["velto"] = std::string("\x03\0\0\0\0\0\0\0\0\0\0\0", 12);
    // Following makes the setting agree with the list, so the second call finds no difference and
    // answers No. That keeps repeated focus changes from saving again and again.
    EXPECT_EQ(follow_start_up_list(rig.system, settings), SettingFollowed::Yes);
    EXPECT_FALSE(saved().launchAtLogin);
    EXPECT_TRUE(log.contains("autostart: switched off in Task Manager; the setting follows"));
    EXPECT_EQ(follow_start_up_list(rig.system, settings), SettingFollowed::No);
    // ... and back on.
    (*rig.entries.approvals)["velto"] = kApproved;
    EXPECT_EQ(follow_start_up_list(rig.system, settings), SettingFollowed::Yes);
    EXPECT_TRUE(saved().launchAtLogin);

    // After an unusable file the keys come from the entry: none there means off.
    rig.entries.user.clear();
    // A fresh record wishes to launch and is not marked as acted on. The rebuilt keys must replace
    // both values, since the entry was just removed.
    settings.record = {};
    rebuild_autostart_keys(rig.system, settings);
    EXPECT_FALSE(saved().launchAtLogin);
    EXPECT_TRUE(saved().autostartRegistered);
    sync_at_start(rig.system, settings, LoadOutcome::Unusable);
    EXPECT_TRUE(rig.entries.user.empty()) << "nothing changes in the entries after an unusable file";

    // Before the wish was ever acted on, the start-up list is not followed.
    settings.record = {};
    rig.entries.user["velto"] = "\"/opt/Velto/velto\" --background";
    (*rig.entries.approvals)["velto"] = std::string("\x03", 1);
    EXPECT_EQ(follow_start_up_list(rig.system, settings), SettingFollowed::No);
    EXPECT_TRUE(settings.record.launchAtLogin);
}

}  // namespace
}  // namespace velto::app::autostart
