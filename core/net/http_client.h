#pragma once
// The shared starting point of every client that talks to the web service: the device identity
// of this PC, the identity headers, the client builder with its user agent and connect time-out,
// and the reading of a failed connection (blocked networks, TLS refusals).
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "core/net/http.h"
#include "platform/random.h"

namespace velto::core::net {

// A network between this PC and the service that stands in the way. The order gives the numbers
// of the process-wide block state (position plus one).
enum class NetworkBlock { Certificate, ProxyAuth, Refused };
std::string_view block_name(NetworkBlock kind);

struct ClientIdentity {
    std::optional<std::string> app_version;
    std::optional<std::string> device_id;
};

// The device id kept in `device-id` in the data folder, made and stored when the file is missing
// or does not hold a valid id. A file larger than kDeviceIdReadLimit is not read: it is set aside
// (logged) and a new id made. None when no id could be made or stored.
inline constexpr std::uint64_t kDeviceIdReadLimit = 1024;
std::optional<std::string> load_device_id(const std::filesystem::path& data_folder,
                                          platform::RandomSource& random = platform::system_random());

// The trimmed version when it is one to four dot-separated parts of one to five ASCII digits.
std::optional<std::string> valid_app_version(std::string_view version);

// Keeps the identity for the rest of the run; a second call changes nothing. True when kept.
bool set_identity(std::string_view app_version, std::optional<std::string> device_id);
std::optional<ClientIdentity> identity();

// The identity headers, from the identity at the moment of the call.
std::vector<core::net::HeaderEntry> client_headers();

// The names of the identity headers and of the developer headers: what only the service's own
// origin may receive.
const std::vector<std::string>& home_only_header_names();

// A fresh builder with the user agent and the 15-second connect time-out.
core::net::ClientBuilder builder(std::string user_agent);

// The failure's text and all its causes, lower-cased, each followed by one space.
std::string error_chain_text(const core::net::Error& error);
std::optional<NetworkBlock> network_block_kind(const core::net::Error& error);
// Whether the request was refused during the TLS handshake.
bool is_tls_refusal(const core::net::Error& error);

// How a call of the recorder services authenticates.
struct BearerAuth {
    std::string token;
};
struct DeveloperAuth {
    std::string user;
    std::optional<std::string> session;
};
using RequestAuth = std::variant<BearerAuth, DeveloperAuth>;

core::net::Request& dev_auth_headers(core::net::Request& request, const RequestAuth& auth);

// Test-only: not part of the interface.
namespace detail {
// Forgets the kept identity so that one test program can try several.
void reset_identity();
}  // namespace detail

}  // namespace velto::core::net
