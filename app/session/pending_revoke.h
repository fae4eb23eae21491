#pragma once
// Tokens still to revoke at the service after a sign-out or a hand-back: a small sealed list in the
// data folder ("sign-out-revoke.pending"), so that a failed or cut-off sign-out call is tried again
// later, also after a restart, with a back-off from 10 minutes doubling to 6 hours. At most 8
// records, each given up after 30 days. One process-wide lock covers every read-change-write of
// the file; it is never held across a service call.
#include <cstdint>
#include <expected>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/auth/client.h"
#include "core/auth/profile.h"
#include "core/base/runtime.h"

namespace velto::app::session {

struct Waiting {
    std::string token;
    std::uint64_t at = 0;  // ms since 1970 when it was put on the list
    std::string origin;    // origin text of the API base of the run that put it there
    std::uint32_t tries = 0;
    std::uint64_t next_at = 0;  // earliest next attempt, ms since 1970; 0: at once
    bool operator==(const Waiting&) const = default;
};

inline constexpr std::string_view kRevokeListFile = "sign-out-revoke.pending";
// The list's own label for the system's data protection, used for this file only: exactly these 24
// bytes, no closing zero byte and nothing appended (other bytes would leave written lists unreadable).
inline constexpr std::string_view kRevokeListLabel = "velto.drop-hold-token.w3";
static_assert(kRevokeListLabel.size() == 24);
inline constexpr std::size_t kRevokeListLimit = 8;
inline constexpr std::uint64_t kRevokeAgeLimitMs = 2'592'000'000;

// The system's data protection of the current user, under the list's label.
struct ListSealing {
    std::function<std::expected<std::string, std::string>(std::string_view plain)> seal;
    std::function<std::expected<std::string, std::string>(std::string_view sealed)> open;
};

// The list's sealing on this computer: the data protection of the current user (the user's
// sealer) under the list's own label. The plain bytes never reach a log line.
std::expected<std::string, std::string> seal_list(std::string_view plain);
std::expected<std::string, std::string> open_list(std::string_view sealed);
ListSealing system_list_sealing();

// Seconds to wait after the given number of failed tries (a count of 0 counts as 1).
std::uint64_t revoke_backoff_s(std::uint32_t tries);

class PendingRevocations {
public:
    PendingRevocations(std::filesystem::path data_folder, ListSealing sealing);

    // The list; none when the file exists but cannot be read (it must not be written over). A
    // file that does not open or read is deleted and reads as empty.
    std::optional<std::vector<Waiting>> load();
    // True when the file now holds exactly the list (or is gone for an empty list).
    bool save(const std::vector<Waiting>& list);
    bool remember(std::string_view origin, std::string_view token, std::uint64_t now_ms);
    void forget(std::string_view token);
    void note_failure(std::string_view token, std::uint64_t now_ms);
    // The due tokens of this origin, oldest first; records past the age limit are dropped.
    std::vector<std::string> take_due(std::string_view origin, std::uint64_t now_ms);
    // What one service call means for the list.
    void settle(core::auth::RevokeOutcome outcome, std::string_view token, std::uint64_t now_ms);

    const std::filesystem::path& file() const { return file_; }

private:
    std::filesystem::path folder_;
    std::filesystem::path file_;
    ListSealing sealing_;
};

std::uint64_t now_ms_since_epoch();

// Puts the token on the list with the client's origin; true when kept.
bool keep_now(const core::auth::AuthClient& client, PendingRevocations& list, std::string_view token);
// One sign-out call and the list's update for its outcome (without a list, only the call).
core::auth::RevokeOutcome revoke(const core::auth::AuthClient& client, std::string_view token,
                                 PendingRevocations* list);
// The task body of a hand-back in the background: one sign-out call for the token and the list's
// update for its outcome.
void hand_back_in_background(const core::auth::AuthClient& client, std::string_view token, PendingRevocations* list);
// One retry pass over the due tokens of this run's server. Blocking; run it as a task.
void retry_due(const core::auth::AuthClient& client, PendingRevocations& list);

// The session's hand-back: a token the program will not keep goes on the list (when there is one)
// and one sign-out call is started on the run time's blocking pool; the caller never waits.
// Without a run time the token is let go with a warning, and the list retries it later.
std::function<void(std::string)> hand_back_to(core::auth::AuthClient client, std::shared_ptr<PendingRevocations> list,
                                              core::base::Runtime* runtime);

}  // namespace velto::app::session
