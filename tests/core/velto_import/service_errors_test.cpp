/*
 * Runs a table of service errors through failure_kind, which sorts each into what the uploader
 * does next, and short_reason, which gives the text for it. Both take the same ApiError and share
 * no state, so a row stands alone and its order in the table doesn't matter. A last case feeds
 * short_reason a long code and looks for its tail in the result.
 */
#include "core/velto_import/service_errors.h"

#include <gtest/gtest.h>

namespace velto::core::velto_import {
namespace service_errors_test {

using service::ApiError;
using F = UploadFailure::Kind;

TEST(ImportServiceErrors, UploadFailuresAndReasons) {
    struct Case {
        ApiError error;
        // Compared whole, so a ServiceRefused row also pins the status and code: 403 with "nope"
        // keeps both, while 403 with "account_homed_elsewhere" becomes a plain SignInAgain.
        UploadFailure failure;
        // For HTTP errors this is the status and then the code, with "-" where there is no code,
        // as in "HTTP 404 -".
        std::string reason;
    };
    for (const auto& c : std::vector<Case>{
             {ApiError::unauthorized(), {F::SignInAgain}, "signed out"},
             {ApiError::http_status(403, "account_homed_elsewhere"),
              {F::SignInAgain},
              "HTTP 403 account_homed_elsewhere"},
             {ApiError::http_status(403, "nope"), {F::ServiceRefused, 403, "nope"}, "HTTP 403 nope"},
             {ApiError::consent_required(), {F::NeedsConsent}, "Discriminant(1)"},
             {ApiError::quota_exceeded(service::QuotaLimit::Monthly), {F::OverQuota}, "Discriminant(3)"},
             {ApiError::http_status(409, "recording_trashed"), {F::Trashed}, "HTTP 409 recording_trashed"},
             {ApiError::http_status(409, "other"), {F::ServiceRefused, 409, "other"}, "HTTP 409 other"},
             {ApiError::decode("x"), {F::Unusable}, "Discriminant(9)"},
             {ApiError::payload_too_large(2, 1), {F::Unusable}, "Discriminant(10)"},
             {ApiError::already_uploaded(std::nullopt), {F::TryLater}, "Discriminant(2)"},
             {ApiError::rate_limited(std::nullopt), {F::TryLater}, "Discriminant(4)"},
             {ApiError::network("down"), {F::TryLater}, "network"},
             {ApiError::blocked_by(service::NetworkBlock::Refused), {F::TryLater}, "blocked"},
             {ApiError::upload("cut"), {F::TryLater}, "Discriminant(11)"},
             {ApiError::http_status(408), {F::TryLater}, "HTTP 408 -"},
             {ApiError::http_status(503), {F::TryLater}, "HTTP 503 -"},
             {ApiError::http_status(404), {F::ServiceRefused, 404, std::nullopt}, "HTTP 404 -"},
         }) {
        EXPECT_EQ(failure_kind(c.error), c.failure) << c.reason;
        EXPECT_EQ(short_reason(c.error), c.reason);
    }
    // A code that may be an echoed secret is told by its length only.
    const auto secret = short_reason(ApiError::http_status(400, std::string(40, 'k') + " sk-live"));
    EXPECT_EQ(secret.find("sk-live"), std::string::npos) << secret;
}

}  // namespace service_errors_test
}  // namespace velto::core::velto_import
