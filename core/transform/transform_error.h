#pragma once
// The error of a voice-edit rewrite, whichever rewriter gave it, with its display texts.
#include <string>

#include "core/service/error.h"

namespace velto::core::transform {

struct TransformError {
    enum class Kind { Cloud, NothingToRewrite, TooLong, NoModel, Rejected, LocalFailed };
    Kind kind = Kind::LocalFailed;
    core::service::ApiError cloud;  // Cloud: the service's error
    std::string reason;             // Rejected: one fixed reason word

    static TransformError from_cloud(core::service::ApiError error) { return {Kind::Cloud, std::move(error), {}}; }
    static TransformError rejected(std::string word) { return {Kind::Rejected, {}, std::move(word)}; }
    static TransformError of(Kind kind) { return {kind, {}, {}}; }

    // "cloud: <service error>", "nothing to rewrite", "text too long", "no model",
    // "answer rejected: <reason>", "the local model failed".
    std::string display() const;
    bool operator==(const TransformError&) const = default;
};

}  // namespace velto::core::transform
