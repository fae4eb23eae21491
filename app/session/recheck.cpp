#include "app/session/recheck.h"

#include "core/auth/profile.h"

namespace velto::app::session {

std::expected<bool, AuthError> recheck(Session& session, std::string_view token) {
    using K = AuthError::Kind;
    auto me = core::auth::fetch_me(session.client(), token);
    if (me) {
        const std::string id = me->id;
        if (session.renew_person(token, std::move(*me))) session.gone()->named_again(id);
        session.clear_deletion_requested(token);
        return true;
    }
    const AuthError& error = me.error();
    switch (error.kind) {
        case K::Rejected:
            if (error.text == "account_deletion_in_progress") {
                if (session.is_current_token(token)) session.mark_deletion_requested(token);
                return true;
            }
            return !session.end_refused_quietly(token);
        case K::AccountElsewhere: return !session.end_refused(token, std::string("homed_elsewhere"));
        case K::SsoRequired: return !session.end_refused(token, std::string("sso_required"));
        case K::SessionEnded: return !session.end_refused(token, error.text);
        default: return std::unexpected(error);
    }
}

}  // namespace velto::app::session
