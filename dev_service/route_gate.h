#pragma once
// Who may ask a route of the development service: every route is entered in its table with one gate,
// checked before its handler runs, after the check every route passes first: the request names one of
// the service's own hosts (127.0.0.1 or localhost at its API or web port), so that a page of another
// name (a DNS rebinding) reaches no handler at all.
//
// - Public: a fixed answer that holds nothing of the person's (how scripts/run finds the service, the
//   sign-in mode, the start of a sign-in and its code exchange, the web application's script).
// - OwnPage: the service's own page or form, opened by the person's browser: no page of another origin
//   (a sandboxed frame's "Origin: null" included). It shows the service's state, and what the person
//   said, sent or holds only with the owner's token.
// - OwnerToken: the token the service printed at its start (X-Velto-Dev-Token, or ?token= in a page
//   address), from no page of another origin: its controls (POST /dev/...), its requests and its intake.
// - Session: a session of the person the service issued (a bearer token, the web application's
//   cookie), or a developer identity with the owner's token as its dev session.
// - PreSigned: an address that carries its own authority (an upload's storage address, the crash
//   intake's key), whose secret appears nowhere a stranger reads.
#include <string>
#include <string_view>

namespace velto::dev_service {

enum class Gate { Public, OwnPage, OwnerToken, Session, PreSigned };

inline std::string_view gate_name(Gate gate) {
    switch (gate) {
        case Gate::Public: return "public";
        case Gate::OwnPage: return "own page";
        case Gate::OwnerToken: return "owner's token";
        case Gate::Session: return "session";
        case Gate::PreSigned: return "pre-signed";
    }
    return "?";
}

// One route of the table as a test walks it: its method, an address of it (the path itself, or one
// the route's pattern matches), and its gate.
struct GatedRoute {
    std::string method;
    std::string path;
    Gate gate;
};

}  // namespace velto::dev_service
