#include "core/service/transcript_import.h"

#include "core/service/send.h"

namespace velto::core::service {

std::expected<PlanUsage, ApiError> plan_usage(const ApiClient& client, std::string_view token) {
    return client.get<PlanUsage>(client.url("/v1/me/plan-usage"), token);
}

std::expected<Imported, ApiError> import_transcript(const ApiClient& client, std::string_view token,
                                                    const nlohmann::json& body) {
    auto req = client.request("POST", client.url("/v1/recordings/import-transcript"), token);
    req.body(body.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace));
    req.header("content-type", "application/json");
    return client.send_json<Imported>(req);
}

}  // namespace velto::core::service
