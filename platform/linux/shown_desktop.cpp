#include "platform/dev_shell/shown_desktop.h"

#include "platform/sim/desktop.h"

namespace velto::platform::dev_shell {
namespace {

// The clipboard's text as it stands: only a text already rendered is shown, so that looking never
// asks an offering window for its text (which would count as another program taking it first).
std::optional<std::string> shown_clipboard_text(const sim::SimDesktop& desktop) {
    for (const auto& f : desktop.clipboard())
        if (f.format == kUnicodeTextFormat && f.bytes) return text_from_clipboard_bytes(*f.bytes);
    return std::nullopt;
}

class SimShown final : public ShownDesktop {
public:
    explicit SimShown(sim::SimDesktop& desktop) : desktop_(desktop) {}

    DesktopView view() override {
        DesktopView v;
        for (const auto& a : desktop_.apps())
            v.apps.push_back({a.window, a.name, a.exe, a.field.text, a.field.selection_start, a.field.selection_end,
                              a.password_field});
        v.foreground = desktop_.foreground_window();
        v.clipboard = shown_clipboard_text(desktop_);
        return v;
    }
    std::expected<void, std::string> key(std::uint16_t vk, bool down) override {
        if (down)
            desktop_.hold_key(vk);
        else
            desktop_.release_key(vk);
        return {};
    }
    std::expected<void, std::string> type(std::string_view text) override {
        desktop_.type(text);
        return {};
    }
    std::expected<void, std::string> select(std::size_t start, std::size_t end) override {
        desktop_.select(desktop_.foreground_window(), start, end);
        return {};
    }
    std::expected<void, std::string> bring_to_front(WindowId window) override {
        if (!desktop_.app(window)) return std::unexpected(std::string("not an application's window"));
        desktop_.set_foreground(window);
        return {};
    }
    std::expected<void, std::string> set_password(bool password) override {
        desktop_.set_field_kind(desktop_.foreground_window(),
                                password ? sim::FieldKind::Password : sim::FieldKind::Text);
        return {};
    }
    std::expected<void, std::string> set_locked(bool locked) override {
        desktop_.set_locked(locked);
        return {};
    }

private:
    sim::SimDesktop& desktop_;
};

}  // namespace

ShownDesktop* shown_desktop() {
    auto* desktop = dynamic_cast<sim::SimDesktop*>(&system_desktop());
    if (!desktop) return nullptr;
    // The process's one simulated desktop lives as long as the process; so does its view.
    static SimShown& shown = *new SimShown(*desktop);
    return &shown;
}

}  // namespace velto::platform::dev_shell
