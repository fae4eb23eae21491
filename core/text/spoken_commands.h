#pragma once
// The spoken-command step of the dictation text pipeline: words spoken as commands rather than as
// text ("scratch that", spoken punctuation, spoken lists, "new line").
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "core/text/regex.h"

namespace velto::core::text {

// The four switches of the step, in their fixed order.
struct SpokenCommandOptions {
    bool spoken_commands = true;
    bool spoken_punctuation = false;
    bool spoken_lists = true;
    bool self_corrections = false;
};

// Spoken words for one punctuation mark.
struct SpokenMark {
    std::vector<std::string_view> words;
    std::string_view mark;
};

// The command vocabulary of one language. Phrases are lower case with single spaces.
struct SpokenCommands {
    std::string_view code;
    std::vector<std::string_view> new_line;
    std::vector<std::string_view> new_paragraph;
    std::vector<std::string_view> scratch_that;
    std::vector<SpokenMark> marks;            // in the order they are tried
    std::vector<std::string_view> period;     // a full stop only in context
    std::vector<std::string_view> full_stop;  // always a full stop
};

// The built-in vocabularies: de, en, es, fr, it, nl, pt.
std::span<const SpokenCommands> builtin_commands();
// Words before which a spoken punctuation word stays a word ("the comma").
std::span<const std::string_view> determiners();

// Whether the text goes to a terminal, where line-break commands become spaces.
enum class TerminalTarget : bool { No, Yes };

// The text with the spoken commands of its languages carried out.
std::string apply_spoken_commands(std::string_view text, const std::vector<std::string>& languages,
                                  const SpokenCommandOptions& options, TerminalTarget target);

// The vocabularies of the language codes ("EN-us", "pt_BR"), in order; all of them when no code
// names one.
std::vector<const SpokenCommands*> commands_for(const std::vector<std::string>& languages);

// The word-bounded alternation of the phrases, longest first; nothing for an empty list.
std::optional<std::string> phrase_pattern(std::span<const std::string_view> phrases);

// The spoken words `pattern` matches replaced by `mark`, unless only white space or a determiner
// stands before them; with a context, only where the context pattern matches the text after them.
std::string replace_marks(const text::Regex& pattern, std::string_view text, std::string_view mark,
                          const text::Regex* context);

// Appends `piece`, upper-casing its first character other than a space while `capitalise_next`
// is set; the flag clears at that character.
void push_capitalised(std::string& out, std::string_view piece, bool& capitalise_next);

// The text without its last sentence (abbreviations, initials and dotted short forms are no
// sentence ends); empty when it holds one sentence only.
std::string drop_last_sentence(std::string_view text);

}  // namespace velto::core::text
