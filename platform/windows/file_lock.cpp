#include "platform/file_lock.h"

#include <windows.h>

#include <utility>

#include "platform/file.h"
#include "platform/windows/file_checks.h"
#include "platform/windows/wide_text.h"

namespace velto::platform {
namespace {

HANDLE lock_handle_of(std::intptr_t native) { return reinterpret_cast<HANDLE>(native); }

constexpr DWORD kShareAll = FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE;

}  // namespace

void FileLock::delete_and_close(std::intptr_t native, const std::filesystem::path& path) {
    DeleteFileW(path.c_str());
    CloseHandle(lock_handle_of(native));
}

LockTry try_lock_file(const std::filesystem::path& path) {
    // The reparse point itself is opened, never what it leads to, and then refused as the file door
    // refuses it (with a folder and a file of a second name), so that a lock never holds a file that
    // is not velto's.
    const HANDLE h = CreateFileW(path.c_str(), GENERIC_READ | GENERIC_WRITE, kShareAll, nullptr, OPEN_ALWAYS,
                                 FILE_ATTRIBUTE_NORMAL | FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
    if (h == INVALID_HANDLE_VALUE) {
        const DWORD e = GetLastError();
        if (e == ERROR_ACCESS_DENIED) return {LockTry::Kind::Denied, std::nullopt, system_error_text(e)};
        return {LockTry::Kind::OpenFailed, std::nullopt, system_error_text(e)};
    }
    BY_HANDLE_FILE_INFORMATION opened{};
    if (!GetFileInformationByHandle(h, &opened)) {
        const DWORD e = GetLastError();
        CloseHandle(h);
        return {LockTry::Kind::NoIdentity, std::nullopt, system_error_text(e)};
    }
    if (const auto refused = windows_file::refused_open(opened.dwFileAttributes, opened.nNumberOfLinks,
                                                        OpenMode::ReadWrite, FollowLinks::No)) {
        CloseHandle(h);
        return {LockTry::Kind::OpenFailed, std::nullopt, refusal_text(refused)};
    }
    OVERLAPPED from_start{};
    if (!LockFileEx(h, LOCKFILE_EXCLUSIVE_LOCK | LOCKFILE_FAIL_IMMEDIATELY, 0, 0xFFFFFFFF, 0xFFFFFFFF, &from_start)) {
        const DWORD e = GetLastError();
        CloseHandle(h);
        if (e == ERROR_LOCK_VIOLATION) return {LockTry::Kind::HeldElsewhere, std::nullopt, {}};
        return {LockTry::Kind::LockFailed, std::nullopt, system_error_text(e)};
    }
    const HANDLE again = CreateFileW(path.c_str(), GENERIC_READ, kShareAll, nullptr, OPEN_EXISTING,
                                     FILE_ATTRIBUTE_NORMAL | FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
    if (again == INVALID_HANDLE_VALUE) {
        const DWORD e = GetLastError();
        CloseHandle(h);
        return {LockTry::Kind::Replaced, std::nullopt, system_error_text(e)};
    }
    BY_HANDLE_FILE_INFORMATION a{};
    BY_HANDLE_FILE_INFORMATION b{};
    const bool read_a = GetFileInformationByHandle(h, &a) != 0;
    const bool read_b = GetFileInformationByHandle(again, &b) != 0;
    const DWORD e = GetLastError();
    CloseHandle(again);
    if (!read_a || !read_b) {
        CloseHandle(h);
        return {LockTry::Kind::NoIdentity, std::nullopt, system_error_text(e)};
    }
    if (a.dwVolumeSerialNumber != b.dwVolumeSerialNumber || a.nFileIndexHigh != b.nFileIndexHigh ||
        a.nFileIndexLow != b.nFileIndexLow) {
        CloseHandle(h);
        return {LockTry::Kind::Replaced, std::nullopt, {}};
    }
    return {LockTry::Kind::Locked, FileLock(reinterpret_cast<std::intptr_t>(h), path), {}};
}

}  // namespace velto::platform
