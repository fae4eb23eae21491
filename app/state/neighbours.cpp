/*
 * Keeps the process-wide set of neighbours (tray, meetings, call offers, notes, usage) behind one
 * mutex, beginning with the simple ones defined here. Callers take a copy of the set and make
 * their calls after the lock is released; set_neighbours swaps in another set. The links handled
 * here end in the tray's app window, looked up at the time of the click, so a tray swapped in
 * later is the one that opens it.
 */
#include "app/state/neighbours.h"

#include <atomic>
#include <mutex>

#include "app/meeting/control.h"
#include "app/state/app_state.h"
#include "app/state/shell_life.h"
#include "core/base/log.h"
#include "core/call_offer/call_offer.h"
#include "core/desktop_signs/desktop_signs.h"

namespace velto::app::state {
namespace {

constexpr std::string_view kTarget = "velto_windows_lib";

class TrayPending final : public Tray {
public:
    // Tries the existing window first and creates one only when nothing could be shown, so
    // repeated opens do not pile up windows.
    void open_app_window(App& app) override {
        if (!app.show_window(kHomeWindow))
            app.create_window({std::string(kHomeWindow), std::string(kHomeUrl), "velto", true});
    }
    void on_menu_event(App& app, const std::string& id) override {
        if (id == "quit") {
            // The tray's quit: no question to ask yet, so the quit goes through at once.
            quitting().store(true);
            // The flag is already up here, so code that runs because of the exit finds quitting()
            // true.
            app.exit(0);
        } else if (id == "open") {
            open_app_window(app);
        } else {
            core::base::log_info(kTarget, "tray: the item \"{}\" has nothing to run yet", id);
        }
    }
};

class MeetingsPending final : public Meetings {
public:
    // Before the set-up step registers the record, try_get gives null, and that counts as no
    // meeting. The id is copied under the slot's lock, so it stays valid if the meeting stops
    // right after.
    std::optional<std::string> running_id(App& app) override {
        auto state = app.state().try_get<AppState>();
        if (!state) return std::nullopt;
        return state->meeting.with([](const std::shared_ptr<RunningMeeting>& slot) {
            return slot ? std::optional<std::string>(slot->id) : std::nullopt;
        });
    }
    OwnerRelation owner_relation(App& app) override {
        auto state = app.state().try_get<AppState>();
        // The call must be qualified: inside this class the bare name finds the method itself.
        return state ? meeting::owner_relation(*state) : OwnerRelation::NoMeeting;
    }
    void save_running(App&) override {}
    void save_running_blocking(App&, ReportLost) override {}
    void still_recording_clicked(App& app, const std::vector<std::string>&) override {
        core::base::log_info(kTarget, "meeting: a still-recording link came in while no meeting records");
        // The temporary set holds a share of the tray until the statement ends, so a swap on
        // another thread cannot destroy it during the call.
        neighbours().tray->open_app_window(app);
    }
};

// Until the call offers start (once the shared state exists) no offer has been shown: a link is
// only the person wanting velto.
class CallOffersPending final : public CallOffers {
public:
    std::optional<std::string> parse_offer_link(std::string_view text) override {
        return core::call_offer::parse_offer_link(text);
    }
    void open_offer_link(App& app, const std::vector<std::string>&) override {
        core::base::log_info("velto_windows_lib::call_offer",
                             "call offer link while velto is still starting: opening velto");
        neighbours().tray->open_app_window(app);
    }
};

class NotesPending final : public Notes {
public:
    std::optional<std::string> open_note_id(std::string_view text) override {
        return core::desktop_signs::open_note_id(text);
    }
    void open_note(App& app, const std::string& note_id) override {
        core::base::log_info(kTarget, "notes: opening the note {}", note_id);
        neighbours().tray->open_app_window(app);
    }
};

// Drops what it is given, so callers can report usage without first asking whether anything counts
// it.
class UsagePending final : public Usage {
public:
    void track(const std::string&, const nlohmann::json&) override {}
    void flush_at_exit(App&) override {}
};

std::mutex& neighbours_mutex() {
    static std::mutex mu;
    return mu;
}

// The caller must hold neighbours_mutex(). The set is built on first use and never destroyed, so
// threads still running at process end can read it.
Neighbours& current_neighbours() {
    static Neighbours* n = new Neighbours(standin_neighbours());
    return *n;
}

}  // namespace

void Tray::refresh(App&) {}

void Tray::open_screens_window(App&, const std::optional<std::string>&) {
    core::base::log_info(kTarget, "web: the interface pack is not part of this build; no window opened");
}

Neighbours standin_neighbours() {
    return Neighbours{std::make_shared<TrayPending>(), std::make_shared<MeetingsPending>(),
                      std::make_shared<CallOffersPending>(), std::make_shared<NotesPending>(),
                      std::make_shared<UsagePending>()};
}

Neighbours neighbours() {
    std::lock_guard lk(neighbours_mutex());
    return current_neighbours();
}

// Old neighbours that nobody else holds are destroyed under the lock here, so their destructors
// must not call neighbours(): the mutex is not recursive.
void set_neighbours(Neighbours n) {
    std::lock_guard lk(neighbours_mutex());
    current_neighbours() = std::move(n);
}

bool meeting_running(App& app) { return neighbours().meetings->running_id(app).has_value(); }

}  // namespace velto::app::state
