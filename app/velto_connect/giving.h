#pragma once
// This PC gives a recorder's key to another device of the person: the other device shows a
// hand-over code, the Your velto page hands it to `velto_give_read` (the answer names the code's
// ending for the person to check), then `velto_give_send` on the person's yes seals the key for the
// code's receiver, writes it into the relay and answers the six digits to type there; or
// `velto_give_cancel`. One give waits for the yes at a time (`PendingGive`), over the one give
// session of the process.
//
// A give seals the key for whatever device a pasted code names: the only guards are the person's
// yes on the code's ending and the digits typed on the other device. The code and the digits are
// never logged and are overwritten with zero bytes before their memory goes.
//
// Locks: the pending give's plain lock is held only to read, compare, put or take it, never across
// the give; the give session keeps its own locks and stop flag.
#include <expected>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <variant>

#include "app/state/app_state.h"
#include "core/base/stop.h"
#include "core/handover/give.h"
#include "platform/app_shell.h"

namespace velto::app::velto_connect {

namespace giving {

inline constexpr std::string_view kNoCodeRead = "no code was read for this velto";

struct GiveAnswer {
    std::string step;
    std::optional<std::string> link_end;
    std::optional<std::string> digits;
    GiveAnswer() = default;
    GiveAnswer(const GiveAnswer&) = default;
    GiveAnswer(GiveAnswer&&) = default;
    GiveAnswer& operator=(const GiveAnswer&) = default;
    GiveAnswer& operator=(GiveAnswer&&) = default;
    ~GiveAnswer();
};
// {"step", "linkEnd", "digits"}, a missing value null.
platform::Json give_answer_json(const GiveAnswer& answer);

// The step word of a give failure kind.
std::string_view give_failure_word(core::handover::GiveError kind);

// `velto_give_read`: the code text is wiped on every way out.
std::expected<GiveAnswer, std::string> read(std::string_view webview, const state::AppState& state, bool connect_on,
                                            std::string_view mac12, std::string code);
// `velto_give_send`.
std::expected<GiveAnswer, std::string> send(std::string_view webview, const state::AppState& state, bool connect_on,
                                            std::string_view mac12);
// `velto_give_cancel`: null.
std::expected<platform::Json, std::string> cancel(std::string_view webview, const state::AppState& state,
                                                  bool connect_on);

// Stops the pending give: its slot is emptied and the give session cancelled (its relay link
// deleted); nothing when no give is pending. Completes when the stop is done.
void lock_session();

// The give relay over a fresh relay client of the signed-in person for every call.
class AppGiveRelay final : public core::handover::GiveRelay {
public:
    std::expected<core::handover::Stored, core::handover::RelayError> set(std::string_view link_id,
                                                                          std::string_view envelope,
                                                                          core::base::StopToken stop) override;
    std::expected<std::variant<std::string, core::handover::NothingYet>, core::handover::RelayError> wait_reveal(
        std::string_view link_id, int seconds, core::base::StopToken stop) override;
    void delete_link(std::string_view link_id) override;
};

namespace detail {
// Tests: the pending give and the give session are forgotten.
void reset_giving();
}  // namespace detail

}  // namespace giving

namespace flow {
// The process's one give session, made on first use with the app's give relay and the flows'
// conflict marks.
std::shared_ptr<core::handover::GiveState> give_session(const state::AppState& state);
}  // namespace flow

}  // namespace velto::app::velto_connect
