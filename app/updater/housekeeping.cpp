#include "app/updater/housekeeping.h"

#include <fmt/format.h>

#include <algorithm>
#include <thread>

#include "app/config/site.h"
#include "app/updater/guards.h"
#include "core/base/log.h"
#include "core/base/utf8.h"
#include "platform/installer.h"
#include "platform/process.h"

namespace velto::app::updater {
namespace {

bool ascii_alnum(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9'); }

bool installer_file_name(std::string_view name, std::string_view product) {
    return name.starts_with(std::string(product) + "-") &&
           (name.ends_with("-installer.exe") || name.ends_with("-installer.msi"));
}

// A folder whose entries are all installer files (an empty one passes).
bool holds_only_installers(const std::filesystem::path& folder, std::string_view product, core::store::FileOps& files) {
    auto entries = files.list(folder);
    if (!entries) return false;
    for (const auto& entry : *entries) {
        const auto status = files.status(entry, core::store::FollowLinks::No);
        if (!status || status->kind != core::store::EntryKind::File) return false;
        const auto name = entry.filename().u8string();
        if (!installer_file_name(std::string_view(reinterpret_cast<const char*>(name.data()), name.size()), product))
            return false;
    }
    return true;
}

}  // namespace

bool is_installer_folder_name(std::string_view name, std::string_view product) {
    const std::string head = std::string(product) + "-";
    if (product.empty() || !name.starts_with(head) || name.size() == head.size()) return false;
    const auto rest = name.substr(head.size());
    constexpr std::string_view kMark = "-updater-";
    const auto at = rest.find(kMark);
    if (at == std::string_view::npos) return false;
    const auto version = rest.substr(0, at);
    const auto suffix = rest.substr(at + kMark.size());
    if (suffix.size() != 6) return false;
    for (const char c : suffix)
        if (!ascii_alnum(c)) return false;
    const auto first_dot = version.find('.');
    if (first_dot == 0 || first_dot == std::string_view::npos) return false;
    if (std::count(version.begin(), version.end(), '.') < 2) return false;
    for (const char c : version.substr(0, first_dot))
        if (c < '0' || c > '9') return false;
    for (const char c : version)
        if (!ascii_alnum(c) && c != '+' && c != '-' && c != '.') return false;
    return true;
}

std::size_t remove_old_installer_folders(const std::filesystem::path& temp, std::string_view product,
                                         core::store::FileOps& files) {
    auto entries = files.list(temp);
    if (!entries) return 0;
    std::size_t removed = 0;
    for (const auto& entry : *entries) {
        const auto raw = entry.filename().u8string();
        const std::string name(reinterpret_cast<const char*>(raw.data()), raw.size());
        if (!core::base::is_valid_utf8(name) || !is_installer_folder_name(name, product)) continue;
        const auto status = files.status(entry, core::store::FollowLinks::No);
        if (!status || status->kind != core::store::EntryKind::Directory) continue;
        if (!holds_only_installers(entry, product, files)) continue;
        if (!files.remove_tree(entry)) ++removed;
    }
    if (removed > 0)
        core::base::log_info(kUpdaterTarget, "update: {} old installer folder(s) removed from the temp folder",
                             removed);
    return removed;
}

void start_housekeeping(std::string product) {
    std::thread([product = std::move(product)] {
        platform::set_thread_name("velto-housekeep");
        if (const auto temp = platform::system_temp_folder()) (void)remove_old_installer_folders(*temp, product);
    }).detach();
}

std::string download_page(std::string_view language) {
    std::string_view path = "/en/download/";
    if (language == "de")
        path = "/de-de/herunterladen/";
    else if (language == "fr")
        path = "/fr/telecharger/";
    else if (language == "es")
        path = "/es-es/descargar/";
    else if (language == "it")
        path = "/it/scaricare/";
    else if (language == "nl")
        path = "/nl/downloaden/";
    else if (language == "pt")
        path = "/pt/transferir/";
    return fmt::format("https://{}{}", config::kSiteHost, path);
}

void open_download_page(platform::App& app, std::string_view language) {
    if (auto opened = app.open_url(download_page(language)); !opened)
        core::base::log_warn(kUpdaterTarget, "download page: {}", opened.error());
}

}  // namespace velto::app::updater
