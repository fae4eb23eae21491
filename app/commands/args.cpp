/*
 * Reads a command's arguments from the request's JSON, checks their types and keeps the first
 * failure as a text. The typed getters go through lookup, which finds nothing once a failure is
 * stored, so a command can read its arguments in a row. An empty text, false or 0 may then stand
 * for a failure, so the failure has to be looked at before the values are used.
 */
#include "app/commands/args.h"

#include <fmt/format.h>

#include <expected>

namespace velto::app::commands {

std::string invalid_args_text(std::string_view key, std::string_view command, std::string_view reason) {
    return fmt::format("invalid args `{}` for command `{}`: {}", key, command, reason);
}

std::string state_not_managed_text(std::string_view command) {
    return fmt::format(
        "state not managed for field `state` on command `{}`. You must call `.manage()` before using this command",
        command);
}

// Signed and unsigned integers are read by the type they are stored as, so a value above the
// signed range keeps its digits. Text goes through dump, which adds the quotes and escapes.
std::string describe(const Json& value) {
    switch (value.type()) {
        case Json::value_t::null: return "null";
        case Json::value_t::boolean: return fmt::format("boolean `{}`", value.get<bool>());
        case Json::value_t::number_integer: return fmt::format("integer `{}`", value.get<std::int64_t>());
        case Json::value_t::number_unsigned: return fmt::format("integer `{}`", value.get<std::uint64_t>());
        case Json::value_t::number_float: return fmt::format("floating point `{}`", value.get<double>());
        case Json::value_t::string: return fmt::format("string {}", value.dump());
        case Json::value_t::array: return "sequence";
        case Json::value_t::object: return "map";
        // Covers the JSON library's remaining kinds, binary and discarded values.
        default: return "value";
    }
}

namespace {
// A 5 where text is wanted gives "invalid type: integer `5`, expected a string".
std::string invalid_type(const Json& value, std::string_view expected) {
    return fmt::format("invalid type: {}, expected {}", describe(value), expected);
}
}  // namespace

void Args::fail(std::string_view key, std::string_view reason) {
    // The first failure stays; later ones are dropped, so the answer names the argument that went
    // wrong first.
    if (!failure_) failure_ = invalid_args_text(key, invoke_.request.command, reason);
}

// Null comes back only with a failure stored, either an earlier one or the one set here.
std::shared_ptr<state::AppState> Args::state() {
    if (failure_) return nullptr;
    auto s = invoke_.app->state().try_get<state::AppState>();
    if (!s) failure_ = state_not_managed_text(invoke_.request.command);
    return s;
}

std::string Args::window() {
    if (failure_) return {};
    if (!invoke_.request.webview_window) {
        failure_ = std::string(kNotAWebviewWindow);
        return {};
    }
    return invoke_.request.window;
}

// The pointer leads into the request's own arguments and holds only as long as they do. Null means
// either a failure or, for an optional key, no value; the stored failure tells the two apart.
const Json* Args::lookup(std::string_view key, bool optional) {
    if (failure_) return nullptr;
    const auto& command = invoke_.request.command;
    // A bytes payload has no keys, so even an optional argument fails here.
    if (invoke_.request.raw) {
        fail(key,
             fmt::format("command {} expected a value for key {} but the IPC call used a bytes payload", command, key));
        return nullptr;
    }
    const auto& args = invoke_.request.args;
    // Arguments that are not an object count as having no keys.
    if (args.is_object())
        if (auto it = args.find(key); it != args.end()) {
            // For an optional key, null is the same as absent. For a required one it is handed on,
            // and the typed getters then refuse it by its type.
            if (optional && it->is_null()) return nullptr;
            return &*it;
        }
    if (!optional) fail(key, fmt::format("command {} missing required key {}", command, key));
    return nullptr;
}

std::optional<std::string> Args::optional_text(std::string_view key) {
    const Json* v = lookup(key, true);
    if (!v) return std::nullopt;
    // The comma runs fail first and then returns the empty value, in one statement.
    if (!v->is_string()) return fail(key, invalid_type(*v, "a string")), std::nullopt;
    return v->get<std::string>();
}

std::string Args::text(std::string_view key) {
    const Json* v = lookup(key, false);
    if (!v) return {};
    if (!v->is_string()) return fail(key, invalid_type(*v, "a string")), std::string();
    return v->get<std::string>();
}

std::optional<bool> Args::optional_boolean(std::string_view key) {
    const Json* v = lookup(key, true);
    if (!v) return std::nullopt;
    if (!v->is_boolean()) return fail(key, invalid_type(*v, "a boolean")), std::nullopt;
    return v->get<bool>();
}

bool Args::boolean(std::string_view key) {
    const Json* v = lookup(key, false);
    if (!v) return false;
    if (!v->is_boolean()) return fail(key, invalid_type(*v, "a boolean")), false;
    return v->get<bool>();
}

namespace {
// A non-negative integer, or the reason it is not one.
std::expected<std::uint64_t, std::string> read_unsigned(const Json& v) {
    // The JSON parser stores non-negative integers as unsigned, so the signed branch meets
    // negative numbers and values built in code. A -1 is an invalid value, while 2.5 is an invalid
    // type.
    if (v.is_number_unsigned()) return v.get<std::uint64_t>();
    if (v.is_number_integer()) {
        if (v.get<std::int64_t>() >= 0) return static_cast<std::uint64_t>(v.get<std::int64_t>());
        return std::unexpected(fmt::format("invalid value: {}, expected u64", describe(v)));
    }
    return std::unexpected(invalid_type(v, "u64"));
}
}  // namespace

std::optional<std::uint64_t> Args::optional_unsigned_number(std::string_view key) {
    const Json* v = lookup(key, true);
    if (!v) return std::nullopt;
    auto n = read_unsigned(*v);
    if (!n) return fail(key, n.error()), std::nullopt;
    return *n;
}

std::uint64_t Args::unsigned_number(std::string_view key) {
    const Json* v = lookup(key, false);
    if (!v) return 0;
    auto n = read_unsigned(*v);
    if (!n) return fail(key, n.error()), 0;
    return *n;
}

std::optional<double> Args::optional_number(std::string_view key) {
    const Json* v = lookup(key, true);
    if (!v) return std::nullopt;
    // Integers pass too: 3 is read as 3.0.
    if (!v->is_number()) return fail(key, invalid_type(*v, "f64")), std::nullopt;
    return v->get<double>();
}

std::vector<std::string> Args::texts(std::string_view key) {
    const Json* v = lookup(key, false);
    if (!v) return {};
    if (!v->is_array()) return fail(key, invalid_type(*v, "a sequence")), std::vector<std::string>();
    std::vector<std::string> out;
    for (const auto& item : *v) {
        // One item that is not text discards the whole list, so a caller never gets part of it. An
        // empty array gives the same empty list without a failure.
        if (!item.is_string()) return fail(key, invalid_type(item, "a string")), std::vector<std::string>();
        out.push_back(item.get<std::string>());
    }
    return out;
}

// Only checks that the value is an object; its fields are left to the caller. The record name
// serves the failure text alone.
Json Args::object(std::string_view key, std::string_view record_name) {
    const Json* v = lookup(key, false);
    if (!v) return Json();
    if (!v->is_object()) return fail(key, invalid_type(*v, fmt::format("struct {}", record_name))), Json();
    return *v;
}

std::optional<Json> Args::optional_object(std::string_view key, std::string_view record_name) {
    const Json* v = lookup(key, true);
    if (!v) return std::nullopt;
    if (!v->is_object()) return fail(key, invalid_type(*v, fmt::format("struct {}", record_name))), std::nullopt;
    return *v;
}

// Takes a value of whatever type. A null can be the argument itself or the sign of a failure, so
// only the stored failure decides.
Json Args::value(std::string_view key) {
    const Json* v = lookup(key, false);
    return v ? *v : Json();
}

std::optional<Json> Args::optional_value(std::string_view key) {
    const Json* v = lookup(key, true);
    if (!v || v->is_null()) return std::nullopt;
    return *v;
}

}  // namespace velto::app::commands
