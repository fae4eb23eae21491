#pragma once
// The person's active dictionary entries, fetched page by page from the service.
#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/service/client.h"
#include "core/service/records.h"

namespace velto::core::service {

// One page of GET /v1/dictionary-entries.
struct DictionaryPage {
    std::vector<DictionaryEntry> items;
    std::optional<std::string> nextCursor;
    static constexpr auto fields() {
        using namespace core::base;
        return std::make_tuple(core::base::required("items", &DictionaryPage::items),
                               core::base::optional("nextCursor", &DictionaryPage::nextCursor));
    }
};

inline constexpr std::size_t kDictionaryPageLimit = 50;
inline constexpr std::size_t kDictionaryPageSize = 200;

// Every active entry in the order the service sends them, following the cursor for at most 50
// pages. A failing page fails the whole list. Blocking.
std::expected<std::vector<DictionaryEntry>, ApiError> dictionary_entries(const ApiClient& client,
                                                                         std::string_view token);

// The address of one page: status=active, limit=200 and the cursor when there is one, form-encoded.
std::string dictionary_page_url(const ApiClient& client, const std::optional<std::string>& cursor);

}  // namespace velto::core::service
