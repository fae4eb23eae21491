#include "app/dictation/paste_last_run.h"

#include <exception>
#include <thread>

#include "app/dictation/take_processing.h"
#include "app/dictation/take_queries.h"
#include "app/paste/paste.h"
#include "app/shortcuts/paste_last.h"
#include "core/base/log.h"
#include "core/base/unicode.h"
#include "core/shortcuts/shortcut_settings.h"
#include "platform/process.h"

namespace velto::app::dictation {
namespace {

constexpr std::string_view kTarget = "velto_windows_lib::shortcuts";

std::atomic<bool> g_running{false};

struct RunningMark {
    ~RunningMark() { g_running.store(false); }
};

// The newest item's text when the history is open for exactly this person and it is not blank.
std::optional<std::string> newest_text(state::AppState& state, const std::string& person) {
    return state.history->with([&](core::history::History& history) -> std::optional<std::string> {
        if (history.owner() != person || history.items().empty()) return std::nullopt;
        const auto& text = history.items().front().text;
        if (core::base::trim_white(text).empty()) return std::nullopt;
        return text;
    });
}

}  // namespace

void paste_last(const dictation::TakeFlow& flow, ViaKey via_key) {
    auto& ui = flow.ui();
    state::AppState& state = flow.state();
    if (via_key == ViaKey::Yes)
        ui.track("control_used",
                 platform::Json{{"screen", "keyboard"}, {"control", "shortcut_paste_last"}, {"via", "key"}});
    core::shortcuts::KeyPreset preset;
    {
        std::lock_guard lk(state.settings->lock);
        preset = core::shortcuts::paste_last_preset_in_force(state.settings->record);
    }
    if (flow.desktop) shortcuts::wait_keys_released(*flow.desktop, flow.clock(), shortcuts::release_keys(preset));
    const auto person = dictation::signed_in_id(state);
    if (flow.update_installing()) return ui.show_error("update.installing", std::nullopt);
    if (!person) return ui.show_error("error.signInFirst", std::nullopt);

    auto guard = dictation::take_guard();
    auto text = newest_text(state, *person);
    if (!text) return ui.show_error("pasteLast.nothing", std::nullopt);
    std::expected<paste::PasteOutcome, std::string> pasted = std::unexpected("not supported on this platform");
    if (flow.desktop && flow.mark) {
        const auto front = flow.desktop->foreground_window();
        try {
            pasted = paste::paste_text({*flow.desktop, flow.clock(), *flow.mark}, *text,
                                       front ? std::optional(front) : std::nullopt);
            if (!pasted) pasted = std::unexpected("OS error: " + pasted.error());
        } catch (const std::exception& e) {
            pasted = std::unexpected(std::string(e.what()));
        }
    }
    if (!pasted) core::base::log_error(kTarget, "paste last dictation: {}", pasted.error());
    if (!dictation::is_signed_in_as(*state.session, *person)) {
        if (flow.desktop && flow.mark) (void)paste::clear_dictated_clipboard(*flow.desktop, *flow.mark);
        return ui.hide_indicator();
    }
    if (!pasted) return ui.show_error("dictation.notCopied", std::nullopt);
    ui.show_done(*pasted == paste::PasteOutcome::LeftOnClipboard ? dictation::CopiedOnly::Yes
                                                                 : dictation::CopiedOnly::No);
}

bool start_paste_last(std::shared_ptr<const dictation::TakeFlow> flow, ViaKey via_key) {
    if (g_running.exchange(true)) return false;
    auto* runtime = flow->dictation.runtime;
    // The mark lives as long as the task: a run dropped before it ends clears it too.
    auto run = [flow = std::move(flow), via_key, running = std::make_shared<RunningMark>()] {
        paste_last(*flow, via_key);
    };
    if (runtime)
        (void)runtime->spawn_blocking(std::move(run));
    else
        std::thread([run = std::move(run)]() mutable {
            platform::set_thread_name("velto-paste");
            run();
        }).detach();
    return true;
}

}  // namespace velto::app::dictation
