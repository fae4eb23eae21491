#pragma once
// `grant_consent`: records at the web service that the signed-in person agrees to the processing of
// their recordings and dictations, then retries what waited for that agreement (the dictations held
// on this PC and one pass of the meeting upload) in tasks of their own, without waiting for them.
// Blocking (one service call, 30 s at most): run it as a command task.
#include <expected>
#include <memory>
#include <optional>
#include <string>

#include "app/state/app_state.h"
#include "core/service/records.h"
#include "platform/app_shell.h"

namespace velto::app::commands {

// The service's answer, only checked for its form.
struct ConsentGrant {
    std::optional<std::string> consentEventId;
    std::string status;
    std::optional<core::service::ConsentState> processingConsent;
    static constexpr auto fields() {
        using namespace core::base;
        return std::make_tuple(optional("consentEventId", &ConsentGrant::consentEventId),
                               with_default("status", &ConsentGrant::status),
                               optional("processingConsent", &ConsentGrant::processingConsent));
    }
};

inline constexpr std::string_view kNotSignedIn = "not signed in";

std::expected<void, std::string> grant_consent(platform::App& app, const std::shared_ptr<state::AppState>& state);

// `consent_active`: the signed-in person's processing consent as the service tells it: "active",
// "not_granted" (never given), "off" (any other state), or none when nobody is signed in or the
// service could not be asked. A refused session starts the session check. The dictations held on
// this PC are tried again in a task of their own when the consent is active, or whatever the answer
// when dictation runs on this PC. Blocking (one service call): run it as a command task.
std::optional<std::string> consent_active(platform::App& app, const std::shared_ptr<state::AppState>& state);

// `withdraw_consent`: asks the service to withdraw the signed-in person's processing consent.
// Answers true when the service still reports the consent active afterwards (the withdrawal did not
// take effect), false when it is off; on success the home page hears "pending-changed" and the tray
// is redrawn. A failure answers the service error's debugging form; a refused session starts the
// session check. Blocking (one service call): run it as a command task.
std::expected<bool, std::string> withdraw_consent(platform::App& app, const std::shared_ptr<state::AppState>& state);

}  // namespace velto::app::commands
