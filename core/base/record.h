#pragma once
// One reader for every record read from JSON: the web service's answers and this program's own
// files. (record_write.h writes the same records back.) A record lists its members once (name,
// field, and whether the member is required, takes a default, or is optional); the reader then
// applies the same rules to all of them:
//   - members are matched by exact name; unknown members are skipped with their whole value;
//   - a member given twice in one object fails (read from text; a DOM holds one value per name);
//   - a required member that is missing fails, the first in the record's own order being named;
//   - null is "none" for optional members, "null" for JSON values and the initial value for members
//     marked `default_or_null`, and fails everywhere else;
//   - integers must be integer literals (no fraction, no exponent) within the field's range; a
//     floating-point field takes any number;
//   - lists must be arrays, pairs arrays of exactly two values, records must be objects; a record that declares
//     `static constexpr bool kAlsoReadsAsArray = true` is also read from an array of exactly its
//     member values in its own order;
//   - an enumeration for which JsonWords<E> is specialised is one of its words.
// Failures are Data errors placed at the offending value, name or object end.
//
// A record may also declare:
//   - `static constexpr auto unknown_members() { return &R::extra; }` (a std::map<std::string, V>): the
//     members it does not list are kept there instead of skipped, and written back after its own;
//   - `static std::string member_error(const Field<R, M>&, const LocatedJson& value)` (for each member
//     type M): the text of a member's failure in its own words, given the whole value of the member.
// A reader asked to keep defaults (BadMember::KeepsDefault) lets a member whose value does not fit
// keep its initial value instead of failing the whole read, in records nested at any depth.
#include <fmt/format.h>
#include <array>
#include <cstdint>
#include <expected>
#include <limits>
#include <map>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <string_view>
#include <tuple>
#include <type_traits>
#include <utility>
#include <vector>

#include "core/base/strict_json.h"

namespace velto::core::base {

enum class Presence {
    Required,       // absent fails, null fails
    Default,        // absent takes the field's initial value, null fails
    Optional,       // absent or null gives none (the field is a std::optional)
    Nullable,       // a JSON value: absent or null gives null
    DefaultOrNull,  // absent or null takes the field's initial value
};

// Whether the writer (record_write.h) leaves a member out: a member marked WhenSet is written
// only when it is set (an optional holding a value, anything else differing from its initial value);
// one marked Never is read and never written.
enum class Written { Always, WhenSet, Never };

template <class R, class M>
struct Field {
    std::string_view name;
    M R::*member;
    Presence presence;
    Written written = Written::Always;
};

template <class R, class M>
constexpr Field<R, M> required(std::string_view name, M R::*member) {
    return {name, member, Presence::Required};
}
template <class R, class M>
constexpr Field<R, M> with_default(std::string_view name, M R::*member) {
    return {name, member, Presence::Default};
}
template <class R, class M>
constexpr Field<R, M> optional(std::string_view name, M R::*member) {
    return {name, member, Presence::Optional};
}
template <class R, class M>
constexpr Field<R, M> default_or_null(std::string_view name, M R::*member) {
    return {name, member, Presence::DefaultOrNull};
}
template <class R>
constexpr Field<R, nlohmann::ordered_json> nullable(std::string_view name, nlohmann::ordered_json R::*member) {
    return {name, member, Presence::Nullable};
}

// The same member, left out of written JSON while it is unset.
template <class R, class M>
constexpr Field<R, M> when_set(Field<R, M> field) {
    field.written = Written::WhenSet;
    return field;
}

// The same member, read but never written.
template <class R, class M>
constexpr Field<R, M> never_written(Field<R, M> field) {
    field.written = Written::Never;
    return field;
}

// A record type: one with a static fields() that lists its members.
template <class T>
concept Record = requires {
    T::fields();
};

// A record that keeps the members it does not list (see the top of this file).
template <class T>
concept KeepsUnknownMembers = Record<T> && requires {
    T::unknown_members();
};

// Whether `name` is one of the record's listed members.
template <Record R>
bool lists_member(std::string_view name) {
    return std::apply([&](const auto&... f) { return ((f.name == name) || ...); }, R::fields());
}

// An enumeration stored as one of a fixed set of words. Specialise with
//   static constexpr std::pair<std::string_view, E> kWords[] = {{"word", E::Value}, ...};
template <class E>
struct JsonWords;

template <class E>
concept WordEnum = std::is_enum_v<E> && requires {
    JsonWords<E>::kWords;
};

// The word of a value; none for a value the table does not hold.
template <WordEnum E>
std::optional<std::string_view> word_of(E value) {
    for (const auto& [word, e] : JsonWords<E>::kWords)
        if (e == value) return word;
    return std::nullopt;
}

// Reads one of the words; the error names every word that fits.
template <WordEnum E>
std::expected<E, std::string> read_word(const nlohmann::ordered_json& value) {
    std::string allowed;
    for (const auto& [word, _] : JsonWords<E>::kWords)
        allowed += fmt::format("{}`{}`", allowed.empty() ? "" : ", ", word);
    if (!value.is_string()) return std::unexpected(fmt::format("expected one of {}, got {}", allowed, value.dump()));
    const auto& got = value.get_ref<const std::string&>();
    for (const auto& [word, e] : JsonWords<E>::kWords)
        if (got == word) return e;
    return std::unexpected(fmt::format("unknown variant `{}`, expected one of {}", got, allowed));
}

// What the reader does with a member whose value does not fit.
enum class BadMember { Fails, KeepsDefault };

template <class T>
struct is_vector : std::false_type {};
template <class T>
struct is_vector<std::vector<T>> : std::true_type {};
template <class T>
struct is_pair : std::false_type {};
template <class A, class B>
struct is_pair<std::pair<A, B>> : std::true_type {};
template <class T>
struct is_optional : std::false_type {};
template <class T>
struct is_optional<std::optional<T>> : std::true_type {};

// Where the value being read came from, to place errors.
struct Source {
    std::string_view text;  // empty for values taken from a DOM
    BadMember bad_member = BadMember::Fails;
    JsonError error(std::size_t at, std::string message) const {
        JsonError e;
        e.category = JsonErrorCategory::Data;
        e.message = std::move(message);
        std::tie(e.line, e.column) = line_column(text, at);
        return e;
    }
};

using Result = std::expected<void, JsonError>;

std::string describe(const LocatedJson& v);

// The overloads below find each other through the Source argument, whatever namespace the
// record types live in.

inline Result read_value(const Source& src, const LocatedJson& v, std::string& out) {
    if (v.kind != LocatedJson::Kind::String)
        return std::unexpected(src.error(v.end, fmt::format("invalid type: {}, expected a string", describe(v))));
    out = v.text;
    return {};
}

inline Result read_value(const Source& src, const LocatedJson& v, bool& out) {
    if (v.kind != LocatedJson::Kind::Boolean)
        return std::unexpected(src.error(v.end, fmt::format("invalid type: {}, expected a boolean", describe(v))));
    out = v.boolean;
    return {};
}

inline Result read_value(const Source&, const LocatedJson& v, nlohmann::ordered_json& out) {
    out = v.to_json();
    return {};
}

// A JSON value whose objects are ordered by the bytes of their names.
inline Result read_value(const Source&, const LocatedJson& v, nlohmann::json& out) {
    out = nlohmann::json(v.to_json());
    return {};
}

inline Result read_value(const Source& src, const LocatedJson& v, double& out) {
    using L = LocatedJson::Kind;
    switch (v.kind) {
        case L::Float: out = v.number; return {};
        case L::Integer: out = static_cast<double>(v.integer); return {};
        case L::Unsigned: out = static_cast<double>(v.unsigned_value); return {};
        default: return std::unexpected(src.error(v.end, fmt::format("invalid type: {}, expected f64", describe(v))));
    }
}

template <WordEnum E>
Result read_value(const Source& src, const LocatedJson& v, E& out) {
    auto word = read_word<E>(v.to_json());
    if (!word) return std::unexpected(src.error(v.end, std::move(word.error())));
    out = *word;
    return {};
}

template <class I>
requires std::is_integral_v<I> &&(!std::is_same_v<I, bool>)Result
    read_integer(const Source& src, const LocatedJson& v, I& out, std::string_view type_name) {
    using L = LocatedJson::Kind;
    if (v.kind == L::Unsigned) {
        if (v.unsigned_value <= static_cast<std::uint64_t>(std::numeric_limits<I>::max())) {
            out = static_cast<I>(v.unsigned_value);
            return {};
        }
        return std::unexpected(
            src.error(v.end, fmt::format("invalid value: integer `{}`, expected {}", v.unsigned_value, type_name)));
    }
    if (v.kind == L::Integer) {
        if (v.integer >= static_cast<std::int64_t>(std::numeric_limits<I>::min())) {
            out = static_cast<I>(v.integer);
            return {};
        }
        return std::unexpected(
            src.error(v.end, fmt::format("invalid value: integer `{}`, expected {}", v.integer, type_name)));
    }
    return std::unexpected(src.error(v.end, fmt::format("invalid type: {}, expected {}", describe(v), type_name)));
}

inline Result read_value(const Source& src, const LocatedJson& v, std::uint16_t& out) {
    return read_integer(src, v, out, "u16");
}
inline Result read_value(const Source& src, const LocatedJson& v, std::uint32_t& out) {
    return read_integer(src, v, out, "u32");
}
inline Result read_value(const Source& src, const LocatedJson& v, std::uint64_t& out) {
    return read_integer(src, v, out, "u64");
}
inline Result read_value(const Source& src, const LocatedJson& v, std::int64_t& out) {
    return read_integer(src, v, out, "i64");
}

template <class T>
Result read_value(const Source& src, const LocatedJson& v, std::vector<T>& out) {
    if (v.kind != LocatedJson::Kind::Array)
        return std::unexpected(src.error(v.end, fmt::format("invalid type: {}, expected a sequence", describe(v))));
    std::vector<T> items;
    items.reserve(v.items.size());
    for (const auto& item : v.items) {
        T element{};
        if (auto r = read_value(src, item, element); !r) return r;
        items.push_back(std::move(element));
    }
    out = std::move(items);
    return {};
}

// A pair: an array of exactly two values.
template <class A, class B>
Result read_value(const Source& src, const LocatedJson& v, std::pair<A, B>& out) {
    if (v.kind != LocatedJson::Kind::Array)
        return std::unexpected(src.error(v.end, fmt::format("invalid type: {}, expected a pair", describe(v))));
    if (v.items.size() != 2)
        return std::unexpected(src.error(v.end, fmt::format("invalid length {}, expected 2 values", v.items.size())));
    std::pair<A, B> pair{};
    if (auto r = read_value(src, v.items[0], pair.first); !r) return r;
    if (auto r = read_value(src, v.items[1], pair.second); !r) return r;
    out = std::move(pair);
    return {};
}

// A map by name (such as extra request headers): a name given twice keeps its later value.
template <class V>
Result read_value(const Source& src, const LocatedJson& v, std::map<std::string, V>& out) {
    if (v.kind != LocatedJson::Kind::Object)
        return std::unexpected(src.error(v.end, fmt::format("invalid type: {}, expected a map", describe(v))));
    std::map<std::string, V> m;
    for (const auto& member : v.members) {
        V value{};
        if (auto r = read_value(src, member.value, value); !r) return r;
        m[member.key] = std::move(value);
    }
    out = std::move(m);
    return {};
}

template <class T>
Result read_value(const Source& src, const LocatedJson& v, std::optional<T>& out) {
    if (v.is_null()) {
        out.reset();
        return {};
    }
    T value{};
    if (auto r = read_value(src, v, value); !r) return r;
    out = std::move(value);
    return {};
}

template <class R, class M>
Result read_field_as_given(const Source& src, const Field<R, M>& f, const LocatedJson& v, R& out) {
    M& slot = out.*(f.member);
    if constexpr (is_optional<M>::value) {
        return read_value(src, v, slot);  // null gives none
    } else {
        if (f.presence == Presence::Nullable) return read_value(src, v, slot);
        if (v.is_null() && f.presence == Presence::DefaultOrNull) return {};
        if (v.is_null())
            return std::unexpected(
                src.error(v.end, fmt::format("invalid type: null, expected a value for `{}`", f.name)));
        return read_value(src, v, slot);
    }
}

// One member, worded by the record when it words its failures, left at its initial value when the
// reader keeps defaults.
template <class R, class M>
Result read_field(const Source& src, const Field<R, M>& f, const LocatedJson& v, R& out) {
    Result r = read_field_as_given(src, f, v, out);
    if (r) return r;
    if (src.bad_member == BadMember::KeepsDefault) {
        static const R initial{};
        out.*(f.member) = initial.*(f.member);
        return {};
    }
    if constexpr (requires { R::member_error(f, v); }) r.error().message = R::member_error(f, v);
    return r;
}

// A record given as an array of exactly its member values, in its own order.
template <Record R>
Result read_array_form(const Source& src, const LocatedJson& v, R& out) {
    constexpr auto fields = R::fields();
    constexpr std::size_t n = std::tuple_size_v<std::remove_cvref_t<decltype(fields)>>;
    if (v.items.size() != n)
        return std::unexpected(
            src.error(v.end, fmt::format("invalid length {}, expected {} values", v.items.size(), n)));
    R record{};
    Result r{};
    [&]<std::size_t... I>(std::index_sequence<I...>) {
        auto one = [&](const auto& f, std::size_t index) {
            if (r) r = read_field(src, f, v.items[index], record);
        };
        (one(std::get<I>(fields), I), ...);
    }
    (std::make_index_sequence<n>{});
    if (!r) return r;
    out = std::move(record);
    return {};
}

template <Record R>
Result read_value(const Source& src, const LocatedJson& v, R& out) {
    if constexpr (requires { R::kAlsoReadsAsArray; }) {
        if (v.kind == LocatedJson::Kind::Array) return read_array_form(src, v, out);
    }
    if (v.kind != LocatedJson::Kind::Object)
        return std::unexpected(src.error(v.end, fmt::format("invalid type: {}, expected an object", describe(v))));
    constexpr auto fields = R::fields();
    constexpr std::size_t n = std::tuple_size_v<std::remove_cvref_t<decltype(fields)>>;
    std::array<bool, n> seen{};
    R record{};
    for (const auto& member : v.members) {
        Result r{};
        [&]<std::size_t... I>(std::index_sequence<I...>) {
            bool matched = false;
            auto try_one = [&](const auto& f, std::size_t index) {
                if (matched || f.name != member.key) return;
                matched = true;
                if (seen[index]) {
                    r = std::unexpected(src.error(member.key_end, fmt::format("duplicate field `{}`", f.name)));
                    return;
                }
                seen[index] = true;
                r = read_field(src, f, member.value, record);
            };
            (try_one(std::get<I>(fields), I), ...);
            if constexpr (KeepsUnknownMembers<R>) {
                if (!matched) {
                    auto& unknown = record.*(R::unknown_members());
                    typename std::remove_cvref_t<decltype(unknown)>::mapped_type value{};
                    r = read_value(src, member.value, value);
                    if (r) unknown[member.key] = std::move(value);
                    if (!r && src.bad_member == BadMember::KeepsDefault) r = {};
                }
            }
        }
        (std::make_index_sequence<n>{});
        if (!r) return r;
    }
    Result missing{};
    [&]<std::size_t... I>(std::index_sequence<I...>) {
        auto check = [&](const auto& f, std::size_t index) {
            if (missing && !seen[index] && f.presence == Presence::Required)
                missing = std::unexpected(src.error(v.end, fmt::format("missing field `{}`", f.name)));
        };
        (check(std::get<I>(fields), I), ...);
    }
    (std::make_index_sequence<n>{});
    if (!missing) return missing;
    out = std::move(record);
    return {};
}

// Reads a whole reply text as T: one JSON value with white space around it.
template <class T>
std::expected<T, JsonError> from_text(std::string_view text) {
    auto located = parse_located(text);
    if (!located) return std::unexpected(located.error());
    T out{};
    if (auto r = read_value(Source{text}, *located, out); !r) return std::unexpected(r.error());
    return out;
}

// Reads T from a node of a JSON document (a repeated name there already kept its last value).
template <class T>
std::expected<T, JsonError> from_json(const nlohmann::ordered_json& value, BadMember bad_member = BadMember::Fails) {
    T out{};
    if (auto r = read_value(Source{{}, bad_member}, LocatedJson::from_json(value), out); !r)
        return std::unexpected(r.error());
    return out;
}

}  // namespace velto::core::base
