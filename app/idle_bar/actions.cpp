/*
 * Carries out what the bar's page asks for and what is pressed in the recording options menu. A
 * page request enters through run_action, which turns the text into an action, performs it and
 * then answers with key labels built by key_caps; an unknown text gets an error instead. The
 * options action leads to show_options, whose item ids come back later through button_pressed,
 * which changes and saves the settings. The two paths meet in the settings record, which is read
 * and written under its lock.
 */
#include <array>

#include "app/idle_bar/idle_bar.h"
#include "app/state/app_state.h"
#include "app/state/subsystems.h"
#include "app/ui/indicator.h"
#include "app/ui/ui_words.h"
#include "core/base/log.h"
#include "core/settings/settings_file.h"
#include "platform/popup_menu.h"

namespace velto::app::idle_bar {
namespace {

constexpr std::string_view kTarget = "velto_windows_lib";
// The tray's item that opens the settings page.
constexpr std::string_view kTraySettings = "settings";

constexpr std::array<std::pair<std::string_view, Action>, 7> kActions{{
    {"words", Action::Words},
    {"open", Action::Open},
    {"close", Action::Close},
    {"dictate", Action::Dictate},
    {"record", Action::Record},
    {"quick-note", Action::QuickNote},
    {"options", Action::Options},
}};

// These ids must stay equal to the ones show_options gives its items, since a press is recognised
// by its id alone. The header and the separator have no entry, so button_of answers none for them.
constexpr std::array<std::pair<std::string_view, Button>, 4> kButtons{{
    {"idle-mic-and-sound", Button::MicAndSound},
    {"idle-mic-only", Button::MicOnly},
    {"idle-open-note", Button::OpenNote},
    {"idle-meeting-settings", Button::MeetingSettings},
}};

// The key names that have a label of their own, with the catalogue's key and the English label.
struct CapKey {
    std::string_view name;
    std::string_view text_key;
    std::string_view english;
};
constexpr std::array<CapKey, 4> kCapKeys{{
    {"Ctrl", "caps.ctrl", "Ctrl"},
    {"Shift", "caps.shift", "Shift"},
    {"Space", "caps.space", "Space"},
    {"Right Ctrl", "caps.rightCtrl", "Right Ctrl"},
}};

// Ctrl, Shift, Space, Right Ctrl in the four languages with labels of their own.
struct BuiltInCaps {
    std::string_view language;
    // In the order of kCapKeys: cap_label uses one index for both tables, so a key added or moved
    // there needs the same change in every row here.
    std::array<std::string_view, 4> labels;
};
constexpr std::array<BuiltInCaps, 4> kBuiltInCaps{{
    {"de", {"Strg", "Umschalt", "Leertaste", "Strg rechts"}},
    {"fr", {"Ctrl", "Maj", "Espace", "Ctrl droite"}},
    {"es", {"Ctrl", "Mayús", "Espacio", "Ctrl der."}},
    {"nl", {"Ctrl", "Shift", "Spatiebalk", "Ctrl rechts"}},
}};

// A built-in row wins over the catalogue, and the English label is the last resort. Names match
// exactly, case included; a key without a label of its own, such as "Win", comes back unchanged.
std::string cap_label(std::string_view language, std::string_view key) {
    if (key == "Right Alt") {
        const auto text = ui::ui_words_more::text(language, "caps.rightAlt");
        return std::string(text.value_or("Alt Gr"));
    }
    for (std::size_t i = 0; i < kCapKeys.size(); ++i) {
        if (kCapKeys[i].name != key) continue;
        for (const auto& row : kBuiltInCaps)
            if (row.language == language) return std::string(row.labels[i]);
        const auto text = ui::ui_words_more::text(language, kCapKeys[i].text_key);
        return std::string(text.value_or(kCapKeys[i].english));
    }
    return std::string(key);
}

// Needed for shortcuts written with spaces: "Ctrl + Win" is cut into "Ctrl " and " Win". Text of
// nothing but white space gives an empty view, which key_caps drops.
std::string_view trimmed(std::string_view s) {
    constexpr std::string_view kSpace = " \t\r\n\v\f";
    const auto first = s.find_first_not_of(kSpace);
    if (first == std::string_view::npos) return {};
    return s.substr(first, s.find_last_not_of(kSpace) - first + 1);
}

bool window_exists(platform::App& app) {
    for (const auto& w : app.windows())
        if (w.label == kLabel) return true;
    return false;
}

// The recording options as a pop-up menu over the bar; the bar closes after it (unless it could
// not be built).
void show_options(platform::App& app, const state::AppState& state) {
    if (!window_exists(app)) return;
    const std::string language(ui::ui_language(state));
    bool mic_only = false, open_note = false;
    {
        // Held just for the two reads and released before the menu opens, because a press takes
        // the same lock in button_pressed.
        std::lock_guard lk(state.settings->lock);
        mic_only = state.settings->record.meetingMicOnly;
        open_note = state.settings->record.openNoteOnStart;
    }
    const auto text = [&](std::string_view key) { return ui::ui_words::menu_text(language, key); };
    using Kind = platform::PopupItem::Kind;
    // The two microphone items show one flag from both sides, so exactly one of them is ticked:
    // with meetingMicOnly true, "idle-mic-only" has the tick and "idle-mic-and-sound" has none.
    const std::vector<platform::PopupItem> items{
        {Kind::Plain, "idle-header", text("idle.record"), false, false},
        {Kind::Check, "idle-mic-and-sound", text("idle.micAndSound"), true, !mic_only},
        {Kind::Check, "idle-mic-only", text("idle.micOnly"), true, mic_only},
        {Kind::Separator, "", "", true, false},
        {Kind::Check, "idle-open-note", text("idle.openNote"), true, open_note},
        {Kind::Plain, "idle-meeting-settings", text("idle.meetingSettings"), true, false},
    };
    constexpr std::string_view kNotOpened = "idle bar: the recording options did not open: {}";
    const auto menus = platform::popup_menus(app);
    if (!menus) {
        core::base::log_warn(kTarget, kNotOpened, "this shell has no pop-up menus");
        return;
    }
    // A failed show is logged and the collapse is still scheduled; a shell without menus has
    // already returned above and leaves the bar as it is.
    if (auto shown = menus->show(app, kLabel, items); !shown) core::base::log_warn(kTarget, kNotOpened, shown.error());
    collapse_later(app);
}

// Accepts a null state, so the page gets its words even before there is one: English, and the
// default dictation keys. The default keys also stand when the stored shortcut does not parse.
platform::Json answer(const state::AppState* state) {
    std::string dictate_text = core::shortcuts::keys_text(core::shortcuts::default_keys());
    std::string language = "en";
    if (state) {
        {
            std::lock_guard lk(state->settings->lock);
            if (const auto keys = core::shortcuts::parse_keys(state->settings->record.shortcut))
                dictate_text = core::shortcuts::keys_text(*keys);
        }
        language = ui::text_language(*state);
    }
    const auto hooks = idle_bar_hooks();
    const auto preset = hooks.meeting_keys ? hooks.meeting_keys() : std::nullopt;
    std::vector<std::string> meeting;
    // Without a preset the list stays empty, and the page receives an empty meetingKeys rather
    // than a missing one.
    if (preset) meeting = key_caps(language, core::shortcuts::meeting_keys_text(*preset));
    platform::Json out = platform::Json::object();
    out["language"] = language;
    out["dictateKeys"] = key_caps(language, dictate_text);
    out["meetingKeys"] = meeting;
    out["dictation"] = false;
    return out;
}

}  // namespace

std::optional<Action> parse_action(std::string_view text) {
    for (const auto& [name, action] : kActions)
        if (name == text) return action;
    return std::nullopt;
}

// Cuts at each plus sign and labels the pieces in order. For "Ctrl+Win" in de the first round
// takes "Ctrl", pushes "Strg" and removes five characters; the second finds no plus, takes all of
// "Win" and ends. Empty pieces are skipped, so an empty shortcut gives an empty list.
std::vector<std::string> key_caps(std::string_view language, std::string_view shortcut) {
    std::vector<std::string> caps;
    while (true) {
        const auto plus = shortcut.find('+');
        if (const auto part = trimmed(shortcut.substr(0, plus)); !part.empty())
            caps.push_back(cap_label(language, part));
        if (plus == std::string_view::npos) break;
        shortcut.remove_prefix(plus + 1);
    }
    return caps;
}

std::expected<platform::Json, std::string> run_action(platform::App& app, std::string_view text) {
    const auto action = parse_action(text);
    if (!action) return std::unexpected("no such action: " + std::string(text));
    const auto state = app.state().try_get<state::AppState>();
    switch (*action) {
        case Action::Words:
        case Action::Dictate: break;
        case Action::Open: open_bar(app); break;
        case Action::Close: collapse_later(app); break;
        // Called without a test for an empty function, so whoever replaces the hooks must fill
        // this one in; an empty std::function would throw here.
        case Action::Record: idle_bar_hooks().request_meeting_start(app); break;
        case Action::QuickNote:
            state::subsystems().tray->open_app_window(app);
            idle_bar_hooks().request_meeting_start(app);
            break;
        case Action::Options:
            if (state) show_options(app, *state);
            break;
    }
    // Built after the action, and with a null state too, so every known action gets a full answer.
    return answer(state.get());
}

std::optional<Button> button_of(std::string_view id) {
    for (const auto& [name, button] : kButtons)
        if (name == id) return button;
    return std::nullopt;
}

void button_pressed(platform::App& app, const std::string& id) {
    const auto button = button_of(id);
    if (!button) return;
    // Handled before the state is looked up, as it only passes the tray's own item id on and
    // touches no setting. Its case in the switch below is therefore never reached.
    if (*button == Button::MeetingSettings)
        return state::subsystems().tray->on_menu_event(app, std::string(kTraySettings));
    const auto state = app.state().try_get<state::AppState>();
    if (!state) return;
    auto& shared = *state->settings;
    // Held from the copy to the final assignment, so two presses cannot both start from the same
    // old record and lose one of the changes.
    std::lock_guard lk(shared.lock);
    auto copy = shared.record;
    switch (*button) {
        case Button::MicAndSound: copy.meetingMicOnly = false; break;
        case Button::MicOnly: copy.meetingMicOnly = true; break;
        case Button::OpenNote: copy.openNoteOnStart = !copy.openNoteOnStart; break;
        case Button::MeetingSettings: break;
    }
    // Pressing the microphone choice already in force ends here without writing the file. The
    // open-note item flips its flag, so it always goes on to the save.
    if (copy.meetingMicOnly == shared.record.meetingMicOnly && copy.openNoteOnStart == shared.record.openNoteOnStart)
        return;
    if (auto saved = core::settings::save(copy, shared.path, core::settings::SaveHint{&shared.record, {}}); !saved) {
        core::base::log_warn(kTarget, "settings: {}", saved.error().text());
        return;
    }
    // Memory follows the file: after a failed save the old record stays in force, and the next
    // menu shows the old ticks.
    shared.record = std::move(copy);
}

}  // namespace velto::app::idle_bar
