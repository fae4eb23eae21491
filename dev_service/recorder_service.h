#pragma once
// The development service's recorder register and move service: what velto's recorder set-up, the
// moving flows and the status report talk to.
//
// The register: per recorder (serial, 12 upper-case hex digits) the account it belongs to (the
// development person, Ann, or "another account"), the fingerprint of its owner key, when the key was
// last replaced, whether it was removed recently, whether a take-over is offered, and the service
// device id; set-up reservations (600 s; a new one of the same install for the same recorder replaces
// the earlier one, and the page lists those that stand). A person scripts a recorder with POST /dev/recorders
// {"serial", "account": "ann" | "other", "fingerprint", "keyReplacedAt", "removedRecently", "takeover",
// "reservations": false (reservations off), "unavailable": n (the next n reservations answer 503),
// "confirmConflict": true (the next confirm answers 409 owner_key_mismatch), "workspace"}; the
// service's page lists the register.
//
// Routes: /v1/devices/claim-check, /v1/devices/setup-reservations[/<id>], /v1/devices/new/confirm,
// GET /v1/me/devices[?across=1], PUT /v1/devices/<id>/status, GET /v1/devices/<id>/imported-files, and under
// /v1/velto-move the presence per client id, move requests with long polls, each client's inbox and the answers, so
// that two velto runs signed in as Ann pass a request between them. Requests carry Ann's session, or the developer
// header X-Mirt-Dev-User (Ann's address is Ann, any other address "another account").
//
// Locks: one mutex around the register and the move state; long polls wait on its condition
// variable (at most 25 s) and never hold it otherwise.
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json_fwd.hpp>

#include "dev_service/loopback_service.h"

namespace velto::dev_service {

class RecorderService {
public:
    // `signed_in`: whether the request carries a live session of the development person;
    // `own_request`: whether it comes from the service's own page or the machine's scripts.
    RecorderService(std::function<bool(const RecordedRequest&)> signed_in,
                    std::function<bool(const RecordedRequest&)> own_request);
    ~RecorderService();
    RecorderService(const RecorderService&) = delete;
    RecorderService& operator=(const RecorderService&) = delete;

    // The answer to a request of its routes; none for any other request.
    // Whether the path is one of the register's and the move service's routes.
    static bool handles(std::string_view path);
    std::optional<ScriptedResponse> answer(const RecordedRequest& req);
    // The account's capabilities as GET /v1/me answers them (a JSON array text).
    std::string capabilities_json() const;
    // POST /dev/account's {"capabilities": [texts]}: false when the value is not a list of texts.
    bool set_capabilities(const std::string& json_array);
    // What answers GET /v1/devices/<id>/imported-files for the device's serial (a JSON object
    // text); unset: the route answers 404.
    void set_imported_files(std::function<std::string(const std::string& serial)> answer);
    // Tells whether a recorder the register does not know yet belongs to another person (the
    // simulated recorders placed as someone else's): the register then enters it as another
    // account's, with a take-over offered, as the web service knows a recorder it sold and registered.
    void set_owned_elsewhere(std::function<bool(const std::string& serial)> owned_elsewhere);
    // The register as a section of the service's page (HTML).
    std::string register_section() const;
    // How many recorders the register holds (all the page says of it without the owner's token).
    std::size_t register_size() const;
    // Wakes every long poll and answers waits at once from now on (the service is ending).
    void stop_waits();
    // The register, the clients seen and who holds each device's key, as the service keeps them
    // across its restarts (a JSON value; the scripted one-off answers and the reservations, which
    // last minutes, are not kept); restoring it at a start answers false for a value that is not one.
    nlohmann::json world() const;
    bool restore(const nlohmann::json& world);

    struct State;

private:
    std::optional<ScriptedResponse> route(const RecordedRequest& req);
    std::function<bool(const RecordedRequest&)> signed_in_;
    std::function<bool(const RecordedRequest&)> own_request_;
    std::function<std::string(const std::string&)> imported_files_;
    std::function<bool(const std::string&)> owned_elsewhere_;
    std::unique_ptr<State> state_;
};

}  // namespace velto::dev_service
