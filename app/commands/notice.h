#pragma once
// The recording notice: whether a workspace wants the person who records a meeting to acknowledge
// that the others are told, read for one workspace or for all of the person's workspaces within 3 s,
// and the report to the service that a meeting started. None of these fails its caller: a failed or
// late read only weakens the answer, a report that does not go through is logged.
#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "app/state/app_state.h"
#include "core/base/runtime.h"
#include "core/service/client.h"

namespace velto::app::commands {

inline constexpr std::chrono::seconds kNoticeLimit{3};

enum class NoticeMark : std::uint8_t { Required = 0, NotRequired = 1, Unknown = 2 };
// A workspace (none: the person's own space) and its mark.
struct NoticeAnswer {
    std::optional<std::string> workspace;
    NoticeMark mark = NoticeMark::Unknown;
    bool operator==(const NoticeAnswer&) const = default;
};
// The answers summed up: the workspaces that want the acknowledgement, in the order they answered;
// or none wants it and at least one said so; or nothing is known.
struct NoticeSummary {
    enum class State : std::uint8_t { Required, NotRequired, Unknown };
    State state = State::Unknown;
    std::vector<std::optional<std::string>> acknowledge_in;
    bool operator==(const NoticeSummary&) const = default;
};

// GET /v1/me/recording-notice for the workspace, the whole exchange within 3 s.
NoticeAnswer read_notice(const std::optional<std::string>& workspace, const state::AppState& state);
// Every workspace of the signed-in person at once: the personal space at once, then the ids of
// GET /v1/me's "organisations", each asked once; or only the active workspace the local pages
// stored. Answers in finishing order until 3 s have passed; later answers are dropped.
NoticeSummary read_notice_workspaces(const std::shared_ptr<state::AppState>& state, core::base::Runtime& runtime);
// Reports a meeting's start with up to three tries, 2 s and 4 s apart, only after a rate limit, a
// network failure or HTTP 502, 503 or 504. Blocking: run it as a task of its own.
void send_meeting_start_report(const core::service::ApiClient& api, const std::string& token, bool acknowledged,
                               core::base::Clock& clock);

// The pieces, apart for their tests.
// The workspaces to ask: the active one alone, else the personal space and every listed id.
std::vector<std::optional<std::string>> notice_workspaces(const std::optional<std::string>& active,
                                                          const std::optional<std::vector<std::string>>& listed);
NoticeSummary notice_still_needed(const std::vector<NoticeAnswer>& answers);
// The workspace the local pages keep as active; those pages are never wanted in this build.
std::optional<std::string> active_workspace_of_pages();
// A workspace id worth asking: 1 to 128 ASCII letters, digits, '-' and '_'.
bool notice_workspace_id(std::string_view id);

}  // namespace velto::app::commands
