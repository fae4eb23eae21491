#include "platform/owner_key_store.h"

namespace velto::platform {
namespace {

char ascii_lower_byte(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; }

bool ends_with_ignoring_ascii_case(std::string_view text, std::string_view end) {
    if (text.size() < end.size()) return false;
    const std::string_view tail = text.substr(text.size() - end.size());
    for (std::size_t i = 0; i < end.size(); ++i)
        if (ascii_lower_byte(tail[i]) != ascii_lower_byte(end[i])) return false;
    return true;
}

}  // namespace

std::vector<std::string> item_names(const std::vector<std::string>& targets, std::string_view service) {
    const std::string end = "." + std::string(service);
    std::vector<std::string> names;
    for (const auto& target : targets) {
        // The end is all ASCII, so a match always starts at a character boundary.
        if (target.size() > end.size() && ends_with_ignoring_ascii_case(target, end))
            names.push_back(target.substr(0, target.size() - end.size()));
    }
    return names;
}

std::optional<std::vector<std::string>> item_names_from_listing(
    const std::expected<std::vector<std::string>, std::uint32_t>& listing, std::string_view service) {
    if (!listing) {
        if (listing.error() == kNoCredentialsError || listing.error() == kNoCredentialsHresult)
            return std::vector<std::string>{};
        return std::nullopt;
    }
    return item_names(*listing, service);
}

}  // namespace velto::platform
