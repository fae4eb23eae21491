#include "core/service/dictionary_entries.h"

#include "core/base/log.h"
#include "core/service/send.h"

namespace velto::core::service {
namespace {

// application/x-www-form-urlencoded: unreserved bytes as they are, space as "+", the rest %XX.
std::string form_encode(std::string_view text) {
    static constexpr char hex[] = "0123456789ABCDEF";
    std::string out;
    for (unsigned char c : text) {
        if ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' || c == '.' ||
            c == '_' || c == '*') {
            out += static_cast<char>(c);
        } else if (c == ' ') {
            out += '+';
        } else {
            out += '%';
            out += hex[c >> 4];
            out += hex[c & 0x0F];
        }
    }
    return out;
}

}  // namespace

std::string dictionary_page_url(const ApiClient& client, const std::optional<std::string>& cursor) {
    std::string url = client.url("/v1/dictionary-entries");
    url += "?status=active&limit=" + std::to_string(kDictionaryPageSize);
    if (cursor) url += "&cursor=" + form_encode(*cursor);
    return url;
}

std::expected<std::vector<DictionaryEntry>, ApiError> dictionary_entries(const ApiClient& client,
                                                                         std::string_view token) {
    std::vector<DictionaryEntry> entries;
    std::optional<std::string> cursor;
    for (std::size_t pages = 1;; ++pages) {
        auto page = client.get<DictionaryPage>(dictionary_page_url(client, cursor), token);
        if (!page) return std::unexpected(std::move(page.error()));
        entries.insert(entries.end(), std::make_move_iterator(page->items.begin()),
                       std::make_move_iterator(page->items.end()));
        if (!page->nextCursor || page->nextCursor->empty() || page->nextCursor == cursor) return entries;
        cursor = std::move(page->nextCursor);
        if (pages >= kDictionaryPageLimit) {
            core::base::log_warn("velto_core::api", "dictionary paging stopped after {} pages", kDictionaryPageLimit);
            return entries;
        }
    }
}

}  // namespace velto::core::service
