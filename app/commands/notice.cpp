// GCC (the Windows build's) sees the record reader's optional<bool> as maybe used uninitialised: a
// false alarm the Linux build already turns off for the whole project.
#pragma GCC diagnostic ignored "-Wmaybe-uninitialized"

#include "app/commands/notice.h"

#include <algorithm>
#include <condition_variable>
#include <mutex>

#include "core/base/log.h"
#include "core/service/helpers.h"
#include "core/service/records.h"
#include "core/service/send.h"

namespace velto::app::commands {
namespace {

constexpr std::string_view kTarget = "velto_windows_lib::commands";
using core::service::ApiError;

// The key is read as optional, so a reply without it still parses; read_notice then counts the
// missing value as not required.
struct NoticeReply {
    std::optional<bool> acknowledgementRequired;
    static constexpr auto fields() {
        using namespace core::base;
        return std::make_tuple(optional("acknowledgementRequired", &NoticeReply::acknowledgementRequired));
    }
};

// Holds only the token, which is all that the reads here need from the signed-in user.
struct Person {
    std::string token;
};
// Gives none both when nobody is signed in and when the session keeps no token for that user's id.
// Callers then send no request at all.
std::optional<Person> person_of(const state::AppState& state) {
    const auto user = state.session->signed_in_user();
    if (!user) return std::nullopt;
    auto token = state.session->token_for_user(user->id);
    if (!token) return std::nullopt;
    return Person{std::move(*token)};
}

// Whether a read that failed ended by its time limit: told by the transport, or by the clock (the
// transport's clock and this one may differ by a moment at the limit).
template <class Reply>
bool late(const Reply& reply, std::chrono::steady_clock::time_point started) {
    return (!reply && reply.error().timed_out) || std::chrono::steady_clock::now() - started >= kNoticeLimit;
}

// The answers of the reads of one call; reads that end after its deadline add to nobody, even when
// the call had not yet looked (a read's own time limit can end it a moment after the deadline).
struct Collect {
    explicit Collect(std::chrono::steady_clock::time_point d) : deadline(d) {}
    const std::chrono::steady_clock::time_point deadline;
    std::mutex mu;
    std::condition_variable cv;
    std::vector<NoticeAnswer> answers;
    std::size_t running = 0;
    bool late = false;
    std::vector<std::optional<std::string>> asked;
};

// Starts one background read per workspace. The asked list makes a repeat harmless: a workspace
// already asked returns without a second request.
void ask_notice_once(const std::shared_ptr<Collect>& c, const std::optional<std::string>& workspace,
                     const std::shared_ptr<state::AppState>& state, core::base::Runtime& runtime) {
    {
        std::lock_guard lk(c->mu);
        if (std::ranges::find(c->asked, workspace) != c->asked.end()) return;
        c->asked.push_back(workspace);
        // Counted before the task is spawned, under the same lock as the entry in asked. If the
        // task counted itself, the waiter could see zero running and return before the read had
        // begun.
        ++c->running;
    }
    runtime.spawn_blocking([c, workspace, state] {
        NoticeAnswer answer{workspace, NoticeMark::Unknown};
        // A read that throws adds no answer but must still lower running and notify, or the waiter
        // would sit until the deadline for a task that is gone.
        try {
            answer = read_notice(workspace, *state);
        } catch (...) {
            std::lock_guard lk(c->mu);
            --c->running;
            c->cv.notify_all();
            return;
        }
        std::lock_guard lk(c->mu);
        // Checked under the lock, so the answers the caller sums up hold nothing that arrived
        // after the deadline. A dropped answer sets late, which gets logged if the caller is still
        // waiting.
        if (std::chrono::steady_clock::now() < c->deadline)
            c->answers.push_back(std::move(answer));
        else
            c->late = true;
        --c->running;
        c->cv.notify_all();
    });
}

}  // namespace

// Accepts 1 to 128 bytes: 128 letters pass, 129 do not. Bytes outside ASCII fail the range checks,
// whatever the locale.
bool notice_workspace_id(std::string_view id) {
    if (id.empty() || id.size() > 128) return false;
    return std::ranges::all_of(id, [](char ch) {
        return (ch >= 'a' && ch <= 'z') || (ch >= 'A' && ch <= 'Z') || (ch >= '0' && ch <= '9') || ch == '-' ||
               ch == '_';
    });
}

std::optional<std::string> active_workspace_of_pages() { return std::nullopt; }

// An active workspace stands alone. Otherwise the person's own space (none) comes first, then the
// listed ids in their order without repeats: "a", "b", "a" gives none, "a", "b". Without a list
// only the own space remains.
std::vector<std::optional<std::string>> notice_workspaces(const std::optional<std::string>& active,
                                                          const std::optional<std::vector<std::string>>& listed) {
    if (active) return {*active};
    std::vector<std::optional<std::string>> out = {std::nullopt};
    if (listed)
        for (const auto& id : *listed)
            if (std::ranges::find(out, std::optional<std::string>(id)) == out.end()) out.emplace_back(id);
    return out;
}

// One required answer outweighs all others, and only the workspaces that require it go into
// acknowledge_in. Unknown marks count for nothing: own space not required and "a" unknown gives
// not required. With only unknown marks, or no answers, the state keeps its default.
NoticeSummary notice_still_needed(const std::vector<NoticeAnswer>& answers) {
    NoticeSummary s;
    bool not_required = false;
    for (const auto& a : answers) {
        if (a.mark == NoticeMark::Required) s.acknowledge_in.push_back(a.workspace);
        not_required = not_required || a.mark == NoticeMark::NotRequired;
    }
    if (!s.acknowledge_in.empty())
        s.state = NoticeSummary::State::Required;
    else if (not_required)
        s.state = NoticeSummary::State::NotRequired;
    return s;
}

// Blocks for the request. The mark stays Unknown when nobody is signed in or the read fails, so a
// failure is never taken for "not required".
NoticeAnswer read_notice(const std::optional<std::string>& workspace, const state::AppState& state) {
    NoticeAnswer answer{workspace, NoticeMark::Unknown};
    const auto person = person_of(state);
    if (!person) return answer;
    const auto api = state.api->with_workspace_opt(workspace);
    auto request = api.request("GET", api.url("/v1/me/recording-notice"), person->token);
    request.timeout(kNoticeLimit);
    const auto started = std::chrono::steady_clock::now();
    const auto reply = api.send_json<NoticeReply>(request);
    if (!reply) {
        if (late(reply, started))
            core::base::log_info(kTarget, "recording notice not read in time");
        else
            core::base::log_info(kTarget, "recording notice not read: {}", reply.error().display());
        return answer;
    }
    // Comparing the optional with true makes both false and a missing key NotRequired.
    answer.mark = reply->acknowledgementRequired == true ? NoticeMark::Required : NoticeMark::NotRequired;
    return answer;
}

// Blocks until every read has ended or the one deadline passes, whichever is first. The workspace
// list and the notice reads share that time: if the list takes three quarters of the limit, the
// teams' answers have the last quarter to count.
NoticeSummary read_notice_workspaces(const std::shared_ptr<state::AppState>& state, core::base::Runtime& runtime) {
    const auto deadline = std::chrono::steady_clock::now() + kNoticeLimit;
    auto c = std::make_shared<Collect>(deadline);
    if (const auto active = active_workspace_of_pages()) {
        ask_notice_once(c, *active, state, runtime);
    } else {
        // Asked before the list is fetched, so both run side by side and a slow or failed list
        // does not hold up the own space. The loop below names it again, and asked drops the
        // repeat.
        ask_notice_once(c, std::nullopt, state, runtime);
        std::optional<std::vector<std::string>> listed;
        if (const auto person = person_of(*state)) {
            // The client and the token are copied into the task, since this call may stop waiting
            // at the deadline while the read still runs.
            auto me = runtime.spawn_blocking([api = *state->api, token = person->token] {
                auto request = api.request("GET", api.url("/v1/me"), token);
                request.timeout(kNoticeLimit);
                const auto started = std::chrono::steady_clock::now();
                auto read = api.send_json<core::service::Me>(request);
                // Measured inside the task, at the end of the read, and used only when the read
                // failed.
                const bool was_late = late(read, started);
                return std::make_pair(std::move(read), was_late);
            });
            if (me.wait_until(deadline) == std::future_status::ready) {
                auto [read, was_late] = me.get();
                if (read) {
                    listed.emplace();
                    // Teams with no workspace id or a malformed one are skipped, so no notice is
                    // asked for them.
                    for (const auto& team : read->organisations)
                        if (team.workspaceId && notice_workspace_id(*team.workspaceId))
                            listed->push_back(*team.workspaceId);
                } else if (was_late) {
                    core::base::log_info(kTarget, "workspaces for the recording notice not read in time");
                } else {
                    core::base::log_info(kTarget, "workspaces for the recording notice not read: {}",
                                         read.error().display());
                }
            }
        }
        for (const auto& workspace : notice_workspaces(std::nullopt, listed))
            ask_notice_once(c, workspace, state, runtime);
    }
    std::unique_lock lk(c->mu);
    // The wait fails when reads still run at the deadline; late covers those that all ended, but
    // one of them past it. Either way the answers gathered so far are summed up, with the lock
    // still held because a late task may yet touch the shared state.
    if (!c->cv.wait_until(lk, deadline, [&] { return c->running == 0; }) || c->late)
        core::base::log_info(kTarget, "recording notice: not every workspace answered in time");
    return notice_still_needed(c->answers);
}

// Blocks its thread through up to three tries and the pauses between them, so it belongs in a
// background task. A final failure is only logged; the caller learns nothing of it.
void send_meeting_start_report(const core::service::ApiClient& api, const std::string& token, bool acknowledged,
                               core::base::Clock& clock) {
    const auto body = core::service::recording_notice_ack_body(
        acknowledged ? core::service::NoticeAck::Yes : core::service::NoticeAck::No, "windows");
    for (int n = 1;; ++n) {
        auto request = api.request("POST", api.url("/v1/me/recording-notice/start"), token);
        request.body(body.dump());
        request.header("content-type", "application/json");
        const auto sent = api.send(request);
        // Any answer of 200-299 is taken; its body is not read.
        if (sent && !sent->body_error && sent->status >= 200 && sent->status <= 299) return;
        // A body that broke off counts as a transport error even under a status of 200, so it goes
        // through the same retry choice as a failed send.
        const ApiError error = !sent ? sent.error()
                               : sent->body_error
                                   ? core::service::transport_error(*sent->body_error)
                                   : core::service::error_from_response(
                                         sent->status, core::service::retry_after_header(sent->headers), sent->body);
        // Only errors that may pass are tried again: rate limits, network errors and 502, 503 or
        // 504. Others, such as a 401 or a 500, end at the first try.
        const bool again =
            n < 3 && (error.kind == ApiError::Kind::RateLimited || error.kind == ApiError::Kind::Network ||
                      (error.kind == ApiError::Kind::Http &&
                       (error.status == 502 || error.status == 503 || error.status == 504)));
        if (!again) {
            core::base::log_warn(kTarget, "meeting start not reported: {}", error.display());
            return;
        }
        core::base::log_info(kTarget, "meeting start not reported (try {}): {}", n, error.display());
        // The pause doubles: 2 s after the first try, 4 s after the second. The third try never
        // gets here, because again is false at n = 3.
        clock.sleep_for(std::chrono::seconds(1 << n));
    }
}

}  // namespace velto::app::commands
