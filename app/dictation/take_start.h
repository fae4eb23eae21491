#pragma once
// Whether a press of the dictation shortcut may become a take, when its microphone opens, and the
// moment a take counts as started: the usage events, the start cue, the indicator and the warm-up
// of the on-device engine. A press becomes a request (or a refusal), then an open take at once or a
// start that waits 150 ms; a take counts as started 150 ms after the press at the earliest, so a
// quick tap leaves no trace.
//
// Every request adds one to the process-wide count of dictations in flight; the count moves with
// the request into its take and is given back when that is dropped. The last take start and the
// dictionary-sync record are each behind their own lock, held only for the read or write. Opening
// the microphone blocks for up to 5 s: the dictation loop calls it from its own thread.
#include <atomic>
#include <chrono>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <variant>

#include "app/dictation/take_flow.h"
#include "speech/capture/capture.h"

namespace velto::app::dictation {

using SteadyTime = core::base::Clock::steady_time;

inline constexpr auto kStartDelay = std::chrono::milliseconds(150);
inline constexpr auto kChordTakeWindow = std::chrono::seconds(600);

// Dictations in flight (requests and takes that exist); an installation waits while it is above 0.
int dictations_in_flight();

// One dictation in flight; gives its one back when destroyed.
class InFlightMark {
public:
    InFlightMark();
    ~InFlightMark();
    InFlightMark(InFlightMark&& other) noexcept : held_(std::exchange(other.held_, false)) {}
    InFlightMark& operator=(InFlightMark&& other) noexcept;
    InFlightMark(const InFlightMark&) = delete;
    InFlightMark& operator=(const InFlightMark&) = delete;

private:
    bool held_ = true;
};

struct TakeRequest {
    std::optional<platform::WindowId> target_window;  // the window in front at the press
    std::string person_id;
    std::optional<std::string> target_app;  // its executable name
    SteadyTime pressed_at;
    InFlightMark in_flight;
};

enum class ShowHome : bool { No, Yes };

// A start that cannot happen: the text key shown (none for some microphone failures) and whether
// the home window opens.
struct StartFailure {
    std::optional<std::string> key;
    ShowHome show_home = ShowHome::No;
    SteadyTime pressed_at;
};

// The take being recorded. Dropping it closes its microphone (which may block: drop_take).
struct Take {
    std::unique_ptr<speech::capture::Capture> capture;
    TakeRequest request;
    SteadyTime began;
    SteadyTime last_lock_query;
    bool started = false;
    bool hands_free = false;
};

// A start waiting for its 150 ms.
using PendingStart = std::variant<TakeRequest, StartFailure>;

std::variant<TakeRequest, StartFailure> request_take(const TakeFlow& flow, SteadyTime pressed_at);
// Whether the microphone opens at the press (true) or 150 ms later.
bool start_at_once(const TakeFlow& flow);
std::variant<Take, StartFailure> open_microphone(const TakeFlow& flow, TakeRequest request);
std::optional<Take> start_deferred(const TakeFlow& flow, PendingStart pending);
void report_start_failure(const TakeFlow& flow, const StartFailure& failure);
void take_started(const TakeFlow& flow, Take& take);
void prepare_take(const TakeFlow& flow);
// Closes a take's microphone on the blocking pool without waiting for it.
void drop_take(const TakeFlow& flow, std::optional<Take> take);
// Re-arms the dictation shortcut's matcher (a take ended without its release).
void reset_shortcut(const TakeFlow& flow);

namespace detail {
// Forgets the last take start (tests).
void reset_last_take_start();
}  // namespace detail

}  // namespace velto::app::dictation
