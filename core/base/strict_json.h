#pragma once
// Strict JSON reading: exactly one JSON value with optional white space around it (no byte-order
// mark, nothing after the value, not even after a NUL byte), nesting held to one depth limit,
// repeated member names refused, and every failure placed at a line and column so that error texts
// can say where a document went wrong.
#include <cstddef>
#include <cstdint>
#include <expected>
#include <functional>
#include <nlohmann/json.hpp>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "platform/json_limits.h"

namespace velto::core::base {

enum class JsonErrorCategory { Io, Syntax, Data, Eof };

struct JsonError {
    JsonErrorCategory category = JsonErrorCategory::Syntax;
    std::size_t line = 1;    // 1-based
    std::size_t column = 0;  // bytes into the line up to and including the failing one; 0 before the first
    std::string message;     // what went wrong, without position

    // "Syntax error at line 1 column 5"
    std::string category_text() const;
    std::string position_text() const;
    // message + " at line L column C", the usual display form.
    std::string display() const;
};

// One step from the root to a nested value: a member name, or a position in an array.
struct JsonPathStep {
    bool is_index = false;
    std::size_t index = 0;  // when is_index
    std::string key;        // otherwise
};

struct StrictJsonOptions {
    bool reject_duplicate_keys = true;
    // Consulted for a repeated member name when duplicates are rejected: `where` leads from the root
    // to the object that repeats `key`. True lets the repetition through (the last value is kept),
    // so that a reader can refuse repeats only of the names it knows.
    std::function<bool(std::span<const JsonPathStep> where, const std::string& key)> allow_duplicate_key;
};

// Values nested deeper than this fail with a Syntax error, in both readers below.
inline constexpr std::size_t kJsonDepthLimit = platform::kJsonDepthLimit;

// Line and column (as in JsonError) of the byte offset `end` (the number of bytes consumed).
std::pair<std::size_t, std::size_t> line_column(std::string_view text, std::size_t end);

std::expected<nlohmann::ordered_json, JsonError> parse_strict(std::string_view text, StrictJsonOptions options = {});

// A JSON value that remembers where it stood in its text, for readers that must place the errors
// they find after parsing (a member of the wrong type, a member missing from an object). Objects
// keep every member in the order of the text, repeated names included, so that the reader decides
// what a repeated member means.
struct LocatedJson {
    enum class Kind { Null, Boolean, Integer, Unsigned, Float, String, Array, Object };
    struct Member;

    Kind kind = Kind::Null;
    bool boolean = false;
    std::int64_t integer = 0;          // Kind::Integer (negative integer literals)
    std::uint64_t unsigned_value = 0;  // Kind::Unsigned (non-negative integer literals)
    double number = 0;                 // Kind::Float (fraction or exponent, or too large for 64 bits)
    std::string text;                  // Kind::String
    std::vector<LocatedJson> items;
    std::vector<Member> members;
    std::size_t end = 0;  // byte offset just past the value (0 for values made from a DOM)

    bool is_null() const { return kind == Kind::Null; }
    // The plain DOM; a repeated member keeps its last value.
    nlohmann::ordered_json to_json() const;
    // From a DOM, with every position 0.
    static LocatedJson from_json(const nlohmann::ordered_json& value);
};

struct LocatedJson::Member {
    std::string key;
    std::size_t key_end = 0;  // byte offset just past the member's name
    LocatedJson value;
};

// Like parse_strict (one value, white space around it, positions of failures), keeping positions
// and repeated member names instead of refusing them.
std::expected<LocatedJson, JsonError> parse_located(std::string_view text);

}  // namespace velto::core::base
