#pragma once
// The folder "dictations" of the dictation history, meant to hold the history of the signed-in
// person only. Every file belongs to a person by its group name (the name up to the first dot),
// which for a person is their file stem. A sweep removes whole groups by the rules of its caller;
// a removal that cannot finish leaves an empty "<group>.wipe" mark so that a later sweep finishes
// it. Plain file work on the calling thread; callers hold the history lock where one applies.
// Failures never reach the caller: they are logged and leave a mark.
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/store/file_ops.h"

namespace velto::core::history {

// The person's file stem: the id's ASCII letters, digits and hyphens in order ("unknown" when none
// is left); a Windows device name (CON, NUL, COM1, LPT9, ...) gets the prefix "id-".
std::string file_stem_for(std::string_view id);

// Who calls a sweep, which decides what it removes:
enum class SweepMode {
    OpenFor,        // loading for a person: every other group; the own group only when marked
    OpenForNobody,  // loading with nobody signed in: the marked groups
    BeforeSave,     // about to write the own history: other persons' marked groups
    RemovePerson,   // removing one person: the own group, ".json" files included
};

void sweep(const std::filesystem::path& folder, std::optional<std::string_view> own_group, SweepMode mode,
           store::FileOps& ops = store::real_file_ops());

// Removes the person's files (a cut-off sign-out finished at start, an account that is gone).
void remove_for(const std::filesystem::path& folder, std::string_view id, store::FileOps& ops = store::real_file_ops());

// Whether anything of the person may still be in the folder; true whenever that is not certain.
bool has_files_for(const std::filesystem::path& folder, std::string_view id,
                   store::FileOps& ops = store::real_file_ops());

// The group name of a file name: up to the first dot, or the whole name.
std::string_view group_of(std::string_view name);

// Whether velto makes files of this name in the folder: a file stem, a dot, and one of the endings
// the history writes ("bin", "tmp", "json", "wipe", "unreadable…bin"). No other file is velto's.
bool is_own_file_name(std::string_view name);
// The plain files of velto's names in the folder (no link, no folder); none when the folder does
// not list or is itself a link (which is logged), so that nothing is removed through it.
std::optional<std::vector<std::filesystem::path>> own_files(const std::filesystem::path& folder,
                                                            store::FileOps& ops = store::real_file_ops());

}  // namespace velto::core::history
