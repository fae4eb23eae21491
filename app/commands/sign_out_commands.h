#pragma once
// The interface's sign-out commands: `sign_out` hands every sign-out to the sign-out question and
// answers its outcome, handling only the person's "no" itself; `cancel_held_sign_in` lets a held
// sign-in go, or, pressed less than 30 s after the hold turned into a kept sign-in, runs the same
// flow (retrying for a while when another sign-out is busy). Both block: run them as tasks.
#include <expected>
#include <optional>
#include <string>

#include "app/commands/args.h"
#include "app/signin/sign_out_ask.h"
#include "app/state/app_state.h"
#include "core/base/runtime.h"
#include "platform/app_shell.h"

namespace velto::app::commands {

// The `confirm` argument: an object with the question's keys (missing ones false, 0 or null) or
// an array of exactly its eight values in order. The error is the reader's reason.
std::expected<signin::Confirm, std::string> read_confirm(const Json& value);

// The flow's context for the running program.
signin::SignOutAskContext sign_out_context(platform::App& app, state::AppState& state, signin::SignInUi& ui);

struct SignOutRequest {
    std::optional<signin::Confirm> confirm;
    bool cancel = false;
    bool question = false;
};
Json sign_out(platform::App& app, signin::SignOutAskContext& ctx, const SignOutRequest& request);

inline constexpr int kLateCancelTries = 70;
inline constexpr std::chrono::milliseconds kLateCancelGap{500};

// Answers null, or the flow's answer after a cancel that came just too late.
Json cancel_held_sign_in(platform::App& app, signin::SignOutAskContext& ctx, std::optional<std::uint64_t> shown,
                         core::base::Clock& clock = core::base::system_clock());

// The still-signed-in notice of the running program, as a plain notice titled "velto" in the person's
// notice group (removed at their sign-out); called by the window-event hook when the person closes the home page on a
// question from the web window.
void still_signed_in_notice(platform::App& app, state::AppState& state);

}  // namespace velto::app::commands
