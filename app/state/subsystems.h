#pragma once
// The subsystems above this folder that the start-up and quit code reaches (the tray, meetings,
// call offers, notes, usage), each behind a narrow interface. The set-up step installs each
// subsystem's own form with set_subsystems() as it starts that subsystem; tests put theirs in place
// the same way. Before a subsystem is started (early in the start, or in a test that starts none)
// the form in place does only what is true of a program without it: the tray's part is the home
// window and the quit, the meetings are what the application record shows (none can be saved yet),
// a link brings velto up, and no usage is recorded.
#include <nlohmann/json.hpp>

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "app/state/meeting_slot.h"
#include "platform/app_shell.h"

namespace velto::app::state {

using platform::App;

class Tray {
public:
    virtual ~Tray() = default;
    // Opens the application's main local window at its start page.
    virtual void open_app_window(App& app) = 0;
    // Runs a tray menu item ("meeting-start", "meeting-stop", "quit", ...).
    virtual void on_menu_event(App& app, const std::string& id) = 0;
    // Brings the tray's menu and icon in line with the present state (nothing until the tray exists).
    virtual void refresh(App& app);
    // Items this tray runs beyond the menu's own (id, label), put at the menu's end.
    virtual std::vector<std::pair<std::string, std::string>> more_menu_items() const { return {}; }
};

// Whether saving at quit reports meetings that were lost.
enum class ReportLost : bool { No, Yes };

class Meetings {
public:
    virtual ~Meetings() = default;
    virtual std::optional<std::string> running_id(App& app) = 0;
    virtual OwnerRelation owner_relation(App& app) = 0;
    // Saves the meeting that records now (a task's work).
    virtual void save_running(App& app) = 0;
    // Saves it on the calling thread, waiting a little for meetings still being saved.
    virtual void save_running_blocking(App& app, ReportLost report_lost) = 0;
    virtual void still_recording_clicked(App& app, const std::vector<std::string>& args) = 0;
};

class CallOffers {
public:
    virtual ~CallOffers() = default;
    // The offer's token when the text is an offer link.
    virtual std::optional<std::string> parse_offer_link(std::string_view text) = 0;
    virtual void open_offer_link(App& app, const std::vector<std::string>& args) = 0;
};

class Notes {
public:
    virtual ~Notes() = default;
    // The note id of an open-note link.
    virtual std::optional<std::string> open_note_id(std::string_view text) = 0;
    virtual void open_note(App& app, const std::string& note_id) = 0;
};

class Usage {
public:
    virtual ~Usage() = default;
    virtual void track(const std::string& event, const nlohmann::json& properties) = 0;
    virtual void flush_at_exit(App& app) = 0;
};

struct Subsystems {
    std::shared_ptr<Tray> tray;
    std::shared_ptr<Meetings> meetings;
    std::shared_ptr<CallOffers> call_offers;
    std::shared_ptr<Notes> notes;
    std::shared_ptr<Usage> usage;
};

// The forms in place before the set-up step starts the subsystems.
Subsystems subsystems_before_set_up();

// The process's subsystems. Both take their lock: a reader
// gets its own copy of the handles, so a replacement on another thread never pulls one from under it.
Subsystems subsystems();
void set_subsystems(Subsystems n);

// Whether a meeting records on this PC now (asked by the clean-up of a removed account).
bool meeting_running(App& app);

// The label and address of the application's main local window.
inline constexpr std::string_view kHomeWindow = "home";
inline constexpr std::string_view kHomeUrl = "velto://localhost/";

}  // namespace velto::app::state
