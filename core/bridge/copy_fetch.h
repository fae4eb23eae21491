#pragma once
// One GET of the notes sync, sent the way the relay sends a page's request and kept as an offline
// copy exactly as if a page had asked for it: the bridge's session headers, the page's time zone,
// the bridge's reachability record, network-block state and after-answer steps (workspaces, lock
// marks). The answer's body is read whole within the bridge's size limit and a deadline that grows
// with its announced length, and decoded here (gzip or none; any other encoding is refused).
//
// Blocking: call it from a task of the run time; the send runs on the calling thread and the
// read-store steps on the run time's blocking pool. No lock of the bridge is held across a wait.
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>

#include "core/base/runtime.h"
#include "core/bridge/bridge.h"

namespace velto::core::bridge {

// Why a copy fetch brought no answer: the service cannot be reached (or the bridge counts as
// offline), the address, the answer's size or its encoding is not acceptable, or its body could
// not be read in time or broke off.
enum class CopyFetchFailure { Offline, Refused, Unreadable };

struct CopyAnswer {
    std::uint16_t status = 0;
    // The body as UTF-8, each invalid sequence replaced.
    std::string body;
};

// Sends GET `path` (with any query; it must stay below "/v1/" of the API origin) for the owner's
// copy, with the session token and the interface language when given.
std::expected<CopyAnswer, CopyFetchFailure> fetch_for_copy(Bridge& bridge, base::Runtime& runtime,
                                                           std::string_view owner, std::string_view token,
                                                           std::string_view path,
                                                           std::optional<std::string_view> language);

// The two answers the service shapes by the page's time zone: "/v1/action-items" and "/v1/me/today".
bool needs_time_zone(std::string_view path);

// The body as it arrived turned into its plain bytes by the answer's content-encoding header (none,
// "identity", "gzip" or "x-gzip", any case): Refused for another encoding, for gzip that does not
// decode, and for more than `limit` bytes before or after decoding.
std::expected<std::string, CopyFetchFailure> read_answer_body(std::optional<std::string_view> content_encoding,
                                                              std::string raw, std::size_t limit);

// Decodes a gzip stream, stopping as soon as the output would pass `limit` bytes; an empty input
// gives an empty output. The failure is a sentence.
std::expected<std::string, std::string> gunzip_limited(std::string_view data, std::size_t limit);

}  // namespace velto::core::bridge
