#pragma once
// Finding the WebView2 runtime on this PC without the runtime's loader DLL. The Evergreen runtime's
// installer records, for each channel (stable, beta, dev, canary), the folder of its installed
// version in the value "EBWebView" below EdgeUpdate's ClientState key of the channel: per machine
// (HKLM, also in the 32-bit view below WOW6432Node) and per user (HKCU). The folder's last part is
// the version; its client library is EBWebView\x64\EmbeddedBrowserWebView.dll inside it, whose
// entry point CreateWebViewEnvironmentWithOptionsInternal starts an environment. A fixed-version
// runtime is a folder of the same shape that a setting names (WEBVIEW2_BROWSER_EXECUTABLE_FOLDER,
// as the runtime's own loader reads it). Registry reads only; no locks.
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
// The oldest runtime velto's webviews take (the runtime's own loader refuses older ones).
inline constexpr RuntimeVersion kMinimumRuntimeVersion{86, 0, 616, 0};
inline constexpr std::string_view kMinimumRuntimeText = "86.0.616.0";

// How the runtime was found: the entry point's second argument.
enum class RuntimeKind : int { Installed = 0, FixedFolder = 1 };

// One installed runtime as the registry records it.
struct RuntimeRecord {
    std::string folder;  // the "EBWebView" value: the version's folder
    std::string place;   // where it was read, for the log ("HKCU stable")
};

struct RuntimeClient {
    std::filesystem::path library;  // ...\EBWebView\x64\EmbeddedBrowserWebView.dll
    std::string version;
    RuntimeKind kind = RuntimeKind::Installed;
    std::string place;
};

// The client library inside a runtime's version folder.
std::filesystem::path runtime_client_library(const std::filesystem::path& folder);

// The usable runtimes among the records, newest version first (at one version, the record read
// first): a folder whose last part is no version, a version below the minimum, or a folder without
// its client library (`exists` asks) is left out. Each one left out is said in `skipped`.
std::vector<RuntimeClient> usable_runtimes(const std::vector<RuntimeRecord>& records,
                                           const std::function<bool(const std::filesystem::path&)>& exists,
                                           std::vector<std::string>* skipped = nullptr);

// What the registry of this PC records: every channel, per machine (both views) and per user.
std::vector<RuntimeRecord> recorded_runtimes();

// The fixed-version folder the setting names, when it names one.
std::optional<std::filesystem::path> fixed_runtime_folder();

}  // namespace velto::platform
