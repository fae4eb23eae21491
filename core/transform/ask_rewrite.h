#pragma once
// Rewriting through the service's ask endpoint: the selected text travels only as the attached file
// "selection.txt", the instruction only inside the question about it. Blocking, up to 180 s: run
// it on the blocking pool. No state is kept.
#include <chrono>
#include <expected>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "core/base/record.h"
#include "core/service/client.h"
#include "core/transform/transform_error.h"

namespace velto::core::transform {

inline constexpr std::string_view kAskPath = "/v1/ask";
inline constexpr std::string_view kAttachmentName = "selection.txt";
inline constexpr auto kAskLimit = std::chrono::seconds(180);

struct AskAnswer {
    std::string answer;
    static constexpr auto fields() {
        using namespace core::base;
        return std::make_tuple(required("answer", &AskAnswer::answer));
    }
};

// The question sent for the instruction.
std::string ask_prompt(std::string_view instruction);
// The request body: the question, the fixed options and the text as the one attachment.
nlohmann::json ask_body(std::string_view text, std::string_view instruction);

// POST /v1/ask; every failure is `Cloud` with the service error (an unreadable 2xx answer is
// `Decode` "the ask answer had no text").
std::expected<std::string, TransformError> ask_rewrite(const core::service::ApiClient& client, std::string_view token,
                                                       std::string_view text, std::string_view instruction);

}  // namespace velto::core::transform
