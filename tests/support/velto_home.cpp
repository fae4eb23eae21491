#include "tests/support/velto_home.h"

#include <sys/stat.h>

#include <boost/url/parse.hpp>
#include <nlohmann/json.hpp>

#include "core/store/data_folder.h"
#include "tests/support/program_under_test.h"

namespace velto::test {
namespace {

namespace fs = std::filesystem;
constexpr platform::CredentialItem kSession{"session", "com.velto.windows"};

}  // namespace

std::string velto_binary() {
    if (const auto& other = program_under_test()) return other->program;
    return std::string(VELTO_BINARY_DIR) + "/app/velto";
}

std::string installed_velto_binary() {
    // One link per test process, in a folder that goes when the process ends.
    static const TempDir folder("velto-installed");
    const fs::path program = folder.path() / "velto";
    std::error_code ec;
    if (!fs::exists(program, ec)) {
        fs::create_hard_link(velto_binary(), program, ec);
        if (ec) fs::copy_file(velto_binary(), program, fs::copy_options::overwrite_existing);
    }
    return program.string();
}

std::string tiny_model_velto_binary() { return std::string(VELTO_BINARY_DIR) + "/tests/velto-tiny-model/velto"; }

VeltoHome::VeltoHome() {
    fs::create_directories(runtime());
    chmod(runtime().c_str(), 0700);
    env = {{"LOCALAPPDATA", dir_.path().string()},
           {"XDG_RUNTIME_DIR", runtime().string()},
           {"XDG_CONFIG_HOME", config_.string()},
           // The web windows' downloads stay in the test's home, never in the person's own folder.
           {"XDG_DOWNLOAD_DIR", downloads().string()},
           {"VELTO_API_BASE_URL", ""},
           {"VELTO_ENV", ""},
           // The simulated recorders beside this run's PC: the test's own.
           {"VELTO_SIM_RECORDERS", (dir_.path() / "sim-recorders").string()},
           // A kept session is checked at start, and a signed-out start begins the browser sign-in:
           // without a service of the test's own, any call goes to a closed loopback port, never out.
           {"https_proxy", "http://127.0.0.1:9"},
           {"HTTPS_PROXY", "http://127.0.0.1:9"},
           {"http_proxy", "http://127.0.0.1:9"},
           {"HTTP_PROXY", "http://127.0.0.1:9"},
           {"no_proxy", ""},
           {"NO_PROXY", ""}};
}

VeltoHome::~VeltoHome() {
    // A program that keeps its data outside this home leaves nothing of the test's service behind.
    if (service_base_ && kept_elsewhere()) {
        std::error_code ec;
        fs::remove_all(data_for(*service_base_), ec);
    }
}

bool VeltoHome::kept_elsewhere() const {
    const auto& other = program_under_test();
    return other && other->local_data;
}

fs::path VeltoHome::default_data() const {
    if (kept_elsewhere()) return *program_under_test()->local_data / "com.velto.windows";
    return dir_.path() / "com.velto.windows";
}

fs::path VeltoHome::data() const { return service_base_ ? data_for(*service_base_) : default_data(); }

void VeltoHome::use_service(const std::string& api_base) {
    // Kept outside this home, the folder of this server may hold an earlier run's data (a service
    // of an earlier test on the same port): this home starts it afresh.
    if (kept_elsewhere() && service_base_ != api_base) {
        std::error_code ec;
        fs::remove_all(data_for(api_base), ec);
    }
    service_base_ = api_base;
    env["VELTO_API_BASE_URL"] = api_base;
}

FakeHttpService& VeltoHome::serve_sign_in(int port) {
    if (!sign_in_service_) {
        try {
            sign_in_service_ = std::make_unique<FakeHttpService>(port);
        } catch (const std::exception&) {
            sign_in_service_ = std::make_unique<FakeHttpService>();
        }
        serve_browser_sign_in(*sign_in_service_);
        use_service(sign_in_service_->base_url());
    }
    return *sign_in_service_;
}

std::string single_sign_in_mode(const std::string& issuer) {
    return nlohmann::json{
        {"authProvider", "oidc"},
        {"oidc", {{"issuer", issuer}, {"signIn", "single"}, {"defaultConnectionId", kSignInConnection}}}}
        .dump();
}

std::string address_first_mode(const std::string& issuer) {
    return nlohmann::json{{"authProvider", "oidc"}, {"oidc", {{"issuer", issuer}, {"signIn", "email-first"}}}}.dump();
}

void serve_browser_sign_in(FakeHttpService& service) {
    const std::string base = service.base_url();
    service.on("GET", "/v1/auth/mode", ScriptedResponse::json(200, single_sign_in_mode(base)));
    service.on("POST", std::string("/v1/auth/oidc/") + kSignInConnection + "/begin",
               ScriptedResponse::json(200, nlohmann::json{{"authorizationUrl", base + "/login"},
                                                          {"state", kSignInState},
                                                          {"requestState", "rs-1"}}
                                               .dump()));
    service.on("POST", std::string("/v1/auth/oidc/") + kSignInConnection + "/callback",
               ScriptedResponse::json(200, R"({"sessionToken":"token-from-the-browser"})"));
}

std::string VeltoHome::log() const {
    std::error_code ec;
    return fs::exists(data() / "velto.log", ec) ? read_text(data() / "velto.log") : std::string();
}

bool VeltoHome::store_session(const std::string& json) { return store_.write(kSession, json).has_value(); }

fs::path VeltoHome::data_for(const std::string& api_base) const {
    const auto url = boost::urls::parse_absolute_uri(api_base);
    const auto folder = url ? core::store::server_folder(*url) : std::nullopt;
    return folder ? default_data() / *folder : default_data();
}

bool VeltoHome::remove_session() { return store_.remove(kSession).has_value(); }

std::optional<std::string> VeltoHome::stored_session() { return store_.read(kSession); }

}  // namespace velto::test
