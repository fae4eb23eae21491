#include "app/dictation/transcribe_or_keep.h"

#include <chrono>
#include <exception>

#include "app/dictation/take_queries.h"
#include "core/base/log.h"
#include "core/base/panic.h"
#include "core/dictation_held/held_takes.h"

namespace velto::app::dictation {

namespace {

using core::dictation_held::AudioError;
using core::dictation_held::HeldTake;

constexpr std::string_view kKeptEarlier = "dictation.keptEarlier";
constexpr std::string_view kKeptForConsent = "dictation.keptForConsent";

TakeUi& ui_of(const DictationContext& context) { return context.ui ? *context.ui : silent_take_ui(); }

std::uint64_t now_ms(core::base::Clock& clock) {
    const auto since = clock.system_now().time_since_epoch();
    if (since.count() < 0) return 0;
    return static_cast<std::uint64_t>(std::chrono::duration_cast<std::chrono::milliseconds>(since).count());
}

// Writes the take into the person's held folder on the blocking pool (as a take waiting for consent
// or as a failed one); the error text on failure.
std::expected<HeldTake, std::string> write_held(const DictationContext& context, const TakeAudio& take,
                                                core::dictation_held::HeldKind kind) {
    const auto folder = core::dictation_held::held_folder(context.state->data_folder);
    const platform::Sealer& sealer = context.sealer ? *context.sealer : platform::user_sealer();
    const std::uint64_t at_ms = now_ms(context.clock ? *context.clock : core::base::system_clock());
    auto job = [&]() -> std::expected<HeldTake, AudioError> {
        if (kind == core::dictation_held::HeldKind::Failed)
            return core::dictation_held::write_failed_take(folder, take.person_id, take.samples, take.target_app, at_ms,
                                                           take.length_ms, sealer);
        return core::dictation_held::write_take(folder, take.person_id, take.samples, at_ms, take.length_ms, sealer);
    };
    try {
        auto written = context.runtime ? context.runtime->spawn_blocking(job).get() : job();
        if (!written) return std::unexpected(std::move(written.error().text));
        return std::move(*written);
    } catch (const std::exception& e) {
        return std::unexpected(std::string("the disk job ended without a result: ") + e.what());
    }
}

// The pending takes changed: the home windows and the tray are told, and the indicator says why the
// take failed and where it was kept.
void tell_kept(TakeUi& ui, std::string_view key, std::string_view where) {
    ui.emit(kPendingChanged);
    ui.refresh_tray();
    ui.show_error(key, where);
}

// The failed take is kept sealed on disk for another try, so that neither a quit, a crash nor a
// later failed take loses it. False when it was not written (it is then kept in memory) or when it
// is not to be kept at all (a sign-out, another person; the memory step declines it as well).
bool keep_on_disk(const DictationContext& context, const TakeAudio& take, std::string_view key) {
    state::AppState& state = *context.state;
    const auto still_theirs = [&] {
        return !state.sign_out_running.load() && is_signed_in_as(*state.session, take.person_id);
    };
    if (!still_theirs()) return false;
    auto held = write_held(context, take, core::dictation_held::HeldKind::Failed);
    if (!held) {
        core::base::log_error(kLogTarget, "take not written to the disk, kept in memory: {}", held.error());
        return false;
    }
    // A sign-out that began meanwhile may have wiped the person's takes before this one was there.
    if (!still_theirs()) {
        (void)core::dictation_held::remove_failed_take(core::dictation_held::held_folder(state.data_folder),
                                                       take.person_id, *held);
        return false;
    }
    core::base::log_info(kLogTarget, "take kept on this PC for another try");
    tell_kept(ui_of(context), key, kKeptKey);
    return true;
}

// The take becomes the kept take unless an earlier, longer one of the same person is kept. Nothing
// is kept during a sign-out or for a person who is no longer the signed-in one.
void keep_in_memory(const DictationContext& context, TakeAudio take, std::string_view key) {
    state::AppState& state = *context.state;
    std::optional<std::string_view> message;
    state.kept_take.with([&](std::optional<state::KeptTake>& kept) {
        if (state.sign_out_running.load()) return;
        if (!is_signed_in_as(*state.session, take.person_id)) return;
        if (kept && kept->person_id == take.person_id && kept->length_ms > take.length_ms) {
            message = kKeptEarlier;
            return;
        }
        kept = state::KeptTake{std::move(take.person_id), std::move(take.samples), std::move(take.target_app),
                               take.length_ms};
        message = kKeptKey;
    });
    TakeUi& ui = ui_of(context);
    if (!message) {
        ui.hide_indicator();
        return;
    }
    if (*message == kKeptEarlier)
        core::base::log_info(kLogTarget, "take not kept: an earlier, longer one is kept for another try");
    tell_kept(ui, key, *message);
}

}  // namespace

std::expected<TakeText, std::string> transcribe_or_keep(const DictationContext& context, TakeAudio take) {
    if (!context.state) core::base::panic("take without the application state");
    auto result = speech_step(context, take.samples, take.person_id, take.target_app);
    if (result) return std::move(*result);

    std::string key = std::move(result.error().key);
    core::base::log_warn(kLogTarget, "take failed: {}", key);
    TakeUi& ui = ui_of(context);
    ui.track_failure(key);

    if (key == kConsentRequiredKey && is_signed_in_as(*context.state->session, take.person_id)) {
        auto held = write_held(context, take, core::dictation_held::HeldKind::Consent);
        if (held) {
            core::base::log_info(kLogTarget, "take kept on this PC until the person agrees to processing");
            tell_kept(ui, key, kKeptForConsent);
            return std::unexpected(std::move(key));
        }
        core::base::log_error(kLogTarget, "take not written to the disk, kept in memory: {}", held.error());
    } else if (keep_on_disk(context, take, key)) {
        return std::unexpected(std::move(key));
    }
    keep_in_memory(context, std::move(take), key);
    return std::unexpected(std::move(key));
}

}  // namespace velto::app::dictation
