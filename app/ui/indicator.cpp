#include "app/ui/indicator.h"

#include <cmath>

#include "app/dictation/take_queries.h"
#include "app/ui/ui_language.h"
#include "app/ui/ui_words.h"
#include "core/base/log.h"

namespace velto::app::ui {
namespace {

constexpr std::string_view kTarget = "velto_windows_lib::indicator";
constexpr std::string_view kHostMark = "{host}";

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

std::string text_language(const state::AppState& state) {
    core::settings::Settings settings;
    {
        std::lock_guard lock(state.settings->lock);
        settings = state.settings->record;
    }
    return text_language(settings, dictation::signed_in_id(state));
}

std::string text_for(const state::AppState& state, std::string_view key) {
    const auto found = text(text_language(state), key);
    if (!found) return std::string(key);
    std::string out(*found);
    if (const auto at = out.find(kHostMark); at != std::string::npos)
        out.replace(at, kHostMark.size(), state.api ? std::string(state.api->base().host()) : std::string());
    return out;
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
