// The simulated desktop's answers for the accessibility layer: the focused field of the window in
// front, read the way a UI Automation provider reports it.
#include "platform/sim/desktop.h"

namespace velto::platform::sim {

namespace {

// The text cut after `units` UTF-16 code units (a character that would not fit whole is left out).
std::string cut_to_units(std::string_view text, std::size_t units) {
    std::size_t used = 0;
    std::size_t i = 0;
    while (i < text.size()) {
        const auto lead = static_cast<unsigned char>(text[i]);
        const std::size_t len = lead < 0x80 ? 1 : lead < 0xE0 ? 2 : lead < 0xF0 ? 3 : 4;
        const std::size_t need = len == 4 ? 2 : 1;
        if (used + need > units) break;
        used += need;
        i = std::min(text.size(), i + len);
    }
    return std::string(text.substr(0, i));
}

}  // namespace

void SimDesktop::focus_control(WindowId window, std::uint32_t control) {
    Lock lock(mu_);
    if (SimApp* a = find(window)) a->focused_control = control;
}

void SimDesktop::set_field_kind(WindowId window, FieldKind kind) {
    Lock lock(mu_);
    if (SimApp* a = find(window)) a->password_field = kind == FieldKind::Password;
}

FocusedText SimDesktop::read_focused_text() {
    Lock lock(mu_);
    const SimApp* a = find(foreground_);
    if (!a) return {};
    if (a->password_field) return {std::nullopt, std::nullopt, true};
    std::optional<std::string> class_name;
    if (!a->field_class.empty()) class_name = a->field_class;
    if (!a->offers_text) return {std::nullopt, class_name, false};
    const auto& f = a->field;
    const auto start = std::min(f.selection_start, f.text.size());
    const auto end = std::min(std::max(f.selection_end, start), f.text.size());
    return {cut_to_units(std::string_view(f.text).substr(start, end - start), kMaxRangeUnits), class_name, false};
}

FocusedWindow SimDesktop::focused_window() {
    Lock lock(mu_);
    const SimApp* a = find(foreground_);
    if (!a || a->focused_control == 0) return {};
    return {true, (a->window << 16) | a->focused_control};
}

}  // namespace velto::platform::sim
