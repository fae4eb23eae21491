#pragma once
// The door's list of the names velto keeps files under: every folder and every file grammar, in the
// data folder and outside it (the configuration folder of the key and the sign-in, the runtime
// folder of the single instance and the dev shell, the folder of the link schemes' desktop
// entries). A name's pattern is a path relative to its place, a component at a time; a part in
// braces stands for any text within one component ("{person}" an account id, "{recording}" a
// meeting's id, "{take}" a held take's stem, "{tag}" an import's owner tag, "{row}" a row id,
// "{stem}" a history's stem). The tests that plant links, special files and strangers' bytes at
// velto's names take them from here, so that a new name is attacked without anyone remembering to;
// a name a run writes that this list does not hold fails them. Pure data: no lock, no file is touched.
#include <filesystem>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "core/store/file_ops.h"

namespace velto::core::store {

enum class NamePlace {
    Data,          // the data folder (core/store/data_folder.h)
    Config,        // "velto" in the configuration folder (XDG_CONFIG_HOME; the roaming folder on Windows)
    Runtime,       // "com.velto.windows" in the runtime folder (XDG_RUNTIME_DIR)
    DesktopFiles,  // "applications" in the local data folder: the link schemes' desktop entries
};

enum class NameKind { Folder, File };

struct VeltoName {
    NamePlace place;
    NameKind kind;
    std::string_view pattern;
};

// Every name, a folder before the names inside it.
std::span<const VeltoName> velto_names();

// Whether a path relative to its place (components joined with "/") is of the pattern.
bool name_matches(std::string_view pattern, std::string_view relative);

// The list's entry a written name is of, if any.
std::optional<VeltoName> velto_name_of(NamePlace place, std::string_view relative);

// The pattern with each part in braces replaced by the text the function gives for its name
// ("person", "recording", ...): a name of the grammar to plant at.
std::string example_of(std::string_view pattern, std::string (*part)(std::string_view name));

// Removes what velto keeps in one of its folders that is a link, the person's choice of place (an
// account's folder when the account goes): the plain files, and then the emptied folders, whose
// names relative to the place (`relative`, the folder's own path there, then theirs) this list
// holds; anything else in it stays, and so does the link. One log line under `log_target` says how
// many files went. Gives that number.
std::size_t remove_listed_in(FileOps& ops, const std::filesystem::path& folder, NamePlace place,
                             const std::string& relative, std::string_view log_target, std::string_view what);

}  // namespace velto::core::store
