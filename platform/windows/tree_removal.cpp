#include "platform/tree_removal.h"

#include <windows.h>
#include <winternl.h>

#include <cstddef>

#include "platform/open_folder.h"

// The Windows form of the held folder: a handle opened with FILE_FLAG_OPEN_REPARSE_POINT, what is
// inside opened relative to it (NtCreateFile with the handle as the root directory, never following
// a reparse point), enumerated through it, and removed with the disposition call on a handle of its
// own, so that no step goes by a path that another program could turn into a junction meanwhile.
namespace velto::platform {
namespace {

// The conditions the walk tells apart (missing, denied, not a folder, not empty); the rest keep
// their system code.
std::error_code tree_error(DWORD code) {
    switch (code) {
        case ERROR_FILE_NOT_FOUND:
        case ERROR_PATH_NOT_FOUND: return std::make_error_code(std::errc::no_such_file_or_directory);
        case ERROR_ACCESS_DENIED: return std::make_error_code(std::errc::permission_denied);
        case ERROR_DIRECTORY: return std::make_error_code(std::errc::not_a_directory);
        case ERROR_DIR_NOT_EMPTY: return std::make_error_code(std::errc::directory_not_empty);
        case ERROR_CANT_ACCESS_FILE: return std::make_error_code(std::errc::too_many_symbolic_link_levels);
        default: return {static_cast<int>(code), std::system_category()};
    }
}

std::error_code held_last_error() { return tree_error(GetLastError()); }

HANDLE handle_of(std::intptr_t native) { return reinterpret_cast<HANDLE>(native); }

using NtCreateFileFn = NTSTATUS(NTAPI*)(PHANDLE, ACCESS_MASK, POBJECT_ATTRIBUTES, PIO_STATUS_BLOCK, PLARGE_INTEGER,
                                        ULONG, ULONG, ULONG, ULONG, PVOID, ULONG);
using StatusToErrorFn = ULONG(NTAPI*)(NTSTATUS);

template <class F>
F ntdll_function(const char* name) {
    const HMODULE ntdll = GetModuleHandleW(L"ntdll.dll");
    return ntdll ? reinterpret_cast<F>(reinterpret_cast<void*>(GetProcAddress(ntdll, name))) : nullptr;
}

constexpr ULONG kShareAll = FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE;

// Opens `name` inside the held folder, the reparse point itself when it is one.
std::expected<HANDLE, std::error_code> open_relative(HANDLE root, const std::filesystem::path& name, ACCESS_MASK access,
                                                     ULONG options) {
    static const auto nt_create_file = ntdll_function<NtCreateFileFn>("NtCreateFile");
    static const auto status_to_error = ntdll_function<StatusToErrorFn>("RtlNtStatusToDosError");
    if (!nt_create_file || !status_to_error)
        return std::unexpected(std::make_error_code(std::errc::function_not_supported));
    const std::wstring& text = name.native();
    UNICODE_STRING object_name{};
    object_name.Length = static_cast<USHORT>(text.size() * sizeof(wchar_t));
    object_name.MaximumLength = object_name.Length;
    object_name.Buffer = const_cast<PWSTR>(text.c_str());
    OBJECT_ATTRIBUTES attributes{};
    InitializeObjectAttributes(&attributes, &object_name, OBJ_CASE_INSENSITIVE, root, nullptr);
    IO_STATUS_BLOCK io{};
    HANDLE out = nullptr;
    const NTSTATUS status = nt_create_file(
        &out, access | SYNCHRONIZE, &attributes, &io, nullptr, 0, kShareAll, FILE_OPEN,
        options | FILE_SYNCHRONOUS_IO_NONALERT | FILE_OPEN_REPARSE_POINT | FILE_OPEN_FOR_BACKUP_INTENT, nullptr, 0);
    if (status < 0) return std::unexpected(tree_error(status_to_error(status)));
    return out;
}

// A reparse point that stands for another name (a symbolic link or a junction): never walked.
bool is_link(DWORD attributes, DWORD tag) {
    return (attributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0 && IsReparseTagNameSurrogate(tag);
}

TreeEntry kind_of_entry(DWORD attributes, DWORD tag) {
    const bool directory = (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
    if (is_link(attributes, tag)) return directory ? TreeEntry::DirectoryLink : TreeEntry::FileLink;
    if (attributes & FILE_ATTRIBUTE_DEVICE) return TreeEntry::Other;
    return directory ? TreeEntry::Directory : TreeEntry::File;
}

std::expected<FILE_ATTRIBUTE_TAG_INFO, std::error_code> tag_of(HANDLE h) {
    FILE_ATTRIBUTE_TAG_INFO info{};
    if (!GetFileInformationByHandleEx(h, FileAttributeTagInfo, &info, sizeof info))
        return std::unexpected(held_last_error());
    return info;
}

// The handle, kept only when it is a folder and, unless links are followed, no link.
std::expected<HANDLE, std::error_code> keep_folder(HANDLE h, FollowLinks follow) {
    const auto info = tag_of(h);
    std::error_code refused;
    if (!info) {
        refused = info.error();
    } else if (follow == FollowLinks::No && is_link(info->FileAttributes, info->ReparseTag)) {
        refused = std::make_error_code(std::errc::too_many_symbolic_link_levels);
    } else if ((info->FileAttributes & FILE_ATTRIBUTE_DIRECTORY) == 0) {
        refused = std::make_error_code(std::errc::not_a_directory);
    }
    if (!refused) return h;
    CloseHandle(h);
    return std::unexpected(refused);
}

// Marks the opened entry for removal; its name goes when the handle closes (at once where the
// system takes the POSIX form).
// The extended form's class and flags, which the headers give only for newer targets than ours.
struct DispositionEx {
    DWORD flags = 0;
};
constexpr auto kDispositionInfoEx = static_cast<FILE_INFO_BY_HANDLE_CLASS>(21);
constexpr DWORD kDispositionDelete = 0x1;
constexpr DWORD kDispositionPosix = 0x2;

std::error_code dispose(HANDLE h) {
    DispositionEx ex{kDispositionDelete | kDispositionPosix};
    if (SetFileInformationByHandle(h, kDispositionInfoEx, &ex, sizeof ex)) return {};
    const DWORD code = GetLastError();
    if (code != ERROR_INVALID_PARAMETER && code != ERROR_NOT_SUPPORTED && code != ERROR_INVALID_FUNCTION &&
        code != ERROR_CALL_NOT_IMPLEMENTED)
        return tree_error(code);
    FILE_DISPOSITION_INFO plain{};
    plain.DeleteFile = TRUE;
    if (SetFileInformationByHandle(h, FileDispositionInfo, &plain, sizeof plain)) return {};
    return held_last_error();
}

std::error_code remove_opened(HANDLE root, const std::filesystem::path& name, ULONG options) {
    if (!is_single_name(name)) return std::make_error_code(std::errc::invalid_argument);
    const auto h = open_relative(root, name, DELETE | FILE_READ_ATTRIBUTES, options);
    if (!h) return h.error();
    const auto ec = dispose(*h);
    CloseHandle(*h);
    return ec;
}

}  // namespace

std::expected<OpenFolder, std::error_code> OpenFolder::open(const std::filesystem::path& path, FollowLinks follow) {
    const DWORD flags = FILE_FLAG_BACKUP_SEMANTICS | (follow == FollowLinks::No ? FILE_FLAG_OPEN_REPARSE_POINT : 0);
    const HANDLE h = CreateFileW(path.c_str(), FILE_LIST_DIRECTORY | FILE_READ_ATTRIBUTES | SYNCHRONIZE, kShareAll,
                                 nullptr, OPEN_EXISTING, flags, nullptr);
    if (h == INVALID_HANDLE_VALUE) return std::unexpected(held_last_error());
    const auto kept = keep_folder(h, follow);
    if (!kept) return std::unexpected(kept.error());
    return OpenFolder(reinterpret_cast<std::intptr_t>(*kept), path);
}

std::expected<OpenFolder, std::error_code> OpenFolder::open_inner(const std::filesystem::path& name) const {
    if (!is_single_name(name)) return std::unexpected(std::make_error_code(std::errc::invalid_argument));
    const auto h =
        open_relative(handle_of(native_), name, FILE_LIST_DIRECTORY | FILE_READ_ATTRIBUTES, FILE_DIRECTORY_FILE);
    if (!h) {
        // A link to a file is no folder either; told apart from a plain file as on Linux.
        if (h.error() == std::errc::not_a_directory)
            if (const auto now = kind(name); now && *now == TreeEntry::FileLink)
                return std::unexpected(std::make_error_code(std::errc::too_many_symbolic_link_levels));
        return std::unexpected(h.error());
    }
    const auto kept = keep_folder(*h, FollowLinks::No);
    if (!kept) return std::unexpected(kept.error());
    return OpenFolder(reinterpret_cast<std::intptr_t>(*kept), path_ / name);
}

std::expected<std::vector<OpenFolder::Entry>, std::error_code> OpenFolder::entries() const {
    // Aligned for the records the system writes into it.
    std::vector<LONGLONG> buffer(64 * 1024 / sizeof(LONGLONG));
    std::vector<Entry> out;
    FILE_INFO_BY_HANDLE_CLASS which = FileIdBothDirectoryRestartInfo;
    for (;;) {
        if (!GetFileInformationByHandleEx(handle_of(native_), which, buffer.data(),
                                          static_cast<DWORD>(buffer.size() * sizeof(LONGLONG)))) {
            const DWORD code = GetLastError();
            if (code == ERROR_NO_MORE_FILES) break;
            return std::unexpected(tree_error(code));
        }
        which = FileIdBothDirectoryInfo;
        const auto* at = reinterpret_cast<const std::byte*>(buffer.data());
        for (;;) {
            const auto* record = reinterpret_cast<const FILE_ID_BOTH_DIR_INFO*>(at);
            const std::wstring_view name(record->FileName, record->FileNameLength / sizeof(wchar_t));
            // For a reparse point the record's EA size holds its tag.
            if (name != L"." && name != L"..")
                out.push_back({std::filesystem::path(name), kind_of_entry(record->FileAttributes, record->EaSize)});
            if (record->NextEntryOffset == 0) break;
            at += record->NextEntryOffset;
        }
    }
    return out;
}

std::expected<TreeEntry, std::error_code> OpenFolder::kind(const std::filesystem::path& name) const {
    if (!is_single_name(name)) return std::unexpected(std::make_error_code(std::errc::invalid_argument));
    const auto h = open_relative(handle_of(native_), name, FILE_READ_ATTRIBUTES, 0);
    if (!h) return std::unexpected(h.error());
    const auto info = tag_of(*h);
    CloseHandle(*h);
    if (!info) return std::unexpected(info.error());
    return kind_of_entry(info->FileAttributes, info->ReparseTag);
}

std::error_code OpenFolder::remove_file(const std::filesystem::path& name) {
    return remove_opened(handle_of(native_), name, FILE_NON_DIRECTORY_FILE);
}

std::error_code OpenFolder::remove_directory(const std::filesystem::path& name) {
    return remove_opened(handle_of(native_), name, FILE_DIRECTORY_FILE);
}

std::error_code OpenFolder::clear_read_only(const std::filesystem::path& name) {
    if (!is_single_name(name)) return std::make_error_code(std::errc::invalid_argument);
    const auto h = open_relative(handle_of(native_), name, FILE_READ_ATTRIBUTES | FILE_WRITE_ATTRIBUTES, 0);
    if (!h) return h.error();
    FILE_BASIC_INFO basic{};
    std::error_code ec;
    if (!GetFileInformationByHandleEx(*h, FileBasicInfo, &basic, sizeof basic)) {
        ec = held_last_error();
    } else if ((basic.FileAttributes & FILE_ATTRIBUTE_READONLY) != 0) {
        basic.FileAttributes &= ~static_cast<DWORD>(FILE_ATTRIBUTE_READONLY);
        // No attribute at all would mean "leave them as they are".
        if (basic.FileAttributes == 0) basic.FileAttributes = FILE_ATTRIBUTE_NORMAL;
        // Zero times leave the file's times as they are.
        basic.CreationTime.QuadPart = 0;
        basic.LastAccessTime.QuadPart = 0;
        basic.LastWriteTime.QuadPart = 0;
        basic.ChangeTime.QuadPart = 0;
        if (!SetFileInformationByHandle(*h, FileBasicInfo, &basic, sizeof basic)) ec = held_last_error();
    }
    CloseHandle(*h);
    return ec;
}

std::error_code create_private_folder(const std::filesystem::path& path, PrivateInside) {
    // The folder takes the access list of the one above it, which is the user's own under the
    // user's profile; there are no permission bits to narrow.
    return create_folders(path);
}

void OpenFolder::close() {
    if (native_ == kNone) return;
    CloseHandle(handle_of(std::exchange(native_, kNone)));
}

}  // namespace velto::platform
