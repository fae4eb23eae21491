#include "core/net/http_client.h"

#include <algorithm>
#include <array>
#include <mutex>

#include "core/base/ascii.h"
#include "core/base/atomic_file.h"
#include "core/base/encoding.h"
#include "core/store/file_ops.h"

namespace velto::core::net {
namespace {

constexpr std::string_view kTarget = "velto_core::net";
constexpr std::string_view kDevicePrefix = "windows-";

bool is_hex(char c) { return std::isxdigit(static_cast<unsigned char>(c)) != 0; }

bool valid_device_id(std::string_view id) {
    return id.size() == 40 && id.starts_with(kDevicePrefix) && std::all_of(id.begin() + 8, id.end(), is_hex);
}

std::mutex identity_mu;
std::optional<ClientIdentity> identity_cell;

}  // namespace

std::string_view block_name(NetworkBlock kind) {
    switch (kind) {
        case NetworkBlock::Certificate: return "Certificate";
        case NetworkBlock::ProxyAuth: return "ProxyAuth";
        case NetworkBlock::Refused: return "Refused";
    }
    return "Refused";
}

std::optional<std::string> load_device_id(const std::filesystem::path& data_folder, platform::RandomSource& random) {
    const auto path = data_folder / "device-id";
    // A file at the name that holds no device id of velto's is set aside with its bytes; the name
    // then takes a new id.
    auto text = store::read_own(
        store::real_file_ops(), path, [](std::string_view bytes) { return valid_device_id(base::trim_ascii(bytes)); },
        kTarget, "device id", kDeviceIdReadLimit);
    if (text) return std::string(base::trim_ascii(*text));
    if (text.error().kind == core::base::ReadFailure::Unreadable) {
        // A file that is there but cannot be read is never written over; this run goes without an id.
        return std::nullopt;
    }
    std::array<std::byte, 16> bytes{};
    if (!random.fill(bytes)) return std::nullopt;
    const std::string id = std::string(kDevicePrefix) + core::base::hex_lower(std::string_view(
                                                            reinterpret_cast<const char*>(bytes.data()), bytes.size()));
    if (!core::base::write_file_atomic(path, id, {.mode = 0644, .create_parents = true})) return std::nullopt;
    return id;
}

std::optional<std::string> valid_app_version(std::string_view version) {
    const auto v = base::trim_ascii(version);
    std::size_t parts = 0;
    std::size_t start = 0;
    while (true) {
        const auto dot = v.find('.', start);
        const auto part = v.substr(start, dot == std::string_view::npos ? std::string_view::npos : dot - start);
        if (part.empty() || part.size() > 5) return std::nullopt;
        if (!std::all_of(part.begin(), part.end(), [](char c) { return c >= '0' && c <= '9'; })) return std::nullopt;
        if (++parts > 4) return std::nullopt;
        if (dot == std::string_view::npos) break;
        start = dot + 1;
    }
    return std::string(v);
}

bool set_identity(std::string_view app_version, std::optional<std::string> device_id) {
    std::lock_guard lk(identity_mu);
    if (identity_cell) return false;
    identity_cell = ClientIdentity{valid_app_version(app_version), std::move(device_id)};
    return true;
}

std::optional<ClientIdentity> identity() {
    std::lock_guard lk(identity_mu);
    return identity_cell;
}

std::vector<core::net::HeaderEntry> client_headers() {
    std::vector<core::net::HeaderEntry> out{
        {"x-mirt-client-device-label", "velto - Windows", false},
        {"x-mirt-client-platform", "windows", false},
    };
    if (const auto id = identity()) {
        if (id->app_version && core::net::valid_header_value(*id->app_version))
            out.push_back({"x-mirt-client-app-version", *id->app_version, false});
        if (id->device_id && core::net::valid_header_value(*id->device_id))
            out.push_back({"x-mirt-client-device-id", *id->device_id, false});
    }
    return out;
}

const std::vector<std::string>& home_only_header_names() {
    static const std::vector<std::string> names{
        "x-mirt-client-device-label", "x-mirt-client-platform", "x-mirt-client-app-version",
        "x-mirt-client-device-id",    "x-mirt-dev-user",        "x-mirt-dev-session",
    };
    return names;
}

core::net::ClientBuilder builder(std::string user_agent) {
    core::net::ClientBuilder b;
    b.user_agent(std::move(user_agent)).connect_timeout(std::chrono::seconds(15));
    return b;
}

std::string error_chain_text(const core::net::Error& error) {
    std::string out;
    for (const auto& part : error.chain) out += base::ascii_lower(part) + " ";
    return out;
}

std::optional<NetworkBlock> network_block_kind(const core::net::Error& error) {
    const std::string t = error_chain_text(error);
    auto has = [&](std::string_view s) { return t.find(s) != std::string::npos; };
    if (has("proxy authentication required")) return NetworkBlock::ProxyAuth;
    if (has("proxy authorization required")) return NetworkBlock::ProxyAuth;
    if (has("407") && has("tunnel")) return NetworkBlock::ProxyAuth;
    if (has("unknownissuer")) return NetworkBlock::Certificate;
    if (has("unknown issuer")) return NetworkBlock::Certificate;
    if (has("invalid peer certificate")) return NetworkBlock::Certificate;
    if (has("certificate")) return NetworkBlock::Certificate;
    if (has("unsuccessful tunnel")) return NetworkBlock::Refused;
    if (has("tunnel error")) return NetworkBlock::Refused;
    return std::nullopt;
}

bool is_tls_refusal(const core::net::Error& error) {
    if (error.stage != core::net::Stage::Connect) return false;
    const std::string t = error_chain_text(error);
    for (std::string_view s :
         {"received fatal alert", "peer is incompatible", "peer misbehaved", "received corrupt message"})
        if (t.find(s) != std::string::npos) return true;
    return false;
}

core::net::Request& dev_auth_headers(core::net::Request& request, const RequestAuth& auth) {
    if (const auto* bearer = std::get_if<BearerAuth>(&auth)) {
        request.header("authorization", "Bearer " + bearer->token, Secrecy::Secret);
    } else {
        const auto& dev = std::get<DeveloperAuth>(auth);
        request.header("X-Mirt-Dev-User", dev.user);
        // The developer session is a secret like a bearer token.
        if (dev.session) request.header("x-mirt-dev-session", *dev.session, Secrecy::Secret);
    }
    return request;
}

namespace detail {
void reset_identity() {
    std::lock_guard lk(identity_mu);
    identity_cell.reset();
}
}  // namespace detail

}  // namespace velto::core::net
