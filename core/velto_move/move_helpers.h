#pragma once
// Small pure pieces of the key hand-over relay and the move service around their calls: the relay's
// address and its "switched off" answer, the plan that keeps the status reports in step with the
// server's device id, and the two text readers of move answers. (The device list reader and the
// status body are move_records.h's.)
#include <chrono>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/velto_move/move_records.h"

namespace velto::core::velto_move {

inline constexpr std::string_view kRelayLinksPath = "/v1/key-handover/links";
inline constexpr std::chrono::seconds kIdRefreshAfter{300};

// The base address with its path's trailing "/" removed, then "/v1/key-handover/links" and the
// suffix, and no query (scheme, host, port and fragment stay); none when the base does not parse.
std::optional<std::string> links_url(std::string_view base, std::string_view suffix);
// True only for a JSON object whose "error" is exactly "key_handover_disabled".
bool is_handover_disabled(std::string_view body);

struct IdStep {
    enum class Kind { Add, Refresh, Remove } kind = Kind::Add;
    std::string device_id;
    bool operator==(const IdStep&) const = default;
};
// The reports that bring the server's record in step: the remembered id, the time since the last
// plan that had a step (none: never), the id listed now.
std::vector<IdStep> plan_id_update(const std::optional<std::string>& remembered,
                                   std::optional<std::chrono::seconds> since_last_step,
                                   const std::optional<std::string>& listed);

// A move client's kind is a device kind without Other; none for any text but the six names.
using ClientKind = DeviceKind;
std::optional<ClientKind> client_kind(std::string_view text);
// Why a recorder is busy; none for any text but the three words.
std::optional<BusyReason> busy_reason(std::string_view text);

}  // namespace velto::core::velto_move
