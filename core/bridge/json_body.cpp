#include "core/bridge/json_body.h"

#include "platform/json_limits.h"

namespace velto::core::bridge {

std::optional<nlohmann::json> parse_body(std::string_view body) {
    // Copying, comparing and writing a value recurse: nothing deeper than the one limit is read.
    if (!platform::json_nesting_within(body)) return std::nullopt;
    auto value = nlohmann::json::parse(body, nullptr, false);
    if (value.is_discarded()) return std::nullopt;
    return value;
}

std::string write_compact(const nlohmann::json& value) {
    return value.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
}

std::set<std::string> read_id_set(std::string_view body) {
    auto value = parse_body(body);
    if (!value || !value->is_array()) return {};
    std::set<std::string> ids;
    for (const auto& item : *value) {
        if (!item.is_string()) return {};
        ids.insert(item.get<std::string>());
    }
    return ids;
}

std::string write_id_set(const std::set<std::string>& ids) {
    nlohmann::json array = nlohmann::json::array();
    for (const auto& id : ids) array.push_back(id);
    return write_compact(array);
}

const nlohmann::json* member(const nlohmann::json& value, std::string_view name) {
    if (!value.is_object()) return nullptr;
    auto it = value.find(name);
    if (it == value.end()) return nullptr;
    return &*it;
}

std::optional<std::string> string_member(const nlohmann::json& value, std::string_view name) {
    const auto* m = member(value, name);
    if (!m || !m->is_string()) return std::nullopt;
    return m->get<std::string>();
}

}  // namespace velto::core::bridge
