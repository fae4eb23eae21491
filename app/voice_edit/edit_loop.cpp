#include "app/voice_edit/edit_loop.h"

#include <thread>

#include "app/dictation/mic_error_key.h"
#include "app/dictation/speech_step.h"
#include "app/dictation/take_processing.h"
#include "app/dictation/take_queries.h"
#include "app/errors/error_kinds.h"
#include "app/voice_edit/focused_text.h"
#include "app/voice_edit/run.h"
#include "core/base/log.h"
#include "platform/process.h"

namespace velto::app::voice_edit {

namespace {

using shortcuts::ShortcutEvent;

// Ends the session without a run.
void drop(const EditFlow& flow, std::optional<EditTake>& current) {
    const bool shown = current->shown;
    current.reset();
    reset_keys(flow.app());
    if (shown) flow.show().hide();
}

// One tick while listening.
void tick(const EditFlow& flow, std::optional<EditTake>& current) {
    EditTake& take = *current;
    if (!dictation::is_signed_in_as(*flow.app().session, take.person_id)) {
        drop(flow, current);
        core::base::log_info(kLogTarget, "voice edit dropped: the session ended");
        return;
    }
    const auto now = flow.time().steady_now();
    bool locked = false;
    if (now - take.last_lock_query >= kLockQueryGap) {
        take.last_lock_query = now;
        locked = flow.session_locked();
    }
    if (locked || take.capture->lost()) return drop(flow, current);
    if (now - take.listening_since > kLongestListening) {
        EditTake finished = std::move(*current);
        current.reset();
        reset_keys(flow.app());
        return spawn_run(flow, std::move(finished));
    }
    if (!take.shown) {
        if (now - take.listening_since >= kShowAfter) show_listening(flow, take);
        return;
    }
    flow.show().show_listening(take.capture->level(), take.hands_free);
}

void handle(const EditFlow& flow, std::optional<EditTake>& current, ShortcutEvent event) {
    switch (event) {
        case ShortcutEvent::Pressed:
            if (!current) current = begin(flow);
            break;
        case ShortcutEvent::Released:
            if (current) {
                EditTake finished = std::move(*current);
                current.reset();
                spawn_run(flow, std::move(finished));
            }
            break;
        case ShortcutEvent::Cancelled:
            if (current) {
                const bool shown = current->shown;
                current.reset();
                if (shown) flow.show().hide();
            }
            break;
        case ShortcutEvent::HandsFree:
            if (current) {
                current->hands_free = true;
                if (!current->shown) show_listening(flow, *current);
            }
            break;
        case ShortcutEvent::Ignored: break;
    }
}

}  // namespace

void reset_keys(state::AppState& state) {
    state.voice_edit_keys.with([](std::shared_ptr<shortcuts::LockedMatcher>& matcher) {
        if (!matcher) return;
        std::lock_guard lock(matcher->mu);
        matcher->matcher.reset();
    });
}

std::optional<EditTake> begin(const EditFlow& flow) {
    InFlight in_flight;
    state::AppState& state = flow.app();
    auto& ui = flow.show();
    core::settings::Settings settings;
    {
        std::lock_guard lock(state.settings->lock);
        settings = state.settings->record;
    }
    auto refuse = [&](std::optional<std::string_view> key) -> std::optional<EditTake> {
        reset_keys(state);
        if (key) ui.show_message(*key);
        return std::nullopt;
    };
    if (!settings.voiceEdit || voice_edit_running().load()) return refuse(std::nullopt);
    if (flow.update_installing()) return refuse("update.installing");
    auto person = dictation::signed_in_id(state);
    if (!person) {
        refuse(dictation::kSignInFirstKey);
        ui.show_home();
        return std::nullopt;
    }
    // Only asked: a press during a dictation take is refused instead of waiting.
    if (flow.take_lock && dictation::take_lock_busy(*flow.take_lock)) return refuse("voiceEdit.busy");
    EditTake take{.in_flight = std::move(in_flight)};
    take.person_id = std::move(*person);
    if (const auto front = flow.desktop->foreground_window(); front != 0) take.target_window = front;
    take.focus = flow.automation->focused_window();
    auto read = [automation = flow.automation] { return read_focused_text(*automation); };
    if (flow.runtime) {
        take.selection_read = flow.runtime->spawn_blocking(read);
    } else {
        std::packaged_task<platform::FocusedText()> task(read);
        take.selection_read = task.get_future();
        std::thread([task = std::move(task)]() mutable {
            platform::set_thread_name("velto-selection");
            task();
        }).detach();
    }
    if (settings.speechMode == core::settings::SpeechMode::Local && flow.local_speech) flow.local_speech->prepare();
    auto capture = speech::capture::Capture::open(flow.mics, speech::capture::CaptureSource::Microphone);
    if (!capture) {
        errors::error_log::voice_edit_capture(capture.error());
        return refuse(dictation::mic_error_key(capture.error()));
    }
    take.capture = std::move(*capture);
    take.listening_since = take.last_lock_query = flow.time().steady_now();
    return take;
}

void show_listening(const EditFlow& flow, EditTake& take) {
    take.shown = true;
    {
        auto& shared = *take.capture->buffer();
        std::lock_guard lock(shared.mu);
        shared.buffer.peak_from = shared.buffer.timeline() + kCueSamples;
        shared.buffer.peak = 0.0f;
    }
    flow.show().cue(speech::sound::Tone::Start);
    flow.show().show_listening(take.capture->level(), take.hands_free);
}

void spawn_run(const EditFlow& flow, EditTake take) {
    auto job = [flow, take = std::make_shared<EditTake>(std::move(take))]() mutable { run(flow, std::move(*take)); };
    if (flow.runtime) {
        flow.runtime->spawn_blocking(std::move(job));
        return;
    }
    std::thread([job = std::move(job)]() mutable {
        platform::set_thread_name("velto-edit");
        job();
    }).detach();
}

void edit_loop(const EditFlow& flow, shortcuts::ShortcutChannel& events) {
    std::optional<EditTake> current;
    auto next_tick = flow.time().steady_now();
    for (;;) {
        std::optional<ShortcutEvent> event;
        if (!current) {
            event = events.recv();
            next_tick = flow.time().steady_now();  // the first tick of a session is due at once
        } else {
            const auto now = flow.time().steady_now();
            const auto wait = std::chrono::duration_cast<std::chrono::milliseconds>(next_tick - now);
            event = wait.count() > 0 ? events.recv_for(wait) : events.try_recv();
            if (!event && !events.closed()) {
                tick(flow, current);
                // Missed ticks are skipped, not made up.
                next_tick = std::max(next_tick + kTickPeriod, flow.time().steady_now());
                continue;
            }
        }
        if (!event) return;  // closed: a current session is dropped, nothing is logged
        handle(flow, current, *event);
    }
}

}  // namespace velto::app::voice_edit
