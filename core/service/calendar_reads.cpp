/*
 * Builds the addresses for the calendar prompts' reads and hands each to get, which sends it and
 * decodes the reply. Values that vary are form-encoded before they join the query.
 */
#include <algorithm>

#include "core/base/url.h"
#include "core/service/client.h"
#include "core/service/helpers.h"
#include "core/service/records.h"
#include "core/service/send.h"

namespace velto::core::service {
namespace {

// A time stamp of the query: "2025-03-04T09:30:00.000Z", form-encoded (":" as %3A).
std::string query_time(std::int64_t ms) {
    // Times before 1970 are raised to 0, since the cast to unsigned would turn -1 into a huge
    // number. A time the formatter gives no text for is sent as the end of year 9999.
    return core::base::form_encode(format_timestamp_ms(static_cast<std::uint64_t>(std::max<std::int64_t>(ms, 0)))
                                       .value_or("9999-12-31T23:59:59.999Z"));
}

}  // namespace

std::expected<CalendarEvents, ApiError> ApiClient::calendar_events(std::string_view token, std::int64_t from_ms,
                                                                   std::int64_t to_ms) const {
    return get<CalendarEvents>(url("/v1/me/calendar/events") + "?from=" + query_time(from_ms) +
                                   "&to=" + query_time(to_ms) + "&complete=true&view=coming_up",
                               token);
}

std::expected<MeetingNudges, ApiError> ApiClient::meeting_nudges(std::string_view token) const {
    return get<MeetingNudges>(url("/v1/me/meeting-nudges"), token);
}

std::expected<UiState, ApiError> ApiClient::ui_state(std::string_view token, std::string_view prefix) const {
    // Encoding keeps a "&" or "=" inside the prefix from being read as another parameter.
    return get<UiState>(url("/v1/me/ui-state") + "?prefix=" + core::base::form_encode(prefix), token);
}

}  // namespace velto::core::service
