#pragma once
// The development service's key hand-over relay: in-memory mailboxes, one per relay link, that
// carry the envelope from the giving PC to the receiving PC and the reveal value back, as velto's
// service does (POST /v1/key-handover/links; POST and GET .../<id>/set and .../<id>/reveal, a GET
// held open up to the seconds asked, at most 25; DELETE .../<id>). A link lives 600 s. The relay
// passes the texts through without reading them: it never sees a key or the digits. Callers bring
// the development person's session, or the developer header X-Mirt-Dev-User of a test build's test
// server (as the recorder register takes it).
//
// POST /dev/account {"keyHandover": false} switches it off: every call then answers 404
// {"error": "key_handover_disabled"}. A link that ended or never was answers 404.
#include <chrono>
#include <condition_variable>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>

#include "dev_service/loopback_service.h"

namespace velto::dev_service {

class HandoverRelay {
public:
    static bool handles(std::string_view path);
    // The answer to a relay request (the caller checked the sign-in).
    ScriptedResponse answer(const RecordedRequest& req);
    void set_enabled(bool enabled);
    bool enabled() const;
    // Waiting requests answer at once from now on (the service stops).
    void shut_down();
    // Links open now, for the service's page.
    std::size_t open_links() const;

    std::chrono::seconds lifetime{600};

private:
    struct Link {
        std::chrono::steady_clock::time_point made;
        std::optional<std::string> set;
        std::optional<std::string> reveal;
    };
    ScriptedResponse wait_for(std::unique_lock<std::mutex>& lk, const std::string& id, bool reveal, int seconds);
    Link* live_link(const std::string& id);

    mutable std::mutex mu_;
    std::condition_variable cv_;
    std::map<std::string, Link> links_;
    bool enabled_ = true;
    bool shut_down_ = false;
};

}  // namespace velto::dev_service
