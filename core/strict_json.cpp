/*
 * Parses JSON text into an ordered DOM and reports failures with a category, a line and a column.
 * nlohmann's SAX parser reads through an iterator that counts its progress and sends events to a
 * builder, which fills the tree in place. The builder can refuse a document by returning false,
 * which stops the parse; the count then tells where that happened. Afterwards the recorded failure
 * is sorted into data, end of text or syntax.
 */
#include "core/strict_json.h"

#include <fmt/format.h>
#include <optional>
#include <set>
#include <vector>

namespace velto::core {
namespace {

using ojson = nlohmann::ordered_json;

// Iterator over the text that records how far the parser has read, so that events raised from
// the SAX handler (repeated keys) can be placed.
struct CountingIterator {
    using iterator_category = std::forward_iterator_tag;
    using value_type = char;
    using difference_type = std::ptrdiff_t;
    using pointer = const char*;
    using reference = const char&;

    const char* p = nullptr;
    const char* begin = nullptr;
    // Shared by all copies of the iterator: the parser takes iterators by value, so the progress
    // has to live outside them. Only a larger offset is stored, so a copy that lags behind can't
    // move it back.
    std::size_t* high = nullptr;

    reference operator*() const { return *p; }
    CountingIterator& operator++() {
        ++p;
        const auto off = static_cast<std::size_t>(p - begin);
        if (off > *high) *high = off;
        return *this;
    }
    CountingIterator operator++(int) {
        auto t = *this;
        ++*this;
        return t;
    }
    bool operator==(const CountingIterator& o) const { return p == o.p; }
    bool operator!=(const CountingIterator& o) const { return p != o.p; }
};

// Receives the parser's events, whose names and signatures nlohmann's SAX interface fixes. It
// keeps references to the root, the options and the counter, so all three must outlive it.
class StrictDomBuilder {
public:
    StrictDomBuilder(ojson& root, const StrictJsonOptions& options, const std::size_t& consumed)
        : root_(root), options_(options), consumed_(consumed) {}

    bool null() { return put(ojson(nullptr)); }
    bool boolean(bool v) { return put(ojson(v)); }
    bool number_integer(ojson::number_integer_t v) { return put(ojson(v)); }
    bool number_unsigned(ojson::number_unsigned_t v) { return put(ojson(v)); }
    bool number_float(ojson::number_float_t v, const std::string&) { return put(ojson(v)); }
    bool string(std::string& v) { return put(ojson(std::move(v))); }
    bool binary(ojson::binary_t&) { return fail_data("binary values are not JSON"); }

    bool start_object(std::size_t) {
        // The empty container goes into its final place first and is filled there, so closing it
        // needs no more than a pop.
        ojson* slot = place(ojson::object());
        stack_.push_back({slot, {}});
        return true;
    }
    bool key(std::string& k) {
        auto& frame = stack_.back();
        // The set belongs to one open object, so {"a":{"a":1}} passes while {"a":1,"a":2} fails.
        // With the option off, the test stops early and no keys are gathered. The insert copies
        // the key, so it has to come before the move below.
        if (options_.reject_duplicate_keys && !frame.keys.insert(k).second)
            return fail_data(fmt::format("duplicate field `{}`", k));
        pending_key_ = std::move(k);
        return true;
    }
    bool end_object() {
        stack_.pop_back();
        return true;
    }
    bool start_array(std::size_t) {
        ojson* slot = place(ojson::array());
        stack_.push_back({slot, {}});
        return true;
    }
    bool end_array() {
        stack_.pop_back();
        return true;
    }

    bool parse_error(std::size_t byte, const std::string&, const nlohmann::detail::exception& ex) {
        // The first failure is kept.
        if (!error_) error_ = Failure{byte, ex.what(), true};
        return false;
    }

    struct Failure {
        std::size_t byte = 0;
        std::string message;
        bool from_parser = false;
    };
    std::optional<Failure> error_;

private:
    struct Frame {
        // Points into the tree. It stays valid because only the innermost open container grows,
        // and growing it moves just its finished children, never a container that is still open.
        ojson* value;
        std::set<std::string> keys;
    };

    ojson* place(ojson v) {
        if (stack_.empty()) {
            root_ = std::move(v);
            return &root_;
        }
        // The pending key is used by the very next value event, before a nested object can set
        // another, so one string serves all depths.
        ojson& parent = *stack_.back().value;
        if (parent.is_array()) {
            parent.push_back(std::move(v));
            return &parent.back();
        }
        // Repeated keys that were allowed keep the last value, as a DOM read does.
        ojson& slot = parent[pending_key_];
        // A repeated key also keeps its first position: {"a":1,"b":2,"a":3} reads as a = 3, then b
        // = 2.
        slot = std::move(v);
        return &slot;
    }
    bool put(ojson v) {
        place(std::move(v));
        return true;
    }
    bool fail_data(std::string message) {
        // Key events carry no position, so the count of characters read so far stands in: for
        // {"a":1,"a":2} it is 10, just past the second key's closing quote.
        error_ = Failure{consumed_, std::move(message), false};
        return false;
    }

    ojson& root_;
    const StrictJsonOptions& options_;
    const std::size_t& consumed_;
    std::vector<Frame> stack_;
    std::string pending_key_;
};

// nlohmann's messages carry their own position prefix; keep the part after "syntax error while parsing ...: ".
std::string plain_message(const std::string& what) {
    auto pos = what.find(": ");
    std::string tail = what;
    // "[json.exception.parse_error.101] parse error at line 1, column 2: syntax error while parsing value - ..."
    if (auto p = what.find("syntax error while parsing"); p != std::string::npos) {
        tail = what.substr(p);
        if (auto dash = tail.find(" - "); dash != std::string::npos) tail = tail.substr(dash + 3);
    } else if (pos != std::string::npos) {
        // Messages without the syntax phrase lose what precedes the first ": "; with neither mark
        // they pass through unchanged.
        tail = what.substr(pos + 2);
    }
    return tail;
}

}  // namespace

std::string JsonError::category_text() const {
    switch (category) {
        case JsonErrorCategory::Io: return "Io";
        case JsonErrorCategory::Syntax: return "Syntax";
        case JsonErrorCategory::Data: return "Data";
        case JsonErrorCategory::Eof: return "Eof";
    }
    return "Syntax";
}

std::string JsonError::position_text() const { return fmt::format("line {} column {}", line, column); }

std::string JsonError::display() const { return fmt::format("{} at {}", message, position_text()); }

std::pair<std::size_t, std::size_t> line_column(std::string_view text, std::size_t end) {
    end = std::min(end, text.size());
    std::size_t line = 1, line_start = 0;
    for (std::size_t i = 0; i < end; ++i)
        if (text[i] == '\n') {
            ++line;
            line_start = i + 1;
        }
    return {line, end - line_start};
}

std::expected<nlohmann::ordered_json, JsonError> parse_strict(std::string_view text, StrictJsonOptions options) {
    ojson root;
    std::size_t consumed = 0;
    StrictDomBuilder builder(root, options, consumed);
    CountingIterator first{text.data(), text.data(), &consumed};
    CountingIterator last{text.data() + text.size(), text.data(), &consumed};
    bool ok = false;
    try {
        // The last argument asks for the whole text to be consumed, so "1 2" is an error rather
        // than the value 1.
        ok = ojson::sax_parse(first, last, &builder, nlohmann::detail::input_format_t::json, true);
    } catch (const std::exception& ex) {
        // Replaces an earlier failure and is marked as the parser's own, so it is sorted below as
        // end of text or syntax, not as data.
        builder.error_ = StrictDomBuilder::Failure{consumed, ex.what(), true};
    }
    if (ok && !builder.error_) return root;

    JsonError err;
    const auto failure = builder.error_.value_or(StrictDomBuilder::Failure{consumed, "invalid JSON", true});
    // A refusal by the builder means the JSON was well formed up to there, so its message is
    // passed on as written.
    if (!failure.from_parser) {
        err.category = JsonErrorCategory::Data;
        err.message = failure.message;
        std::tie(err.line, err.column) = line_column(text, failure.byte);
        return std::unexpected(err);
    }
    // Running out of text is told apart from a wrong character, as readers of a cut-off answer need.
    // The parser counts one read past the end when it meets the end of the text.
    const bool at_end = consumed >= text.size() &&
                        failure.message.find("unexpected end of input") != std::string::npos;
    if (at_end || text.find_first_not_of(" \t\r\n") == std::string_view::npos) {
        err.category = JsonErrorCategory::Eof;
        err.message = "EOF while parsing a value";
        std::tie(err.line, err.column) = line_column(text, text.size());
    } else {
        err.category = JsonErrorCategory::Syntax;
        err.message = plain_message(failure.message);
        std::tie(err.line, err.column) = line_column(text, std::min(failure.byte, text.size()));
    }
    return std::unexpected(err);
}

}  // namespace velto::core
