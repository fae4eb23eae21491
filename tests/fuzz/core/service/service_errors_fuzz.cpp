// A failure answer of the web service or of the storage it sends uploads to (the first two bytes
// are the status): the error it is read as, what it shows and logs, what the import makes of it,
// and the small readers of answers (the error code, the account's deletion, Retry-After, times).
#include <cstdlib>

#include "core/service/error.h"
#include "core/service/helpers.h"
#include "core/velto_import/service_errors.h"
#include "tests/fuzz/support/fuzz_support.h"

namespace svc = velto::core::service;

namespace {

void look_at(const svc::ApiError& error) {
    (void)error.display();
    (void)error.shown_code();
    (void)error.is_second_factor();
    (void)error.is_permanent();
    (void)error.is_session_refused();
    (void)velto::core::velto_import::failure_kind(error);
    (void)velto::core::velto_import::short_reason(error);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size < 2) return 0;
    const auto status = static_cast<std::uint16_t>(100 + (data[0] | (data[1] << 8)) % 500);
    const auto body = velto::fuzz::text_of(data + 2, size - 2);
    look_at(svc::error_from_response(status, svc::retry_after_value(body), body));
    look_at(svc::storage_error_from_response(status, "storage.velto.test", std::string("application/xml"), body));
    (void)svc::looks_like_storage_reply(std::nullopt, body);
    (void)svc::error_code(body);
    (void)svc::is_account_gone_reply(status, body);
    (void)svc::account_deletion_completed(body);
    (void)svc::parse_timestamp_ms(body);
    return 0;
}
