#include "platform/file.h"
#include "platform/file_link.h"
#include "platform/random.h"
#include "platform/windows/file_checks.h"

#include <windows.h>

#include <algorithm>
#include <array>
#include <limits>

namespace velto::platform {
namespace {

// Win32 errors as the portable conditions the callers compare with; the rest keep their system
// code (and the system's message).
std::error_code win32_error(DWORD code) {
    switch (code) {
        case ERROR_FILE_NOT_FOUND:
        case ERROR_PATH_NOT_FOUND:
        case ERROR_INVALID_DRIVE:
        case ERROR_BAD_NETPATH:
        case ERROR_BAD_NET_NAME: return std::make_error_code(std::errc::no_such_file_or_directory);
        case ERROR_ACCESS_DENIED:
        case ERROR_WRITE_PROTECT: return std::make_error_code(std::errc::permission_denied);
        case ERROR_FILE_EXISTS:
        case ERROR_ALREADY_EXISTS: return std::make_error_code(std::errc::file_exists);
        case ERROR_SHARING_VIOLATION:
        case ERROR_LOCK_VIOLATION:
        case ERROR_BUSY: return std::make_error_code(std::errc::device_or_resource_busy);
        case ERROR_DISK_FULL:
        case ERROR_HANDLE_DISK_FULL: return std::make_error_code(std::errc::no_space_on_device);
        case ERROR_DIRECTORY: return std::make_error_code(std::errc::not_a_directory);
        case ERROR_DIR_NOT_EMPTY: return std::make_error_code(std::errc::directory_not_empty);
        case ERROR_NOT_SAME_DEVICE: return std::make_error_code(std::errc::cross_device_link);
        case ERROR_INVALID_NAME:
        case ERROR_INVALID_PARAMETER: return std::make_error_code(std::errc::invalid_argument);
        case ERROR_FILENAME_EXCED_RANGE: return std::make_error_code(std::errc::filename_too_long);
        default: return {static_cast<int>(code), std::system_category()};
    }
}

std::error_code last_error() { return win32_error(GetLastError()); }

HANDLE handle_of(std::intptr_t native) { return reinterpret_cast<HANDLE>(native); }

// One call moves at most this much: ReadFile and WriteFile count in DWORDs.
constexpr std::size_t kChunk = 1u << 30;

OVERLAPPED at(std::uint64_t offset) {
    OVERLAPPED o{};
    o.Offset = static_cast<DWORD>(offset & 0xFFFFFFFFu);
    o.OffsetHigh = static_cast<DWORD>(offset >> 32);
    return o;
}

}  // namespace

std::expected<File, std::error_code> File::open(const std::filesystem::path& path, OpenMode mode, unsigned,
                                                FollowLinks follow) {
    DWORD access = 0;
    DWORD disposition = OPEN_EXISTING;
    // Emptying waits until the handle is known to be a plain file of one name (below).
    bool empty_it = false;
    switch (mode) {
        case OpenMode::Read: access = GENERIC_READ; break;
        case OpenMode::ReadWrite: access = GENERIC_READ | GENERIC_WRITE; break;
        case OpenMode::WriteExisting: access = GENERIC_WRITE; break;
        case OpenMode::TruncateExisting:
            access = GENERIC_WRITE;
            empty_it = true;
            break;
        case OpenMode::CreateTruncate:
            access = GENERIC_READ | GENERIC_WRITE;
            disposition = OPEN_ALWAYS;
            empty_it = true;
            break;
        case OpenMode::CreateExclusive:
            access = GENERIC_WRITE;
            disposition = CREATE_NEW;
            break;
        case OpenMode::Append:
            // Append rights without FILE_WRITE_DATA: every write goes to the end, as O_APPEND.
            access = (FILE_GENERIC_WRITE & ~FILE_WRITE_DATA) | FILE_READ_ATTRIBUTES;
            disposition = OPEN_ALWAYS;
            break;
    }
    access |= FILE_READ_ATTRIBUTES;
    // Without following: the reparse point itself is opened, and refused below.
    const DWORD flags = FILE_ATTRIBUTE_NORMAL | (follow == FollowLinks::No ? FILE_FLAG_OPEN_REPARSE_POINT : 0);
    // Others may read, write, rename and delete the file while it is open, as on Linux (the log is
    // renamed aside while it is being written).
    const HANDLE h = CreateFileW(path.c_str(), access, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                                 disposition, flags, nullptr);
    if (h == INVALID_HANDLE_VALUE) {
        const DWORD code = GetLastError();
        // A folder cannot be opened as a file: the system says "access denied"; say what it is.
        if (code == ERROR_ACCESS_DENIED) {
            const DWORD attributes = GetFileAttributesW(path.c_str());
            if (attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY))
                return std::unexpected(std::make_error_code(std::errc::is_a_directory));
        }
        return std::unexpected(win32_error(code));
    }
    // The handle goes; the error is taken before closing it, which may set another.
    auto refuse = [h](std::error_code error) {
        CloseHandle(h);
        return std::unexpected(error);
    };
    // Only a file on a disk: no pipe, console or other device stands in for a file of velto's.
    if (GetFileType(h) != FILE_TYPE_DISK) return refuse(std::make_error_code(std::errc::invalid_argument));
    BY_HANDLE_FILE_INFORMATION info{};
    if (!GetFileInformationByHandle(h, &info)) return refuse(last_error());
    if (const auto refused = windows_file::refused_open(info.dwFileAttributes, info.nNumberOfLinks, mode, follow))
        return refuse(refused);
    if (empty_it && (info.nFileSizeHigh != 0 || info.nFileSizeLow != 0)) {
        FILE_END_OF_FILE_INFO end{};
        if (!SetFileInformationByHandle(h, FileEndOfFileInfo, &end, sizeof end)) return refuse(last_error());
    }
    return File(reinterpret_cast<std::intptr_t>(h));
}

std::expected<std::size_t, std::error_code> File::read(std::span<char> out) {
    DWORD got = 0;
    const auto want = static_cast<DWORD>(std::min(out.size(), kChunk));
    if (!ReadFile(handle_of(native_), out.data(), want, &got, nullptr)) return std::unexpected(last_error());
    return got;
}

std::expected<std::size_t, std::error_code> File::read_at(std::uint64_t offset, std::span<char> out) const {
    DWORD got = 0;
    OVERLAPPED o = at(offset);
    const auto want = static_cast<DWORD>(std::min(out.size(), kChunk));
    if (!ReadFile(handle_of(native_), out.data(), want, &got, &o)) {
        if (GetLastError() == ERROR_HANDLE_EOF) return 0;
        return std::unexpected(last_error());
    }
    return got;
}

std::expected<std::size_t, std::error_code> File::write(std::string_view bytes) {
    DWORD put = 0;
    const auto want = static_cast<DWORD>(std::min(bytes.size(), kChunk));
    if (!WriteFile(handle_of(native_), bytes.data(), want, &put, nullptr)) return std::unexpected(last_error());
    return put;
}

std::error_code File::write_at(std::uint64_t offset, std::string_view bytes) {
    while (!bytes.empty()) {
        DWORD put = 0;
        OVERLAPPED o = at(offset);
        const auto want = static_cast<DWORD>(std::min(bytes.size(), kChunk));
        if (!WriteFile(handle_of(native_), bytes.data(), want, &put, &o)) return last_error();
        if (put == 0) return std::make_error_code(std::errc::io_error);
        bytes.remove_prefix(put);
        offset += put;
    }
    return {};
}

std::expected<std::uint64_t, std::error_code> File::size() const {
    LARGE_INTEGER n{};
    if (!GetFileSizeEx(handle_of(native_), &n)) return std::unexpected(last_error());
    return static_cast<std::uint64_t>(n.QuadPart);
}

std::error_code File::truncate(std::uint64_t length) {
    FILE_END_OF_FILE_INFO end{};
    end.EndOfFile.QuadPart = static_cast<LONGLONG>(length);
    if (!SetFileInformationByHandle(handle_of(native_), FileEndOfFileInfo, &end, sizeof end)) return last_error();
    return {};
}

std::error_code File::flush() {
    if (!FlushFileBuffers(handle_of(native_))) return last_error();
    return {};
}

std::expected<File, std::error_code> File::duplicate() const {
    HANDLE copy = nullptr;
    const HANDLE self = GetCurrentProcess();
    if (!DuplicateHandle(self, handle_of(native_), self, &copy, 0, FALSE, DUPLICATE_SAME_ACCESS))
        return std::unexpected(last_error());
    return File(reinterpret_cast<std::intptr_t>(copy));
}

std::error_code File::close() {
    if (native_ == kNone) return {};
    if (!CloseHandle(handle_of(std::exchange(native_, kNone)))) return last_error();
    return {};
}

std::error_code replace_by_rename(const std::filesystem::path& from, const std::filesystem::path& to) {
    // A file that another reader holds open without sharing deletion (a virus scanner, a search
    // indexer, another thread's short read) refuses to be replaced for as long as it is open: try
    // again for a while before giving up, as such holds are short.
    constexpr int kTries = 25;
    constexpr DWORD kPauseMs = 50;
    for (int attempt = 1;; ++attempt) {
        // Write-through: MoveFileExW returns once the rename is on the disk.
        if (MoveFileExW(from.c_str(), to.c_str(), MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH)) return {};
        const DWORD code = GetLastError();
        const bool held = code == ERROR_ACCESS_DENIED || code == ERROR_SHARING_VIOLATION;
        if (!held || attempt == kTries) return win32_error(code);
        Sleep(kPauseMs);
    }
}

std::error_code hard_link(const std::filesystem::path& existing, const std::filesystem::path& new_name) {
    if (!CreateHardLinkW(new_name.c_str(), existing.c_str(), nullptr)) return last_error();
    return {};
}

std::error_code rename_no_replace(const std::filesystem::path& from, const std::filesystem::path& to) {
    // Without MOVEFILE_REPLACE_EXISTING a taken name fails with ERROR_ALREADY_EXISTS.
    if (!MoveFileExW(from.c_str(), to.c_str(), MOVEFILE_WRITE_THROUGH)) return last_error();
    return {};
}

std::expected<PathStatus, std::error_code> path_status(const std::filesystem::path& path, FollowLinks follow) {
    WIN32_FILE_ATTRIBUTE_DATA data{};
    if (!GetFileAttributesExW(path.c_str(), GetFileExInfoStandard, &data)) return std::unexpected(last_error());
    const bool reparse = (data.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0;
    if (reparse && follow == FollowLinks::No) return PathStatus{windows_file::kind_of(data.dwFileAttributes), 0};
    if (reparse) {
        // What the link leads to: open it (following it) and ask the handle.
        const HANDLE h =
            CreateFileW(path.c_str(), FILE_READ_ATTRIBUTES, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                        nullptr, OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
        if (h == INVALID_HANDLE_VALUE) return std::unexpected(last_error());
        BY_HANDLE_FILE_INFORMATION info{};
        const BOOL ok = GetFileInformationByHandle(h, &info);
        const std::error_code ec = ok ? std::error_code() : last_error();
        CloseHandle(h);
        if (!ok) return std::unexpected(ec);
        data.dwFileAttributes = info.dwFileAttributes;
        data.nFileSizeHigh = info.nFileSizeHigh;
        data.nFileSizeLow = info.nFileSizeLow;
    }
    PathStatus out;
    if (data.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) {
        out.kind = PathKind::Directory;
    } else if (data.dwFileAttributes & FILE_ATTRIBUTE_DEVICE) {
        out.kind = PathKind::Other;
    } else {
        out.kind = PathKind::File;
        out.size = (static_cast<std::uint64_t>(data.nFileSizeHigh) << 32) | data.nFileSizeLow;
    }
    return out;
}

std::expected<std::filesystem::path, std::error_code> create_new_folder(const std::filesystem::path& parent,
                                                                        std::string_view prefix) {
    // The folder takes the access list of the one above it (the user's own under the profile).
    constexpr std::wstring_view kLetters = L"ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";
    for (int attempt = 0; attempt < 16; ++attempt) {
        std::array<std::byte, 6> random{};
        if (!system_random().fill(random)) return std::unexpected(std::make_error_code(std::errc::io_error));
        std::wstring name = std::filesystem::path(std::string(prefix)).wstring();
        for (const auto b : random) name += kLetters[static_cast<unsigned>(b) % kLetters.size()];
        const auto folder = parent / name;
        if (CreateDirectoryW(folder.c_str(), nullptr)) return folder;
        if (GetLastError() != ERROR_ALREADY_EXISTS) return std::unexpected(last_error());
    }
    return std::unexpected(std::make_error_code(std::errc::file_exists));
}

}  // namespace velto::platform
