/*
 * Writes answer records as JSON text and picks the phase and colour of a recorder's card. The
 * ordered JSON type keeps keys as they were added, so the order of the assignments is the order in
 * the text. Strings must be valid UTF-8, since dump throws on others.
 */
#include "app/commands/answer_records.h"

#include <nlohmann/json.hpp>

namespace velto::app::commands {
namespace {

using J = nlohmann::ordered_json;

template <class T>
J or_null(const std::optional<T>& v) {
    return v ? J(*v) : J(nullptr);
}

}  // namespace

std::string code_answer_json(const CodeAnswer& a) {
    J o = J::object();
    o["done"] = a.done;
    o["destination"] = or_null(a.destination);
    o["error"] = or_null(a.error);
    o["waitSeconds"] = or_null(a.waitSeconds);
    return o.dump();
}

std::string give_answer_json(const GiveAnswer& a) {
    J o = J::object();
    o["step"] = a.step;
    o["linkEnd"] = or_null(a.linkEnd);
    o["digits"] = or_null(a.digits);
    return o.dump();
}

std::string handover_view_json(const HandoverView& v) {
    J o = J::object();
    o["step"] = v.step;
    o["code"] = or_null(v.code);
    o["qr"] = or_null(v.qr);
    if (v.codeDidNotMatch) o["codeDidNotMatch"] = true;
    o["view"] = v.view ? velto_connect::view_json(*v.view) : J(nullptr);
    return o.dump();
}

// A link beats the reconnection's state, and a reconnection aimed at another recorder counts for
// nothing. With a matching target and no attempt running, a last moment 29 s ago gives
// "reconnecting" and one 30 s ago "notConnected".
std::string card_phase(const std::string& mac12, Linked linked, const ReconnectState& reconnect,
                       std::chrono::steady_clock::time_point now) {
    if (linked == Linked::Yes) return "connected";
    if (reconnect.target && *reconnect.target == mac12) {
        if (reconnect.attempt_running) return "reconnecting";
        // A moment after now has no age that can be measured: it counts as recent.
        if (reconnect.last_moment &&
            (*reconnect.last_moment > now || now - *reconnect.last_moment < std::chrono::seconds(30)))
            return "reconnecting";
    }
    return "notConnected";
}

std::string card_colour(const std::optional<std::string>& colour) {
    // Compared exactly, so "Navy" reads as "lightblue".
    if (colour && (*colour == "lightblue" || *colour == "navy" || *colour == "silver")) return *colour;
    return "lightblue";
}

}  // namespace velto::app::commands
