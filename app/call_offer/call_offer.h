#pragma once
// Offering to take notes when a call starts. The watch looks every 5 s (counted from the end of the
// pass before) at the programs Windows lists as using the microphone, follows the known call
// applications among them (core/call_offer) and shows at most one offer per pass: a notice in the
// person's group with one button whose link starts a meeting recording. The calendar prompts show
// their meeting offers through the same notice and link.
//
// Only the offer shown last is answered: its token (16 random bytes), the person it was shown to
// and when. A link that carries that token comes back as a second start; it starts a meeting once,
// within 4 hours, for the same person; any other link only opens velto. Nothing here starts or ends
// a recording by itself.
//
// Threads and locks: the watch runs on a thread of its own for the life of the process and hands
// the consent-store walk to the blocking pool, waiting for it without a lock. The shown offer is one
// process-wide slot behind its own lock, held only to swap, read or clear it; the settings lock is
// held for one field read. The watch's tracker belongs to the watch alone.
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "app/state/app_state.h"
#include "app/state/subsystems.h"
#include "core/base/runtime.h"
#include "core/base/stop.h"
#include "core/call_offer/call_offer.h"
#include "platform/app_shell.h"
#include "platform/random.h"

namespace velto::app::call_offer {

inline constexpr std::string_view kTarget = "velto_windows_lib::call_offer";
inline constexpr std::chrono::seconds kPassGap{5};

// What one pass of the watch asks of the rest of the program.
struct WatchSides {
    std::function<std::optional<std::string>()> signed_in_user_id;
    // The offerMeetingNotes setting.
    std::function<bool()> offers_on;
    // A meeting records, or the recorder does.
    std::function<bool()> busy;
    // The programs on the microphone now (blocking; may throw, which counts as none).
    std::function<std::vector<core::call_offer::MicUse>()> microphone_users;
    std::function<void(std::string_view display_name)> offer;
    std::function<void()> clear_shown_offer;
};

// The watch's own state.
struct WatchState {
    std::optional<std::string> own_name;
    core::call_offer::CallAppTracker tracker;
    std::optional<std::string> last_person;
};

// One pass at the instant.
void pass(WatchState& state, const WatchSides& sides, core::base::Clock::steady_time now);
// Passes, each 5 s after the end of the one before, until the stop is asked (never in the program).
void watch(const WatchSides& sides, std::optional<std::string> own_name, core::base::Clock& clock,
           core::base::StopToken stop = {});
WatchSides live_sides(platform::App& app);
// Once, at the start: links of offers reach this module from here on, and the watch runs.
void start(platform::App& app);

// The offer shown last; empty at the start and after it was taken.
state::Guarded<std::optional<core::call_offer::ShownOffer>>& shown_offer();

// The identity the notices are shown under: the program's own, none for a development build (run
// from a "target\debug" or "target\release" folder) or when the program's path cannot be had.
std::optional<std::string> toast_app_id(platform::App& app);

// Shows an offer to the person signed in and remembers it; whether it was shown. A notice Windows
// refuses goes to the notification area's balloon instead, without its button, and is not remembered.
bool show_offer(platform::App& app, std::string_view title, std::string_view body, std::string_view button,
                platform::RandomSource& random = platform::system_random());
// The call's offer: "call.offer" naming the application, the button "call.offerButton".
bool offer_for_app(platform::App& app, std::string_view display_name);
// A calendar meeting's offer with the button "calendar.record".
bool offer_for_calendar(platform::App& app, std::string_view title, std::string_view body);

// What an accepted offer does (the main thread's meeting start unless a test puts another).
struct OfferHooks {
    std::function<void(platform::App&)> start_meeting;
};
OfferHooks offer_hooks();
void set_offer_hooks(OfferHooks hooks);

// Answers the first offer link among a second start's arguments.
void open_offer_link(platform::App& app, const std::vector<std::string>& args);

// The call offers as the rest of the program reaches them.
std::shared_ptr<state::CallOffers> offers_subsystem();

}  // namespace velto::app::call_offer
