#pragma once
// The sentences that tell a person why setting up a new recorder stopped before or instead of
// sending a key, and the scrubber every step-log line passes through so that no key, person tag
// or other long hex value is ever shown or kept.
//
// A stop is a pair (code, detail). Code 12 carries a claim-check state in its detail (New 0,
// Mine 1, Taken 2, Error 3, Timeout 4, Offline 5, UnknownWord 6), code 13 a reservation state
// (Held 0, Refused 1, Expired 2, None 3, Error 4), code 17 a detail of its own. The wording is
// fixed: the status codes the interface shows are sorted by the phrases these sentences contain.
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>

namespace velto::core::recorder {

struct SetupFailure {
    std::uint8_t code = 0;
    std::uint8_t detail = 0;
};

std::string setup_failure_text(SetupFailure failure);

// Every run of 32 or more hex digits (0-9, a-f, A-F) becomes "<32hex>", whatever its length;
// shorter runs and every other character stay as they are.
std::string redact_hex_runs(std::string_view text);

// Hands the writer the redacted text and gives the writer's answer.
bool write_redacted(const std::function<bool(std::string_view)>& writer, std::string_view text);

// How the command that carries a key to the recorder appears in any log line.
inline constexpr std::string_view kKeyCommandLogText = "APP&SK&<redacted>";

}  // namespace velto::core::recorder
