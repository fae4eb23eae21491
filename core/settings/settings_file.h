#pragma once
// settings.json on disk: reading it at start with retries and key-by-key salvage, putting a file that
// holds no settings aside as a dated .bad copy, remembering a file that could not be read so that no save
// writes over it, and saving (merging with such a file once it can be read again).
//
// Lock order: the caller's settings lock, then the save lock, then the lock of the remembered files.
#include <chrono>
#include <cstdint>
#include <expected>
#include <filesystem>
#include <functional>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <system_error>
#include <utility>
#include <vector>

#include "core/settings/settings.h"

namespace velto::core::settings {

inline constexpr std::string_view kLogTarget = "velto_windows_lib::settings";
inline constexpr std::string_view kFileName = "settings.json";

// Where the settings of a data folder live.
inline std::filesystem::path file_in(const std::filesystem::path& data_folder) { return data_folder / kFileName; }

enum class LoadOutcome { NoFile, Read, Unusable };

// The most a settings file can sensibly hold: some thirty short members and a few lists of account
// ids are a few KiB. A larger file is not read; it holds no settings (put aside as a .bad copy), so
// that a hostile file costs nothing to start and is never written back.
inline constexpr std::uint64_t kSettingsReadLimit = 1u << 20;

struct FileRead {
    enum class Kind { Found, Missing, NoSettings, Unreadable };
    Kind kind = Kind::Missing;
    Settings settings;       // Found
    std::error_code error;   // Unreadable
    bool too_large = false;  // NoSettings: the file is larger than kSettingsReadLimit
};

// The name of an error kind ("PermissionDenied") and its readable description ("permission denied").
std::string error_kind_name(const std::error_code& code);
std::string error_kind_text(const std::error_code& code);

// Removes the keys that only the interface's view of the settings carries.
void strip_interface_keys(nlohmann::json& object);

// One reading attempt, no waiting.
FileRead read_file(const std::filesystem::path& path);
// What the bytes of a settings file hold: Found, or NoSettings (read_file's reading of them).
FileRead read_file_bytes(std::string_view bytes);

struct LoadOptions {
    // How the wait between attempts is spent (tests replace it).
    std::function<void(std::chrono::milliseconds)> sleep;
};

// Reads the file at start-up (up to 4 attempts, 200 ms apart). Never fails: the worst case is the defaults
// with Unusable.
std::pair<Settings, LoadOutcome> load(const std::filesystem::path& path, const LoadOptions& options = {});

// The name under which an unusable file is moved aside: "<name>.<local time>.bad", or with "-2".."-9999"
// after the time when that is taken. Older copies beyond the newest four are deleted first.
std::filesystem::path put_aside_name(const std::filesystem::path& path,
                                     std::chrono::system_clock::time_point now = std::chrono::system_clock::now());

// The process-wide list of settings files that must not be written over until read again.
void remember_unreadable(const std::filesystem::path& path);
bool is_remembered_unreadable(const std::filesystem::path& path);

// Every key present in either object whose value differs between them (deep equality).
std::set<std::string> keys_that_differ(const nlohmann::json& a, const nlohmann::json& b);

struct SaveHint {
    const Settings* previous = nullptr;  // the record before the change being saved
    std::vector<std::string> keys;       // keys to count as changed even when their value did not change
};

struct SaveError {
    enum class Kind { Io, Other };
    Kind kind = Kind::Io;
    std::string message;
    const std::string& text() const { return message; }
};

inline constexpr std::string_view kNotWrittenOver =
    "the settings file could not be read nor put aside; not written over";

// Writes the record to the file through a temporary file that is flushed and renamed. The record may be
// replaced by a merge with a remembered file that became readable; its bookkeeping is updated whatever the
// outcome. Callers hold their settings lock across the call and log a returned error themselves.
std::expected<void, SaveError> save(Settings& settings, const std::filesystem::path& path,
                                    const std::optional<SaveHint>& hint = std::nullopt);

}  // namespace velto::core::settings
