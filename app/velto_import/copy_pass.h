#pragma once
// The copy pass, the first step of every import cycle while a recorder is linked: it plans which
// listed recordings are new, copies them one at a time (only while the recorder says it stands by,
// at most two attempts each), and hands each copy to keep.h, which seals it on this PC. It gives
// up at once when the recorder is let go, the person changes or automatic import is being
// switched off, and it changes nothing on the recorder.
//
// Runs inside the import task, holding the import lock for its whole run; the rows change under
// the import file lock only (rows.h).
#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "app/velto_import/listing.h"
#include "core/recorder/switches.h"
#include "core/service/records.h"
#include "core/velto_import/decisions.h"
#include "platform/app_shell.h"
#include "platform/sealer.h"

namespace velto::app::state {
struct AppState;
}  // namespace velto::app::state

namespace velto::app::velto_import {

// What one pass works with. `pass_inputs` fills the service reads and the sealer from the running
// program; tests put their own in.
struct CopyPassInputs {
    platform::App* app = nullptr;
    const state::AppState* state = nullptr;
    std::string user_id;
    std::shared_ptr<ImportRecorder> recorder;
    core::recorder::RecorderSwitches switches;
    const platform::Sealer* sealer = nullptr;
    std::function<std::optional<std::string>()> signed_in;
    std::function<std::optional<std::string>(const std::string& user_id)> token_for;
    std::function<std::optional<core::service::DeviceList>(const std::string& token)> devices;
    std::function<core::velto_import::Automatic(const std::string& token, const std::optional<std::string>& workspace)>
        automatic;
};
CopyPassInputs pass_inputs(platform::App& app, const state::AppState& state, const std::string& user_id,
                           std::shared_ptr<ImportRecorder> recorder, const core::recorder::RecorderSwitches& switches);

void copy_pass(const CopyPassInputs& in);

// Once a run, before the first pass: the kept copies of saved rows and the partial copies a stop
// left go. A kept copy no row names is never removed on the rows' silence (a rows file that came
// back shorter): when it names the recorder file it was made of, it is taken up again as a row of
// its own (queued, or failed where the ledger says this PC was done with that file, so that the
// person chooses: Try again asks the account, Remove lets it go); a copy that names none stays as it
// is. Nothing is in flight then: copies are made only by the copy pass.
// `uploads`: whether imported recordings go up now (a row taken up again waits as queued, else
// as kept on this PC).
void sweep_kept_copies(platform::App& app, const state::AppState& state, const std::string& user_id, bool uploads,
                       const platform::Sealer& sealer = platform::user_sealer());

// Stores the reason byte (255: none); true when it differs from the one before and is not 255.
bool reason_changed(std::uint8_t reason);

}  // namespace velto::app::velto_import
