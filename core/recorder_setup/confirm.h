#pragma once
// Confirming a new owner key with the set-up service once the recorder took it: the service must
// record the key's fingerprint before the key counts as this account's. A busy service is asked
// at most four times, with waits of 5, 10 and 20 s (or longer when it asks so) and 120 s of
// waiting in all; its refusals become marks and texts; on success the pending key is filed as
// confirmed. Nothing is ever sent to the recorder from here.
//
// Blocks its caller (the service's calls and the waits between tries, on the context's clock).
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "core/recorder_setup/context.h"

namespace velto::core::recorder_setup {

enum class ConfirmMode : std::uint8_t { NewRecorder = 0, ReconfirmAccepted = 1, Takeover = 2, EraseAndUseHere = 3 };

inline constexpr int kConfirmTries = 4;
inline constexpr std::chrono::seconds kConfirmBudget{120};

struct ConfirmRequest {
    ConfirmMode mode = ConfirmMode::NewRecorder;
    // NewRecorder: the held reservation's id; ReconfirmAccepted: this PC's install id.
    std::string reservation_or_install;
    // NewRecorder: this PC's install id.
    std::string install_id;
    SetupContext* context = nullptr;
    std::string person;
    std::shared_ptr<SetupCalls> calls;
    std::string recorder_id;
    std::string mark;
    std::string fingerprint;
};

// The wait after a failed try n (1 to 3); none after the last.
std::optional<std::chrono::seconds> confirm_backoff(int try_number);

SetupOutcome confirm_with_server(ConfirmRequest request);

// Files the pending key with this mark as confirmed and checks it reads back as the same key:
// Done, or Stopped with the text that it stays pending (the service has recorded it: the next
// preparation confirms it again without sending anything, and files it then).
SetupOutcome file_confirmed(const SetupContext& context, std::string_view person, std::string_view recorder_id,
                            std::string_view mark);

// Whole seconds since 1970 by the clock; none when it reads before.
std::optional<std::int64_t> unix_now_secs(const base::Clock& clock);

// The stop of a confirm whose `k2` item could not be written.
inline constexpr std::string_view kConfirmedNotFiledText =
    "Set up and confirmed by the server, but the key could not be filed as confirmed (k2.): it stays pending here "
    "(Connect will not send it). Press Set up again: it confirms the same key once more and files it.";

}  // namespace velto::core::recorder_setup
