#pragma once
// Strict JSON reading: exactly one JSON value with optional white space around it, repeated
// member names refused, and every failure placed at a line and column so that error texts can say
// where a document went wrong.
#include <cstddef>
#include <expected>
#include <nlohmann/json.hpp>
#include <string>
#include <string_view>

namespace velto::core {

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

struct StrictJsonOptions {
    bool reject_duplicate_keys = true;
};

// Line and column (as in JsonError) of the byte offset `end` (the number of bytes consumed).
std::pair<std::size_t, std::size_t> line_column(std::string_view text, std::size_t end);

std::expected<nlohmann::ordered_json, JsonError> parse_strict(std::string_view text, StrictJsonOptions options = {});

}  // namespace velto::core
