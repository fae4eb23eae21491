#include "core/base/strict_json.h"

#include "core/base/record.h"
#include "core/base/record_elements.h"
#include "platform/json_limits.h"
#include "platform/json_object.h"

#include <fmt/format.h>
#include <optional>
#include <unordered_map>
#include <vector>

namespace velto::core::base {

// Page arguments and strict readings share one nesting limit.
static_assert(kJsonDepthLimit == platform::kJsonDepthLimit);

namespace {

using ojson = nlohmann::ordered_json;

constexpr std::string_view kTooDeep = "recursion limit exceeded";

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

// What stopped a parse: where, the message, and whether the parser itself (not a builder's rule) refused.
struct SaxFailure {
    std::size_t byte = 0;
    std::string message;
    bool from_parser = false;
};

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
        if (stack_.size() >= kJsonDepthLimit) return fail_too_deep();
        auto step = next_step();
        ojson* slot = place(ojson::object());
        stack_.push_back({slot, {}, std::move(step), 0, {}});
        return true;
    }
    bool key(std::string& k) {
        auto& frame = stack_.back();
        if (frame.names.due(*frame.value))
            if (auto refused = settle(stack_.size() - 1)) return fail(std::move(*refused), stack_.size() - 1);
        frame.names.add(*frame.value, k);
        frame.key_ends.push_back(consumed_);
        pending_key_ = std::move(k);
        return true;
    }
    bool end_object() {
        if (auto refused = settle(stack_.size() - 1)) return fail(std::move(*refused), stack_.size() - 1);
        stack_.pop_back();
        return true;
    }
    bool start_array(std::size_t) {
        if (stack_.size() >= kJsonDepthLimit) return fail_too_deep();
        auto step = next_step();
        ojson* slot = place(ojson::array());
        stack_.push_back({slot, {}, std::move(step)});
        return true;
    }
    bool end_array() {
        stack_.pop_back();
        return true;
    }

    bool parse_error(std::size_t byte, const std::string&, const nlohmann::detail::exception& ex) {
        if (!error_) fail(SaxFailure{byte, ex.what(), true});
        return false;
    }

    std::optional<SaxFailure> error_;

private:
    struct Frame {
        ojson* value;  // an array, or an object whose repeated names are settled now and then
        platform::RepeatedNames names;
        JsonPathStep step;  // where this container sits in its parent (unused for the root)
        // Of an object's members added since it was last settled: the first one's place, and where
        // each one's name ended in the text, to place a repetition that is refused.
        std::size_t first_fresh = 0;
        std::vector<std::size_t> key_ends;
    };

    // The step that a value placed now will sit at.
    JsonPathStep next_step() const {
        JsonPathStep step;
        if (stack_.empty()) return step;
        const ojson& parent = *stack_.back().value;
        if (parent.is_array()) {
            step.is_index = true;
            step.index = parent.size();
        } else {
            step.key = pending_key_;
        }
        return step;
    }

    // Settles the object of the open container `at` (an array has nothing to settle): the failure
    // of the first member that repeats a name that may not repeat, if any.
    std::optional<SaxFailure> settle(std::size_t at) {
        Frame& frame = stack_[at];
        if (!frame.value->is_object()) return std::nullopt;
        const platform::RepeatedNames::Keep keep = [&](const std::string& key) {
            if (!options_.allow_duplicate_key) return false;
            std::vector<JsonPathStep> path;
            for (std::size_t i = 1; i <= at; ++i) path.push_back(stack_[i].step);
            return options_.allow_duplicate_key(path, key);
        };
        const auto refused = frame.names.settle(*frame.value, options_.reject_duplicate_keys ? &keep : nullptr);
        if (!refused) {
            frame.first_fresh = frame.value->size();
            frame.key_ends.clear();
            return std::nullopt;
        }
        const auto& member =
            *(frame.value->get_ref<const ojson::object_t&>().begin() + static_cast<std::ptrdiff_t>(*refused));
        return SaxFailure{frame.key_ends[*refused - frame.first_fresh],
                          fmt::format("duplicate field `{}`", member.first), false};
    }

    ojson* place(ojson v) {
        if (stack_.empty()) {
            root_ = std::move(v);
            return &root_;
        }
        ojson& parent = *stack_.back().value;
        if (parent.is_array()) {
            parent.push_back(std::move(v));
            return &parent.back();
        }
        // Every member is appended without the object's own (linear) search for its name; repeated
        // names are settled later.
        auto& members = parent.get_ref<ojson::object_t&>();
        platform::append_member(parent, std::move(pending_key_), std::move(v));
        return &members.back().second;
    }
    bool put(ojson v) {
        place(std::move(v));
        return true;
    }
    bool fail_data(std::string message) { return fail(SaxFailure{consumed_, std::move(message), false}); }
    bool fail_too_deep() { return fail(SaxFailure{consumed_, std::string(kTooDeep), false}); }
    // Repeated names are found only when an object settles, so a repetition still unsettled in an
    // open object (other than `settled`, whose settling found `failure`) came earlier in the text
    // than any failure met now: the earliest is the one told. (Innermost first: settling an object
    // moves its members, the open containers within it among them.) An object whose last name is
    // still without its value settles the members it has.
    bool fail(SaxFailure failure, std::size_t settled = static_cast<std::size_t>(-1)) {
        for (std::size_t at = stack_.size(); at-- > 0;)
            if (at != settled)
                if (auto refused = settle(at); refused && refused->byte < failure.byte) failure = std::move(*refused);
        error_ = std::move(failure);
        return false;
    }

    ojson& root_;
    const StrictJsonOptions& options_;
    const std::size_t& consumed_;
    std::vector<Frame> stack_;
    std::string pending_key_;
};

// nlohmann's messages carry their own exception name and position; keep only what went wrong.
// "[json.exception.parse_error.101] parse error at line 1, column 2: syntax error while parsing value - ..."
// "[json.exception.out_of_range.406] number overflow parsing '1e999'"
std::string plain_message(const std::string& what) {
    std::string_view tail = what;
    if (tail.starts_with("[json.exception.")) {
        if (const auto close = tail.find("] "); close != std::string_view::npos) tail.remove_prefix(close + 2);
    }
    if (tail.starts_with("parse error")) {
        if (const auto colon = tail.find(": "); colon != std::string_view::npos) tail.remove_prefix(colon + 2);
    }
    if (tail.starts_with("syntax error while parsing")) {
        if (const auto dash = tail.find(" - "); dash != std::string_view::npos) tail.remove_prefix(dash + 3);
    }
    return std::string(tail);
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

namespace {

JsonError classify_failure(std::string_view text, std::size_t consumed, std::size_t byte, const std::string& message,
                           bool from_parser) {
    JsonError err;
    if (message == kTooDeep) {
        err.category = JsonErrorCategory::Syntax;
        err.message = message;
        std::tie(err.line, err.column) = line_column(text, byte);
        return err;
    }
    if (!from_parser) {
        err.category = JsonErrorCategory::Data;
        err.message = message;
        std::tie(err.line, err.column) = line_column(text, byte);
        return err;
    }
    // Running out of text is told apart from a wrong character, as readers of a cut-off answer need.
    // The parser counts one read past the end when it meets the end of the text, also when the text
    // stops inside a string, a literal or a number.
    const bool at_end =
        consumed >= text.size() && (byte > text.size() || message.find("unexpected end of input") != std::string::npos);
    if (at_end || text.find_first_not_of(" \t\r\n") == std::string_view::npos) {
        err.category = JsonErrorCategory::Eof;
        err.message = "EOF while parsing a value";
        std::tie(err.line, err.column) = line_column(text, text.size());
    } else {
        err.category = JsonErrorCategory::Syntax;
        err.message = plain_message(message);
        std::tie(err.line, err.column) = line_column(text, std::min(byte, text.size()));
    }
    return err;
}

// The parser skips a byte-order mark by itself; a text that is one JSON value and nothing else must
// not start with one (a reader that allows it removes it first).
std::optional<JsonError> refuse_before_parsing(std::string_view text) {
    if (!text.starts_with("\xEF\xBB\xBF")) return std::nullopt;
    JsonError err;
    err.message = "byte-order mark before the value";
    std::tie(err.line, err.column) = line_column(text, 1);
    return err;
}

// The parser takes a NUL byte for the end of its input, which would let anything after one through.
// No JSON text holds a raw NUL, so the parser is handed what stands before the first one and the NUL
// itself is judged here.
std::string_view before_nul(std::string_view text) { return text.substr(0, text.find('\0')); }

enum class ValueComplete : bool { No, Yes };

JsonError nul_error(std::string_view text, std::size_t at, ValueComplete complete) {
    JsonError err;
    err.message = complete == ValueComplete::Yes ? "trailing characters" : "unexpected NUL byte";
    std::tie(err.line, err.column) = line_column(text, at + 1);
    return err;
}

// A failure met in the text before a NUL byte: running out of text there means the NUL stood in the value.
JsonError after_nul(std::string_view text, std::string_view head, JsonError err) {
    if (head.size() < text.size() && err.category == JsonErrorCategory::Eof)
        return nul_error(text, head.size(), ValueComplete::No);
    return err;
}

// Builds a LocatedJson tree from parser events. Containers are only appended to while they are the
// innermost open one, so the pointers on the stack stay valid.
class LocatedBuilder {
public:
    LocatedBuilder(LocatedJson& root, std::string_view text, const std::size_t& consumed,
                   const LocatedElementReader* each = nullptr)
        : root_(root), text_(text), consumed_(consumed), each_(each) {}

    bool null() { return put(LocatedJson{}, consumed_); }
    bool boolean(bool v) {
        LocatedJson j;
        j.kind = LocatedJson::Kind::Boolean;
        j.boolean = v;
        return put(std::move(j), consumed_);
    }
    bool number_integer(nlohmann::ordered_json::number_integer_t v) {
        LocatedJson j;
        j.kind = LocatedJson::Kind::Integer;
        j.integer = v;
        return put(std::move(j), number_end());
    }
    bool number_unsigned(nlohmann::ordered_json::number_unsigned_t v) {
        LocatedJson j;
        j.kind = LocatedJson::Kind::Unsigned;
        j.unsigned_value = v;
        return put(std::move(j), number_end());
    }
    bool number_float(nlohmann::ordered_json::number_float_t v, const std::string&) {
        LocatedJson j;
        j.kind = LocatedJson::Kind::Float;
        j.number = v;
        return put(std::move(j), number_end());
    }
    bool string(std::string& v) {
        LocatedJson j;
        j.kind = LocatedJson::Kind::String;
        j.text = std::move(v);
        return put(std::move(j), consumed_);
    }
    bool binary(nlohmann::ordered_json::binary_t&) { return false; }
    bool start_object(std::size_t) { return open(LocatedJson::Kind::Object); }
    bool start_array(std::size_t) { return open(LocatedJson::Kind::Array); }
    bool key(std::string& k) {
        pending_key_ = std::move(k);
        pending_key_end_ = consumed_;
        return true;
    }
    bool end_object() { return close(); }
    bool end_array() { return close(); }
    bool parse_error(std::size_t byte, const std::string&, const nlohmann::detail::exception& ex) {
        if (!error_) error_ = SaxFailure{byte, ex.what(), true};
        return false;
    }

    std::optional<SaxFailure> error_;
    // The first error the element reader returned.
    std::optional<JsonError> element_error_;

private:
    // An element of the root array is complete: handed to the element reader and dropped (the root
    // keeps room for one, so the pointers of an open element stay valid).
    void element_done() {
        if (!each_ || stack_.size() != 1 || root_.kind != LocatedJson::Kind::Array) return;
        if (!element_error_)
            if (auto r = (*each_)(root_.items.back()); !r) element_error_ = std::move(r.error());
        root_.items.pop_back();
    }
    // The parser reads one character past a number to see where it ends; give the number's own end.
    std::size_t number_end() const {
        std::size_t end = std::min(consumed_, text_.size());
        while (end > 0 && std::string_view("0123456789+-.eE").find(text_[end - 1]) == std::string_view::npos) --end;
        return end;
    }
    LocatedJson* place(LocatedJson v) {
        if (stack_.empty()) {
            root_ = std::move(v);
            return &root_;
        }
        LocatedJson& parent = *stack_.back();
        if (parent.kind == LocatedJson::Kind::Array) {
            parent.items.push_back(std::move(v));
            return &parent.items.back();
        }
        parent.members.push_back({std::move(pending_key_), pending_key_end_, std::move(v)});
        return &parent.members.back().value;
    }
    bool put(LocatedJson v, std::size_t end) {
        v.end = end;
        place(std::move(v));
        element_done();
        return true;
    }
    bool open(LocatedJson::Kind kind) {
        if (stack_.size() >= kJsonDepthLimit) {
            error_ = SaxFailure{consumed_, std::string(kTooDeep), true};
            return false;
        }
        LocatedJson v;
        v.kind = kind;
        stack_.push_back(place(std::move(v)));
        return true;
    }
    bool close() {
        stack_.back()->end = consumed_;
        stack_.pop_back();
        element_done();
        return true;
    }

    LocatedJson& root_;
    std::string_view text_;
    const std::size_t& consumed_;
    const LocatedElementReader* each_;
    std::vector<LocatedJson*> stack_;
    std::string pending_key_;
    std::size_t pending_key_end_ = 0;
};

// Runs the parser over `text` into the value `make(root, head, consumed)`'s builder fills. A byte-order
// mark is refused first and a NUL byte judged here (see before_nul).
struct NothingAfter {
    template <class Builder>
    void operator()(const Builder&) const {}
};

// `after` sees the builder once the parser is done with it.
template <class Value, class MakeBuilder, class After = NothingAfter>
std::expected<Value, JsonError> read_with(std::string_view text, MakeBuilder make, After after = {}) {
    if (auto refused = refuse_before_parsing(text)) return std::unexpected(*refused);
    const std::string_view head = before_nul(text);
    Value root;
    std::size_t consumed = 0;
    auto builder = make(root, head, consumed);
    CountingIterator first{head.data(), head.data(), &consumed};
    CountingIterator last{head.data() + head.size(), head.data(), &consumed};
    bool ok = false;
    try {
        ok = ojson::sax_parse(first, last, &builder, nlohmann::detail::input_format_t::json, true);
    } catch (const std::exception& ex) {
        if (!builder.error_) builder.error_ = SaxFailure{consumed, ex.what(), true};
    }
    after(builder);
    if (ok && !builder.error_) {
        if (head.size() < text.size()) return std::unexpected(nul_error(text, head.size(), ValueComplete::Yes));
        return root;
    }
    const auto failure = builder.error_.value_or(SaxFailure{consumed, "invalid JSON", true});
    return std::unexpected(
        after_nul(text, head, classify_failure(head, consumed, failure.byte, failure.message, failure.from_parser)));
}

}  // namespace

std::expected<nlohmann::ordered_json, JsonError> parse_strict(std::string_view text, StrictJsonOptions options) {
    return read_with<ojson>(text, [&](ojson& root, std::string_view, const std::size_t& consumed) {
        return StrictDomBuilder(root, options, consumed);
    });
}

std::expected<LocatedJson, JsonError> parse_located(std::string_view text) {
    return read_with<LocatedJson>(text, [](LocatedJson& root, std::string_view head, const std::size_t& consumed) {
        return LocatedBuilder(root, head, consumed);
    });
}

std::expected<LocatedJson, JsonError> parse_located_elements(std::string_view text, const LocatedElementReader& each) {
    std::optional<JsonError> element_error;
    auto root = read_with<LocatedJson>(
        text,
        [&](LocatedJson& r, std::string_view head, const std::size_t& consumed) {
            return LocatedBuilder(r, head, consumed, &each);
        },
        [&](const LocatedBuilder& builder) { element_error = builder.element_error_; });
    if (root && element_error) return std::unexpected(*element_error);
    return root;
}

nlohmann::ordered_json LocatedJson::to_json() const {
    switch (kind) {
        case Kind::Null: return nullptr;
        case Kind::Boolean: return boolean;
        case Kind::Integer: return integer;
        case Kind::Unsigned: return unsigned_value;
        case Kind::Float: return number;
        case Kind::String: return text;
        case Kind::Array: {
            auto out = ojson::array();
            for (const auto& item : items) out.push_back(item.to_json());
            return out;
        }
        case Kind::Object: {
            auto out = ojson::object();
            std::unordered_map<std::string_view, std::size_t> places;
            places.reserve(members.size());
            auto& written = out.get_ref<ojson::object_t&>();
            for (const auto& m : members) {
                const auto [at, is_new] = places.try_emplace(m.key, written.size());
                if (is_new)
                    platform::append_member(out, m.key, m.value.to_json());
                else
                    (written.begin() + static_cast<std::ptrdiff_t>(at->second))->second = m.value.to_json();
            }
            return out;
        }
    }
    return nullptr;
}

LocatedJson LocatedJson::from_json(const nlohmann::ordered_json& value) {
    LocatedJson out;
    switch (value.type()) {
        case ojson::value_t::null:
        case ojson::value_t::discarded: break;
        case ojson::value_t::boolean:
            out.kind = Kind::Boolean;
            out.boolean = value.get<bool>();
            break;
        case ojson::value_t::number_integer:
            out.kind = Kind::Integer;
            out.integer = value.get<std::int64_t>();
            if (out.integer >= 0) {
                out.kind = Kind::Unsigned;
                out.unsigned_value = static_cast<std::uint64_t>(out.integer);
            }
            break;
        case ojson::value_t::number_unsigned:
            out.kind = Kind::Unsigned;
            out.unsigned_value = value.get<std::uint64_t>();
            break;
        case ojson::value_t::number_float:
            out.kind = Kind::Float;
            out.number = value.get<double>();
            break;
        case ojson::value_t::string:
            out.kind = Kind::String;
            out.text = value.get<std::string>();
            break;
        case ojson::value_t::binary: break;
        case ojson::value_t::array:
            out.kind = Kind::Array;
            for (const auto& item : value) out.items.push_back(from_json(item));
            break;
        case ojson::value_t::object:
            out.kind = Kind::Object;
            for (auto it = value.begin(); it != value.end(); ++it)
                out.members.push_back({it.key(), 0, from_json(it.value())});
            break;
    }
    return out;
}

std::string describe(const LocatedJson& v) {
    using K = LocatedJson::Kind;
    switch (v.kind) {
        case K::Null: return "null";
        case K::Boolean: return fmt::format("boolean `{}`", v.boolean);
        case K::Integer: return fmt::format("integer `{}`", v.integer);
        case K::Unsigned: return fmt::format("integer `{}`", v.unsigned_value);
        case K::Float: return fmt::format("floating point `{}`", v.number);
        case K::String: return fmt::format("string \"{}\"", v.text.size() > 40 ? v.text.substr(0, 40) + "..." : v.text);
        case K::Array: return "sequence";
        case K::Object: return "map";
    }
    return "value";
}

}  // namespace velto::core::base
