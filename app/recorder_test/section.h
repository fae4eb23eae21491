#pragma once
// What the recorder test page's commands share: the services they are thin calls of (the flows'
// key store with its marks, the set-up server of the test-server setting or the live service,
// the hand-over relay), the rows of the last scan, the receive and give sides of a key hand-over,
// and the step log every answer's `lines` come from.
//
// No line of a body names a key, a hand-over code or the six digits: codes travel only in an
// answer's `code`, digits only in its `digits`, and every line passes the hex-run scrubber on its
// way into `lines` and into the log file.
//
// Locks: the section's own mutex guards the scan rows and the hand-over slots; it is never held
// across a wait, a relay call or a recorder step. Bodies run on the blocking pool.
#include <expected>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "app/state/app_state.h"
#include "core/handover/give.h"
#include "core/recorder/connect.h"
#include "core/recorder/scan.h"
#include "core/recorder_keys/key_marks.h"
#include "core/recorder_keys/key_store.h"
#include "core/recorder_keys/setup_marks.h"
#include "core/recorder_setup/setup_server.h"

namespace velto::app::recorder_test {

using Json = nlohmann::ordered_json;

inline constexpr std::string_view kLogTarget = "velto_windows_lib::recorder_test";

// The step log of one command: every line scrubbed, kept for the answer and written to the log.
class StepLines {
public:
    void add(std::string_view line);
    core::recorder::StepReporter reporter();
    Json json() const;
    const std::vector<std::string>& lines() const { return *lines_; }

private:
    std::shared_ptr<std::mutex> mu_ = std::make_shared<std::mutex>();
    std::shared_ptr<std::vector<std::string>> lines_ = std::make_shared<std::vector<std::string>>();
};

// The server the section's set-up and relay calls go to, or why none may be asked.
struct ServerChoice {
    enum class Kind { Test, Live, Refused } kind = Kind::Refused;
    std::string origin;
    core::net::RequestAuth auth;
    std::string line;   // the page's server line
    std::string state;  // "test", "live" or "refused"
};
ServerChoice choose_server(const state::AppState* state);

struct SetupClientChoice {
    std::optional<core::recorder_setup::SetupClient> client;
    std::string refusal;
};
SetupClientChoice setup_client(const ServerChoice& server);

// The section's services over the data folder, one set per folder for the whole process: the
// flows' key store (flow_key_store) and the folder's one key-notes writer.
struct Services {
    core::recorder_keys::KeyStoreHandle keys;
    std::shared_ptr<core::recorder_keys::ConflictMarks> conflicts;
    std::shared_ptr<core::recorder_keys::RefusalMarks> refusals;
    std::shared_ptr<core::recorder_keys::KeyNotes> notes;  // none without a data folder
    std::string install_id;
};
Services& services(const state::AppState* state);

// The person tag of the one signed in now; none while nobody is.
std::optional<std::string> current_person(const state::AppState* state);

// One row of the last scan.
struct ScanRow {
    std::string name;
    std::string address;  // 12 upper-case hex digits
    std::string address_type;
    std::optional<int> rssi;
};

// The section's state for the window's life and beyond (the link is the session's).
struct SectionState {
    std::mutex mu;
    std::vector<ScanRow> rows;
    // The give side over the relay of the server chosen at the read.
    std::shared_ptr<core::handover::GiveState> give;
};
SectionState& section();

// The ID tail a factory name carries (its hex digits after the last "_", 10 to 12 of them, as in
// "VELTO_" and 10 digits or "VELTO_NVY_" and 10 digits), upper-cased; none otherwise.
std::optional<std::string> id_in_name(std::string_view name);
// The words of the "Address = ID?" column.
std::string id_check_words(const ScanRow& row);

}  // namespace velto::app::recorder_test
