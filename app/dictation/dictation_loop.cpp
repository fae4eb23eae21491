#include "app/dictation/dictation_loop.h"

#include <exception>
#include <thread>

#include "app/dictation/take_queries.h"
#include "core/base/log.h"
#include "core/base/stop.h"
#include "platform/process.h"

namespace velto::app::dictation {
namespace {

using core::shortcuts::ShortcutEvent;

enum class EndReason { Lock, LostMicrophone, TooLong };

SteadyTime pressed_at(const PendingStart& pending) {
    return std::visit([](const auto& p) { return p.pressed_at; }, pending);
}

class Run {
public:
    explicit Run(std::shared_ptr<const TakeFlow> flow) : flow_(std::move(flow)), f_(*flow_) {}

    bool active() const { return take_ || pending_; }

    // The channel closes only when velto quits (the run time's end): a take it records then ends
    // there without its text, and says so; a start still waiting for its moment is not made.
    void end_at_quit() {
        if (take_) {
            const auto held =
                std::chrono::duration_cast<std::chrono::milliseconds>(f_.clock().steady_now() - take_->began);
            core::base::log_warn(kLogTarget, "take dropped: velto quits while it records ({} ms held)", held.count());
            drop_take(f_, std::exchange(take_, std::nullopt));
        } else if (pending_) {
            core::base::log_info(kLogTarget, "take not started: velto quits");
            pending_.reset();
        }
    }

    void on_event(ShortcutEvent event) {
        if (pending_) {
            if (event == ShortcutEvent::Released || event == ShortcutEvent::Cancelled) {
                pending_.reset();
            } else if (event == ShortcutEvent::HandsFree) {
                auto pending = std::move(*pending_);
                pending_.reset();
                take_ = start_deferred(f_, std::move(pending));
            }
        }
        switch (event) {
            case ShortcutEvent::Pressed: return pressed();
            case ShortcutEvent::Released:
                if (take_) end_take(EndedByLock::No);
                return;
            case ShortcutEvent::Cancelled:
                if (take_) {
                    auto take = std::exchange(take_, std::nullopt);
                    if (take->started) f_.ui().hide_indicator();
                    drop_take(f_, std::move(take));
                }
                return;
            case ShortcutEvent::HandsFree:
                if (take_) {
                    take_->hands_free = true;
                    if (take_->started)
                        f_.ui().show_listening(HandsFree::Yes, 0.0f);
                    else
                        take_started(f_, *take_);
                }
                return;
            case ShortcutEvent::Ignored: return;
        }
    }

    void on_tick() {
        const auto now = f_.clock().steady_now();
        if (pending_) {
            if (now - pressed_at(*pending_) < kStartDelay) return;
            auto pending = std::move(*pending_);
            pending_.reset();
            take_ = start_deferred(f_, std::move(pending));
            if (take_) take_started(f_, *take_);
            return;
        }
        if (!take_) return;
        if (!is_signed_in_as(*f_.state().session, take_->request.person_id)) {
            auto take = std::exchange(take_, std::nullopt);
            reset_shortcut(f_);
            if (take->started) f_.ui().hide_indicator();
            drop_take(f_, std::move(take));
            core::base::log_info(kLogTarget, "take dropped: the session ended");
            return;
        }
        bool locked = false;
        if (now - take_->last_lock_query >= kLockQueryInterval) {
            take_->last_lock_query = now;
            locked = f_.session_locked();
        }
        std::optional<EndReason> reason;
        if (locked)
            reason = EndReason::Lock;
        else if (take_->capture && take_->capture->lost())
            reason = EndReason::LostMicrophone;
        else if (now - take_->began > kLongestTake)
            reason = EndReason::TooLong;
        if (reason) {
            reset_shortcut(f_);
            if (*reason == EndReason::LostMicrophone) f_.ui().notify_key("dictation.micGone");
            if (*reason == EndReason::Lock) f_.ui().notify_key("dictation.locked");
            end_take(*reason == EndReason::Lock ? EndedByLock::Yes : EndedByLock::No);
            return;
        }
        if (!take_->started && now - take_->request.pressed_at >= kStartDelay)
            take_started(f_, *take_);
        else if (take_->started)
            f_.ui().show_listening(take_->hands_free ? HandsFree::Yes : HandsFree::No,
                                   take_->capture ? take_->capture->level() : 0.0f);
    }

private:
    void pressed() {
        if (take_ || pending_) return;
        auto request = request_take(f_, f_.clock().steady_now());
        if (auto* failure = std::get_if<StartFailure>(&request)) {
            pending_ = std::move(*failure);
            return;
        }
        auto& asked = std::get<TakeRequest>(request);
        if (!start_at_once(f_)) {
            pending_ = std::move(asked);
            return;
        }
        auto opened = open_microphone(f_, std::move(asked));
        if (auto* failure = std::get_if<StartFailure>(&opened))
            pending_ = std::move(*failure);
        else
            take_ = std::move(std::get<Take>(opened));
    }

    // Hands the take to a processing task of its own, in line behind the take before.
    void end_take(EndedByLock lock) {
        struct Job {
            Take take;
            TakeStop give;
            TakeStopWait wait;
        };
        auto job = std::make_shared<Job>(Job{std::move(*take_), TakeStop(), {}});
        take_.reset();
        job->wait = std::exchange(last_stop(), job->give.get_future().share());
        auto process = [flow = flow_, job, lock] {
            process_take(*flow, std::move(job->take), lock, std::move(job->give), std::move(job->wait));
        };
        if (f_.dictation.runtime)
            (void)f_.dictation.runtime->spawn_blocking(std::move(process));
        else
            std::thread([process = std::move(process)]() mutable {
                platform::set_thread_name("velto-take");
                process();
            }).detach();
    }

    // The stop signal of the most recently ended take, for the life of the process.
    static TakeStopWait& last_stop() {
        static TakeStopWait slot;
        return slot;
    }

    std::shared_ptr<const TakeFlow> flow_;
    const TakeFlow& f_;
    std::optional<Take> take_;
    std::optional<PendingStart> pending_;
};

}  // namespace

void run_takes(std::shared_ptr<const TakeFlow> flow, SharedReceiver& receiver) {
    std::lock_guard lk(receiver.mu);
    Run run(std::move(flow));
    auto next_tick = std::chrono::steady_clock::now();
    for (;;) {
        std::optional<core::shortcuts::ShortcutEvent> event;
        if (run.active()) {
            const auto now = std::chrono::steady_clock::now();
            if (now < next_tick)
                event =
                    receiver.events->recv_for(std::chrono::duration_cast<std::chrono::milliseconds>(next_tick - now));
            else
                event = receiver.events->try_recv();
        } else {
            event = receiver.events->recv();
            // The first tick of a new take or start comes at once.
            next_tick = std::chrono::steady_clock::now();
        }
        if (event) {
            run.on_event(*event);
            if (!run.active()) continue;
        } else if (receiver.events->closed()) {
            run.end_at_quit();
            return;
        }
        const auto now = std::chrono::steady_clock::now();
        if (now >= next_tick) {
            run.on_tick();
            // Missed ticks are skipped, not made up.
            while (next_tick <= now) next_tick += kTick;
        }
    }
}

void supervise_loop(std::shared_ptr<const TakeFlow> flow, std::shared_ptr<shortcuts::ShortcutChannel> events) {
    SharedReceiver receiver{std::move(events), {}};
    for (;;) {
        try {
            run_takes(flow, receiver);
            core::base::log_info(kLogTarget, "dictation loop ended: the shortcut's channel closed");
            return;
        } catch (const std::exception& e) {
            core::base::log_error(kLogTarget, "dictation loop stopped ({}); starting it again", e.what());
        }
        flow->ui().report_error("velto-error:dictation-loop");
        reset_shortcut(*flow);
        flow->ui().hide_indicator();
        flow->clock().sleep_for(kRestartDelay);
    }
}

void spawn_loop(std::shared_ptr<const TakeFlow> flow, std::shared_ptr<shortcuts::ShortcutChannel> events) {
    auto* runtime = flow->dictation.runtime;
    if (runtime) {
        // The loop runs for the whole run: the runtime's end closes its channel, so that a quit waits for
        // nothing that never ends.
        (void)runtime->spawn_blocking([flow = std::move(flow), events = std::move(events), end = runtime->ending()] {
            core::base::StopCallback close_at_end(end, [events] { events->close(); });
            supervise_loop(flow, events);
        });
        return;
    }
    std::thread([flow = std::move(flow), events = std::move(events)] {
        platform::set_thread_name("velto-dictation");
        supervise_loop(flow, events);
    }).detach();
}

}  // namespace velto::app::dictation
