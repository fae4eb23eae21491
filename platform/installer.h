#pragma once
// The installer of an application update, written where it can run and started. Each install gets
// a new folder "<product>-<version>-updater-XXXXXX" (six ASCII letters or digits) in the system temp
// folder, which on Linux only this user may enter, holding the one file
// "<product>-<version>-installer.exe" (or ".msi"), written whole and flushed to the disk. The
// caller reads the file back for its last signature test before it starts it, and removes the
// folder when the install does not go ahead; folders left by installs that went through are tidied
// by the next start (their names keep this form).
//
// The Linux form makes the folder with mkdtemp and starts the file with spawn_detached; the Windows
// form asks GetTempPathW, makes the folder with CreateDirectoryW and starts the installer with
// CreateProcessW (an ".msi" through msiexec). Every call blocks for the file system; no locks.
#include <expected>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

namespace velto::platform {

enum class InstallerKind { Exe, Msi };

struct InstallerFile {
    std::filesystem::path folder;
    std::filesystem::path file;
};

// The system's temp folder (Linux: $TMPDIR when set, else /tmp).
std::expected<std::filesystem::path, std::string> system_temp_folder();

// Whether a product name or version text may name a file: ASCII letters, digits, "+", "-", "." and
// "_", not empty and not beginning with ".".
bool safe_name_part(std::string_view text);

// Makes the folder and names the installer's file in it, which the caller writes (a download
// streams into it); on a failure nothing stays behind.
std::expected<InstallerFile, std::string> make_installer_place(std::string_view product, std::string_view version,
                                                               InstallerKind kind);

// Makes the folder and writes the installer into it; on a failure nothing stays behind.
std::expected<InstallerFile, std::string> write_installer(std::string_view product, std::string_view version,
                                                          InstallerKind kind, std::string_view bytes);

// The written file's bytes, read back whole.
std::expected<std::string, std::string> read_installer(const InstallerFile& installer);

// Starts the installer detached with the arguments, not waited for.
std::expected<void, std::string> start_installer(const InstallerFile& installer, const std::vector<std::string>& args);

// Removes the folder with what it holds; a failure leaves it to the next start's tidying.
void remove_installer(const InstallerFile& installer);

// The OS part of write_installer: a new folder in `temp` named `prefix` and six random ASCII letters
// or digits.
std::expected<std::filesystem::path, std::string> make_unique_folder(const std::filesystem::path& temp,
                                                                     std::string_view prefix);

}  // namespace velto::platform
