#pragma once
// Writes a record (see record.h) as JSON from the same member list that reads it, so a file's
// reader and writer cannot drift apart: members in the record's own order, optional members as
// null when empty, members marked `when_set` left out while unset and `never_written` ones always,
// the kept unknown members after the listed ones (leaving out any that carries a listed member's
// name, so no name is written twice), lists and pairs as arrays, maps by name as objects, records as
// objects, word enumerations as their word (null for a value outside the table).
#include <cstdint>
#include <map>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <tuple>
#include <type_traits>
#include <utility>
#include <vector>

#include "core/base/record.h"

namespace velto::core::base {

template <class T>
nlohmann::ordered_json write_value(const T& value);

template <class T>
struct is_string_map : std::false_type {};
template <class V>
struct is_string_map<std::map<std::string, V>> : std::true_type {};

template <class R, class M>
bool is_unset(const Field<R, M>& f, const R& record) {
    if constexpr (is_optional<M>::value) {
        return !(record.*(f.member)).has_value();
    } else {
        static const R initial{};
        return record.*(f.member) == initial.*(f.member);
    }
}

template <class T>
nlohmann::ordered_json write_value(const T& value) {
    using J = nlohmann::ordered_json;
    if constexpr (is_optional<T>::value) {
        return value ? write_value(*value) : J(nullptr);
    } else if constexpr (is_pair<T>::value) {
        return J::array({write_value(value.first), write_value(value.second)});
    } else if constexpr (is_vector<T>::value) {
        J out = J::array();
        for (const auto& item : value) out.push_back(write_value(item));
        return out;
    } else if constexpr (is_string_map<T>::value) {
        J out = J::object();
        for (const auto& [name, item] : value) out[name] = write_value(item);
        return out;
    } else if constexpr (Record<T>) {
        J out = J::object();
        std::apply(
            [&](const auto&... f) {
                auto one = [&](const auto& field) {
                    if (field.written == Written::Never) return;
                    if (field.written == Written::WhenSet && is_unset(field, value)) return;
                    out[std::string(field.name)] = write_value(value.*(field.member));
                };
                (one(f), ...);
            },
            T::fields());
        if constexpr (KeepsUnknownMembers<T>) {
            for (const auto& [name, item] : value.*(T::unknown_members()))
                if (!lists_member<T>(name)) out[name] = write_value(item);
        }
        return out;
    } else if constexpr (WordEnum<T>) {
        const auto word = word_of(value);
        return word ? J(std::string(*word)) : J(nullptr);
    } else {
        return J(value);
    }
}

// The record as compact JSON text; text that is not valid UTF-8 is written with replacement characters.
template <Record R>
std::string to_json_text(const R& record) {
    return write_value(record).dump(-1, ' ', false, nlohmann::ordered_json::error_handler_t::replace);
}

}  // namespace velto::core::base
