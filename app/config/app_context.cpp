/*
 * Assembles the compiled-in configuration, product facts and permission authority into one
 * AppContext, and reads service settings back out of it. A builder can be run on a thread with a
 * larger stack, which hands the finished context to the waiting caller. The text readers give an
 * empty result for missing or wrongly typed values. The update helpers share one such reader, so a
 * blank public key leaves the feature set empty.
 */
#include "app/config/app_context.h"

#include <fmt/format.h>

#include <cstdio>
#include <cstdlib>

#include "core/base/panic.h"
#include "core/base/url.h"
#include "core/service/config.h"
#include "platform/command_channel.h"
#include "platform/environment.h"
#include "platform/stack_thread.h"

namespace velto::app::config {
namespace {

std::string trimmed(std::string_view s) {
    const auto first = s.find_first_not_of(" \t\r\n\f\v");
    // Text of blanks alone has to leave here, before the positions are used for arithmetic. For "
    // a b " first is 2 and last is 4, giving the three bytes "a b".
    if (first == std::string_view::npos) return {};
    const auto last = s.find_last_not_of(" \t\r\n\f\v");
    return std::string(s.substr(first, last - first + 1));
}

// The pointer leads into the context's own settings, so it is valid only while they live
// unchanged. Null covers a missing section, one that is not an object, and a missing key.
const nlohmann::json* member(const AppContext& context, std::string_view section, std::string_view key) {
    auto it = context.config.services.find(std::string(section));
    if (it == context.config.services.end() || !it->second.is_object()) return nullptr;
    auto m = it->second.find(std::string(key));
    return m == it->second.end() ? nullptr : &*m;
}

ServiceSettings service_settings() {
    ServiceSettings s;
    s["crash-reports"] = nlohmann::json{{"dsn", VELTO_CRASH_REPORTS_DSN}};
    // A brace list becomes an object when each element is a pair led by a text, and an array
    // otherwise; the number of braces decides which.
    s["deep-link"] = nlohmann::json{{"desktop", {{"schemes", {"com.velto.dictation"}}}}};
    s["updater"] = nlohmann::json{
        {"endpoints",
         {std::string(VELTO_UPDATE_HOST) + "/windows/latest.json",
          std::string(VELTO_UPDATE_FALLBACK_HOST) + "/windows-direct/latest.json"}},
        {"pubkey", VELTO_UPDATE_PUBKEY},
        {"requireSignedVersion", true},
        {"screensEndpoint", std::string(VELTO_UPDATE_HOST) + "/windows/screens/screens.json"},
        {"speechModelEndpoint", std::string(VELTO_UPDATE_HOST) + "/windows/speech/speech.json"},
        {"windows", {{"installMode", "passive"}}},
    };
    return s;
}

struct Job {
    const std::function<AppContext()>* build;
    std::optional<AppContext> result;
    bool panicked = false;
};

void run_job(Job& job) {
    // An exception cannot pass from this thread to the waiting caller, so the flag carries the
    // failure over.
    try {
        job.result = (*job.build)();
    } catch (...) {
        job.panicked = true;
    }
}

}  // namespace

std::string SemVer::text() const { return fmt::format("{}.{}.{}", major, minor, patch); }

std::vector<std::string> AppContext::deep_link_schemes() const {
    std::vector<std::string> out;
    auto it = config.services.find("deep-link");
    if (it == config.services.end()) return out;
    // The value is returned as a copy, which the const reference keeps alive through the loop. A
    // missing path gives an empty array.
    const auto& schemes = it->second.value("/desktop/schemes"_json_pointer, nlohmann::json::array());
    for (const auto& s : schemes)
        if (s.is_string()) out.push_back(s.get<std::string>());
    return out;
}

std::string base_content_security_policy() {
    // Pages reach the command channel by requests to its origin, which the browser would block if
    // connect-src did not list it.
    return fmt::format(
        "default-src 'self'; style-src 'self' 'unsafe-inline'; img-src 'self' data:; connect-src ipc: {}",
        platform::kCommandChannelOrigin);
}

AppContext build_context(std::string_view web_origin) {
    AppContext c;
    c.config.product_name = "velto";
    c.config.version = VELTO_VERSION;
    c.config.identifier = "com.velto.windows";
    c.config.content_security_policy = base_content_security_policy();
    c.config.interface_folder = "../ui";
    c.config.bundle_icons = {"icons/32x32.png", "icons/128x128.png", "icons/128x128@2x.png", "icons/icon.ico"};
    c.config.services = service_settings();
    // These numbers are separate from VELTO_VERSION, so a version change has to touch both.
    c.product = ProductInfo{"velto", SemVer{1, 0, 4}, "",
                            "velto for Windows: dictation, meeting capture, and the velto web app in one window.",
                            "velto-windows"};
    c.authority = std::make_shared<PermissionAuthority>();
    c.authority->manifests = &all_manifests();
    c.authority->table = build_access_table(web_origin);
    c.global_interfaces = {"core", "deep-link", "notification", "opener", "updater"};
    return c;
}

// The web application's grants go to the origin this run shows it from (VELTO_WEB_URL, the
// environment's compiled-in address otherwise).
AppContext build_context() {
    const auto& env = platform::system_environment();
    return build_context(core::base::url_origin(core::service::web_url(core::service::environment(env), env)));
}

AppContext build_on_big_stack(const std::function<AppContext()>& build) {
    Job job{&build, std::nullopt};
    // The job lives on this stack and is captured by reference, which relies on the call returning
    // after the thread is done.
    if (!platform::run_with_stack(kStackSize, [&job] { run_job(job); }))
        core::base::panic("unable to create thread with 8MiB stack");
    if (job.panicked || !job.result) {
        std::fputs("the generated context panicked during creation\n", stderr);
        // _Exit runs no destructors and need not flush streams, so all of them are flushed first.
        std::fflush(nullptr);
        std::_Exit(101);
    }
    return std::move(*job.result);
}

std::string setting(const AppContext& context, std::string_view section, std::string_view key) {
    const auto* v = member(context, section, key);
    return v && v->is_string() ? trimmed(v->get<std::string>()) : std::string();
}

// Gives a copy of whatever is stored, object or not; its readers check the shape themselves.
std::optional<nlohmann::json> plugin_config(const AppContext& context) {
    const auto it = context.config.services.find("updater");
    if (it == context.config.services.end()) return std::nullopt;
    return it->second;
}

namespace {

// A trimmed text member of the updater's configuration; empty when missing or not a text.
std::string updater_text(const std::optional<nlohmann::json>& updater, std::string_view key) {
    if (!updater || !updater->is_object()) return {};
    const auto it = updater->find(std::string(key));
    return it != updater->end() && it->is_string() ? trimmed(it->get<std::string>()) : std::string();
}

}  // namespace

std::string update_public_key(const AppContext& context) { return updater_text(plugin_config(context), "pubkey"); }

// Text that does not parse is treated like a missing address, so that feed is simply off.
std::optional<boost::urls::url> endpoint(const std::optional<nlohmann::json>& updater, std::string_view key) {
    const auto text = updater_text(updater, key);
    if (text.empty()) return std::nullopt;
    auto url = core::base::parse_absolute_url(text);
    if (!url) return std::nullopt;
    return *url;
}

UpdateFeatures features(const std::optional<nlohmann::json>& updater) {
    UpdateFeatures f;
    // A key that is not empty also proves that `updater` is set and an object, which the unchecked
    // access below depends on.
    if (updater_text(updater, "pubkey").empty()) return f;
    const auto endpoints = updater->find("endpoints");
    if (endpoints != updater->end() && endpoints->is_array() && !endpoints->empty())
        f.bits |= UpdateFeatures::kApplication;
    // Unlike the application's list, which only has to be non-empty, these two addresses must
    // parse. With all three feeds present the bits are 0x10101.
    if (endpoint(updater, "screensEndpoint")) f.bits |= UpdateFeatures::kScreens;
    if (endpoint(updater, "speechModelEndpoint")) f.bits |= UpdateFeatures::kSpeechModel;
    return f;
}

}  // namespace velto::app::config
