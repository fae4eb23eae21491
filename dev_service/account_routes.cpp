// The development service's answers of the person's account: the processing consent, the
// preferences and profile, the calendar, meeting reminders and interface state, and the rest velto
// reads of it (the day, action items, dictionary, live events), empty here.
#include "dev_service/json_body.h"
#include "dev_service/service_state.h"

namespace velto::dev_service {

// Registers the account routes on the table. Every handler runs refused() first and returns its
// answer, if there is one, before touching the account's data. Handlers that read or change that
// data then hold s->mu until their answer is built; the last four answer with fixed content and
// take no lock.
void add_account_routes(const RouteTable& table) {
    using State = DevService::State;
    // A reference here, but [s] in each lambda copies the handle itself, so the handlers do not
    // depend on `table` outliving this call.
    const SharedState& s = table.state;
    table.serve(Gate::Session, "GET", "/v1/me/processing-consent", [s](const RecordedRequest& req) {
        if (auto no = refused(s, req)) return *no;
        std::lock_guard lk(s->mu);
        // An empty consent stands for an unreachable service: POST /dev/consent with "unreachable"
        // clears it, and reads answer 503 until a consent is stored again.
        if (!s->consent) return error_answer(503, "unavailable");
        return json_answer(200, *s->consent);
    });
    table.serve(Gate::Session, "POST", "/v1/me/processing-consent", [s](const RecordedRequest& req) {
        if (auto no = refused(s, req)) return *no;
        std::lock_guard lk(s->mu);
        // Replaces the whole object, so a "lastWithdrawalAt" left by an earlier withdrawal
        // disappears.
        s->consent = Json{{"state", "active"}, {"canWithdraw", true}};
        s->note("the person agreed to cloud processing");
        // The consent is nested under "processingConsent" here, whereas the read and the
        // withdrawal answer with the bare object.
        return json_answer(200, {{"status", "granted"}, {"processingConsent", *s->consent}});
    });
    table.serve(Gate::Session, "POST", "/v1/me/processing-consent/withdraw", [s](const RecordedRequest& req) {
        if (auto no = refused(s, req)) return *no;
        std::lock_guard lk(s->mu);
        // The withdrawal time is a fixed text, not the clock's, so repeated withdrawals give the
        // same answer.
        s->consent =
            Json{{"state", "not_granted"}, {"canWithdraw", false}, {"lastWithdrawalAt", "2026-01-01T00:00:00Z"}};
        s->note("the person withdrew the cloud-processing consent");
        return json_answer(200, *s->consent);
    });
    // A pointer to member lets one pair of handlers serve both paths. It is captured by value
    // because the loop variable is gone when a request arrives.
    for (const auto& [path, member] :
         {std::pair{"/v1/me/preferences", &State::preferences}, std::pair{"/v1/me/profile", &State::profile}}) {
        table.serve(Gate::Session, "GET", path, [s, member](const RecordedRequest& req) {
            if (auto no = refused(s, req)) return *no;
            std::lock_guard lk(s->mu);
            return json_answer(200, (*s).*member);
        });
        table.serve(Gate::Session, "PATCH", path, [s, member](const RecordedRequest& req) {
            if (auto no = refused(s, req)) return *no;
            const Json body = parse_to_keep(req.body);
            // update, called below, throws for anything but an object, so other bodies are turned
            // away first, before the lock is taken.
            if (!body.is_object()) return error_answer(400, "invalid_request");
            // The update replaces whole top-level members and keeps the rest: {"a":1,"b":{"x":1}}
            // patched with {"b":{"y":2}} becomes {"a":1,"b":{"y":2}}. A null is stored as a value
            // and removes nothing.
            std::lock_guard lk(s->mu);
            ((*s).*member).update(body);
            return json_answer(200, (*s).*member);
        });
    }
    // These three have no PATCH route; POST /dev/calendar in dev_controls.cpp replaces them, and
    // the next read shows the new value.
    for (const auto& [path, member] :
         {std::pair{"/v1/me/calendar/events", &State::calendar}, std::pair{"/v1/me/meeting-nudges", &State::nudges},
          std::pair{"/v1/me/ui-state", &State::ui_state}}) {
        table.serve(Gate::Session, "GET", path, [s, member](const RecordedRequest& req) {
            if (auto no = refused(s, req)) return *no;
            std::lock_guard lk(s->mu);
            return json_answer(200, (*s).*member);
        });
    }
    // The day's overview and the action items the pages and the offline copies read: none here.
    table.serve(Gate::Session, "GET", "/v1/me/today", [s](const RecordedRequest& req) {
        if (auto no = refused(s, req)) return *no;
        // The lists are present and empty rather than left out, so a reader finds an array under
        // each name.
        return json_answer(200, {{"meetings", Json::array()}, {"actionItems", Json::array()}});
    });
    table.serve(Gate::Session, "GET", "/v1/action-items", [s](const RecordedRequest& req) {
        if (auto no = refused(s, req)) return *no;
        return json_answer(200, {{"items", Json::array()}, {"nextCursor", nullptr}});
    });
    table.serve(Gate::Session, "GET", "/v1/dictionary-entries", [s](const RecordedRequest& req) {
        if (auto no = refused(s, req)) return *no;
        return json_answer(200, {{"items", Json::array()}, {"nextCursor", nullptr}});
    });
    // The person's live events, as an event stream of two events.
    table.serve(Gate::Session, "GET", "/v1/me/events", [s](const RecordedRequest& req) {
        if (auto no = refused(s, req)) return *no;
        // A blank line ends each event in this format, so the closing "\n\n" is needed for the
        // second event to count as complete.
        return ScriptedResponse{200, "data: one\n\ndata: two\n\n", "text/event-stream"};
    });
}

}  // namespace velto::dev_service
