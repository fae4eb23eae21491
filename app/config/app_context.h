#pragma once
// The compiled-in application context the shell receives at start: the configuration (identity,
// version, content-security policy, service settings for crash reports, deep links and updates),
// the product information and the permission authority. Nothing is read from a file at run time
// and nothing changes during a run except the permission sets added to the authority.
//
// Built once, on a thread with an 8 MiB stack, before the shell runs; read-only afterwards, so it
// is read from any thread without a lock (the access table locks for itself).
#include <boost/url/url.hpp>
#include <nlohmann/json.hpp>

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "app/config/access_table.h"

namespace velto::app::config {

#ifndef VELTO_VERSION
#define VELTO_VERSION "1.0.4"
#endif
// The error-tracking endpoint of this build; empty turns crash reports off.
#ifndef VELTO_CRASH_REPORTS_DSN
#define VELTO_CRASH_REPORTS_DSN ""
#endif
// The update-signature public key of this build (Base64 of a minisign public-key file); empty turns updates off.
#ifndef VELTO_UPDATE_PUBKEY
#define VELTO_UPDATE_PUBKEY ""
#endif
#ifndef VELTO_UPDATE_HOST
#define VELTO_UPDATE_HOST "https://updates.velto.app"
#endif
#ifndef VELTO_UPDATE_FALLBACK_HOST
#define VELTO_UPDATE_FALLBACK_HOST "https://velto-updates.storage.velto.app"
#endif

// Where the people's pictures the interface pages show come from: the image service of the
// identity provider the pages sign in with. The local origin's pages may load images from it.
#ifndef VELTO_AVATAR_ORIGIN
#define VELTO_AVATAR_ORIGIN "https://lh3.googleusercontent.com"
#endif
inline constexpr std::string_view kAvatarOrigin = VELTO_AVATAR_ORIGIN;

// Sections by name ("crash-reports", "deep-link", "updater"); members inside each object are sorted.
using ServiceSettings = std::map<std::string, nlohmann::json>;

struct BuiltInConfig {
    std::string product_name;
    std::string version;
    std::string identifier;
    std::string content_security_policy;
    bool global_scripting = true;
    std::string interface_folder;
    std::vector<std::string> bundle_icons;
    ServiceSettings services;
};

struct SemVer {
    unsigned major = 0, minor = 0, patch = 0;
    std::string text() const;
};

struct ProductInfo {
    std::string name;
    SemVer version;
    std::string authors;
    std::string description;
    std::string package_name;
};

// Which command each window may invoke: the manifests and the access table.
struct PermissionAuthority {
    const std::map<std::string, PermissionManifest, std::less<>>* manifests = nullptr;
    std::shared_ptr<AccessTable> table;
};

struct AppContext {
    BuiltInConfig config;
    ProductInfo product;
    std::shared_ptr<PermissionAuthority> authority;
    // The shell's scripting interfaces put into every local page, in order.
    std::vector<std::string> global_interfaces;

    // Shortcuts the rest of the program reads.
    const std::string& identifier() const { return config.identifier; }
    const std::string& product_name() const { return config.product_name; }
    const std::string& version() const { return config.version; }
    std::vector<std::string> deep_link_schemes() const;
};

// The content-security policy of every page served from the embedded files.
std::string base_content_security_policy();

// The built-in context; `web_origin` is the web application's origin the access table admits.
AppContext build_context(std::string_view web_origin);
AppContext build_context();

inline constexpr std::size_t kStackSize = 8 * 1024 * 1024;

// Runs `build` on a new thread with an 8 MiB stack and waits for it. A thread that cannot be made
// is fatal; a build that panics (throws) ends the process with exit code 101.
AppContext build_on_big_stack(const std::function<AppContext()>& build);

// A trimmed text member of a section; empty when the section, the key or a text value is missing.
std::string setting(const AppContext& context, std::string_view section, std::string_view key);

// The updater's configuration: the value under "updater" of the built-in configuration; none when
// absent.
std::optional<nlohmann::json> plugin_config(const AppContext& context);
// The updater's trimmed public key (empty when missing or not a text).
std::string update_public_key(const AppContext& context);
// "screensEndpoint" or "speechModelEndpoint" of the updater's configuration as an absolute address;
// none when missing, not a text, empty or not parsable.
std::optional<boost::urls::url> endpoint(const std::optional<nlohmann::json>& updater, std::string_view key);

// The update feeds this build has, as a bit set; none without a public key.
struct UpdateFeatures {
    static constexpr std::uint32_t kApplication = 0x1;
    static constexpr std::uint32_t kScreens = 0x100;
    static constexpr std::uint32_t kSpeechModel = 0x10000;
    std::uint32_t bits = 0;
    bool application() const { return (bits & kApplication) != 0; }
    bool screens() const { return (bits & kScreens) != 0; }
    bool speech_model() const { return (bits & kSpeechModel) != 0; }
    bool any() const { return bits != 0; }
};
// Of the updater's configuration: nothing without a key or when it is not an object.
UpdateFeatures features(const std::optional<nlohmann::json>& updater);
inline constexpr std::string_view kUpdatesOffLine = "updates: off, this build has no feed address or no public key";

}  // namespace velto::app::config
