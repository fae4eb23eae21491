#pragma once
// What the Windows file door decides from a handle's information, apart from the handle itself so
// that a test can hand it what wine cannot make (a junction, a symbolic link that leads somewhere):
// whether an opened file is kept, and what kind a path's attributes name.
#include <windows.h>

#include <system_error>

#include "platform/file.h"

namespace velto::platform::windows_file {

// The error an open gives up with, none when the file is kept: a reparse point unless links are
// followed, a folder, and a file of more than one name for every mode that writes into a file that
// is already there.
inline std::error_code refused_open(DWORD attributes, DWORD names, OpenMode mode, FollowLinks follow) {
    if (follow == FollowLinks::No && (attributes & FILE_ATTRIBUTE_REPARSE_POINT))
        return std::make_error_code(std::errc::too_many_symbolic_link_levels);
    if (attributes & FILE_ATTRIBUTE_DIRECTORY) return std::make_error_code(std::errc::is_a_directory);
    const bool changes = mode != OpenMode::Read && mode != OpenMode::CreateExclusive;
    if (changes && names > 1) return std::make_error_code(std::errc::too_many_links);
    return {};
}

// What a path's own attributes (not followed) name: any reparse point is a link, never walked.
inline PathKind kind_of(DWORD attributes) {
    if (attributes & FILE_ATTRIBUTE_REPARSE_POINT) return PathKind::Link;
    if (attributes & FILE_ATTRIBUTE_DIRECTORY) return PathKind::Directory;
    if (attributes & FILE_ATTRIBUTE_DEVICE) return PathKind::Other;
    return PathKind::File;
}

}  // namespace velto::platform::windows_file
