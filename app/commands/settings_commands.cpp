/*
 * Turns the settings record into the page's view and writes an edited view back. A write is read,
 * checked, merged over the current record and saved under the settings lock; only then do start
 * with Windows, the running parts and the usage report follow. Reading and writing share the
 * launch-at-login value last reported, which tells a change made on the page from a stale copy.
 * The voice-edit answers travel with the id of their person, so they are never stored for someone
 * else.
 */
#include "app/commands/settings_commands.h"

#include <mutex>

#include "app/calendar/meeting_shortcut.h"
#include "app/commands/command_sides.h"
#include "app/dictation/paste_last_key.h"
#include "app/state/subsystems.h"
#include "app/usage/usage.h"
#include "app/voice_edit/questions.h"
#include "core/base/log.h"
#include "core/settings/settings_file.h"
#include "core/shortcuts/shortcut_settings.h"
#include "core/store/sign_out_markers.h"
#include "speech/capture/microphone_choice.h"

namespace velto::app::commands {
namespace {

namespace cs = core::settings;
constexpr std::string_view kTarget = "velto_windows_lib::commands";

// The per-account lists stay inside the program.
constexpr std::string_view kAccountLists[] = {"meetingQuestionOffFor", "voiceEditCloudFor", "voiceEditCloudAnsweredFor",
                                              "voiceEditLocalFor", "voiceEditLocalAnsweredFor"};
// Same order as the pointer array in read_page_settings, which pairs the two by index; change both
// together.
constexpr std::string_view kFlags[] = {"voiceEditCloud", "voiceEditCloudAnswered", "voiceEditLocal",
                                       "voiceEditLocalAnswered"};

std::mutex g_launch_mu;
// Guarded by g_launch_mu. Holds what the page last showed or sent, which can differ from the
// record.
bool g_last_reported_launch = false;

std::optional<std::string> signed_in_id(const state::AppState& state) {
    if (!state.session) return std::nullopt;
    const auto user = state.session->signed_in_user();
    return user ? std::optional<std::string>(user->id) : std::nullopt;
}

// The page's keys over the current record; everything else stays as it is.
cs::Settings merged(const cs::Settings& current, const cs::Settings& page, bool launch) {
    // Starts from the current record, so a key not assigned below keeps its stored value. A new
    // setting that the page may edit has to be added here, or its edits are dropped without an
    // error.
    cs::Settings out = current;
    out.shortcut = page.shortcut;
    out.cleanup = page.cleanup;
    out.language = page.language;
    out.speechMode = page.speechMode;
    out.uiLanguage = page.uiLanguage;
    out.playSounds = page.playSounds;
    out.offerMeetingNotes = page.offerMeetingNotes;
    out.microphone = page.microphone;
    out.voiceEdit = page.voiceEdit;
    out.voiceEditKeys = page.voiceEditKeys;
    out.pasteLastKeys = page.pasteLastKeys;
    out.callAutoStart = page.callAutoStart;
    out.meetingKeys = page.meetingKeys;
    out.launchAtLogin = launch;
    return out;
}

// A saved change reaches the running parts: the key watch hears the new dictation keys (a take the
// old keys held open is cancelled), voice edit follows, the paste-last key and the meeting shortcut
// are registered afresh, the capture opens the new microphone and the tray menu is built again.
void apply_to_running(platform::App& app, state::AppState& state, const cs::Settings& before,
                      const cs::Settings& after) {
    // The matcher is touched only when the dictation shortcut really changed, as new keys can end
    // a take in progress.
    if (after.shortcut != before.shortcut) {
        std::vector<core::shortcuts::ShortcutEvent> events;
        {
            std::lock_guard lk(state.dictation_keys->mu);
            events = state.dictation_keys->matcher.set_keys(core::shortcuts::dictation_keys(after.shortcut));
        }
        // Sent after the key lock is released, so the queue is never entered with that lock held.
        for (const auto e : events) state.dictation_tx->send(e);
    }
    voice_edit::settings_changed(state, before, after);
    // Stopped in every case, before the flow is looked up: when the take flow is already gone, no
    // paste-last key stays registered.
    dictation::stop_paste_last_key();
    if (auto flow = state.take_flow.copy().lock())
        dictation::register_paste_last_key(std::move(flow), core::shortcuts::paste_last_preset_in_force(after));
    calendar::set_meeting_shortcut(app, after);
    if (after.microphone != before.microphone)
        speech::capture::process_microphones()->set_picked_microphone(after.microphone);
    state::subsystems().tray->refresh(app);
}

}  // namespace

namespace detail {
void reset_last_reported_launch(bool value) {
    std::lock_guard lk(g_launch_mu);
    g_last_reported_launch = value;
}
}  // namespace detail

// The record is copied under the lock and the JSON is built from the copy, so a slow conversion
// holds up no other user of the settings. Each call also resets the launch value that the next
// write is compared with.
std::expected<Json, std::string> get_settings(state::AppState& state) {
    cs::Settings copy;
    {
        std::lock_guard lk(state.settings->lock);
        copy = state.settings->record;
    }
    {
        std::lock_guard lk(g_launch_mu);
        g_last_reported_launch = copy.launchAtLogin;
    }
    const auto id = signed_in_id(state);
    const auto answers = cs::voice_edit_answers_for(copy, id);

    nlohmann::json sorted = cs::to_json(copy);
    if (!sorted.is_object()) return std::unexpected(std::string("settings are not an object"));
    for (auto key : kAccountLists) sorted.erase(std::string(key));
    // A side key that stray stored settings carried never reaches the page.
    cs::strip_interface_keys(sorted);
    // Set after the account lists and the side keys are removed, so the page sees the answers of
    // this person alone.
    sorted["voiceEditCloud"] = answers.cloud;
    sorted["voiceEditCloudAnswered"] = answers.cloud_answered;
    sorted["voiceEditLocal"] = answers.local;
    sorted["voiceEditLocalAnswered"] = answers.local_answered;
    // The page sends this id back with its answers; with nobody signed in the key is left out, and
    // set_settings then ignores the answers.
    if (id) sorted["consentFor"] = *id;
    // The sorted object's order (bytes of the keys) is the answer's order.
    Json out = Json::object();
    for (const auto& [key, value] : sorted.items()) out[key] = value;
    return out;
}

std::expected<SettingsFromPage, std::string> read_page_settings(const Json& value) {
    if (!value.is_object())
        return std::unexpected(fmt::format("invalid type: {}, expected a settings object", describe(value)));
    nlohmann::json entries = cs::sorted(value);
    SettingsFromPage page;
    // An id that is not a string is dropped without an error; the settings are still read, but the
    // answers will not be used.
    if (auto it = entries.find("consentFor"); it != entries.end() && it->is_string())
        page.consent_for = it->get<std::string>();
    entries.erase("consentFor");
    bool* flags[] = {&page.answers.cloud, &page.answers.cloud_answered, &page.answers.local,
                     &page.answers.local_answered};
    // Each flag found is taken out of the entries, so the settings reader gets only the record's
    // own keys. A missing flag keeps its default, while one of another type refuses the whole
    // request.
    for (std::size_t i = 0; i < std::size(kFlags); ++i) {
        const std::string key(kFlags[i]);
        auto it = entries.find(key);
        if (it == entries.end()) continue;
        if (!it->is_boolean())
            return std::unexpected(fmt::format("{}: invalid type: {}, expected a boolean", key, describe(Json(*it))));
        *flags[i] = it->get<bool>();
        entries.erase(it);
    }
    auto record = cs::from_json(entries);
    if (!record) return std::unexpected(record.error());
    page.record = std::move(*record);
    return page;
}

std::expected<void, std::string> set_settings(platform::App& app, state::AppState& state, SettingsFromPage page) {
    // Normalised presets and the clash check first: a refused check changes nothing.
    auto checked = core::shortcuts::check_settings(std::move(page.record));
    if (!checked) return std::unexpected(checked.error());
    const auto id = signed_in_id(state);
    // If the page was loaded for one person and another has signed in since, the ids differ: the
    // answers are dropped and the other settings are still saved.
    const bool answers_used = page.consent_for && id && *page.consent_for == *id;

    cs::Settings before;
    cs::Settings after;
    {
        // Held from the copy to the assignment, so no change made under this lock can fall between
        // the two and be overwritten.
        std::lock_guard lk(state.settings->lock);
        before = state.settings->record;
        bool launch = before.launchAtLogin;
        {
            std::lock_guard launch_lk(g_launch_mu);
            // The page's value counts only if it differs from the last one reported. Say the page
            // was shown false and the record became true since: a save that still carries false
            // equals the reported value, so true stays. If the page sends true after being shown
            // false, true is taken.
            if (checked->launchAtLogin != g_last_reported_launch) launch = checked->launchAtLogin;
            g_last_reported_launch = checked->launchAtLogin;
        }
        after = merged(before, *checked, launch);
        if (answers_used) {
            const auto had = cs::voice_edit_answers_for(before, *id);
            auto answers = page.answers;
            // An answered mark can go from false to true but not back: a page that still holds
            // false cannot undo a stored true. The choices themselves are taken from the page as
            // sent.
            answers.cloud_answered = answers.cloud_answered || had.cloud_answered;
            answers.local_answered = answers.local_answered || had.local_answered;
            cs::set_voice_edit_answers(after, *id, answers);
        }
        // The record's bookkeeping (what the file holds, what changed, what was taken out) came
        // along with the copy, so a merge with a file unreadable at start keeps this change.
        auto saved = cs::save(after, state.settings->path, cs::SaveHint{&before, {}});
        if (!saved) return std::unexpected(saved.error().text());
        // Memory follows the file: after a failed save the function has already returned and the
        // old record stays in force.
        state.settings->record = after;
    }
    core::store::clear_sign_out_settings_marker(core::store::SignOutMarkers::in(state.data_folder).settings);

    auto out = command_sides();
    std::optional<std::string> failure;
    // Windows is asked only when the merged value changed, and outside the settings lock.
    if (after.launchAtLogin != before.launchAtLogin) {
        if (auto set = out->set_start_with_windows(after.launchAtLogin); !set) {
            core::base::log_warn(kTarget, "autostart: {}", set.error());
            std::lock_guard lk(state.settings->lock);
            // Starts from the record as it is now, not from the earlier copy, because the lock was
            // free in between and another change may have come in.
            auto back = state.settings->record;
            back.launchAtLogin = before.launchAtLogin;
            if (auto saved = cs::save(back, state.settings->path, cs::SaveHint{&state.settings->record, {}}); !saved)
                core::base::log_warn(kTarget, "autostart: the setting could not be put back: {}", saved.error().text());
            else
                state.settings->record = std::move(back);
            // Set even when the second save failed, so the running program shows the value from
            // before the change that Windows refused.
            state.settings->record.launchAtLogin = before.launchAtLogin;
            after.launchAtLogin = before.launchAtLogin;
            failure = "autostart.failed";
        }
    }
    // Runs after a refused autostart too: the other settings are saved by then and must take
    // effect. With the launch value put back in the new record, neither this call nor the usage
    // report sees a launch change.
    apply_to_running(app, state, before, after);
    usage::track_settings_changed(before, after);
    if (failure) return std::unexpected(*failure);
    return {};
}

}  // namespace velto::app::commands
