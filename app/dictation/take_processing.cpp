#include "app/dictation/take_processing.h"

#include <algorithm>
#include <exception>

#include "app/dictation/take_queries.h"
#include "app/dictation/transcribe_or_keep.h"
#include "app/paste/paste.h"
#include "app/totals/totals.h"
#include "core/base/log.h"
#include "core/base/unicode.h"

namespace velto::app::dictation {
namespace {

std::uint64_t since_1970_ms(core::base::Clock& clock) {
    const auto since = clock.system_now().time_since_epoch();
    if (since.count() < 0) return 0;
    return static_cast<std::uint64_t>(std::chrono::duration_cast<std::chrono::milliseconds>(since).count());
}

// The text key of a silent take: a blocked microphone delivers exact zeros.
std::string_view silent_key(const std::vector<float>& samples) {
    const bool zeros = !samples.empty() && std::ranges::all_of(samples, [](float v) { return v == 0.0f; });
    return zeros ? "error.micPrivacy" : "dictation.noSound";
}

void fail_shown(const TakeFlow& flow, std::string_view key) {
    flow.ui().track_failure(key);
    flow.ui().show_error(key, std::nullopt);
}

std::expected<paste::PasteOutcome, std::string> paste_now(const TakeFlow& flow, const std::string& text,
                                                          std::optional<platform::WindowId> target) {
    if (!flow.desktop || !flow.mark) return std::unexpected(std::string("not supported on this platform"));
    try {
        auto pasted = paste::paste_text({*flow.desktop, flow.clock(), *flow.mark}, text, target);
        if (!pasted) return std::unexpected("OS error: " + pasted.error());
        return *pasted;
    } catch (const std::exception& e) {
        return std::unexpected(std::string(e.what()));
    }
}

}  // namespace

std::mutex& take_lock() {
    static std::mutex lock;
    return lock;
}

std::unique_lock<std::mutex> take_guard() { return std::unique_lock(take_lock()); }

bool take_lock_busy(std::mutex& lock) {
    static std::mutex turns;
    std::lock_guard turn(turns);
    std::unique_lock probe(lock, std::try_to_lock);
    return !probe.owns_lock();
}

std::uint64_t word_count(std::string_view text) {
    std::uint64_t words = 0;
    bool in_word = false;
    for (std::size_t i = 0, next = 0; i < text.size(); i = next) {
        const bool white = core::base::is_white_space(core::base::char_at(text, i, &next));
        if (!white && !in_word) ++words;
        in_word = !white;
        if (next <= i) break;
    }
    return words;
}

void process_take(const TakeFlow& flow, Take take, EndedByLock ended_by_lock, TakeStop give_stop,
                  TakeStopWait wait_stop) {
    TakeUi& ui = flow.ui();
    // This task already runs on the blocking pool: its disk and clipboard work runs on its own
    // thread, so that takes waiting for their turn never starve the one that holds the lock.
    DictationContext inline_context = flow.dictation;
    inline_context.runtime = nullptr;
    // The microphone stops at once, whatever the takes before are doing.
    std::optional<core::audio::CaptureBuffer> heard;
    try {
        heard = take.capture ? take.capture->finish() : core::audio::CaptureBuffer{};
    } catch (const std::exception& e) {
        core::base::log_error(kLogTarget, "microphone stop: {}", e.what());
    }
    // Its turn: after the take before (at most 12 s), then the take lock.
    if (take_lock_busy()) ui.show_transcribing();
    if (wait_stop.valid() && wait_stop.wait_for(kTurnWait) == std::future_status::timeout)
        core::base::log_warn(kLogTarget, "dictation: the take before is still stopping after {}s; this one goes on",
                             kTurnWait.count());
    auto guard = take_guard();
    give_stop.set_value();
    if (!heard) return ui.hide_indicator();

    if (flow.cue) flow.cue(speech::sound::Tone::Stop);
    const std::uint64_t duration_ms = speech::capture::take_duration_ms(*heard);
    const bool silent = heard->peak < kSilentPeak;
    core::base::log_info(kLogTarget, "take ended: {} ms, silent {}", duration_ms, silent);
    if (duration_ms < kShortestTakeMs) return ui.hide_indicator();
    if (silent) return fail_shown(flow, silent_key(heard->samples));

    ui.show_transcribing();
    const std::string person = take.request.person_id;
    auto read = transcribe_or_keep(inline_context,
                                   TakeAudio{std::move(heard->samples), take.request.target_app, person, duration_ms});
    if (!read) return;
    if (!is_signed_in_as(*flow.state().session, person)) {
        core::base::log_info(kLogTarget, "take dropped: the session ended");
        return ui.hide_indicator();
    }
    const std::string& text = read->text;
    if (text.empty()) {
        core::base::log_info(kLogTarget, "take read in {} ms: 0 characters", read->transcribe_ms);
        return fail_shown(flow, "dictation.notHeard");
    }
    core::base::log_info(kLogTarget, "take read in {} ms: {} characters", read->transcribe_ms,
                         core::base::char_count(text));
    ui.track("dictation_completed",
             platform::Json{{"duration_seconds", duration_ms / 1000}, {"word_count", word_count(text)}});
    if (ended_by_lock == EndedByLock::Yes) {
        keep_result(flow, person, text, duration_ms, take.request.target_app, read->transcribe_ms);
        return ui.hide_indicator();
    }

    auto pasted = paste_now(flow, text, take.request.target_window);
    if (!pasted) core::base::log_error(kLogTarget, "insert: {}", pasted.error());
    if (!is_signed_in_as(*flow.state().session, person)) {
        if (flow.desktop && flow.mark) (void)paste::clear_dictated_clipboard(*flow.desktop, *flow.mark);
        core::base::log_info(kLogTarget, "take dropped after its paste: the session ended");
        return ui.hide_indicator();
    }
    keep_result(flow, person, text, duration_ms, take.request.target_app, read->transcribe_ms);
    if (!pasted) return ui.show_error("dictation.notCopied", std::nullopt);
    ui.show_done(*pasted == paste::PasteOutcome::LeftOnClipboard ? CopiedOnly::Yes : CopiedOnly::No);
}

void keep_result(const TakeFlow& flow, std::string_view person_id, const std::string& text, std::uint64_t duration_ms,
                 std::optional<std::string> target_app, std::uint64_t transcribe_ms) {
    state::AppState& state = flow.state();
    core::history::HistoryItem item{since_1970_ms(flow.clock()), text, duration_ms, std::move(target_app),
                                    transcribe_ms};
    const bool kept = state.history->with([&](core::history::History& history) {
        if (state.sign_out_running.load()) {
            core::base::log_info(kLogTarget, "history: a sign-out is under way; this result is not kept");
            return false;
        }
        if (auto added = history.add_if_owner(person_id, item); !added)
            core::base::log_error(kLogTarget, "history: {}", added.error());
        totals::loaded_totals().count_dictation(state.data_folder, person_id, history.items(), item);
        return true;
    });
    if (kept) flow.ui().emit(kHistoryChanged);
}

}  // namespace velto::app::dictation
