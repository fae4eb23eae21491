#include "app/session/gone_questions.h"

#include "app/state/neighbours.h"

namespace velto::app::session {

std::optional<std::string> signed_in_id(const Session& session) {
    auto user = session.signed_in_user();
    if (!user) return std::nullopt;
    return std::move(user->id);
}

bool meeting_running(platform::App& app) { return state::neighbours().meetings->running_id(app).has_value(); }

}  // namespace velto::app::session
