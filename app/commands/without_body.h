#pragma once
// The commands whose bodies this build does not have yet, in one table with the JSON arguments
// each reads. Their wrapper reads the arguments exactly as the finished command will (so argument
// errors read the same) and then fails with one plain text; nothing is ever answered as if it had
// been done.
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "app/commands/wrappers.h"

namespace velto::app::commands {

enum class ArgType { Text, Boolean, Unsigned, Number, Texts, Record, Any };

struct ArgShape {
    std::string_view key;
    ArgType type;
    bool optional = false;
    std::string_view record = {};  // the record's name, for ArgType::Record
};

struct PendingCommand {
    std::string_view name;
    std::vector<ArgShape> args;
};

std::span<const PendingCommand> commands_without_body();
const PendingCommand* find_without_body(std::string_view name);

// "command X is not available in this build yet"
std::string without_body_text(std::string_view command);

// The wrapper of every command in the table (sync or async as the command table says).
void without_body_sync(Invoke invoke);
void without_body_async(Invoke invoke);

}  // namespace velto::app::commands
