/*
 * Reads the signed-in account's records, turning each reply into a typed value or an ApiError. The
 * calls that need the reply's headers send the request themselves and note the server time before
 * decoding; the others go through get.
 */
#include "core/service/client.h"
#include "core/service/records.h"
#include "core/service/send.h"

namespace velto::core::service {

std::expected<Me, ApiError> ApiClient::me(std::string_view token) const {
    // Sent by hand instead of through get because the headers are needed: even a reply that
    // read_json turns into an error still updates the clock offset.
    auto reply = send(request("GET", url("/v1/me"), token));
    if (!reply) return std::unexpected(std::move(reply.error()));
    note_server_time(reply->headers);
    return read_json<Me>(*reply);
}

std::expected<AccountPreferences, ApiError> ApiClient::preferences(std::string_view token) const {
    auto prefs = get<AccountPreferences>(url("/v1/me/preferences"), token);
    if (!prefs) return prefs;
    return clean_preferences(std::move(*prefs));
}

std::expected<std::vector<std::string>, ApiError> ApiClient::transcription_languages(std::string_view token) const {
    // Decodes the same answer as preferences() but skips clean_preferences, so the list stays as
    // sent.
    auto prefs = get<Preferences>(url("/v1/me/preferences"), token);
    if (!prefs) return std::unexpected(std::move(prefs.error()));
    return std::move(prefs->transcriptionLanguages);
}

std::expected<std::pair<std::optional<std::uint64_t>, ConsentState>, ApiError> ApiClient::processing_consent(
    std::string_view token) const {
    auto reply = send(request("GET", url("/v1/me/processing-consent"), token));
    if (!reply) return std::unexpected(std::move(reply.error()));
    // Empty when the Date header is missing or unreadable; the consent is still returned then.
    const auto server_time = note_server_time(reply->headers);
    auto consent = read_json<ConsentState>(*reply);
    if (!consent) return std::unexpected(std::move(consent.error()));
    return std::pair{server_time, std::move(*consent)};
}

}  // namespace velto::core::service
