#include "app/commands/without_body.h"

#include <fmt/format.h>

#include <algorithm>

namespace velto::app::commands {
namespace {

using T = ArgType;

const std::vector<PendingCommand>& table() {
    static const std::vector<PendingCommand> t = [] {
        std::vector<PendingCommand> v = {
            {"velto_flow_old_pairings", {}},
            {"velto_flow_try_again", {{"address", T::Text}}},
            {"velto_give_cancel", {}},
            {"velto_give_read", {{"mac12", T::Text}, {"code", T::Text}}},
            {"velto_give_send", {{"mac12", T::Text}}},
            {"velto_handover_digits", {{"address", T::Text}, {"digits", T::Text}}},
            {"velto_handover_start", {{"address", T::Text}}},
            {"velto_handover_wait", {{"address", T::Text}}},
            {"velto_import_automatic", {}},
            {"velto_import_remove", {{"id", T::Text}, {"confirmed", T::Boolean}}},
            {"velto_import_rows", {{"workspace", T::Text, true}}},
            {"velto_import_set_automatic", {{"on", T::Boolean}}},
            {"velto_import_set_remove_once_saved", {{"on", T::Boolean}, {"confirmed", T::Boolean}}},
            {"velto_import_try_again", {{"id", T::Text}}},
            {"velto_move_ask", {{"mac12", T::Text}}},
            {"velto_move_state", {{"fresh", T::Boolean}}},
        };
        std::sort(v.begin(), v.end(), [](const auto& a, const auto& b) { return a.name < b.name; });
        return v;
    }();
    return t;
}

void read_arg(Args& args, const ArgShape& shape) {
    switch (shape.type) {
        case T::Text: shape.optional ? (void)args.optional_text(shape.key) : (void)args.text(shape.key); break;
        case T::Boolean: shape.optional ? (void)args.optional_boolean(shape.key) : (void)args.boolean(shape.key); break;
        case T::Unsigned:
            shape.optional ? (void)args.optional_unsigned_number(shape.key) : (void)args.unsigned_number(shape.key);
            break;
        case T::Number: (void)args.optional_number(shape.key); break;
        case T::Texts: (void)args.texts(shape.key); break;
        case T::Record:
            shape.optional ? (void)args.optional_object(shape.key, shape.record)
                           : (void)args.object(shape.key, shape.record);
            break;
        case T::Any: (void)args.value(shape.key); break;
    }
}

Answer read_then_refuse(Args& args) {
    const auto* pending = find_without_body(args.command());
    if (pending)
        for (const auto& shape : pending->args) read_arg(args, shape);
    if (!args.ok()) return read_failure(args);
    return std::unexpected(without_body_text(args.command()));
}

}  // namespace

std::span<const PendingCommand> commands_without_body() { return table(); }

const PendingCommand* find_without_body(std::string_view name) {
    const auto& t = table();
    auto it = std::lower_bound(t.begin(), t.end(), name,
                               [](const PendingCommand& p, std::string_view n) { return p.name < n; });
    return it != t.end() && it->name == name ? &*it : nullptr;
}

std::string without_body_text(std::string_view command) {
    return fmt::format("command {} is not available in this build yet", command);
}

void without_body_sync(Invoke invoke) { run_sync(std::move(invoke), read_then_refuse); }
void without_body_async(Invoke invoke) { run_async(std::move(invoke), read_then_refuse); }

}  // namespace velto::app::commands
