// The built-in clean-up rules document ("packages/dictation-rules/rules.json"), carried as text.
// Backslashes of the regular expressions are written twice (JSON string escaping).
#include "core/text/cleanup_rules.h"

namespace velto::core::text {

// The patterns all close with $, so they can match only at the end of the text. Several put the
// credit alone in group 1, which leaves the sentence end in front of it outside the group. Under
// the "(?is)" prefix, (?-i:...) turns letter case back on for the start of a credited name: «It
// rained. Subtitles by the river» does not match, because «river» has no capital or digit. A
// credit guard covers weekday and month names, such as «Subtitles by Monday». Keep
// trailingSeparators as one bracketed class followed by +$, the form that trailing_separator in
// CleanupRules depends on.
const std::string_view RULES_DOCUMENT = R"json({
  "version": 1,
  "safeFillers": {
    "de": ["äh", "ähm", "öh", "öhm", "hm", "mh", "mm", "hmm"],
    "fr": ["euh", "heu", "hum", "hm", "mmh"],
    "pt": ["hum", "hã", "ã", "ãh", "ahn"],
    "en": ["um", "uhm", "uh", "erm", "hmm", "hmmm", "mm", "mhm", "mh"],
    "default": ["uh", "uhh", "uhm", "erm", "hmm", "hmmm", "mhm", "äh", "ähm", "euh"]
  },
  "profiles": {
    "english": { "language": "en", "fillerWords": ["um", "uh", "erm", "hmm", "like", "you know"] },
    "german": { "language": "de", "fillerWords": ["äh", "ähm", "hm", "also", "quasi"] },
    "french": { "language": "fr", "fillerWords": ["euh", "hum", "ben", "bah", "quoi"] },
    "portuguese": { "language": "pt", "fillerWords": ["um", "ah", "hum", "tipo", "pronto"] },
    "bavarian-german": { "language": "de", "fillerWords": ["äh", "ähm", "hm", "also", "gell", "fei"] },
    "scottish-english": { "language": "en", "fillerWords": ["um", "uh", "erm", "aye", "like", "you know"] },
    "portuguese-pt": { "language": "pt", "fillerWords": ["hum", "ah", "tipo", "pronto", "portanto"] },
    "portuguese-br": { "language": "pt", "fillerWords": ["hum", "ah", "tipo", "ne", "assim"] },
    "multilingual": { "language": null, "fillerWords": ["um", "uh", "erm", "äh", "ähm", "euh", "hum", "hmm"] }
  },
  "hallucinations": {
    "maxPasses": 10,
    "trailingSeparators": "[\\s,;:–—-]+$",
    "patterns": [
      "learn english for free\\b[\\s.,!:–—-]*(?:(?:https?://|www\\.)\\S+)?\\s*$",
      "learn more at\\s+(?:https?://|www\\.)\\S+\\s*$",
      "thank(?:s| you)(?:\\s+(?:so|very)\\s+much)?\\s+for\\s+watching(?:\\s+(?:this\\s+video|everyone|today|guys|all))?[\\s.,!]*$",
      "(?:don'?t forget to|please|make sure to|be sure to)\\s+(?:like[, ]+(?:comment[, ]+)?(?:and\\s+)?subscribe|subscribe\\s+(?:to\\s+(?:my|our|the)\\s+channel|for\\s+more))[\\s.,!]*$",
      "(?:like,? and subscribe|subscribe to (?:my|our|the)\\s+channel|hit (?:the\\s+)?(?:like|subscribe)\\s+button|(?:ring|hit|smash) the (?:like\\s+button|bell))\\b[\\s.,!]*$",
      "see you in the next (?:video|episode)\\b[\\s.,!]*$",
      "(?:[.!?…]\\s+|\\n\\s*)((?:subtitles?|closed captions?|captions?|transcription)\\s+(?:by|provided by|are made possible by|created by)\\s+(?:the\\s+)?(?-i:[\\p{Lu}\\p{N}])[\\p{L}\\p{N}&'-]*(?:\\.[\\p{L}\\p{N}&'-]+)*(?: +(?-i:[\\p{Lu}\\p{N}])[\\p{L}\\p{N}&'-]*(?:\\.[\\p{L}\\p{N}&'-]+)*){0,3}(?: +(?:community|team))?[.!]?)$",
      "^(?:subtitles|captions)\\s+by\\s+the\\s+subtitlecircle\\.org\\s+community[.!]?$",
      "(?:^|[.!?…]\\s+|\\n\\s*)(untertitel(?:ung)?\\s+(?:(?:im\\s+auftrag\\s+(?:des|der|von)|der|des)\\s+(?:subtitlecircle\\.org|zdf|ard|swr|wdr|ndr|br|mdr|rbb|funk|orf|srf)|von\\s+lena\\s+hartmann)\\b(?:-community)?(?:\\s*für\\s+funk)?(?:,?\\s*\\d{4})?[.!]?)$",
      "(?:^|[.!?…]\\s+|\\n\\s*)((?:[^\\s.!?…]+\\s+)?(?:subtitle|subt[ií]tulo|sottotitol|legenda|ondertitel|untertitel|sous-titr|transcription)\\S*(?:\\s+\\S+){0,5}\\s+\\S*subtitlecircle\\.org\\S*(?:\\s+\\S+)?[.!]?)$",
      "(?:^|[.!?…]\\s+|\\n\\s*)((?:https?://)?(?:www\\.)?(?:englishwithease\\.com|subtitlecircle\\.org)(?:/[\\w./?=&%#-]*)?[.!]?)$"
    ],
    "creditNameGuards": [
      "^(?:(?:subtitles?|closed captions?|captions?|transcription)\\s+(?:by|provided by|are made possible by|created by)|sous[ \\-]titr(?:es?(?:\\s+r[ée]alis[ée]es?)?\\s+par|age(?:\\s+par)?))\\s+(?:the\\s+|la\\s+)?(?:monday|tuesday|wednesday|thursday|friday|saturday|sunday|january|february|march|april|may|june|july|august|september|october|november|december|montag|dienstag|mittwoch|donnerstag|freitag|samstag|sonnabend|sonntag|januar|jänner|februar|märz|mai|juni|juli|oktober|dezember|lundi|mardi|mercredi|jeudi|vendredi|samedi|dimanche|janvier|février|mars|avril|juin|juillet|août|septembre|octobre|novembre|décembre)\\b"
    ]
  }
}
)json";

}  // namespace velto::core::text
