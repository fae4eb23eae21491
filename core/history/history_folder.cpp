#include "core/history/history_folder.h"

#include <array>
#include <vector>

#include "core/base/log.h"
#include "core/base/unicode.h"
#include "core/base/utf8.h"

namespace velto::core::history {
namespace fs = std::filesystem;
namespace {

constexpr std::string_view kTarget = "velto_core::history";

bool is_device_name(std::string_view kept) {
    static constexpr std::array<std::string_view, 4> plain = {"CON", "PRN", "AUX", "NUL"};
    for (auto name : plain)
        if (core::base::equals_ignore_ascii_case(kept, name)) return true;
    if (kept.size() == 4 && (core::base::equals_ignore_ascii_case(kept.substr(0, 3), "COM") ||
                             core::base::equals_ignore_ascii_case(kept.substr(0, 3), "LPT")))
        return kept[3] >= '0' && kept[3] <= '9';
    return false;
}

struct Group {
    std::string name;
    std::vector<fs::path> marks;
    std::vector<fs::path> files;
};

}  // namespace

std::string_view group_of(std::string_view name) { return name.substr(0, name.find('.')); }

std::string file_stem_for(std::string_view id) {
    std::string kept;
    for (char c : id)
        if ((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-') kept += c;
    if (kept.empty()) return "unknown";
    if (is_device_name(kept)) return "id-" + kept;
    return kept;
}

void sweep(const fs::path& folder, std::optional<std::string_view> own_group, SweepMode mode, store::FileOps& ops) {
    auto entries = ops.list(folder);
    if (!entries) return;
    std::vector<Group> groups;
    for (const auto& entry : *entries) {
        const std::string name = entry.filename().string();
        if (!core::base::is_valid_utf8(name)) continue;
        const std::string_view ext = store::extension_of(name);
        if (mode != SweepMode::RemovePerson && ext == "json") continue;
        auto st = ops.status(entry, store::FollowLinks::No);
        if (st && st->kind == store::EntryKind::Directory) continue;
        const std::string_view group_name = group_of(name);
        auto it = std::find_if(groups.begin(), groups.end(), [&](const Group& g) { return g.name == group_name; });
        if (it == groups.end()) it = groups.insert(groups.end(), Group{std::string(group_name), {}, {}});
        if (ext == "wipe")
            it->marks.push_back(entry);
        else
            it->files.push_back(entry);
    }
    for (const auto& group : groups) {
        const bool marked = !group.marks.empty();
        const bool own = own_group && group.name == *own_group;
        bool remove = false;
        switch (mode) {
            case SweepMode::OpenFor: remove = own ? marked : true; break;
            case SweepMode::OpenForNobody: remove = marked; break;
            case SweepMode::BeforeSave: remove = own ? false : marked; break;
            case SweepMode::RemovePerson: remove = own; break;
        }
        if (!remove) continue;
        bool all_gone = true;
        for (const auto& file : group.files) {
            if (auto ec = ops.remove(file); ec && !store::is_not_found(ec)) {
                core::base::log_error(kTarget, "dictation history removal: {}", store::kind_name(ec));
                all_gone = false;
            }
        }
        if (all_gone && marked) {
            // Every mark the group had goes ("abc.x.wipe" marks the group abc as "abc.wipe" does).
            for (const auto& mark : group.marks) (void)ops.remove(mark);
        } else if (!all_gone && !marked) {
            if (auto ec = ops.write(folder / (group.name + ".wipe"), "", store::Flush::Yes))
                core::base::log_error(kTarget, "dictation history: removal not marked for later: {}",
                                      store::kind_name(ec));
        }
    }
}

void remove_for(const fs::path& folder, std::string_view id, store::FileOps& ops) {
    const std::string stem = file_stem_for(id);
    sweep(folder, stem, SweepMode::RemovePerson, ops);
}

bool has_files_for(const fs::path& folder, std::string_view id, store::FileOps& ops) {
    const std::string stem = file_stem_for(id);
    auto entries = ops.list(folder);
    if (!entries) return !store::is_not_found(entries.error());
    for (const auto& entry : *entries) {
        const std::string name = entry.filename().string();
        if (!core::base::is_valid_utf8(name)) continue;
        if (group_of(name) == stem) return true;
    }
    return false;
}

}  // namespace velto::core::history
