#include "core/text/spoken_commands.h"

#include "core/text/self_correction.h"
#include "core/text/spoken_lists.h"

namespace velto::core::spoken_commands {

// The command vocabularies (scratch that, spoken punctuation, new line and paragraph) are not built
// in yet; the outside passes run as their switches say.
std::string apply(std::string_view text, const std::vector<std::string>& languages, const Options& options, bool) {
    std::string out(text);
    if (!options.spoken_commands) return out;
    if (options.self_corrections) out = self_correction::remove_corrections(out, languages);
    if (options.spoken_lists) out = spoken_lists::format_lists(out, languages);
    return out;
}

}  // namespace velto::core::spoken_commands
