#include "app/session/gone_questions.h"

namespace velto::app::session {

std::optional<std::string> signed_in_id(const Session& session) {
    auto user = session.signed_in_user();
    if (!user) return std::nullopt;
    return std::move(user->id);
}

}  // namespace velto::app::session
