#pragma once
// The spoken-command step of the dictation text pipeline: words spoken as commands rather than as
// text ("scratch that", spoken punctuation, spoken lists, "new line").
#include <string>
#include <string_view>
#include <vector>

namespace velto::core::spoken_commands {

// The four switches of the step, in their fixed order.
struct Options {
    bool spoken_commands = true;
    bool spoken_punctuation = false;
    bool spoken_lists = true;
    bool self_corrections = false;
};

// The text with the spoken commands of its languages carried out. `terminal`: the target is a
// terminal.
std::string apply(std::string_view text, const std::vector<std::string>& languages, const Options& options,
                  bool terminal);

}  // namespace velto::core::spoken_commands
