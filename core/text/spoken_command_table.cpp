// The built-in command vocabularies of spoken commands and punctuation.
#include <array>

#include "core/text/spoken_commands.h"

namespace velto::core::text {

namespace {

// Codes are lower-case and carry no region, because commands_for compares them with a lower-cased
// code cut at "-" or "_". Spellings with and without accents, and with either apostrophe, are
// listed separately since phrase_pattern takes letters literally. A space in a phrase also matches
// a hyphen, but a hyphen matches only itself, hence both "point-virgule" and "point virgule". An
// empty list is allowed: phrase_pattern then gives nothing and the command is skipped for that
// vocabulary. The table is built on the first call and never changes, so pointers into it stay
// valid.
const std::vector<SpokenCommands>& table() {
    static const std::vector<SpokenCommands> commands{
        {"de",
         {"neue zeile", "nächste zeile", "zeilenumbruch"},
         {"neuer absatz", "neuen absatz", "neuer abschnitt"},
         {"streich das", "streiche das", "streich das weg"},
         {{{"komma"}, ","},
          {{"fragezeichen"}, "?"},
          {{"ausrufezeichen"}, "!"},
          {{"semikolon", "strichpunkt"}, ";"},
          {{"doppelpunkt"}, ":"}},
         {"punkt"},
         {}},
        {"en",
         {"new line", "newline", "next line"},
         {"new paragraph", "next paragraph"},
         {"scratch that", "strike that"},
         {{{"comma"}, ","},
          {{"question mark"}, "?"},
          {{"exclamation mark", "exclamation point"}, "!"},
          {{"semicolon", "semi colon"}, ";"},
          {{"colon"}, ":"}},
         {"period"},
         {"full stop"}},
        {"es",
         {"nueva línea", "nueva linea", "siguiente línea"},
         {"nuevo párrafo", "nuevo parrafo", "punto y aparte"},
         {"borra eso", "tacha eso"},
         {{{"signo de interrogación", "signo de interrogacion"}, "?"},
          {{"signo de exclamación", "signo de exclamacion"}, "!"},
          {{"punto y coma"}, ";"},
          {{"dos puntos"}, ":"}},
         {},
         {"punto final"}},
        {"fr",
         {"nouvelle ligne", "à la ligne", "retour à la ligne"},
         {"nouveau paragraphe"},
         {"efface ça", "efface cela"},
         {{{"virgule"}, ","},
          {{"point d'interrogation", "point d\u2019interrogation"}, "?"},
          {{"point d'exclamation", "point d\u2019exclamation"}, "!"},
          {{"point-virgule", "point virgule"}, ";"},
          {{"deux-points", "deux points"}, ":"}},
         {},
         {"point final"}},
        {"it",
         {"nuova riga", "nuova linea", "vai a capo"},
         {"nuovo paragrafo"},
         {"cancella quello"},
         {{{"virgola"}, ","},
          {{"punto interrogativo", "punto di domanda"}, "?"},
          {{"punto esclamativo"}, "!"},
          {{"punto e virgola"}, ";"},
          {{"due punti"}, ":"}},
         {},
         {"punto fermo"}},
        {"nl",
         {"nieuwe regel", "volgende regel"},
         {"nieuwe alinea", "nieuwe paragraaf"},
         {"schrap dat", "haal dat weg"},
         {{{"komma"}, ","},
          {{"vraagteken"}, "?"},
          {{"uitroepteken"}, "!"},
          {{"puntkomma"}, ";"},
          {{"dubbele punt"}, ":"}},
         {},
         {}},
        {"pt",
         {"nova linha", "próxima linha"},
         {"novo parágrafo", "novo paragrafo"},
         {"apaga isso", "risca isso"},
         {{{"vírgula", "virgula"}, ","},
          {{"ponto de interrogação", "ponto de interrogacao"}, "?"},
          {{"ponto de exclamação", "ponto de exclamacao"}, "!"},
          {{"ponto e vírgula", "ponto e virgula"}, ";"},
          {{"dois pontos"}, ":"}},
         {},
         {"ponto final"}},
    };
    return commands;
}

// A mark word right after one of these stays text: "the comma" is not turned into ",". Entries
// must be lower-case, as replace_marks lower-cases the preceding word before comparing. The list
// is not split by language, so "as" counts in English speech as well as in Portuguese. The array
// size has to follow the number of entries: too small does not compile, too large leaves empty
// entries at the end.
constexpr std::array<std::string_view, 49> determiner_words{
    "a",      "an",    "the",   "this",    "that",  "my",  "your", "each", "every", "any",  "some",  "which",  "ein",
    "eine",   "einen", "einem", "einer",   "der",   "die", "das",  "den",  "dem",   "kein", "keine", "dieser", "diese",
    "dieses", "mein",  "dein",  "welcher", "jeder", "un",  "une",  "le",   "la",    "les",  "el",    "una",    "lo",
    "il",     "uno",   "um",    "uma",     "o",     "os",  "as",   "een",  "het",   "de",
};

}  // namespace

// The span covers the static table, so commands_for may keep pointers to its elements.
std::span<const SpokenCommands> builtin_commands() { return table(); }

std::span<const std::string_view> determiners() { return determiner_words; }

}  // namespace velto::core::text
