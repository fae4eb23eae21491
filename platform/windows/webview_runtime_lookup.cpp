#include "platform/windows/webview_runtime_lookup.h"

#include <windows.h>

#include <algorithm>
#include <charconv>

#include <fmt/format.h>

#include "platform/windows/registry.h"
#include "platform/windows/wide_text.h"

namespace velto::platform {

namespace {

// The channels' ClientState keys, most stable first.
constexpr std::pair<const wchar_t*, const char*> kChannels[] = {
    {L"{F3017226-FE2A-4295-8BDF-00C3A9A7E4C5}", "stable"},
    {L"{2CD8A007-E189-409D-A2C8-9AF4EF3C72AA}", "beta"},
    {L"{0D50BFEC-CD6A-4F9A-964C-C7416E3ACB10}", "dev"},
    {L"{65C35B14-6C1D-4122-AC46-7148CC9D6497}", "canary"},
};

std::string last_part(std::string_view folder) {
    while (!folder.empty() && (folder.back() == '\\' || folder.back() == '/')) folder.remove_suffix(1);
    const auto slash = folder.find_last_of("\\/");
    return std::string(slash == std::string_view::npos ? folder : folder.substr(slash + 1));
}

}  // namespace

std::optional<RuntimeVersion> parse_runtime_version(std::string_view text) {
    RuntimeVersion out{};
    for (std::size_t i = 0; i < out.size(); ++i) {
        const char* begin = text.data();
        const char* end = text.data() + text.size();
        const auto [stop, error] = std::from_chars(begin, end, out[i]);
        if (error != std::errc() || stop == begin) return std::nullopt;
        text.remove_prefix(static_cast<std::size_t>(stop - begin));
        if (i + 1 < out.size()) {
            if (text.empty() || text.front() != '.') return std::nullopt;
            text.remove_prefix(1);
        }
    }
    if (!text.empty()) return std::nullopt;
    return out;
}

std::filesystem::path runtime_client_library(const std::filesystem::path& folder) {
    return folder / "EBWebView" / "x64" / "EmbeddedBrowserWebView.dll";
}

std::vector<RuntimeClient> usable_runtimes(const std::vector<RuntimeRecord>& records,
                                           const std::function<bool(const std::filesystem::path&)>& exists,
                                           std::vector<std::string>* skipped) {
    struct Found {
        RuntimeVersion version;
        std::size_t order;
        RuntimeClient client;
    };
    std::vector<Found> found;
    const auto skip = [&](std::string why) {
        if (skipped) skipped->push_back(std::move(why));
    };
    for (std::size_t i = 0; i < records.size(); ++i) {
        const auto& r = records[i];
        const std::string version_text = last_part(r.folder);
        const auto version = parse_runtime_version(version_text);
        if (!version) {
            skip(fmt::format("{}: \"{}\" names no version folder", r.place, r.folder));
            continue;
        }
        if (*version < kMinimumRuntimeVersion) {
            skip(fmt::format("{}: version {} is older than {}", r.place, version_text, kMinimumRuntimeText));
            continue;
        }
        const auto library = runtime_client_library(std::filesystem::path(to_wide(r.folder)));
        if (!exists(library)) {
            skip(fmt::format("{}: {} is not there", r.place, to_utf8(library.wstring())));
            continue;
        }
        found.push_back({*version, i, RuntimeClient{library, version_text, RuntimeKind::Installed, r.place}});
    }
    std::stable_sort(found.begin(), found.end(), [](const Found& a, const Found& b) { return a.version > b.version; });
    std::vector<RuntimeClient> out;
    for (auto& f : found) out.push_back(std::move(f.client));
    return out;
}

std::vector<RuntimeRecord> recorded_runtimes() {
    const std::wstring client_state = L"Microsoft\\EdgeUpdate\\ClientState\\";
    std::vector<RuntimeRecord> out;
    for (const auto& [guid, channel] : kChannels) {
        const std::tuple<HKEY, std::wstring, const char*> places[] = {
            {HKEY_LOCAL_MACHINE, L"SOFTWARE\\WOW6432Node\\" + client_state + guid, "HKLM (32-bit view)"},
            {HKEY_LOCAL_MACHINE, L"SOFTWARE\\" + client_state + guid, "HKLM"},
            {HKEY_CURRENT_USER, L"Software\\" + client_state + guid, "HKCU"},
        };
        for (const auto& [root, path, name] : places) {
            const auto value = read_registry_value(root, path, "EBWebView");
            if (!value || !*value) continue;
            const auto text = registry_text(**value);
            if (!text || text->empty()) continue;
            out.push_back({*text, fmt::format("{} {}", name, channel)});
        }
    }
    return out;
}

std::optional<std::filesystem::path> fixed_runtime_folder() {
    wchar_t value[MAX_PATH + 1] = {};
    const DWORD n = GetEnvironmentVariableW(L"WEBVIEW2_BROWSER_EXECUTABLE_FOLDER", value, MAX_PATH + 1);
    if (n == 0 || n > MAX_PATH) return std::nullopt;
    const std::filesystem::path folder(value);
    // Only a full path: a relative one would be taken from wherever velto was started.
    if (!folder.is_absolute()) return std::nullopt;
    return folder;
}

}  // namespace velto::platform
