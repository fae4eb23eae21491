/*
 * Sorts a failed service request twice over the same error kind: into the failure that decides
 * what happens to an upload, and into a short text for the log.
 */
#include "core/velto_import/service_errors.h"

#include <fmt/format.h>

namespace velto::core::velto_import {

UploadFailure failure_kind(const service::ApiError& e) {
    using K = service::ApiError::Kind;
    using F = UploadFailure::Kind;
    // An error without a code matches none of the names.
    const auto code_is = [&](std::string_view c) { return e.code && *e.code == c; };
    switch (e.kind) {
        case K::Unauthorized: return {F::SignInAgain};
        case K::ConsentRequired: return {F::NeedsConsent};
        case K::QuotaExceeded: return {F::OverQuota};
        case K::Decode:
        case K::PayloadTooLarge: return {F::Unusable};
        case K::AlreadyUploaded:
        case K::RateLimited:
        case K::Network:
        case K::Blocked:
        case K::StorageBlocked:
        case K::Upload: return {F::TryLater};
        case K::Http:
            // The two known codes are tested before the general rule. A 409 with another code
            // falls through to ServiceRefused with its status and code, while 408 and 503 are
            // tried later.
            if (e.status == 403 && code_is("account_homed_elsewhere")) return {F::SignInAgain};
            if (e.status == 409 && code_is("recording_trashed")) return {F::Trashed};
            if (e.status == 408 || e.status >= 500) return {F::TryLater};
            return {F::ServiceRefused, e.status, e.code};
    }
    // Reached only by a kind that no case names; it counts as worth another try.
    return {F::TryLater};
}

std::string short_reason(const service::ApiError& e) {
    using K = service::ApiError::Kind;
    switch (e.kind) {
        case K::Unauthorized: return "signed out";
        case K::Http: return fmt::format("HTTP {} {}", e.status, e.shown_code().value_or("-"));
        case K::Network: return "network";
        case K::Blocked:
        case K::StorageBlocked: return "blocked";
        // The number follows the order of ApiError::Kind, so moving a kind changes the text.
        default: return fmt::format("Discriminant({})", static_cast<int>(e.kind));
    }
}

}  // namespace velto::core::velto_import
