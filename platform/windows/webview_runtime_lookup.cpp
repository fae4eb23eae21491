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
    std::vector<RuntimeClient> out;
    const auto skip = [&](std::string why) {
        if (skipped) skipped->push_back(std::move(why));
    };
    for (const auto& r : records) {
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
        out.push_back(RuntimeClient{library, version_text, RuntimeKind::Installed, r.place, r.channel});
    }
    return out;
}

std::vector<RuntimeRecord> recorded_runtimes(bool preview_first) {
    const std::wstring client_state = L"Microsoft\\EdgeUpdate\\ClientState\\";
    std::vector<std::pair<const wchar_t*, const char*>> channels(std::begin(kChannels), std::end(kChannels));
    if (preview_first) std::reverse(channels.begin(), channels.end());
    std::vector<RuntimeRecord> out;
    for (const auto& [guid, channel] : channels) {
        const std::tuple<HKEY, std::wstring, const char*> places[] = {
            {HKEY_CURRENT_USER, L"Software\\" + client_state + guid, "HKCU"},
            {HKEY_LOCAL_MACHINE, L"SOFTWARE\\WOW6432Node\\" + client_state + guid, "HKLM (32-bit view)"},
            {HKEY_LOCAL_MACHINE, L"SOFTWARE\\" + client_state + guid, "HKLM"},
        };
        for (const auto& [root, path, name] : places) {
            const auto value = read_registry_value(root, path, "EBWebView");
            if (!value || !*value) continue;
            const auto text = registry_text(**value);
            if (!text || text->empty()) continue;
            out.push_back({*text, fmt::format("{} {}", name, channel), channel});
        }
    }
    return out;
}

namespace {

std::optional<std::wstring> environment_text(const wchar_t* name) {
    wchar_t value[MAX_PATH + 1] = {};
    const DWORD n = GetEnvironmentVariableW(name, value, MAX_PATH + 1);
    if (n == 0 || n > MAX_PATH) return std::nullopt;
    return std::wstring(value, n);
}

}  // namespace

bool preview_channels_first() {
    for (const auto* name : {L"WEBVIEW2_RELEASE_CHANNEL_PREFERENCE", L"WEBVIEW2_CHANNEL_SEARCH_KIND"})
        if (environment_text(name) == L"1") return true;
    return false;
}

std::filesystem::path runtime_folder_of(const std::filesystem::path& setting,
                                        const std::filesystem::path& program_folder) {
    if (setting.is_absolute()) return setting;
    return (program_folder / setting).lexically_normal();
}

std::optional<FixedRuntimeFolder> fixed_runtime_folder() {
    const auto value = environment_text(L"WEBVIEW2_BROWSER_EXECUTABLE_FOLDER");
    if (!value || value->empty()) return std::nullopt;
    const std::filesystem::path setting(*value);
    wchar_t program[MAX_PATH + 1] = {};
    const DWORD n = GetModuleFileNameW(nullptr, program, MAX_PATH + 1);
    const auto program_folder =
        n > 0 && n <= MAX_PATH ? std::filesystem::path(program).parent_path() : std::filesystem::path();
    return FixedRuntimeFolder{runtime_folder_of(setting, program_folder), to_utf8(*value), !setting.is_absolute()};
}

}  // namespace velto::platform
