#include "app/state/subsystems.h"

#include <atomic>
#include <mutex>

#include "app/state/app_state.h"
#include "app/state/meeting_slot.h"
#include "app/state/shell_life.h"
#include "core/call_offer/call_offer.h"
#include "core/desktop_signs/desktop_signs.h"

namespace velto::app::state {
namespace {

// The tray's part that is needed before the tray is set up: the home window and the quit.
class HomeWindowTray final : public Tray {
public:
    void open_app_window(App& app) override {
        if (!app.show_window(kHomeWindow))
            app.create_window({std::string(kHomeWindow), std::string(kHomeUrl), "velto", true});
    }
    void on_menu_event(App& app, const std::string& id) override {
        if (id == "quit") {
            // No question to ask before the tray is set up: the quit goes through at once.
            quitting().store(true);
            app.exit(0);
        } else if (id == "open") {
            open_app_window(app);
        }
    }
};

// The meetings as the application record shows them; saving them is the meeting road's, which the
// set-up step puts in front of this.
class RecordMeetings final : public Meetings {
public:
    std::optional<std::string> running_id(App& app) override {
        auto state = app.state().try_get<AppState>();
        return state ? state::running_id(*state) : std::nullopt;
    }
    OwnerRelation owner_relation(App& app) override {
        auto state = app.state().try_get<AppState>();
        return state ? state::owner_relation(*state) : OwnerRelation::NoMeeting;
    }
    void save_running(App&) override {}
    void save_running_blocking(App&, ReportLost) override {}
    void still_recording_clicked(App& app, const std::vector<std::string>&) override {
        subsystems().tray->open_app_window(app);
    }
};

// Before the call offers start (once the shared state exists) no offer has been shown: a link is
// only the person wanting velto.
class OfferLinksOpenVelto final : public CallOffers {
public:
    std::optional<std::string> parse_offer_link(std::string_view text) override {
        return core::call_offer::parse_offer_link(text);
    }
    void open_offer_link(App& app, const std::vector<std::string>&) override {
        subsystems().tray->open_app_window(app);
    }
};

// Before the notes watch is set up, an open-note link brings velto up.
class NoteLinksOpenVelto final : public Notes {
public:
    std::optional<std::string> open_note_id(std::string_view text) override {
        return core::desktop_signs::open_note_id(text);
    }
    void open_note(App& app, const std::string&) override { subsystems().tray->open_app_window(app); }
};

// Before the usage part starts nothing is recorded.
class NoUsage final : public Usage {
public:
    void track(const std::string&, const nlohmann::json&) override {}
    void flush_at_exit(App&) override {}
};

std::mutex& subsystems_mutex() {
    static std::mutex mu;
    return mu;
}

Subsystems& current_subsystems() {
    static Subsystems* n = new Subsystems(subsystems_before_set_up());
    return *n;
}

}  // namespace

void Tray::refresh(App&) {}

Subsystems subsystems_before_set_up() {
    return Subsystems{std::make_shared<HomeWindowTray>(), std::make_shared<RecordMeetings>(),
                      std::make_shared<OfferLinksOpenVelto>(), std::make_shared<NoteLinksOpenVelto>(),
                      std::make_shared<NoUsage>()};
}

Subsystems subsystems() {
    std::lock_guard lk(subsystems_mutex());
    return current_subsystems();
}

void set_subsystems(Subsystems n) {
    std::lock_guard lk(subsystems_mutex());
    current_subsystems() = std::move(n);
}

bool meeting_running(App& app) { return subsystems().meetings->running_id(app).has_value(); }

}  // namespace velto::app::state
