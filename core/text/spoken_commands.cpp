#include "core/text/spoken_commands.h"

namespace velto::core::spoken_commands {

// No command vocabularies are built in yet: the text passes through unchanged.
std::string apply(std::string_view text, const std::vector<std::string>&, const Options&, bool) {
    return std::string(text);
}

}  // namespace velto::core::spoken_commands
