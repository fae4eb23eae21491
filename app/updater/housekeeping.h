#pragma once
// Tidying after earlier installs: the installer folders that an install leaves in the system temp
// folder ("<product>-<version>-updater-XXXXXX" holding only "<product>-...-installer.exe" or ".msi"
// files) are removed at the next start, on a thread of their own. A folder is removed only when its
// name and every entry in it have exactly that form; links and junctions are never followed nor
// removed. Also the download page of the maker's web site in the person's language.
#include <cstddef>
#include <filesystem>
#include <string>
#include <string_view>

#include "core/store/file_ops.h"
#include "platform/app_shell.h"

namespace velto::app::updater {

// Whether the temp folder entry's name has the installer folder's form for the product.
bool is_installer_folder_name(std::string_view name, std::string_view product);

// Removes the matching folders of `temp`; how many were removed (logged when any).
std::size_t remove_old_installer_folders(const std::filesystem::path& temp, std::string_view product,
                                         core::store::FileOps& files = core::store::real_file_ops());

// Starts the removal in the system temp folder on a thread of its own.
void start_housekeeping(std::string product);

// The https address of the download page for a two-letter language code.
std::string download_page(std::string_view language);
// The tray's "Download the latest version": that page in the system browser (a failure is logged).
void open_download_page(platform::App& app, std::string_view language);

}  // namespace velto::app::updater
