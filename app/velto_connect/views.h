#pragma once
// What the Your velto page receives of the connect flow: one screen of the flow (`FlowView`), the
// person's recorders on this PC as cards (`RecorderCard`) and the flow's state (`ConnectState`),
// each written as JSON with its keys in a fixed order, without spaces, an absent member written as
// null, so that two equal records give the same text. Also the outcome code of a connect attempt
// (`LinkStatus`) with the screen each code shows, and the three builders of a `FlowView`.
//
// Plain data and pure functions; the stale-pairing view reads the last scan's results (a copy).
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/recorder_setup/status_codes.h"
#include "platform/app_shell.h"

namespace velto::app::velto_connect {

// 0 to 10 are failures, 11 to 16 outcomes with a screen of their own, 17 the screen "failed"
// without a failure word.
using LinkStatus = core::recorder_setup::LinkOutcome;

struct ScreenOf {
    std::string_view screen;
    std::optional<std::string_view> failure;
    bool try_again = false;
    bool operator==(const ScreenOf&) const = default;
};
ScreenOf screen_of(LinkStatus status);

struct FlowConfirm {
    std::string word;
    bool takeover = false;
    std::string_view kind;  // "setUp", "takeover", "useHere"
    bool operator==(const FlowConfirm&) const = default;
};

struct RecorderCard {
    std::string mac12;
    std::string name;
    bool connected = false;
    std::string_view phase = "notConnected";  // "connected", "reconnecting", "notConnected"
    bool replaced = false;
    std::string_view colour = "lightblue";  // "lightblue", "navy", "silver"
    bool operator==(const RecorderCard&) const = default;
};

struct FlowView {
    std::string_view screen;
    std::optional<std::string_view> failure;
    bool try_again = false;
    std::string address;
    std::string name;
    std::optional<std::string> bluetooth_name;
    std::optional<FlowConfirm> confirm;
    std::optional<std::string> refusal;
    std::vector<RecorderCard> cards;
    bool operator==(const FlowView&) const = default;
};

struct ConnectState {
    bool on = true;
    std::string_view server = "refused";  // "live" or "refused"
    std::optional<std::string> refusal;
    std::optional<std::string> live_as;
    std::vector<RecorderCard> cards;
};

platform::Json card_json(const RecorderCard& card);
platform::Json cards_json(const std::vector<RecorderCard>& cards);
platform::Json view_json(const FlowView& view);
platform::Json state_json(const ConnectState& state);

// The typed confirm a step waits for: its recorder, the word to type, and whether it asks for a
// take-over or for erasing this account's recorder to use it here.
struct ConfirmAsk {
    std::string address;
    std::string word;
    bool takeover = false;
    bool use_here = false;
};

namespace flow {
FlowView confirm_screen(const ConfirmAsk& ask, std::string name, std::vector<RecorderCard> cards);
FlowView refused_screen(std::string refusal, std::string address, std::string name, std::vector<RecorderCard> cards);
// For a stale pairing the last scan names the recorder as Bluetooth saw it (ASCII case ignored).
FlowView failure_screen(LinkStatus status, std::string address, std::string name, std::vector<RecorderCard> cards);
}  // namespace flow

}  // namespace velto::app::velto_connect
