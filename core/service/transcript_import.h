#pragma once
// The account's side of a meeting transcribed on this PC: what the person's plan allows
// (GET /v1/me/plan-usage) and the import of the finished transcript as a new note
// (POST /v1/recordings/import-transcript). Both block; run them on the blocking pool.
#include <expected>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "core/base/record.h"
#include "core/service/client.h"

namespace velto::core::service {

// The capability of /v1/me that says the plan decides where meetings are transcribed, and the
// entitlement that keeps them on the service.
inline constexpr std::string_view kPlanGateCapability = "transcription.planGate";
inline constexpr std::string_view kServerTranscriptionEntitlement = "transcription.server";

struct PlanUsage {
    std::vector<std::string> entitlements;
    static constexpr auto fields() {
        using namespace core::base;
        return std::make_tuple(required("entitlements", &PlanUsage::entitlements));
    }
    bool operator==(const PlanUsage&) const = default;
};

struct Imported {
    std::string recordingId;
    static constexpr auto fields() {
        using namespace core::base;
        return std::make_tuple(required("recordingId", &Imported::recordingId));
    }
    bool operator==(const Imported&) const = default;
};

std::expected<PlanUsage, ApiError> plan_usage(const ApiClient& client, std::string_view token);
std::expected<Imported, ApiError> import_transcript(const ApiClient& client, std::string_view token,
                                                    const nlohmann::json& body);

}  // namespace velto::core::service
