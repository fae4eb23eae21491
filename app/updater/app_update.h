#pragma once
// velto updating itself: the check loop (first after 90 s, then every 6 h, 15 min after a failed
// check), one check of the feeds, the step that downloads a found release in the background while
// no meeting records and the connection is not metered and keeps it ready, and the install that the
// person starts (tray, home page) or the quit question asks for. An install never runs while a
// meeting, a recorder take, a dictation or a voice edit could be lost: it keeps the download ready
// and tells the person why. Before the installer starts, the running and the new version are noted
// in "update-pending.txt"; the next start reads the note to tell whether the install went through.
//
// What the updater needs of the rest of the program (meetings, dictation, the indicator, usage,
// the network's cost, the shell) comes in through `UpdateEnv`, whose null forms do nothing and say
// "nothing runs"; the set-up step fills them. Every operation blocks (run it on the blocking pool);
// one download or install runs at a time (`update_busy`), a second caller gets AlreadyRunning.
#include <chrono>
#include <expected>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "app/updater/update_state.h"
#include "core/base/runtime.h"
#include "core/base/stop.h"
#include "core/update/app_release.h"

namespace velto::app::updater {

using core::update::UpdateError;

inline constexpr std::chrono::seconds kCheckLimit{120};
inline constexpr std::chrono::seconds kDownloadLimit{1'200};
inline constexpr std::chrono::seconds kRetryAfterFailure{900};
inline constexpr std::string_view kCheckJob = "update check";
inline constexpr std::string_view kAppUpdateJob = "app update";

struct CheckOutcome {
    enum class Kind { Failed, UpToDate, Available };
    Kind kind = Kind::Failed;
    std::string version;  // Available
};

enum class StepResult : std::uint8_t { Ready = 0, AlreadyRunning = 1, Blocked = 2, NotNow = 3, Failed = 4 };
enum class InstallOutcome : std::uint8_t { Kept = 0, Failed = 1, Started = 2 };
enum class PersonAsked : bool { No, Yes };
enum class Relaunch : bool { No, Yes };
// How a text is shown on the indicator.
enum class Shown { Notice, Error };

struct UpdateEnv {
    core::base::Clock* clock = &core::base::system_clock();
    std::string running_version;
    std::filesystem::path data_folder;
    // The build names an application feed and a public key: without them nothing is asked.
    bool can_update = true;

    // One look at the feeds: the newer release, none, or why it failed.
    std::function<std::expected<std::optional<AppRelease>, UpdateError>(core::base::StopToken)> check;
    // The release's installer, signature-checked, in a file of its own.
    std::function<std::expected<std::filesystem::path, UpdateError>(const AppRelease&, core::base::StopToken)> download;
    // Tests the installer's signature once more on the file as it is and starts it; on a failure
    // the file is gone.
    std::function<std::expected<void, std::string>(const AppRelease&, const std::filesystem::path& installer, Relaunch)>
        install;
    // Removes a downloaded installer that will not be installed.
    std::function<void(const std::filesystem::path& installer)> discard = [](const std::filesystem::path&) {};

    std::function<WorkFacts()> work = [] { return WorkFacts{}; };
    std::function<bool()> meeting_starting = [] { return false; };
    // Set before the installer starts; a meeting start refuses while it is set.
    std::atomic<bool>* install_pending = nullptr;
    // Writes a running meeting to disk and waits for meetings still being saved.
    std::function<std::expected<void, std::string>()> save_meetings = [] { return std::expected<void, std::string>(); };
    std::function<bool()> connection_is_metered = [] { return false; };
    std::function<void(std::string_view key, Shown)> show = [](std::string_view, Shown) {};
    // Records "update_installed" and waits for one sending pass.
    std::function<void()> track_installed = [] {};
    // Tells the tray and the open pages that the update state may have changed.
    std::function<void()> tell_update_changed = [] {};
    // Ends the program through its quit path (exit code 0), once the installer runs.
    std::function<void()> quit = [] {};
};

class Updater {
public:
    explicit Updater(UpdateEnv env);

    UpdaterState& state() { return state_; }
    const UpdateEnv& env() const { return env_; }

    // The reason to postpone the named job now (logged), or none.
    std::optional<std::string> postpone_reason(std::string_view job);
    CheckOutcome check_app_update(core::base::StopToken stop = {});
    // The person's "Check for updates" in the tray: a check (at most 120 s) and, when it found a
    // release, the download as the person asks for it. Answers the key of the notice that tells
    // the person the result, whichever way it ends: "tray.checkRunning" while another tray check
    // runs, "update.installing" while the person's install runs, and the end of another download of
    // the release when one runs already. Blocks: run it on the blocking pool.
    std::optional<std::string_view> check_asked_in_tray();
    StepResult app_update_step(PersonAsked asked);
    // Runs until `stop`: the first wait, then a check (at most 120 s) and, when it found a release,
    // the step; then the interval, or 900 s after a failed check.
    void check_loop(std::chrono::milliseconds first_wait, std::chrono::milliseconds interval,
                    core::base::StopToken stop);

    // The person's restart-to-update: installs the kept download of the available release, or
    // downloads it first.
    void download_and_install();
    InstallOutcome install_now(AppRelease release, std::filesystem::path installer, Relaunch relaunch);
    // The quit with no meeting: installs a kept download (of any version) without starting velto
    // again. Nothing when no download is ready or another download or install runs.
    InstallOutcome install_at_quit();
    // At start: reads and removes the pending-install note.
    void check_last_install();

    bool blocked() const;
    UpdateState update_state() const;
    HomeUpdateState state_for_home();

private:
    void keep(AppRelease release, std::filesystem::path installer);
    void discard(std::optional<ReadyUpdate> dropped);
    std::filesystem::path note_path() const { return env_.data_folder / kNoteName; }

    UpdateEnv env_;
    UpdaterState state_;
};

// The process's updater; none until the set-up step made it.
std::shared_ptr<Updater> process_updater();
void set_process_updater(std::shared_ptr<Updater> updater);

// Tells the tray and the open pages that the update state may have changed (a meeting started or
// stopped, the account changed, the recorder started or stopped recording).
void tell_update_changed();

// The person's "Restart to update" (tray, home page): the install as a task of the blocking pool.
void spawn_download_and_install();
// The person's "Check for updates" in the tray with the process's updater: "update.meetingFirst"
// while a meeting records, nothing at once for a build that cannot update (nothing is asked of the
// network, and no "try again" is said where trying again cannot help), else
// `Updater::check_asked_in_tray`. Blocks: run it on the blocking pool.
std::optional<std::string_view> check_from_tray();

}  // namespace velto::app::updater
