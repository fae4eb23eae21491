#include "tests/support/velto_home.h"

#include <sys/stat.h>

#include <boost/url/parse.hpp>

#include "core/store/data_folder.h"

namespace velto::test {
namespace {

namespace fs = std::filesystem;
constexpr platform::CredentialItem kSession{"session", "com.velto.windows"};

}  // namespace

std::string velto_binary() { return std::string(VELTO_BINARY_DIR) + "/app/velto"; }

std::string tiny_model_velto_binary() { return std::string(VELTO_BINARY_DIR) + "/tests/velto-tiny-model/velto"; }

VeltoHome::VeltoHome() {
    fs::create_directories(runtime());
    chmod(runtime().c_str(), 0700);
    env = {{"LOCALAPPDATA", dir_.path().string()},
           {"XDG_RUNTIME_DIR", runtime().string()},
           {"XDG_CONFIG_HOME", config_.string()},
           {"VELTO_API_BASE_URL", ""},
           {"VELTO_ENV", ""},
           // A kept session is checked at start: any https call goes to a closed loopback port, never out.
           {"https_proxy", "http://127.0.0.1:9"},
           {"HTTPS_PROXY", "http://127.0.0.1:9"},
           {"no_proxy", ""},
           {"NO_PROXY", ""}};
}

fs::path VeltoHome::data() const { return dir_.path() / "com.velto.windows"; }

std::string VeltoHome::log() const {
    std::error_code ec;
    return fs::exists(data() / "velto.log", ec) ? read_text(data() / "velto.log") : std::string();
}

bool VeltoHome::store_session(const std::string& json) { return store_.write(kSession, json).has_value(); }

bool VeltoHome::store_session_for(const std::string& api_base, const std::string& json) {
    // As velto names it: the application identifier, "/" and the server's folder name.
    const auto url = boost::urls::parse_absolute_uri(api_base);
    const auto folder = url ? core::store::server_folder(*url) : std::nullopt;
    if (!folder) return false;
    const std::string service = std::string(kSession.service) + "/" + folder->filename().string();
    return store_.write(platform::CredentialItem{kSession.user, service}, json).has_value();
}

fs::path VeltoHome::data_for(const std::string& api_base) const {
    const auto url = boost::urls::parse_absolute_uri(api_base);
    const auto folder = url ? core::store::server_folder(*url) : std::nullopt;
    return folder ? data() / *folder : data();
}

bool VeltoHome::remove_session() { return store_.remove(kSession).has_value(); }

std::optional<std::string> VeltoHome::stored_session() { return store_.read(kSession); }

}  // namespace velto::test
