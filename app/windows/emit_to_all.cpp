/*
 * Sends one event, with a null payload, to each listed window by label.
 */
#include "app/windows/emit_to_all.h"

namespace velto::app::windows {

void emit_to_all(platform::App& app, std::string_view event) {
    for (const auto& w : app.windows()) app.emit_to(w.label, event, nullptr);
}

}  // namespace velto::app::windows
