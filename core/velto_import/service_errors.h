#pragma once
// What the import makes of a failed service request: a short reason for its log lines, and for a
// failed upload the kind that decides the row's next state. Pure.
#include <cstdint>
#include <optional>
#include <string>

#include "core/service/error.h"

namespace velto::core::velto_import {

struct UploadFailure {
    enum class Kind : std::uint8_t {
        TryLater,
        SignInAgain,
        NeedsConsent,
        OverQuota,
        ServiceRefused,
        Trashed,
        Unusable
    };
    Kind kind = Kind::TryLater;
    std::uint16_t status = 0;         // ServiceRefused
    std::optional<std::string> code;  // ServiceRefused
    bool operator==(const UploadFailure&) const = default;
};

UploadFailure failure_kind(const service::ApiError& error);
// "signed out", "HTTP 404 -", "network", "blocked", or "Discriminant(n)" with the error kind's
// position. The service's code is shown as ApiError::shown_code gives it (a code that may be an
// echoed secret only by its length).
std::string short_reason(const service::ApiError& error);

}  // namespace velto::core::velto_import
