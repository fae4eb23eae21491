#pragma once
// The home page's reading commands: the account's languages, the workspaces a meeting can go to,
// the microphones of this PC and the live-words line. They change nothing. The two service reads
// block on the network (the dispatcher runs them as tasks); the microphone list is asked on the
// run time's blocking pool, since listing devices can block.
#include <expected>
#include <memory>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "app/session/session.h"
#include "core/base/runtime.h"
#include "core/service/client.h"
#include "speech/capture/microphone_choice.h"

namespace velto::app::commands {

inline constexpr std::string_view kLanguagesUnread = "languages.unread";
inline constexpr std::string_view kWorkspacesUnread = "workspaces.unread";

// The signed-in person's "My languages" as the service lists them: [] for nobody or no token; the
// failure "languages.unread" when `owner_id` is not the signed-in person (nothing is sent) or the
// read failed.
std::expected<nlohmann::ordered_json, std::string> account_languages(const session::Session& session,
                                                                     const core::service::ApiClient& api,
                                                                     std::string_view owner_id);

// {"options": [{"id", "name"}, ...]}: the person's workspaces in the service's order, those without
// an id left out, a missing name written as "". Fails "signed out" for nobody, "workspaces.unread"
// (with a warning in the log) when the service could not be read.
std::expected<nlohmann::ordered_json, std::string> meeting_workspaces(const session::Session& session,
                                                                      const core::service::ApiClient& api);

// The input devices' names, each once, in the host's order; [] when there is none or the job
// failed.
nlohmann::ordered_json list_microphones(core::base::Runtime& runtime,
                                        std::shared_ptr<speech::capture::MicrophoneChoice> microphones);

// The meeting card's live-words line, the same for everybody in this build.
nlohmann::ordered_json live_words();

}  // namespace velto::app::commands
