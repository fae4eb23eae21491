#include "app/session/account_gone.h"

#include <algorithm>
#include <cerrno>

#include "core/base/atomic_file.h"
#include "core/base/log.h"
#include "core/base/unicode.h"
#include "core/base/utf8.h"
#include "core/service/helpers.h"
#include "core/store/file_ops.h"
#include "platform/file.h"

namespace velto::app::session {
namespace fs = std::filesystem;
namespace {

constexpr std::string_view kTarget = "velto_windows_lib::account_gone";
constexpr std::size_t kIdBytes = 36;

bool is_account_id(std::string_view id) { return core::service::is_uuid(id); }
std::string lower(std::string_view id) { return core::base::ascii_lower(id); }

bool contains_id(const std::vector<std::string>& list, std::string_view id) {
    return std::any_of(list.begin(), list.end(),
                       [&](const std::string& s) { return core::base::equals_ignore_ascii_case(s, id); });
}
void erase_id(std::vector<std::string>& list, std::string_view id) {
    std::erase_if(list, [&](const std::string& s) { return core::base::equals_ignore_ascii_case(s, id); });
}

// "permission denied": the kind's description as a short lower-case phrase.
std::string kind_text(std::string message) {
    if (!message.empty()) message[0] = static_cast<char>(std::tolower(static_cast<unsigned char>(message[0])));
    return message;
}

// Flushes an existing file to disk without creating or cutting it.
std::optional<std::error_code> flush_existing(const fs::path& path,
                                              platform::OpenMode mode = platform::OpenMode::WriteExisting) {
    auto file = platform::File::open(path, mode);
    if (!file) return file.error();
    if (auto ec = file->flush()) return ec;
    return std::nullopt;
}

}  // namespace

void StoredWake::give() {
    {
        std::lock_guard lk(mu_);
        given_ = true;
    }
    cv_.notify_all();
}

bool StoredWake::wait_for(std::chrono::milliseconds limit) {
    std::unique_lock lk(mu_);
    const bool woken = cv_.wait_for(lk, limit, [&] { return given_; });
    given_ = false;
    return woken;
}

void RemovalQueue::queue_deleted(std::string_view id) {
    {
        std::lock_guard lk(latest_mu_);
        latest_ = std::string(id);
        latest_done_ = false;
    }
    {
        std::lock_guard lk(waiting_mu_);
        waiting_.emplace_back(id);
    }
    wake_->give();
}

std::vector<std::string> RemovalQueue::take_waiting() {
    std::lock_guard lk(waiting_mu_);
    return std::exchange(waiting_, {});
}

std::optional<std::string> RemovalQueue::latest() const {
    std::lock_guard lk(latest_mu_);
    return latest_;
}

bool RemovalQueue::latest_done() const {
    std::lock_guard lk(latest_mu_);
    return latest_done_;
}

void RemovalQueue::finish_latest(std::string_view id) {
    std::lock_guard lk(latest_mu_);
    if (latest_ && core::base::equals_ignore_ascii_case(*latest_, id)) latest_done_ = true;
}

bool surely_absent(const fs::path& path) {
    const auto st = platform::path_status(path, platform::FollowLinks::No);
    if (st) return false;
    if (st.error() == std::errc::no_such_file_or_directory || st.error() == std::errc::not_a_directory) return true;
    if (!path.has_parent_path()) return false;
    // Under a parent that is a plain file nothing can exist.
    const auto parent = platform::path_status(path.parent_path(), platform::FollowLinks::Yes);
    return parent && parent->kind == platform::PathKind::File;
}

std::optional<std::string> write_file(const fs::path& path, std::string_view bytes) {
    auto written = core::base::write_file_atomic(
        path, bytes, {.mode = 0600, .create_parents = true, .temp_name = path.filename().string() + ".tmp"});
    if (!written) {
        // The writer's sentences end with the system's description of the failure.
        std::string text = written.error();
        if (auto colon = text.rfind(": "); colon != std::string::npos) text = text.substr(colon + 2);
        if (!text.empty() && text.back() == '.') text.pop_back();
        return kind_text(text);
    }
    if (auto err = flush_existing(path)) return kind_text(err->message());
    return std::nullopt;
}

GoneAccounts::GoneAccounts(const fs::path& data_folder, std::shared_ptr<StoredWake> removal_wake)
    : folder_(data_folder / "accounts-deleted"), removal_wake_(std::move(removal_wake)) {}

std::optional<fs::path> GoneAccounts::mark_path(std::string_view id) const {
    if (!folder_) return std::nullopt;
    return *folder_ / (std::string(id) + ".pending");
}

std::vector<fs::path> GoneAccounts::cancel_paths(std::string_view id) const {
    if (!folder_) return {};
    const std::string name = std::string(id) + ".void";
    return {*folder_ / name, folder_->parent_path() / "accounts-restored" / name};
}

bool GoneAccounts::mark_file_holds(std::string_view id) {
    if (!is_account_id(id) || !folder_) return false;
    const fs::path path = *mark_path(id);
    std::error_code ec;
    if (!fs::is_regular_file(path, ec) || fs::file_size(path, ec) != kIdBytes || ec) return false;
    auto bytes = core::base::read_file(path);
    return bytes && *bytes == id;
}

bool GoneAccounts::cancel_may_exist(std::string_view id) {
    for (const auto& p : cancel_paths(id))
        if (!surely_absent(p)) return true;
    return false;
}

std::optional<std::error_code> GoneAccounts::clear_cancels(std::string_view id) {
    for (const auto& p : cancel_paths(id)) {
        const std::error_code ec = core::store::real_file_ops().remove(p);
        if (ec && !surely_absent(p)) return ec;
    }
    return std::nullopt;
}

bool GoneAccounts::mark_in_force(std::string_view id) {
    {
        std::lock_guard lk(marked_mu_);
        if (!marked_.contains(lower(id))) return false;
    }
    {
        std::lock_guard lk(uncancelled_mu_);
        if (contains_id(uncancelled_, id)) return false;
    }
    return !cancel_may_exist(id) && mark_file_holds(id);
}

bool GoneAccounts::is_gone(std::string_view id) {
    if (mark_in_force(id)) return true;
    std::lock_guard lk(unwritten_mu_);
    return contains_id(unwritten_, id);
}

bool GoneAccounts::is_marked(std::string_view id) {
    std::lock_guard lk(marked_mu_);
    return marked_.contains(lower(id));
}

std::uint64_t GoneAccounts::naming_count(std::string_view id) {
    std::lock_guard lk(named_mu_);
    auto it = named_.find(lower(id));
    return it == named_.end() ? 0 : it->second;
}

bool GoneAccounts::mark(std::string_view id, std::uint64_t count) {
    // Held to the end: a naming raises the count under this lock, so an answer that was asked
    // for before the naming never marks.
    std::lock_guard named_lock(named_mu_);
    auto it = named_.find(lower(id));
    if ((it == named_.end() ? 0 : it->second) == count) return write_mark(id);
    core::base::log_info(kTarget,
                         "an answer that an account is gone came after its person was named again: not marked");
    return false;
}

bool GoneAccounts::write_mark(std::string_view id) {
    if (!is_account_id(id)) {
        core::base::log_warn(kTarget, "a deleted account's data was not marked for removal: its id is not a velto id");
        return false;
    }
    std::lock_guard write_lock(write_mu_);
    {
        std::lock_guard lk(marked_mu_);
        marked_.insert(lower(id));
    }
    std::optional<std::string> failure;
    if (auto ec = clear_cancels(id))
        failure = kind_text(ec->message());
    else if (!folder_)
        failure = kind_text(std::make_error_code(std::errc::operation_not_supported).message());
    else if (!mark_file_holds(id))
        failure = write_file(*mark_path(id), id);

    if (!failure) {
        {
            std::lock_guard lk(uncancelled_mu_);
            erase_id(uncancelled_, id);
        }
        std::lock_guard lk(unwritten_mu_);
        erase_id(unwritten_, id);
        return true;
    }
    core::base::log_error(
        kTarget, "a deleted account's mark could not be written yet; nothing is deleted before it is: {}", *failure);
    std::lock_guard lk(unwritten_mu_);
    if (!contains_id(unwritten_, id)) unwritten_.emplace_back(id);
    return false;
}

bool GoneAccounts::cancel_mark(std::string_view id) {
    if (!folder_) return true;
    const fs::path mark = *mark_path(id);
    if (surely_absent(mark)) {
        clear_cancels(id);
        return true;
    }
    if (!cancel_may_exist(id)) {
        const auto paths = cancel_paths(id);
        if (write_file(paths[0], id) && write_file(paths[1], id))
            core::base::log_error(kTarget,
                                  "the cancel of a deleted account's mark could not be written yet; it is tried again");
    }
    const std::error_code ec = core::store::real_file_ops().remove(mark);
    if (!ec || ec == std::errc::no_such_file_or_directory) {
        clear_cancels(id);
        return true;
    }
    // The mark cannot go: empty it so that it no longer holds the mark.
    flush_existing(mark, platform::OpenMode::TruncateExisting);
    return false;
}

void GoneAccounts::named_again(std::string_view id) {
    if (!folder_ || !is_account_id(id)) return;
    const std::string key = lower(id);
    {
        std::lock_guard lk(named_mu_);
        ++named_[key];
    }
    {
        std::lock_guard lk(marked_mu_);
        marked_.erase(key);
    }
    bool unwritten = false;
    {
        std::lock_guard lk(unwritten_mu_);
        unwritten = contains_id(unwritten_, id);
    }
    if (!unwritten && surely_absent(*mark_path(id))) return;

    // Waits for a removal step that is running.
    std::lock_guard removal_lock(removal_mu_);
    {
        std::lock_guard lk(marked_mu_);
        marked_.erase(key);
    }
    {
        std::lock_guard lk(unwritten_mu_);
        erase_id(unwritten_, id);
    }
    core::base::log_info(kTarget, "a deleted account is back: what was still to be removed of it stays");
    {
        std::lock_guard lk(uncancelled_mu_);
        if (!contains_id(uncancelled_, id)) uncancelled_.emplace_back(id);
    }
    std::lock_guard write_lock(write_mu_);
    if (cancel_mark(id)) {
        std::lock_guard lk(uncancelled_mu_);
        erase_id(uncancelled_, id);
    }
    if (removal_wake_) removal_wake_->give();
}

void GoneAccounts::retry_writes() {
    std::lock_guard removal_lock(removal_mu_);
    std::vector<std::string> unwritten;
    {
        std::lock_guard lk(unwritten_mu_);
        unwritten = unwritten_;
    }
    for (const auto& id : unwritten) write_mark(id);

    std::lock_guard write_lock(write_mu_);
    std::vector<std::string> uncancelled;
    {
        std::lock_guard lk(uncancelled_mu_);
        uncancelled = uncancelled_;
    }
    for (const auto& id : uncancelled) {
        if (!cancel_mark(id)) continue;
        std::lock_guard lk(uncancelled_mu_);
        erase_id(uncancelled_, id);
    }
    // A crash between writing a cancel file and deleting the mark leaves both: finish the cancel.
    for (const auto& id : marks_on_disk())
        if (cancel_may_exist(id)) cancel_mark(id);
}

std::vector<std::string> GoneAccounts::marks_on_disk() {
    std::vector<std::string> ids;
    if (!folder_) return ids;
    auto entries = core::store::real_file_ops().list(*folder_);
    if (!entries) return ids;
    constexpr std::string_view kSuffix = ".pending";
    for (const auto& entry : *entries) {
        const std::string name = entry.filename().string();
        if (!core::base::is_valid_utf8(name) || !name.ends_with(kSuffix)) continue;
        const std::string id = name.substr(0, name.size() - kSuffix.size());
        if (is_account_id(id)) ids.push_back(id);
    }
    std::sort(ids.begin(), ids.end());
    return ids;
}

std::vector<std::string> GoneAccounts::to_remove() {
    auto ids = marks_on_disk();
    std::erase_if(ids, [&](const std::string& id) { return !mark_in_force(id); });
    return ids;
}

void GoneAccounts::load_marks() {
    retry_writes();
    const auto n = marks_on_disk().size();
    if (n > 0)
        core::base::log_info(kTarget,
                             "{} deleted account(s) marked by an earlier run: kept until the API says so again", n);
}

}  // namespace velto::app::session
