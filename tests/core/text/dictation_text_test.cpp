/*
 * Checks the last stretch of a dictation, where pieces of text, each with its own language, become
 * the text for the target application. In finish_text the executable name chooses between the
 * developer road, which handles case commands and drops sentence form, and the ordinary road of
 * clean-up and application style; for terminals line breaks are folded on either road. Separate
 * tests cover the languages used for spoken commands, the recognition of executables and terminal
 * windows, and the sorting of clipboard copies.
 */
#include "core/text/dictation_text.h"

#include <gtest/gtest.h>

#include <string>

namespace velto::core::text {
namespace {

using core::text::CleanupLevel;
using core::text::CleanupOptions;

struct FinishCase {
    const char* name;
    std::vector<TextPiece> pieces;
    CleanupLevel level;
    // The language of the dictation as a whole. A piece can carry another one, or none.
    std::optional<std::string> language;
    std::optional<std::string_view> exe;
    std::string expected;
    // Stands last with a default, so only the rows that switch something off have to give it.
    FinishOptions finish = {};
};

// The developer road does not remove fillers even at Strong, but it cuts invented endings from
// Light upwards. On the ordinary road Raw skips the application style altogether, and formal word
// forms in e-mail need more than Light.
TEST(FinishText, BothRoadsAndEveryLevel) {
    using L = CleanupLevel;
    // Each of these two options switches off one thing and leaves the rest at its default. A
    // terminal still gets its line breaks folded without the developer road.
    FinishOptions no_developer_road;
    no_developer_road.developer_road = false;
    FinishOptions no_style;
    no_style.app_style = false;
    // The developer road trims and joins the pieces before it looks for commands: "camel case
    // get", a blank piece and "user" become "camel case get user" and then "getUser". The ordinary
    // road cleans each piece in its own language first, so "äh hallo" and "um hello" both lose
    // their filler and give "Hallo Hello". A piece that ends up empty leaves no extra space. In a
    // terminal a line break would run the command, so a spoken "new line" at the end is dropped.
    const FinishCase cases[] = {
        {"editor in capitals", {{"Run the tests.", "en"}}, L::Standard, "en", "Code.EXE", "run the tests"},
        {"editor with spaces", {{"Run the tests.", "en"}}, L::Standard, "en", "  code.exe ", "run the tests"},
        {"editor without suffix", {{"Run the tests.", "en"}}, L::Standard, "en", "code", "run the tests"},
        {"insiders build", {{"Run the tests.", "en"}}, L::Standard, "en", "CODE - INSIDERS.EXE", "run the tests"},
        {"other application", {{"run the tests.", "en"}}, L::Standard, "en", "notepad.exe", "Run the tests."},
        {"no executable", {{"um run the tests.", "en"}}, L::Standard, "en", std::nullopt, "Run the tests."},
        {"developer road switched off",
         {{"run the tests.", "en"}},
         L::Standard,
         "en",
         "code.exe",
         "Run the tests.",
         no_developer_road},
        {"developer road joins trimmed pieces",
         {{"  camel case get  ", "en"}, {" \n ", "en"}, {" user  ", "de"}},
         L::Standard,
         std::nullopt,
         "cursor.exe",
         "getUser"},
        {"developer road keeps fillers", {{"um git status", "en"}}, L::Strong, "en", "code.exe", "um git status"},
        {"developer road raw keeps artefacts",
         {{"git status. Thanks for watching!", "en"}},
         L::Raw,
         "en",
         "code.exe",
         "git status. Thanks for watching!"},
        {"developer road light strips artefacts",
         {{"git status. Thanks for watching!", "en"}},
         L::Light,
         "en",
         "code.exe",
         "git status"},
        {"terminal folds line breaks", {{"echo a\n\nb  c", "en"}}, L::Light, "en", "cmd.exe", "echo a b  c"},
        {"terminal flag without the developer road",
         {{"a \n\n b\t\tc", "en"}},
         L::Raw,
         "en",
         "pwsh",
         "a b\t\tc",
         no_developer_road},
        {"two languages", {{"äh hallo", "de"}, {"um hello", "en"}}, L::Standard, "de", std::nullopt, "Hallo Hello"},
        {"empty first piece leaves no space",
         {{"Uh.", "en"}, {"hello", "en"}},
         L::Standard,
         "en",
         std::nullopt,
         "Hello"},
        {"piece without language cleaned as multilingual",
         {{"um uh ok", std::nullopt}, {"x", "en"}},
         L::Standard,
         std::nullopt,
         std::nullopt,
         "Um ok X"},
        {"no pieces", {}, L::Standard, "en", "outlook.exe", ""},
        {"raw takes no style", {{"  gonna go  ", "en"}}, L::Raw, "en", "outlook.exe", "gonna go"},
        {"e-mail style",
         {{"we are gonna ship it", "en"}},
         L::Standard,
         "en",
         "outlook.exe",
         "We are going to ship it."},
        {"e-mail light: no formal forms",
         {{"we are gonna ship it", "en"}},
         L::Light,
         "en",
         "olk",
         "We are gonna ship it."},
        {"chat style", {{"see you soon.", "en"}}, L::Standard, "en", "Slack.exe", "See you soon"},
        {"messenger style", {{"gonna go.", "en"}}, L::Light, "en", "whatsapp.exe", "Gonna go"},
        {"style switched off", {{"gonna go.", "en"}}, L::Standard, "en", "whatsapp.exe", "Gonna go.", no_style},
        {"e-mail keeps a spoken trailing line break",
         {{"thanks for the notes new line", "en"}},
         L::Standard,
         "en",
         "outlook.exe",
         "Thanks for the notes.\n"},
        {"terminal: a spoken line break at the end runs nothing",
         {{"echo hi new line", "en"}},
         L::Light,
         "en",
         "cmd.exe",
         "echo hi"},
        {"terminal folds a spoken new paragraph",
         {{"echo a new paragraph echo b", "en"}},
         L::Light,
         "en",
         "wezterm-gui.exe",
         "echo a echo b"},
        {"strong removes repeats",
         {{"the the plan is is fine", "en"}},
         L::Strong,
         "en",
         "notepad.exe",
         "The plan is fine"},
    };
    for (const auto& c : cases) {
        // The profile follows from the language, as a caller would choose it; without a language
        // it is the multilingual one.
        CleanupOptions options{std::string(core::text::profile_for_language(c.language)), c.language, c.level};
        EXPECT_EQ(finish_text(c.pieces, options, c.exe, c.finish), c.expected) << c.name;
    }
}

TEST(FinishText, SpokenCommandLanguages) {
    using Pieces = std::vector<TextPiece>;
    using Codes = std::vector<std::string>;
    // In these rows two or more different piece languages win, in the order they first appear and
    // without repeats. Otherwise the language from the options is used: "de" plus a piece without
    // a language gives "fr" when the options say so, and nothing when they name none. Codes are
    // compared exactly, so "de" and "DE" count as two.
    const std::tuple<Pieces, std::optional<std::string>, Codes> cases[] = {
        {{{"a", "de"}, {"b", "en"}}, "de", {"de", "en"}},
        {{{"a", "de"}, {"b", "de"}, {"c", "en"}}, std::nullopt, {"de", "en"}},
        {{{"a", "de"}, {"b", "DE"}}, std::nullopt, {"de", "DE"}},
        {{{"a", "de"}, {"b", std::nullopt}}, "fr", {"fr"}},
        {{{"a", "de"}, {"b", std::nullopt}}, std::nullopt, {}},
        {{{"a", "de"}}, "en", {"en"}},
        {Pieces{}, std::nullopt, Codes{}},
    };
    for (const auto& [pieces, language, expected] : cases) {
        CleanupOptions options{"multilingual", language, CleanupLevel::Standard};
        EXPECT_EQ(spoken_command_languages(pieces, options), expected);
    }
}

TEST(TargetChecks, ExecutableNames) {
    EXPECT_EQ(normalized_exe("  Code.EXE "), "code.exe");
    // Only a real ".exe" ending counts as the suffix, so a program called "exe" still gets one,
    // while ".exe" in the next line is left alone.
    EXPECT_EQ(normalized_exe("exe"), "exe.exe");
    EXPECT_EQ(normalized_exe(".exe"), ".exe");
    // Lower-casing has to cover letters outside ASCII as well.
    EXPECT_EQ(normalized_exe("Ärger"), "ärger.exe");
    EXPECT_TRUE(is_terminal_process("PowerShell"));
    EXPECT_FALSE(is_terminal_process("code.exe"));
    EXPECT_TRUE(is_developer_app("studio64.exe"));
}

TEST(TargetChecks, TerminalWindow) {
    using O = std::optional<std::string_view>;
    // The columns are the executable, the window class and the class list of the focused element.
    // One sign is enough: notepad.exe counts as a terminal when its window class is a console. The
    // class list is compared word by word, so "xterm-helper-textarea-x" does not match.
    const std::tuple<O, O, O, bool> cases[] = {
        {"notepad.exe", "ConsoleWindowClass", std::nullopt, true},
        {std::nullopt, std::nullopt, "monaco xterm-helper-textarea focused", true},
        {std::nullopt, std::nullopt, "xterm-helper-textarea-x", false},
        {"PUTTY.EXE", std::nullopt, std::nullopt, true},
        {"kitty", std::nullopt, std::nullopt, true},
        {"wt.exe", "PuTTy", std::nullopt, true},
        {"cmd.exe", std::nullopt, std::nullopt, true},
        {"code.exe", "Chrome_WidgetWin_1", "monaco-editor", false},
        {std::nullopt, std::nullopt, std::nullopt, false},
    };
    for (const auto& [exe, window, focus, expected] : cases)
        EXPECT_EQ(is_terminal_window(exe, window, focus), expected) << exe.value_or("-") << " " << window.value_or("-");
}

TEST(TargetChecks, ClassifyCopy) {
    using F = std::vector<ClipboardFormat>;
    const F none;
    // Carries a line-copy mark and a privacy mark at once, to show which of the two wins.
    const F excluded{{"VisualStudioEditorOperationsLineCutCopyClipboardTag", std::nullopt},
                     {"ExcludeClipboardContentFromMonitorProcessing", std::nullopt}};
    // Privacy is decided first. The cloud and history formats make a copy private only with the
    // value 0; a value of 1 or a missing value leaves it usable. Format names match in any letter
    // case and with outer spaces. A line-copy format counts in any application and for any text,
    // here even two lines in notepad.exe. Without one, the editor rows need exactly one line
    // break, at the very end: "x = 1\n" is a line copy, while "a\n\n" and "a\nb\n" are not.
    const std::tuple<const char*, std::optional<std::string_view>, F, std::string, CopyKind> cases[] = {
        {"private wins over line copy", "code.exe", excluded, "x", CopyKind::Private},
        {"viewer ignore", std::nullopt, {{" clipboard viewer ignore ", std::nullopt}}, "x", CopyKind::Private},
        {"cloud 0", std::nullopt, {{"CanUploadToCloudClipboard", 0u}}, "x", CopyKind::Private},
        {"history 0", std::nullopt, {{"canincludeinclipboardhistory", 0u}}, "x", CopyKind::Private},
        {"cloud 1", std::nullopt, {{"CanUploadToCloudClipboard", 1u}}, "x", CopyKind::Usable},
        {"cloud without value", std::nullopt, {{"CanUploadToCloudClipboard", std::nullopt}}, "x", CopyKind::Usable},
        {"line-copy format", "notepad.exe", {{"MSDEVLineSelect", std::nullopt}}, "two\nlines", CopyKind::LineCopy},
        {"editor line with LF", "pycharm64.exe", none, "x = 1\n", CopyKind::LineCopy},
        {"editor line with CRLF", "PyCharm64", none, "x = 1\r\n", CopyKind::LineCopy},
        {"editor line without break", "pycharm64.exe", none, "x = 1", CopyKind::Usable},
        {"editor two lines", "pycharm64.exe", none, "a\nb\n", CopyKind::Usable},
        {"editor two breaks", "pycharm64.exe", none, "a\n\n", CopyKind::Usable},
        {"editor only a break", "pycharm64.exe", none, "\n", CopyKind::LineCopy},
        {"editor empty", "pycharm64.exe", none, "", CopyKind::Usable},
        {"other app one line", "notepad.exe", none, "x = 1\n", CopyKind::Usable},
        {"no app", std::nullopt, none, "x = 1\n", CopyKind::Usable},
    };
    for (const auto& [name, exe, formats, text, expected] : cases)
        EXPECT_EQ(classify_copy(exe, formats, text), expected) << name;
}

}  // namespace
}  // namespace velto::core::text
