/*
 * Produces the text to paste from the transcribed pieces and answers questions about the target
 * program and the clipboard. Pieces take either the developer road or the ordinary clean-up road;
 * both then pass through the spoken commands, and app styling follows on the ordinary road only.
 * Line breaks are folded last when the target is a terminal process. Program names go through
 * normalized_exe before they are looked up, so the tables must hold lower-case names ending in
 * ".exe".
 */
#include "core/text/dictation_text.h"

#include <algorithm>
#include <array>

#include "core/base/unicode.h"
#include "core/text/app_style.h"
#include "core/text/developer_text.h"
#include "core/text/spoken_commands.h"
#include "core/text/text_util.h"

namespace velto::core::text {

using namespace velto::core::base;

namespace {

// Code editors first, then the terminals (the last ten).
constexpr std::array<std::string_view, 29> developer_apps{
    "cursor.exe",      "windsurf.exe",    "code.exe",      "code - insiders.exe", "vscodium.exe",
    "devenv.exe",      "idea64.exe",      "idea.exe",      "pycharm64.exe",       "webstorm64.exe",
    "phpstorm64.exe",  "clion64.exe",     "goland64.exe",  "rider64.exe",         "rubymine64.exe",
    "datagrip64.exe",  "rustrover64.exe", "fleet.exe",     "studio64.exe",        "windowsterminal.exe",
    "openconsole.exe", "conhost.exe",     "cmd.exe",       "powershell.exe",      "pwsh.exe",
    "warp.exe",        "wezterm-gui.exe", "alacritty.exe", "mintty.exe"};
// Index of "windowsterminal.exe". It must move with the table: one more editor in front without
// raising it to 20 would make "studio64.exe" count as a terminal and lose its line breaks.
constexpr std::size_t first_terminal = 19;

}  // namespace

std::vector<std::string> spoken_command_languages(const std::vector<TextPiece>& pieces,
                                                  const core::text::CleanupOptions& options) {
    std::vector<std::string> languages;
    // A single piece falls through to the options' language even when it has its own, which agrees
    // with finish_text cleaning a single piece with the options as given. One piece without a
    // language is enough to drop the piece languages altogether.
    bool all_have = pieces.size() >= 2 && std::all_of(pieces.begin(), pieces.end(),
                                                      [](const TextPiece& p) { return p.language.has_value(); });
    if (all_have) {
        for (const auto& p : pieces)
            if (std::find(languages.begin(), languages.end(), *p.language) == languages.end())
                languages.push_back(*p.language);
    } else if (options.language) {
        languages.push_back(*options.language);
    }
    return languages;
}

namespace {

// Skipping empty pieces prevents double spaces: «a», «» and «b» give «a b».
void join_piece(std::string& joined, std::string_view piece) {
    if (piece.empty()) return;
    if (!joined.empty()) joined += ' ';
    joined.append(piece);
}

// Runs of white space that hold a line break become one space; such a run at the very end goes.
std::string fold_line_breaks(std::string_view text) {
    // «ls», a line break, two spaces, «-la  x» and a final line break give «ls -la  x»: the first
    // run becomes one space, the double space without a break is kept, and the last run goes.
    std::string out;
    out.reserve(text.size());
    for (std::size_t i = 0; i < text.size();) {
        std::size_t next;
        char32_t c = char_at(text, i, &next);
        if (!is_white_space(c)) {
            out.append(text.substr(i, next - i));
            i = next;
            continue;
        }
        // The whole run is measured before anything is written, because the line break may come
        // after some spaces.
        std::size_t end = i;
        bool has_break = false;
        while (end < text.size()) {
            char32_t w = char_at(text, end, &next);
            if (!is_white_space(w)) break;
            has_break = has_break || is_line_break(w);
            end = next;
        }
        if (!has_break)
            out.append(text.substr(i, end - i));
        else if (end < text.size())
            out += ' ';
        i = end;
    }
    return out;
}

}  // namespace

// « Code » becomes «code.exe». Folders are not cut off, so a full path matches no table entry; an
// empty name becomes «.exe», which matches none either.
std::string normalized_exe(std::string_view exe) {
    std::string name = to_lower(trim_white(exe));
    if (!(name.size() > 3 && name.ends_with(".exe"))) name += ".exe";
    return name;
}

bool is_terminal_process(std::string_view exe) {
    std::string name = normalized_exe(exe);
    return std::find(developer_apps.begin() + first_terminal, developer_apps.end(), name) != developer_apps.end();
}

bool is_developer_app(std::string_view exe) {
    std::string name = normalized_exe(exe);
    return std::find(developer_apps.begin(), developer_apps.end(), name) != developer_apps.end();
}

// The steps build on each other: clean-up works on the pieces or their join, spoken commands on
// the joined text, styling on what the commands left, and line-break folding on the final wording.
std::string finish_text(const std::vector<TextPiece>& pieces, const core::text::CleanupOptions& options,
                        std::optional<std::string_view> exe, const FinishOptions& finish) {
    using core::text::CleanupLevel;
    // With developer_road off, a code editor takes the ordinary road, including app styling.
    const bool developer = exe && finish.developer_road && is_developer_app(*exe);
    std::string text;
    if (developer) {
        for (const auto& p : pieces) join_piece(text, trim_white(p.text));
        // Done before the case commands, which could otherwise take the words of an invented
        // closing phrase into an identifier. The Raw level skips this step but still gets the
        // developer text.
        if (options.level != CleanupLevel::Raw) text = core::text::strip_hallucinations(text);
        text = core::text::apply_developer_text(text);
    } else if (pieces.size() == 1) {
        text = core::text::clean_text(pieces.front().text, options);
    } else {
        for (const auto& p : pieces) {
            // With several pieces, each is cleaned by the profile for its own language; only the
            // level is taken from the options.
            core::text::CleanupOptions own{std::string(core::text::profile_for_language(p.language)), p.language,
                                           options.level};
            join_piece(text, core::text::clean_text(p.text, own));
        }
    }

    // Judged from the program alone, so a terminal is still treated as one when developer_road is
    // off.
    const auto terminal = exe && is_terminal_process(*exe) ? TerminalTarget::Yes : TerminalTarget::No;
    core::text::SpokenCommandOptions switches{finish.spoken_commands, finish.spoken_punctuation, finish.spoken_lists,
                                              finish.self_corrections};
    text = core::text::apply_spoken_commands(text, spoken_command_languages(pieces, options), switches, terminal);

    if (!developer && finish.app_style && options.level != CleanupLevel::Raw) {
        core::text::AppKind kind = core::text::app_kind(exe);
        core::text::TextStyle style =
            kind == core::text::AppKind::Email ? core::text::TextStyle::Email
            : (kind == core::text::AppKind::Messenger || kind == core::text::AppKind::WorkChat)
                ? core::text::TextStyle::Chat
                : core::text::TextStyle::Other;
        // Styling sees only the text between the outer white space, which is put back around it
        // afterwards. Line breaks at either end therefore survive this step.
        std::string_view core = trim_white(text);
        if (!core.empty()) {
            // core is a view into text, so the pointer difference is the length of the leading
            // white space. text must stay unchanged until styled is complete.
            std::size_t lead = static_cast<std::size_t>(core.data() - text.data());
            std::string styled(text.substr(0, lead));
            // Raw was excluded above, so the levels other than Standard and Strong that get here
            // use the words as spoken.
            const auto forms = options.level == CleanupLevel::Standard || options.level == CleanupLevel::Strong
                                   ? core::text::WordForms::Formal
                                   : core::text::WordForms::AsSpoken;
            std::optional<std::string_view> language;
            if (options.language) language = *options.language;
            styled += core::text::apply_app_style(core, style, language, forms);
            styled.append(text, lead + core.size());
            text = std::move(styled);
        }
    }

    // Must follow the spoken commands and the styling, so that line breaks present after them are
    // folded too. A pasted line break can make a shell run the line at once.
    if (terminal == TerminalTarget::Yes) text = fold_line_breaks(text);
    return std::string(core::text::trim_horizontal(text));
}

namespace {

// Consulted only by is_terminal_window; finish_text decides by is_terminal_process and does not
// look here.
constexpr std::array<std::string_view, 7> more_terminal_exes{"putty.exe",  "kitty.exe",    "tabby.exe",    "hyper.exe",
                                                             "conemu.exe", "conemu64.exe", "mobaxterm.exe"};
constexpr std::array<std::string_view, 7> terminal_window_classes{"ConsoleWindowClass",
                                                                  "CASCADIA_HOSTING_WINDOW_CLASS",
                                                                  "PseudoConsoleWindow",
                                                                  "mintty",
                                                                  "VirtualConsoleClass",
                                                                  "putty",
                                                                  "kitty"};
// The class that xterm.js gives its hidden input element, which marks a terminal inside a
// web-based window.
constexpr std::string_view terminal_focus_class = "xterm-helper-textarea";
// Kept apart from developer_apps because the sets differ: "aqua64.exe" is only here, "code.exe"
// only there. classify_copy uses it for programs whose line copies have to be recognised from the
// text.
constexpr std::array<std::string_view, 15> line_copy_editors{
    "idea.exe",       "idea64.exe",     "aqua64.exe",     "pycharm.exe",     "pycharm64.exe",
    "clion64.exe",    "rider64.exe",    "goland64.exe",   "studio64.exe",    "webstorm64.exe",
    "phpstorm64.exe", "rubymine64.exe", "datagrip64.exe", "dataspell64.exe", "rustrover64.exe"};

template <std::size_t N>
bool in_ignoring_ascii_case(const std::array<std::string_view, N>& list, std::string_view value) {
    return std::any_of(list.begin(), list.end(),
                       [&](std::string_view item) { return equals_ignore_ascii_case(item, value); });
}

bool format_is(const ClipboardFormat& format, std::string_view name) {
    return equals_ignore_ascii_case(trim_white(format.name), name);
}

}  // namespace

// One matching sign is enough, and a sign that is absent is passed over. The answer is false only
// when none of the three matches.
bool is_terminal_window(std::optional<std::string_view> exe, std::optional<std::string_view> window_class,
                        std::optional<std::string_view> focus_class) {
    if (exe && (is_terminal_process(*exe) || in_ignoring_ascii_case(more_terminal_exes, normalized_exe(*exe))))
        return true;
    if (window_class && in_ignoring_ascii_case(terminal_window_classes, trim_white(*window_class))) return true;
    if (focus_class) {
        // The class list is split at white space and compared by whole names: «a
        // xterm-helper-textarea b» matches, «my-xterm-helper-textarea» does not.
        std::string_view rest = *focus_class;
        std::size_t i = 0;
        while (i < rest.size()) {
            std::size_t next;
            while (i < rest.size() && is_white_space(char_at(rest, i, &next))) i = next;
            std::size_t start = i;
            while (i < rest.size() && !is_white_space(char_at(rest, i, &next))) i = next;
            if (i > start && equals_ignore_ascii_case(rest.substr(start, i - start), terminal_focus_class)) return true;
        }
    }
    return false;
}

CopyKind classify_copy(std::optional<std::string_view> exe, const std::vector<ClipboardFormat>& formats,
                       std::string_view text) {
    // This loop finishes before line copies are considered, so a private mark wins wherever it
    // stands in the list.
    for (const auto& f : formats) {
        if (format_is(f, "ExcludeClipboardContentFromMonitorProcessing") || format_is(f, "Clipboard Viewer Ignore"))
            return CopyKind::Private;
        // These two formats count only with a value that is present and zero; a missing value does
        // not make the copy private.
        if ((format_is(f, "CanIncludeInClipboardHistory") || format_is(f, "CanUploadToCloudClipboard")) && f.value &&
            *f.value == 0)
            return CopyKind::Private;
    }
    for (const auto& f : formats)
        if (format_is(f, "VisualStudioEditorOperationsLineCutCopyClipboardTag") || format_is(f, "MSDEVLineSelect"))
            return CopyKind::LineCopy;
    // For these editors a line copy is text whose only line break is at its end. «int x;» plus a
    // line break gives LineCopy; two such lines, or «int x;» alone, give Usable. The "\r\n" ending
    // is tested first, since removing just "\n" would leave a "\r" that the check below rejects.
    if (exe && in_ignoring_ascii_case(line_copy_editors, normalized_exe(*exe))) {
        std::string_view before;
        bool one_break = true;
        if (text.ends_with("\r\n"))
            before = text.substr(0, text.size() - 2);
        else if (text.ends_with('\n'))
            before = text.substr(0, text.size() - 1);
        else
            one_break = false;
        if (one_break && before.find('\n') == std::string_view::npos && before.find('\r') == std::string_view::npos)
            return CopyKind::LineCopy;
    }
    return CopyKind::Usable;
}

}  // namespace velto::core::text
