#pragma once
// Giving a file another name without ever replacing a file of that name: a second name (a hard
// link) for the same file, and a rename that fails when the new name is taken. Linux: link(2) and
// renameat2 with RENAME_NOREPLACE; Windows: CreateHardLinkW and MoveFileExW without
// MOVEFILE_REPLACE_EXISTING (written through). A taken name is the error file_exists on both;
// the names must be on one volume (cross_device_link otherwise). Blocking, no locks.
#include <filesystem>
#include <system_error>

namespace velto::platform {

// Makes `new_name` a second name of the file `existing`.
std::error_code hard_link(const std::filesystem::path& existing, const std::filesystem::path& new_name);
// Renames `from` to `to` unless `to` exists; the new name is made durable as replace_by_rename does.
std::error_code rename_no_replace(const std::filesystem::path& from, const std::filesystem::path& to);

}  // namespace velto::platform
