#include "app/ui/indicator.h"

#include <cmath>

#include "app/dictation/take_queries.h"
#include "app/ui/ui_language.h"
#include "app/ui/ui_words.h"
#include "core/base/log.h"

namespace velto::app::ui {
namespace {

constexpr std::string_view kTarget = "velto_windows_lib::indicator";

}  // namespace

std::string_view phase_name(IndicatorState::Phase phase) {
    using Phase = IndicatorState::Phase;
    switch (phase) {
        case Phase::Hidden: return "hidden";
        case Phase::Listening: return "listening";
        case Phase::Transcribing: return "transcribing";
        case Phase::Done: return "done";
        case Phase::Error: return "error";
        case Phase::Meeting: return "meeting";
        case Phase::MeetingPaused: return "meetingPaused";
        case Phase::Velto: return "velto";
        case Phase::VeltoPaused: return "veltoPaused";
        case Phase::Notice: return "notice";
        case Phase::Warning: return "warning";
        case Phase::Working: return "working";
    }
    return "hidden";
}

platform::Json IndicatorState::to_json() const {
    using enum Phase;
    platform::Json out{{"phase", phase_name(phase)}};
    switch (phase) {
        case Listening:
            out["level"] = std::isfinite(level) ? platform::Json(level) : platform::Json(nullptr);
            out["handsFree"] = hands_free;
            break;
        case Done: out["copiedOnly"] = copied_only; break;
        case Error:
        case Notice:
        case Warning:
        case Working: out["message"] = message; break;
        case Meeting:
        case MeetingPaused: out["seconds"] = seconds; break;
        case Velto:
        case VeltoPaused:
            out["seconds"] = seconds;
            out["colour"] = colour;
            break;
        case Hidden:
        case Transcribing: break;
    }
    return out;
}

void show_indicator(platform::App& app, IndicatorState state) {
    for (const auto& window : app.windows())
        if (window.label == kIndicatorLabel) return app.emit_to(kIndicatorLabel, "phase", state.to_json());
}

namespace {

core::settings::Settings settings_copy(const state::AppState& state) {
    std::lock_guard lock(state.settings->lock);
    return state.settings->record;
}

}  // namespace

std::string text_language(const state::AppState& state) {
    return text_language(settings_copy(state), dictation::signed_in_id(state));
}

std::string_view ui_language(const state::AppState& state) {
    return ui_language(settings_copy(state), dictation::signed_in_id(state));
}

std::string fill_marks(const state::AppState& state, std::string_view text) {
    const std::string host = state.api ? std::string(state.api->base().host()) : std::string();
    return fill_marks(text, host);
}

std::string text_for(const state::AppState& state, std::string_view key) {
    return fill_marks(state, ui_words::text(text_language(state), key));
}

void notify_key(platform::App& app, const state::AppState& state, std::string_view key) {
    app.notify("velto", text_for(state, key));
}

void IndicatorHand::show(IndicatorState state, std::string line) {
    bool changed = false;
    {
        std::lock_guard lock(mu_);
        changed = line != last_;
        if (changed) last_ = line;
    }
    if (changed) core::base::log_info(kTarget, "indicator: {}", line);
    show_indicator(app_, std::move(state));
}

}  // namespace velto::app::ui
