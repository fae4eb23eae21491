/*
 * Converts crash events to and from JSON through their field lists, handing read failures back as
 * text.
 */
#include "core/crash/event.h"

namespace velto::core::crash {

// Plain nlohmann::json keeps members sorted by name, so the field list's order is lost here.
nlohmann::json to_json(const Event& event) { return nlohmann::json(base::write_value(event)); }

std::expected<Event, std::string> event_from_json(const nlohmann::json& json) {
    if (!json.is_object()) return std::unexpected(std::string("a crash report is a JSON object"));
    auto event = base::from_json<Event>(nlohmann::ordered_json(json));
    if (!event) return std::unexpected(event.error().display());
    return std::move(*event);
}

}  // namespace velto::core::crash
