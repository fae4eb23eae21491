#include "app/calendar/coming_up_store.h"

#include <mutex>

#include "app/calendar/time_prefs.h"
#include "app/session/gone_questions.h"
#include "app/state/app_state.h"
#include "app/ui/indicator.h"
#include "app/ui/ui_words.h"

namespace velto::app::calendar {
namespace {

struct Store {
    std::mutex events_mu;
    std::optional<std::string> owner;
    std::vector<ComingUpEvent> events;
    std::mutex labels_mu;
    std::vector<std::string> labels;
};
Store& store() {
    static auto* s = new Store();
    return *s;
}

std::optional<std::string> signed_in_id(platform::App& app) {
    const auto state = app.state().try_get<state::AppState>();
    return state && state->session ? session::signed_in_id(*state->session) : std::nullopt;
}

std::string language_of(platform::App& app) {
    const auto state = app.state().try_get<state::AppState>();
    return state ? std::string(ui::ui_language(*state)) : std::string("en");
}

std::string coming_up_label(std::string_view language, const std::optional<std::string>& zone,
                            const ComingUpEvent& event, std::int64_t now) {
    using ui::ui_words::menu_text;
    const core::calendar::LabelTexts texts{menu_text(language, "calendar.now"),
                                           menu_text(language, "calendar.tomorrow"),
                                           std::string(ui::ui_words::text(language, "calendar.untitled"))};
    return core::calendar::format_coming_up_label(texts, event, now, zone);
}

}  // namespace

std::vector<ComingUpEvent> coming_up() {
    auto& s = store();
    std::lock_guard lk(s.events_mu);
    return s.events;
}

bool hand_coming_up_to(const std::optional<std::string>& person) {
    auto& s = store();
    std::lock_guard events_lock(s.events_mu);
    std::lock_guard labels_lock(s.labels_mu);
    if (s.owner == person) return false;
    s.owner = person;
    const bool held = !s.events.empty() || !s.labels.empty();
    s.events.clear();
    s.labels.clear();
    return held;
}

bool set_coming_up(std::string_view person, std::vector<ComingUpEvent> events, std::vector<std::string> labels) {
    auto& s = store();
    std::lock_guard events_lock(s.events_mu);
    std::lock_guard labels_lock(s.labels_mu);
    if (s.owner != person || (s.events == events && s.labels == labels)) return false;
    s.events = std::move(events);
    s.labels = std::move(labels);
    return true;
}

std::vector<std::string> coming_up_labels(platform::App& app, const std::vector<ComingUpEvent>& events,
                                          std::int64_t now) {
    const auto language = language_of(app);
    const auto zone = account_time_zone(signed_in_id(app));
    std::vector<std::string> labels;
    labels.reserve(events.size());
    for (const auto& event : events) labels.push_back(coming_up_label(language, zone, event, now));
    return labels;
}

std::vector<std::pair<std::string, std::string>> tray_items(platform::App& app, std::int64_t now) {
    const auto events = coming_up();
    const auto labels = coming_up_labels(app, events, now);
    std::vector<std::pair<std::string, std::string>> items;
    for (std::size_t i = 0; i < events.size(); ++i) items.emplace_back(events[i].link, labels[i]);
    return items;
}

}  // namespace velto::app::calendar
