/*
 * Gives the command bodies one object through which they reach meetings, voice edit, windows and
 * autostart, and keeps the instance in use for the whole process. Most members forward to one
 * module and only translate types on the way: enums, optionals and error records. Callers fetch
 * the instance with command_sides() and then call it outside the lock, so a replacement put in
 * with set_command_sides() affects later fetches and not calls already under way.
 */
#include "app/commands/command_sides.h"

#include <mutex>

#include "app/autostart/autostart.h"
#include "app/calendar/meeting_shortcut.h"
#include "app/calendar/time_prefs.h"
#include "app/meeting/control.h"
#include "app/meeting/figures.h"
#include "app/meeting/finishing_ops.h"
#include "app/session/removal_queue.h"
#include "app/settings/welcome.h"
#include "app/ui/indicator.h"
#include "app/ui/quit_answer.h"
#include "app/ui/site_links.h"
#include "app/ui/ui_words.h"
#include "app/ui/web_rules.h"
#include "app/ui/web_window.h"
#include "app/velto_import/recording_flag.h"
#include "app/voice_edit/questions.h"
#include "core/base/log.h"

namespace velto::app::commands {
namespace {

constexpr std::string_view kTarget = "velto_windows_lib::commands";

// Guards only the shared pointer, not the work of the object behind it. slot() hands out a bare
// reference, so it may be called only with this lock held.
std::mutex g_mu;
// Never destroyed: a task that is still running while the process exits (a sign-in at start that
// finds the shell gone) may still ask for it.
std::shared_ptr<CommandSides>& slot() {
    static auto* s = new std::shared_ptr<CommandSides>(std::make_shared<CommandSides>());
    return *s;
}

}  // namespace

// Each figure is asked for separately, and nothing here holds them to one moment. All but the last
// are for the given person.
MeetingFigures CommandSides::meeting_figures(state::AppState& state, const std::optional<std::string>& person) {
    MeetingFigures f;
    f.pending = meeting::waiting_ids(state, person).size();
    f.uploading = meeting::uploading_count(state, person);
    f.awaiting_agree_ids = meeting::awaiting_agree_ids(state, person);
    f.set_aside = meeting::failed_and_cant_open(state, person);
    f.role_refused = meeting::count_role_refused(state, person);
    // Without a problem the text stays empty and the plans flag stays false.
    if (auto problem = meeting::upload_problem(state, person)) {
        f.upload_problem = std::move(problem->text);
        f.upload_problem_plans = problem->plans;
    }
    f.last_upload_id = meeting::recent_upload_note(state, person, std::chrono::steady_clock::now());
    f.on_this_pc_ids = meeting::on_this_pc_ids(state);
    return f;
}
bool CommandSides::meeting_paused(platform::App& app) {
    // Before the application record is registered there is no meeting to ask about, so the answer
    // is false; running_owner_gone does the same.
    auto state = app.state().try_get<state::AppState>();
    return state && meeting::is_paused(*state);
}
bool CommandSides::running_owner_gone(platform::App& app) {
    auto state = app.state().try_get<state::AppState>();
    return state && meeting::running_owner_gone(*state);
}
bool CommandSides::meeting_key_taken() { return calendar::meeting_key_taken(); }
std::optional<std::string> CommandSides::week_start(const std::optional<std::string>& person) {
    return calendar::week_start(person);
}
std::optional<std::filesystem::path> CommandSides::recordings_folder(state::AppState& state,
                                                                     const std::optional<std::string>& person) {
    // Nobody signed in has no folder, so no path is built from an empty owner.
    if (!person) return std::nullopt;
    return meeting::owner_folder(state.meetings_pending_folder, *person);
}
void CommandSides::upload_pending(platform::App& app, AskedByPerson asked) {
    auto state = app.state().try_get<state::AppState>();
    // Without the application record the pass is dropped silently; the caller gets no sign of it.
    if (!state) return;
    // A pass the person asked for runs under the AfterStop origin, any other as Background.
    meeting::finishing_ops()->upload_pending(
        *state, asked == AskedByPerson::Yes ? meeting::PassOrigin::AfterStop : meeting::PassOrigin::Background,
        nullptr);
}
// The recording bar's record, which the recorder's flow keeps.
bool CommandSides::recorder_recording() { return velto_import::recorder_recording() || ui::recording_bar_showing(); }
void CommandSides::retry_held_dictations(platform::App&, const std::string&, const std::string&) {}
bool CommandSides::voice_edit_question_for(VoiceEditQuestion question, std::string_view person) {
    // Anything but Local is passed on as Cloud, so a new enum value would need its own case here.
    return voice_edit::question_is_for(
        question == VoiceEditQuestion::Local ? voice_edit::Question::Local : voice_edit::Question::Cloud,
        std::string(person));
}
bool CommandSides::quit_question_waiting() { return ui::quit_answer_waiting(); }
void CommandSides::answer_quit(QuitAnswer answer) { ui::answer_quit(answer == QuitAnswer::Yes); }

std::string CommandSides::keys_display_text(std::string_view language, std::string_view keys_text) {
    return settings::shortcut_words(language, keys_text,
                                    [](std::string_view lang, std::string_view key) -> std::optional<std::string> {
                                        // A key without a text in this language gives none, which
                                        // leaves the choice of wording to shortcut_words. The text
                                        // found is copied into a string of its own.
                                        if (const auto text = ui::ui_words::other_text(lang, key))
                                            return std::string(*text);
                                        return std::nullopt;
                                    });
}
void CommandSides::close_web_window_for_sign_in(platform::App& app) { ui::close_web_window_for_sign_in(app); }
SignOutNotice CommandSides::sign_out_notice(std::string_view language, state::SignedIn signed_in) {
    // A deleted account's notice waits until the removal of its local data is done.
    const bool in = signed_in == state::SignedIn::Yes;
    // The queue is fetched once and held to the end of the function, so the text and the link are
    // worked out from the same queue and the raw pointer stays valid for both calls.
    const auto removals = session::removal_queue();
    return {ui::sign_out_notice(language, in, removals.get()), ui::sign_out_notice_link(language, in, removals.get())};
}
std::optional<std::string> CommandSides::site_link(std::string_view kind, std::string_view language) {
    return ui::site_link(kind, language);
}
std::expected<void, std::string> CommandSides::set_start_with_windows(bool on) {
    auto system = autostart::system_autostart();
    auto set =
        autostart::set_launch_at_login(system, on ? autostart::LaunchAtLogin::On : autostart::LaunchAtLogin::Off);
    // Only the error's text is passed on; the rest of the record stays here.
    if (!set) return std::unexpected(set.error().text);
    return {};
}

// Returns a shared copy, so the object lives on for a task that is still using it after a
// replacement.
std::shared_ptr<CommandSides> command_sides() {
    std::lock_guard lk(g_mu);
    return slot();
}

// Null puts a fresh default in place, so command_sides() never returns null. If nobody else holds
// the old object, it is destroyed inside this lock, so a destructor must not call command_sides()
// or this function: the mutex is not recursive.
void set_command_sides(std::shared_ptr<CommandSides> replacement) {
    std::lock_guard lk(g_mu);
    slot() = replacement ? std::move(replacement) : std::make_shared<CommandSides>();
}

}  // namespace velto::app::commands
