#include "core/dictation_held/gone_accounts.h"

#include <mutex>

#include "core/base/log.h"
#include "core/dictation_held/held_takes.h"

namespace velto::core::dictation_held {

namespace fs = std::filesystem;

namespace {

constexpr std::string_view kTarget = "velto_windows_lib::dictation_held";
constexpr std::string_view kUserPrefix = "user-";

bool is_hex(char c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F'); }

bool is_directory(const fs::path& path, const store::FileOps& ops, store::FollowLinks follow) {
    auto st = ops.status(path, follow);
    return st && st->kind == store::EntryKind::Directory;
}

bool ends_with(std::string_view text, std::string_view end) {
    return text.size() >= end.size() && text.substr(text.size() - end.size()) == end;
}

// A person's folder that is a link is where the person placed it: the takes velto wrote through
// it go through it, everything else in it stays, and then the link itself goes with the account.
void empty_linked_folder(const fs::path& folder, store::FileOps& ops) {
    if (!store::is_linked_folder(ops, folder)) return;
    (void)store::remove_own_files(ops, folder, is_held_file_name, kTarget,
                                  "dictations held for an account that is gone, in a linked folder", "takes",
                                  store::FollowLinks::Yes);
}

}  // namespace

bool is_velto_id(std::string_view id) {
    if (id.size() != 36) return false;
    for (std::size_t i = 0; i < id.size(); ++i) {
        const bool hyphen_place = i == 8 || i == 13 || i == 18 || i == 23;
        if (hyphen_place ? id[i] != '-' : !is_hex(id[i])) return false;
    }
    return true;
}

std::vector<std::string> gone_ids(const std::vector<fs::path>& listing) {
    std::vector<std::string> ids;
    for (const auto& path : listing) {
        const std::string name = path.filename().string();
        if (!name.starts_with(kUserPrefix) || !ends_with(name, kGoneMarkExtension)) continue;
        const std::string_view id = std::string_view(name).substr(
            kUserPrefix.size(), name.size() - kUserPrefix.size() - kGoneMarkExtension.size());
        if (is_velto_id(id)) ids.emplace_back(id);
    }
    return ids;
}

bool sweep_gone(const fs::path& held, store::FileOps& ops) {
    const fs::path gone = held / kGoneFolderName;
    auto st = ops.status(gone, store::FollowLinks::No);
    if (!st) return store::is_not_found(st.error());
    // A link is never followed: only what lies in the held folder itself is deleted.
    if (st->kind != store::EntryKind::Directory) return !ops.remove(gone);

    // The folders of marked accounts that were never set aside (a run cut off after the mark).
    bool complete = true;
    auto first = ops.list(gone);
    for (const auto& id : gone_ids(first ? *first : std::vector<fs::path>{})) {
        if (!ops.status(gone_mark_path(held, id), store::FollowLinks::Yes)) continue;
        empty_linked_folder(person_folder(held, id), ops);
        auto ec = ops.remove_tree(person_folder(held, id));
        if (ec == std::errc::too_many_symbolic_link_levels) {
            // A link in place of the folder: the link goes, what it leads to is the person's and stays.
            core::base::log_warn(kTarget,
                                 "dictations held for an account that is gone: a link in place of the "
                                 "folder is removed, not what it leads to");
            ec = ops.remove(person_folder(held, id));
        }
        if (!ec) core::base::log_info(kTarget, "dictations held for an account that is gone: removed 1 folder");
        if (ec && !store::is_not_found(ec)) {
            core::base::log_warn(kTarget, "dictations held for an account that is gone could not be deleted yet: {}",
                                 ec.message());
            complete = false;
        }
    }
    if (!complete) return false;

    auto entries = ops.list(gone);
    if (!entries) return false;
    std::vector<fs::path> marks;
    bool leftovers_gone = true;
    for (const auto& path : *entries) {
        const bool directory = is_directory(path, ops, store::FollowLinks::No);
        if (!directory && ends_with(path.filename().string(), kGoneMarkExtension)) {
            marks.push_back(path);
            continue;
        }
        // A link (a junction included) counts as no folder: it goes itself, after the takes in it.
        empty_linked_folder(path, ops);
        const auto ec = directory ? ops.remove_tree(path) : ops.remove(path);
        if (ec && !store::is_not_found(ec)) {
            core::base::log_warn(kTarget, "dictations held for an account that is gone are left for the next start: {}",
                                 ec.message());
            leftovers_gone = false;
        }
    }
    // Marks go only together, once nothing set aside is left, so a later start still knows what to finish.
    if (!leftovers_gone) return false;
    for (const auto& mark : marks) (void)ops.remove(mark);
    (void)ops.remove(gone);
    return !store::exists(ops, gone);
}

bool sweep_gone_accounts(const fs::path& held, store::FileOps& ops) {
    std::lock_guard lk(held_lock());
    return sweep_gone(held, ops);
}

bool set_aside_for_gone_account(const fs::path& held, std::string_view account_id, store::FileOps& ops) {
    if (!is_velto_id(account_id)) {
        core::base::log_warn(kTarget,
                             "dictations held for an account that is gone were not deleted: its id is not a velto id");
        // Nothing is touched; "nothing left" is only said when there is surely nothing.
        std::lock_guard lk(held_lock());
        return !store::exists(ops, person_folder(held, account_id));
    }

    std::lock_guard lk(held_lock());
    const fs::path folder = person_folder(held, account_id);
    if (is_directory(folder, ops, store::FollowLinks::Yes)) {
        const fs::path gone = held / kGoneFolderName;
        // Nothing is deleted before the mark is on disk: a run cut off later finishes from it.
        auto ec = ops.create_directories(gone);
        if (!ec) ec = ops.write(gone_mark_path(held, account_id), "", store::Flush::Yes);
        if (ec) {
            core::base::log_warn(
                kTarget, "dictations held for an account that is gone could not be marked, nothing deleted yet: {}",
                ec.message());
            return false;
        }
        empty_linked_folder(folder, ops);
        const fs::path aside = gone / folder.filename();
        (void)ops.remove_tree(aside);
        ec = ops.create_directories(gone);
        if (!ec) ec = ops.rename(folder, aside);
        if (ec) {
            core::base::log_warn(kTarget, "dictations held for an account that is gone could not be set aside yet: {}",
                                 ec.message());
            (void)ops.remove_tree(folder);
        }
    }
    const bool complete = sweep_gone(held, ops);
    return complete && !store::exists(ops, folder);
}

}  // namespace velto::core::dictation_held
