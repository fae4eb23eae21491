#include "core/meeting/lists.h"

#include <algorithm>
#include <mutex>

namespace velto::core::meeting {
namespace {

template <class T>
struct Locked {
    std::mutex mu;
    T value{};
    void set(T v) {
        std::lock_guard lk(mu);
        value = std::move(v);
    }
    T get() {
        std::lock_guard lk(mu);
        return value;
    }
};

// Kept to the end of the process: a task still running at exit may reach them.
Locked<std::vector<std::string>>& deleted() {
    static auto* v = new Locked<std::vector<std::string>>;
    return *v;
}
// The recordings whose upload waits for the person's agreement to processing, in the order added.
using AwaitingAgreeList = Locked<std::vector<std::string>>;
AwaitingAgreeList& awaiting_agree_list() {
    static auto* v = new AwaitingAgreeList;
    return *v;
}
Locked<std::optional<UploadProblem>>& problem() {
    static auto* v = new Locked<std::optional<UploadProblem>>;
    return *v;
}
Locked<std::optional<RecentUpload>>& recent() {
    static auto* v = new Locked<std::optional<RecentUpload>>;
    return *v;
}

void erase_all(std::vector<std::string>& ids, std::string_view id) { std::erase(ids, std::string(id)); }

}  // namespace

bool deleted_while_uploading(std::string_view id) {
    auto& d = deleted();
    std::lock_guard lk(d.mu);
    return std::ranges::find(d.value, id) != d.value.end();
}

void mark_deleted_while_uploading(std::string_view id) {
    auto& d = deleted();
    std::lock_guard lk(d.mu);
    if (std::ranges::find(d.value, id) != d.value.end()) return;
    const bool full = d.value.size() >= kDeletedWhileUploadingKept;
    d.value.emplace_back(id);
    if (full) d.value.erase(d.value.begin());
}

void forget_deleted_while_uploading(std::string_view id) {
    auto& d = deleted();
    std::lock_guard lk(d.mu);
    erase_all(d.value, id);
}

void add_awaiting_agree(std::string_view id) {
    auto& a = awaiting_agree_list();
    std::lock_guard lk(a.mu);
    if (std::ranges::find(a.value, id) == a.value.end()) a.value.emplace_back(id);
}

std::vector<std::string> awaiting_agree() {
    auto& a = awaiting_agree_list();
    std::lock_guard lk(a.mu);
    return a.value;
}

void forget_set_aside(std::string_view id) {
    auto& a = awaiting_agree_list();
    std::lock_guard lk(a.mu);
    erase_all(a.value, id);
}

bool keep_awaiting_agree(std::string_view id, const IdTest& waits, const IdTest& exists) {
    auto& a = awaiting_agree_list();
    std::lock_guard lk(a.mu);
    const bool other_waits = std::ranges::any_of(a.value, [&](const std::string& listed) { return waits(listed); });
    std::erase_if(a.value, [&](const std::string& listed) { return listed != id && !exists(listed); });
    if (std::ranges::find(a.value, id) == a.value.end()) a.value.emplace_back(id);
    return other_waits;
}

void keep_upload_problem(UploadProblem p) { problem().set(std::move(p)); }
bool replace_upload_problem(UploadProblem p) {
    auto& slot = problem();
    std::lock_guard lk(slot.mu);
    const bool due = !slot.value || slot.value->owner != p.owner || slot.value->text != p.text;
    slot.value = std::move(p);
    return due;
}
void clear_upload_problem() { problem().set(std::nullopt); }
bool clear_unreachable_problem() {
    auto& slot = problem();
    std::lock_guard lk(slot.mu);
    if (!slot.value || !slot.value->unreachable) return false;
    slot.value.reset();
    return true;
}
std::optional<UploadProblem> stored_upload_problem() { return problem().get(); }

void keep_upload_note(std::optional<std::string> owner, std::string text, std::chrono::steady_clock::time_point now) {
    recent().set(RecentUpload{std::move(text), std::move(owner), now});
}
void clear_upload_note() { recent().set(std::nullopt); }
std::optional<RecentUpload> stored_upload_note() { return recent().get(); }

std::atomic<bool>& cant_open_notice_owed() {
    static std::atomic<bool> owed{false};
    return owed;
}

void reset_lists_for_tests() {
    for (auto* l : {&deleted(), &awaiting_agree_list()}) {
        std::lock_guard lk(l->mu);
        l->value.clear();
    }
    clear_upload_problem();
    clear_upload_note();
    cant_open_notice_owed().store(false);
}

}  // namespace velto::core::meeting
