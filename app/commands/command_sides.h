#pragma once
// What the command bodies reach in other parts (meetings and uploads, the recorder's state, the
// held dictations' retry, voice edit's questions, the quit question, key names, the site's links,
// the sign-out notice, the web window, start with Windows), behind one interface so that tests can
// put theirs in place with `set_command_sides`. The form in use is the real one: each member calls
// the part it names; the held dictations' retry comes with the take flow, which the set-up step
// joins (until then it retries nothing). Members are called from the main thread and from command
// tasks; an implementation locks for itself and never blocks on the network.
#include <cstdint>
#include <expected>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "app/state/app_state.h"
#include "core/settings/settings.h"
#include "platform/app_shell.h"

namespace velto::app::commands {

// The signed-in person's meetings as the status answer shows them.
struct MeetingFigures {
    std::uint64_t pending = 0;    // waiting for upload
    std::uint64_t uploading = 0;  // of those, worked on now
    std::vector<std::string> awaiting_agree_ids;
    std::uint64_t set_aside = 0;     // in the failed and cant-open folders
    std::uint64_t role_refused = 0;  // failed, with the role-refused mark
    std::optional<std::string> upload_problem;
    bool upload_problem_plans = false;
    // The recording id the last finished upload kept, while it is this person's and under 600 s old.
    std::optional<std::string> last_upload_id;
    // Every recording kept on this PC, all accounts.
    std::vector<std::string> on_this_pc_ids;
};

enum class VoiceEditQuestion : std::uint8_t { Cloud, Local };
// Whether an upload pass was asked for by the person (it then runs on a metered connection too).
enum class AskedByPerson : bool { No, Yes };
// The person's answer to the question whether to quit.
enum class QuitAnswer : bool { No, Yes };

struct SignOutNotice {
    std::optional<std::string> text;
    std::optional<std::string> link;
};

class CommandSides {
public:
    virtual ~CommandSides() = default;

    // ---- Meetings and uploads ----
    virtual MeetingFigures meeting_figures(state::AppState& state, const std::optional<std::string>& person);
    virtual bool meeting_paused(platform::App& app);
    virtual bool running_owner_gone(platform::App& app);
    virtual bool meeting_key_taken();
    // "mon" or "sun" from the person's account preferences.
    virtual std::optional<std::string> week_start(const std::optional<std::string>& person);
    // The signed-in person's recordings folder; none for nobody.
    virtual std::optional<std::filesystem::path> recordings_folder(state::AppState& state,
                                                                   const std::optional<std::string>& person);
    // One pass of the pending-meeting upload (blocking; called from a task).
    virtual void upload_pending(platform::App& app, AskedByPerson asked);

    // ---- The recorder ----
    // The recorder records a take, or its recording bar is paused.
    virtual bool recorder_recording();

    // ---- Dictation ----
    // Retries the dictations held on disk until processing was agreed to (blocking; from a task).
    virtual void retry_held_dictations(platform::App& app, const std::string& person, const std::string& language);

    // ---- Voice edit ----
    virtual bool voice_edit_question_for(VoiceEditQuestion question, std::string_view person);

    // ---- Windows and interface texts ----
    virtual bool quit_question_waiting();
    virtual void answer_quit(QuitAnswer answer);
    // A key text ("Ctrl+Win") as the person reads it in the language.
    virtual std::string keys_display_text(std::string_view language, std::string_view keys_text);
    virtual SignOutNotice sign_out_notice(std::string_view language, state::SignedIn signed_in);
    // The web-site address of a help or legal page kind; none for a kind it does not know.
    virtual std::optional<std::string> site_link(std::string_view kind, std::string_view language);
    // Forgets the web window's last address and closes it, so it opens again on the app's sign-in.
    virtual void close_web_window_for_sign_in(platform::App& app);

    // ---- Tray, shortcuts and start with Windows ----
    // Writes or removes the start-with-Windows entry (by default the current user's start-up entry).
    virtual std::expected<void, std::string> set_start_with_windows(bool on);
};

std::shared_ptr<CommandSides> command_sides();
void set_command_sides(std::shared_ptr<CommandSides> replacement);

}  // namespace velto::app::commands
