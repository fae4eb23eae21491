#include "app/dictation/take_start.h"

#include <algorithm>
#include <exception>
#include <mutex>

#include "app/dictation/dictionary_sync.h"
#include "app/dictation/mic_error_key.h"
#include "app/dictation/take_queries.h"
#include "core/base/log.h"
#include "core/shortcuts/shortcut_keys.h"

namespace velto::app::dictation {
namespace {

namespace sk = core::shortcuts;

std::atomic<int> g_in_flight{0};
constexpr std::uint64_t kStartMarkSamples = 5'600;  // 350 ms at 16 kHz
constexpr auto kSyncInterval = std::chrono::seconds(600);

std::mutex g_last_start_mu;
std::optional<SteadyTime> g_last_start;

std::optional<SteadyTime> last_take_start() {
    std::lock_guard lk(g_last_start_mu);
    return g_last_start;
}

template <class F>
auto on_blocking_pool(const TakeFlow& flow, F&& job) {
    if (!flow.dictation.runtime) return job();
    return flow.dictation.runtime->spawn_blocking(std::forward<F>(job)).get();
}

}  // namespace

int dictations_in_flight() { return g_in_flight.load(); }

InFlightMark::InFlightMark() { g_in_flight.fetch_add(1); }
InFlightMark::~InFlightMark() {
    if (held_) g_in_flight.fetch_sub(1);
}
InFlightMark& InFlightMark::operator=(InFlightMark&& other) noexcept {
    if (this != &other) {
        if (held_) g_in_flight.fetch_sub(1);
        held_ = std::exchange(other.held_, false);
    }
    return *this;
}

std::variant<TakeRequest, StartFailure> request_take(const TakeFlow& flow, SteadyTime pressed_at) {
    InFlightMark mark;
    if (flow.update_installing()) return StartFailure{"update.installing", ShowHome::No, pressed_at};
    auto person = signed_in_id(flow.state());
    if (!person) return StartFailure{"error.signInNeeded", ShowHome::Yes, pressed_at};
    std::optional<std::string> target_app;
    std::optional<platform::WindowId> target_window;
    if (flow.desktop) {
        if (const auto front = flow.desktop->foreground_window())
            target_app = flow.desktop->exe_name(flow.desktop->window_pid(front));
        if (const auto front = flow.desktop->foreground_window()) target_window = front;
    }
    return TakeRequest{target_window, std::move(*person), std::move(target_app), pressed_at, std::move(mark)};
}

bool start_at_once(const TakeFlow& flow) {
    std::string shortcut;
    {
        std::lock_guard lk(flow.state().settings->lock);
        shortcut = flow.state().settings->record.shortcut;
    }
    const auto keys = sk::parse_keys(shortcut).value_or(sk::default_keys());
    const auto last = last_take_start();
    if (flow.meeting_running()) return true;
    const bool has_alt = std::ranges::any_of(
        keys, [](sk::ShortcutKey k) { return k == sk::ShortcutKey::Alt || k == sk::ShortcutKey::RightAlt; });
    const bool chord_only = std::ranges::all_of(keys, [](sk::ShortcutKey k) {
        return k == sk::ShortcutKey::Ctrl || k == sk::ShortcutKey::Alt || k == sk::ShortcutKey::RightAlt;
    });
    // Ctrl + Alt also starts many applications' own shortcuts: the microphone waits to be sure,
    // unless the person dictated a moment ago.
    if (has_alt && chord_only) return last && flow.clock().steady_now() - *last < kChordTakeWindow;
    return true;
}

std::variant<Take, StartFailure> open_microphone(const TakeFlow& flow, TakeRequest request) {
    namespace capture = speech::capture;
    using Opened = std::expected<std::unique_ptr<capture::Capture>, capture::CaptureError>;
    std::optional<Opened> opened;
    try {
        opened = on_blocking_pool(flow, [mics = flow.mics]() -> Opened {
            if (!mics) return std::unexpected(capture::CaptureError::no_device(capture::CaptureSource::Microphone));
            return capture::Capture::open(mics, capture::CaptureSource::Microphone);
        });
    } catch (const std::exception& e) {
        core::base::log_error(kLogTarget, "capture task: {}", e.what());
        return StartFailure{std::nullopt, ShowHome::No, request.pressed_at};
    }
    if (!*opened) {
        core::base::log_error(kLogTarget, "capture: {}", opened->error().display());
        return StartFailure{std::string(mic_error_key(opened->error())), ShowHome::No, request.pressed_at};
    }
    const auto now = flow.clock().steady_now();
    return Take{std::move(**opened), std::move(request), now, now};
}

std::optional<Take> start_deferred(const TakeFlow& flow, PendingStart pending) {
    const auto pressed_at = std::visit([](const auto& p) { return p.pressed_at; }, pending);
    if (auto* request = std::get_if<TakeRequest>(&pending)) {
        if (!is_signed_in_as(*flow.state().session, request->person_id)) pending = request_take(flow, pressed_at);
    } else if (std::get<StartFailure>(pending).show_home == ShowHome::Yes && signed_in_id(flow.state())) {
        pending = request_take(flow, pressed_at);
    }
    if (auto* failure = std::get_if<StartFailure>(&pending)) {
        report_start_failure(flow, *failure);
        return std::nullopt;
    }
    auto opened = open_microphone(flow, std::move(std::get<TakeRequest>(pending)));
    if (auto* failure = std::get_if<StartFailure>(&opened)) {
        report_start_failure(flow, *failure);
        return std::nullopt;
    }
    auto& take = std::get<Take>(opened);
    if (!is_signed_in_as(*flow.state().session, take.request.person_id)) {
        drop_take(flow, std::move(take));
        reset_shortcut(flow);
        core::base::log_info(kLogTarget, "take dropped: the session ended");
        return std::nullopt;
    }
    return std::move(take);
}

void report_start_failure(const TakeFlow& flow, const StartFailure& failure) {
    reset_shortcut(flow);
    if (failure.key) {
        flow.ui().track_failure(*failure.key);
        flow.ui().show_error(*failure.key, std::nullopt);
    }
    if (failure.show_home == ShowHome::Yes) flow.ui().show_home();
}

void take_started(const TakeFlow& flow, Take& take) {
    take.started = true;
    flow.ui().track("control_used",
                    platform::Json{{"screen", "keyboard"}, {"control", "shortcut_dictation"}, {"via", "key"}});
    flow.ui().track("dictation_started", platform::Json::object());
    {
        std::lock_guard lk(g_last_start_mu);
        g_last_start = flow.clock().steady_now();
    }
    prepare_take(flow);
    if (take.capture) {
        // The start cue and the key press itself are not the person's voice: silence is judged
        // only on what arrives from 350 ms after this point.
        auto& shared = *take.capture->buffer();
        std::lock_guard lk(shared.mu);
        shared.buffer.peak_from = shared.buffer.timeline() + kStartMarkSamples;
        shared.buffer.peak = 0.0f;
    }
    if (flow.cue) flow.cue(speech::sound::Tone::Start);
    flow.ui().show_listening(take.hands_free ? HandsFree::Yes : HandsFree::No,
                             take.capture ? take.capture->level() : 0.0f);
}

void prepare_take(const TakeFlow& flow) {
    state::AppState& state = flow.state();
    {
        std::lock_guard lk(state.settings->lock);
        if (state.settings->record.speechMode == core::settings::SpeechMode::Server) return;
    }
    if (flow.dictation.local_speech) flow.dictation.local_speech->prepare();
    const auto person = signed_in_id(state);
    if (!person || !state.api) return;
    auto token = state.session->token_for_user(*person);
    if (!token) return;
    const auto now = flow.clock().system_now();
    const bool due = state.dictionary_sync.with([&](auto& last) {
        if (last && last->first == *person && now - last->second < kSyncInterval) return false;
        last = std::pair{*person, now};
        return true;
    });
    if (!due || !flow.dictation.runtime) return;
    (void)sync_dictionary(DictionarySyncContext{*state.api, flow.dictation.dictionary, flow.dictation.runtime}, *person,
                          std::move(*token));
}

void drop_take(const TakeFlow& flow, std::optional<Take> take) {
    if (!take) return;
    auto held = std::make_shared<Take>(std::move(*take));
    if (flow.dictation.runtime)
        (void)flow.dictation.runtime->spawn_blocking([held]() mutable { held.reset(); });
    else
        held.reset();
}

void reset_shortcut(const TakeFlow& flow) {
    if (const auto& keys = flow.state().dictation_keys) {
        std::lock_guard lk(keys->mu);
        keys->matcher.reset();
    }
}

namespace detail {
void reset_last_take_start() {
    std::lock_guard lk(g_last_start_mu);
    g_last_start.reset();
}
}  // namespace detail

}  // namespace velto::app::dictation
