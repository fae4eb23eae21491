#pragma once
// The answers written field by field: the code answer of the second-factor commands, the answer
// of the give commands and the view of a key hand-over (whose flow view is the Your velto flow's). Each writer gives
// compact JSON with its keys in a fixed order; a field without a value is written as null, except codeDidNotMatch,
// which is written only when true. Pure functions of their records, safe on any thread.
#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "app/velto_connect/views.h"

namespace velto::app::commands {

struct CodeAnswer {
    bool done = false;
    std::optional<std::string> destination;
    std::optional<std::string> error;
    std::optional<std::uint64_t> waitSeconds;
};

struct GiveAnswer {
    std::string step;
    std::optional<std::string> linkEnd;
    std::optional<std::string> digits;
};

struct HandoverView {
    std::string step;
    std::optional<std::string> code;
    std::optional<std::vector<std::string>> qr;
    bool codeDidNotMatch = false;
    std::optional<velto_connect::FlowView> view;
};

std::string code_answer_json(const CodeAnswer& answer);
std::string give_answer_json(const GiveAnswer& answer);
std::string handover_view_json(const HandoverView& view);

// The automatic reconnection's state as a card reads it.
struct ReconnectState {
    std::optional<std::string> target;  // the recorder ID the reconnection aims at
    bool attempt_running = false;
    std::optional<std::chrono::steady_clock::time_point> last_moment;
};

// "connected" when linked now; "reconnecting" when the reconnection aims at this recorder and an
// attempt runs, or its last moment is under 30 s old or its age cannot be measured; else
// "notConnected".
// Whether the recorder is linked now.
enum class Linked : bool { No, Yes };

std::string card_phase(const std::string& mac12, Linked linked, const ReconnectState& reconnect,
                       std::chrono::steady_clock::time_point now);

// The colour a card shows; an unknown colour reads "lightblue".
std::string card_colour(const std::optional<std::string>& colour);

}  // namespace velto::app::commands
