#include "platform/tree_removal.h"

#include <windows.h>

namespace velto::platform {
namespace {

// The conditions the walk tells apart (missing, denied); the rest keep their system code.
std::error_code tree_error(DWORD code) {
    switch (code) {
        case ERROR_FILE_NOT_FOUND:
        case ERROR_PATH_NOT_FOUND: return std::make_error_code(std::errc::no_such_file_or_directory);
        case ERROR_ACCESS_DENIED: return std::make_error_code(std::errc::permission_denied);
        default: return {static_cast<int>(code), std::system_category()};
    }
}

std::error_code last_error() { return tree_error(GetLastError()); }

// Whether the reparse point at the path stands for another name (a symbolic link or a junction).
bool is_name_surrogate(const std::filesystem::path& path) {
    WIN32_FIND_DATAW found{};
    HANDLE find = FindFirstFileW(path.c_str(), &found);
    if (find == INVALID_HANDLE_VALUE) return false;
    FindClose(find);
    return (found.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0 && IsReparseTagNameSurrogate(found.dwReserved0);
}

}  // namespace

std::expected<TreeEntry, std::error_code> TreeOps::entry(const std::filesystem::path& path) const {
    const DWORD attributes = GetFileAttributesW(path.c_str());
    if (attributes == INVALID_FILE_ATTRIBUTES) return std::unexpected(last_error());
    const bool directory = (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
    if ((attributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0 && is_name_surrogate(path))
        return directory ? TreeEntry::DirectoryLink : TreeEntry::FileLink;
    return directory ? TreeEntry::Directory : TreeEntry::File;
}

std::expected<std::vector<std::filesystem::path>, std::error_code> TreeOps::list(
    const std::filesystem::path& folder) const {
    WIN32_FIND_DATAW found{};
    HANDLE find = FindFirstFileW((folder / L"*").c_str(), &found);
    if (find == INVALID_HANDLE_VALUE) return std::unexpected(last_error());
    std::vector<std::filesystem::path> out;
    do {
        const std::wstring_view name(found.cFileName);
        if (name != L"." && name != L"..") out.push_back(folder / found.cFileName);
    } while (FindNextFileW(find, &found));
    const DWORD ended = GetLastError();
    FindClose(find);
    if (ended != ERROR_NO_MORE_FILES) return std::unexpected(tree_error(ended));
    return out;
}

std::error_code TreeOps::remove_file(const std::filesystem::path& path) {
    return DeleteFileW(path.c_str()) ? std::error_code() : last_error();
}

std::error_code TreeOps::remove_directory(const std::filesystem::path& path) {
    return RemoveDirectoryW(path.c_str()) ? std::error_code() : last_error();
}

std::error_code TreeOps::clear_read_only(const std::filesystem::path& path) {
    const DWORD attributes = GetFileAttributesW(path.c_str());
    if (attributes == INVALID_FILE_ATTRIBUTES) return last_error();
    if (!SetFileAttributesW(path.c_str(), attributes & ~static_cast<DWORD>(FILE_ATTRIBUTE_READONLY)))
        return last_error();
    return {};
}

TreeOps& system_tree_ops() {
    static TreeOps ops;
    return ops;
}

}  // namespace velto::platform
