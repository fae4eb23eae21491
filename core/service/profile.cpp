/*
 * Builds the account's onboarding and language bodies from raw interface input and sends them. The
 * body builders make no request; a caller passes their result to one of the patch calls, which
 * share one sender. The two kinds of input are treated differently: one bad onboarding value
 * refuses the whole answer, while a bad language code is just skipped.
 */
#include "core/service/profile.h"

#include <algorithm>

#include "core/base/ascii.h"
#include "core/base/unicode.h"
#include "core/base/utf8.h"
#include "core/service/send.h"

namespace velto::core::service {
namespace {

// Counts the bytes that are not UTF-8 continuation bytes, one per character: "é" is two bytes and
// counts as 1. The count is right only for valid UTF-8, which the caller checks first.
std::size_t scalar_count(std::string_view text) {
    return static_cast<std::size_t>(
        std::count_if(text.begin(), text.end(), [](char c) { return (static_cast<unsigned char>(c) & 0xC0) != 0x80; }));
}

std::expected<void, ApiError> patch(const ApiClient& client, std::string_view token, std::string_view path,
                                    const nlohmann::ordered_json& body) {
    auto req = client.request("PATCH", client.url(path), token);
    // With the replace handler, invalid UTF-8 in the body is swapped for the replacement
    // character; the default handler would throw.
    req.body(body.dump(-1, ' ', false, nlohmann::ordered_json::error_handler_t::replace));
    req.header("content-type", "application/json");
    // The reply is parsed only to learn whether the call succeeded; its content is dropped.
    auto r = client.send_json<nlohmann::ordered_json>(req);
    if (!r) return std::unexpected(std::move(r.error()));
    return {};
}

}  // namespace

std::optional<nlohmann::ordered_json> onboarding_answer_body(std::string_view field,
                                                             const std::vector<std::string>& values) {
    static constexpr std::string_view fields[] = {"seniority", "workType", "role", "industry", "useCases"};
    if (std::find(std::begin(fields), std::end(fields), field) == std::end(fields)) return std::nullopt;
    if (values.empty()) return std::nullopt;
    std::vector<std::string> trimmed;
    for (const auto& v : values) {
        // Invalid UTF-8 is turned into an empty view, so the next line refuses it like a blank
        // value. The limit of 80 applies after trimming.
        const auto t = core::base::is_valid_utf8(v) ? core::base::trim_white(v) : std::string_view{};
        if (t.empty() || scalar_count(t) > 80) return std::nullopt;
        trimmed.emplace_back(t);
    }
    auto body = nlohmann::ordered_json::object();
    if (field == "useCases") {
        auto list = nlohmann::ordered_json::array();
        std::vector<std::string> seen;
        for (auto& t : trimmed) {
            // Duplicates are found after trimming and the first one keeps its place: "a", " a",
            // "b" gives ["a","b"].
            if (std::find(seen.begin(), seen.end(), t) != seen.end()) continue;
            seen.push_back(t);
            list.push_back(t);
        }
        body[std::string(field)] = std::move(list);
    } else {
        // The other fields hold a single string, so two values are refused even when they are
        // equal.
        if (trimmed.size() != 1) return std::nullopt;
        body[std::string(field)] = trimmed.front();
    }
    return body;
}

std::vector<std::string> normalize_account_languages(const std::vector<std::string>& codes) {
    std::vector<std::string> out;
    for (const auto& raw : codes) {
        // Only accepted codes count towards the limit, so skipped ones use up no place.
        if (out.size() >= 4) break;
        std::string code(core::base::is_valid_utf8(raw) ? core::base::trim_white(raw) : std::string_view(raw));
        if (code.empty()) continue;
        code = base::ascii_lower(code);
        if (code.size() != 2) continue;
        // Must come before the duplicate check, so that "no" and "NB" together give a single "nb".
        if (code == "no" || code == "nn") code = "nb";
        if (!std::all_of(code.begin(), code.end(), [](char c) { return c >= 'a' && c <= 'z'; })) continue;
        if (std::find(out.begin(), out.end(), code) != out.end()) continue;
        out.push_back(std::move(code));
    }
    return out;
}

nlohmann::ordered_json transcription_languages_body(const std::vector<std::string>& codes) {
    // When no code survives, the member is still there, as an empty array.
    return nlohmann::ordered_json{{"transcriptionLanguages", normalize_account_languages(codes)}};
}

std::expected<core::service::ProfileAnswer, ApiError> get_profile(const ApiClient& client, std::string_view token) {
    return client.get<core::service::ProfileAnswer>(client.url("/v1/me/profile"), token);
}

std::expected<void, ApiError> patch_profile(const ApiClient& client, std::string_view token,
                                            const nlohmann::ordered_json& body) {
    return patch(client, token, "/v1/me/profile", body);
}

std::expected<void, ApiError> patch_preferences(const ApiClient& client, std::string_view token,
                                                const nlohmann::ordered_json& body) {
    return patch(client, token, "/v1/me/preferences", body);
}

}  // namespace velto::core::service
