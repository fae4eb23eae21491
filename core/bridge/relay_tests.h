#pragma once
// Small tests the bridge makes on the paths and answers it relays: recognising the service's two
// sign-out paths, and deciding whether an answer's body goes to the page through a response pipe
// rather than whole. Pure functions; no locks, no time limits.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace velto::core::bridge {

// A header as the bridge passes it on: name (lower case for answers) and value.
using HeaderList = std::vector<std::pair<std::string, std::string>>;

// True for "/v1/auth/web-session/sign-out" and "/v1/me/sessions/current/sign-out" (decoded, ASCII
// letters in any case, any number of "/" at the end).
bool is_sign_out_path(std::string_view path);

// The answer's exact length, when it is given in advance.
struct KnownLength {
    std::optional<std::uint64_t> bytes;
};

// True when a 2xx answer whose media type is neither text, JSON nor XML should be streamed: always,
// unless its length is given in advance and is at most 1 MiB.
bool should_stream_answer(std::uint16_t status, const HeaderList& headers, KnownLength length);

}  // namespace velto::core::bridge
