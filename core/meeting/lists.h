#pragma once
// The small process-wide values that the tasks working on meeting recordings share beside their
// claims: recordings deleted while an upload had them (the latest 256), recordings waiting for the
// person's agreement to processing, why recordings wait, which recording reached the account last,
// and whether the notice about recordings that do not open on this Windows account is owed.
//
// Each lives only in memory, starts empty and sits behind its own lock (the notice flag is atomic);
// a lock is held only to search, copy, replace or remove, never across a wait or another lock.
#include <atomic>
#include <chrono>
#include <cstddef>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace velto::core::meeting {

inline constexpr std::size_t kDeletedWhileUploadingKept = 256;
inline constexpr auto kRecentUploadShows = std::chrono::seconds(600);

bool deleted_while_uploading(std::string_view id);
// Adds the id (once); past 256 ids the oldest goes.
void mark_deleted_while_uploading(std::string_view id);
// Takes the id out of the list (the try that held it ended).
void forget_deleted_while_uploading(std::string_view id);

// Recordings whose upload waits for the person's agreement to processing, in the order added.
void add_awaiting_agree(std::string_view id);
std::vector<std::string> awaiting_agree();
// Removes every entry of the id.
void forget_set_aside(std::string_view id);
// One step under the list's lock for a recording refused for want of agreement: whether another
// listed recording still waits (`waits`, asked of every listed id, this one's included), then only
// this id and the ids that `exists` stay, and this id is added at the end when it is missing.
using IdTest = std::function<bool(std::string_view id)>;
bool keep_awaiting_agree(std::string_view id, const IdTest& waits, const IdTest& exists);

// Why recordings wait: a text already in the person's language, whose it is, whether it is about
// the person's plan, and whether it only says that the last try found no connection to velto (no
// answer, or the server's trouble), which a reason known since, like a metered connection, replaces.
struct UploadProblem {
    std::string text;
    std::optional<std::string> owner;
    bool plans = false;
    bool unreachable = false;
    bool operator==(const UploadProblem&) const = default;
};
void keep_upload_problem(UploadProblem problem);
// Replaces the problem; true when it differs from the one kept (text or owner), that is when the
// person has not been told of it yet.
bool replace_upload_problem(UploadProblem problem);
void clear_upload_problem();
// Drops a kept problem that only said velto could not be reached (the PC had no connection, or
// velto did not answer): true when one was dropped. For the moment velto answers again.
bool clear_unreachable_problem();
std::optional<UploadProblem> stored_upload_problem();

// The recording that reached the account last: the id the account gave it, whose it is, and when
// (monotonic) it was kept.
struct RecentUpload {
    std::string text;
    std::optional<std::string> owner;
    std::chrono::steady_clock::time_point stored_at{};
};
void keep_upload_note(std::optional<std::string> owner, std::string text,
                      std::chrono::steady_clock::time_point now = std::chrono::steady_clock::now());
void clear_upload_note();
std::optional<RecentUpload> stored_upload_note();

// Set when a recording moved to "cant-open"; the next pass takes it down with an exchange.
std::atomic<bool>& cant_open_notice_owed();

// Tests: every value back to its start.
void reset_lists_for_tests();

}  // namespace velto::core::meeting
