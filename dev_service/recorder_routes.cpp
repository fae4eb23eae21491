// The development service's recorder routes: the register's control (POST /dev/recorders), the key
// hand-over relay, and the recorder register and move service (recorder_service.h). They go by path
// patterns, which live in the state: their handlers see it without owning it.
#include <string_view>

#include "dev_service/service_state.h"

namespace velto::dev_service {

void add_recorder_routes(const RouteTable& table) {
    const SharedState& unowned = table.unowned;
    const auto path_is = [](std::string_view path) {
        return [path](const RecordedRequest& req) { return req.path == path; };
    };
    const auto recorders = [s = unowned](const RecordedRequest& req) {
        if (auto answer = s->recorders->answer(req)) return *answer;
        return error_answer(404, "not_found");
    };
    table.serve_pattern(Gate::OwnerToken, {{"POST", "/dev/recorders"}}, path_is("/dev/recorders"), recorders);
    table.serve_pattern(
        Gate::Session,
        {{"POST", "/v1/key-handover/links"}, {"GET", "/v1/key-handover/links/x"}, {"PUT", "/v1/key-handover/links/x"}},
        [](const RecordedRequest& req) { return HandoverRelay::handles(req.path); },
        [s = unowned](const RecordedRequest& req) { return s->relay.answer(req); });
    table.serve_pattern(
        Gate::Session,
        {{"GET", "/v1/me/devices"},
         {"POST", "/v1/devices/claim-check"},
         {"POST", "/v1/devices/setup-reservations"},
         {"POST", "/v1/devices/new/confirm"},
         {"PUT", "/v1/devices/x/status"},
         {"GET", "/v1/devices/x/imported-files"},
         {"POST", "/v1/velto-move/presence"},
         {"POST", "/v1/velto-move/requests"},
         {"GET", "/v1/velto-move/inbox"}},
        [](const RecordedRequest& req) { return RecorderService::handles(req.path); }, recorders);
}

}  // namespace velto::dev_service
