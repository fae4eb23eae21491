#pragma once
// Finding the WebView2 runtime on this PC without the runtime's loader DLL. The Evergreen runtime's
// installer records, for each channel (stable, beta, dev, canary), the folder of its installed
// version in the value "EBWebView" below EdgeUpdate's ClientState key of the channel: per machine
// (HKLM, also in the 32-bit view below WOW6432Node) and per user (HKCU). The folder's last part is
// the version; its client library is EBWebView\x64\EmbeddedBrowserWebView.dll inside it, whose
// entry point CreateWebViewEnvironmentWithOptionsInternal starts an environment. A fixed-version
// runtime is a folder of the same shape that a setting names (WEBVIEW2_BROWSER_EXECUTABLE_FOLDER,
// as the runtime's own loader reads it). Registry reads only; no locks.
//
// The search order is the one the runtime's reference gives for making an environment: the channels
// from the most stable (the runtime itself, then beta, dev and canary; the other way round when
// WEBVIEW2_RELEASE_CHANNEL_PREFERENCE is 1), and within a channel the person's own install first,
// then the one for the whole machine. The first usable runtime in that order is taken, whatever a
// later one's version.
#include <array>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace velto::platform {

using RuntimeVersion = std::array<unsigned, 4>;

// "120.0.2210.91" -> {120, 0, 2210, 91}; none unless it is four decimal parts.
std::optional<RuntimeVersion> parse_runtime_version(std::string_view text);
// The oldest runtime velto's webviews take (the runtime's own loader refuses older ones). It is also
// the one version velto declares its environment compatible with, whichever way the runtime was
// found: an installed runtime or a fixed folder.
inline constexpr RuntimeVersion kMinimumRuntimeVersion{86, 0, 616, 0};
inline constexpr std::string_view kMinimumRuntimeText = "86.0.616.0";
inline constexpr std::string_view kTargetRuntimeText = kMinimumRuntimeText;

// How the runtime was found: the entry point's second argument.
enum class RuntimeKind : int { Installed = 0, FixedFolder = 1 };

// One installed runtime as the registry records it.
struct RuntimeRecord {
    std::string folder;   // the "EBWebView" value: the version's folder
    std::string place;    // where it was read, for the log ("HKCU stable")
    std::string channel;  // "stable", "beta", "dev" or "canary"
};

struct RuntimeClient {
    std::filesystem::path library;  // ...\EBWebView\x64\EmbeddedBrowserWebView.dll
    std::string version;
    RuntimeKind kind = RuntimeKind::Installed;
    std::string place;
    std::string channel;  // empty for a fixed folder
};

// The client library inside a runtime's version folder.
std::filesystem::path runtime_client_library(const std::filesystem::path& folder);

// The usable runtimes among the records, in the records' order (the search order): a folder whose
// last part is no version, a version below the minimum, or a folder without its client library
// (`exists` asks) is left out. Each one left out is said in `skipped`.
std::vector<RuntimeClient> usable_runtimes(const std::vector<RuntimeRecord>& records,
                                           const std::function<bool(const std::filesystem::path&)>& exists,
                                           std::vector<std::string>* skipped = nullptr);

// What the registry of this PC records, in the search order: every channel from the most stable
// (from the least stable when `preview_first`), per user before per machine (both views).
std::vector<RuntimeRecord> recorded_runtimes(bool preview_first = false);
// Whether the environment asks for the preview channels first (WEBVIEW2_RELEASE_CHANNEL_PREFERENCE
// is "1", or the later WEBVIEW2_CHANNEL_SEARCH_KIND is).
bool preview_channels_first();

// The fixed-version folder the setting names, and the setting as given. A relative folder is taken
// from the program's own folder, as the runtime's loader takes it.
struct FixedRuntimeFolder {
    std::filesystem::path folder;
    std::string setting;
    bool relative = false;
};
std::optional<FixedRuntimeFolder> fixed_runtime_folder();
// The folder a setting names: a full path as it is, a relative one inside `program_folder`.
std::filesystem::path runtime_folder_of(const std::filesystem::path& setting,
                                        const std::filesystem::path& program_folder);

}  // namespace velto::platform
