#pragma once
// The final text pipeline: turns one transcribed take into the text pasted into the target
// application, by the road for code editors and terminals or the ordinary road. Also the
// comparison form of executable names and the terminal and copied-selection judgements the paste
// code asks for.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/text/cleanup.h"

namespace velto::core::text {

struct TextPiece {
    std::string text;
    std::optional<std::string> language;
};

// The pipeline's six switches; the defaults are the values a dictation take passes.
struct FinishOptions {
    bool spoken_commands = true;
    bool spoken_punctuation = false;
    bool spoken_lists = true;
    bool self_corrections = false;
    bool app_style = true;
    bool developer_road = true;
};

std::string finish_text(const std::vector<TextPiece>& pieces, const core::text::CleanupOptions& options,
                        std::optional<std::string_view> exe, const FinishOptions& finish = {});

// The languages the spoken-command step receives: the distinct piece languages in order when every
// one of two or more pieces has one, otherwise the options' language (or none).
std::vector<std::string> spoken_command_languages(const std::vector<TextPiece>& pieces,
                                                  const core::text::CleanupOptions& options);

// Trimmed, lower-cased, ".exe" appended when missing.
std::string normalized_exe(std::string_view exe);
// One of the ten terminal executables.
bool is_terminal_process(std::string_view exe);
// One of the 29 code editors and terminals that take the developer road.
bool is_developer_app(std::string_view exe);

struct ClipboardFormat {
    std::string name;
    std::optional<std::uint32_t> value;
};

enum class CopyKind : std::uint8_t { Usable = 0, LineCopy = 1, Private = 2 };

// Whether the target window is a terminal, by its process, its window class or its focused
// element's class list.
bool is_terminal_window(std::optional<std::string_view> exe, std::optional<std::string_view> window_class,
                        std::optional<std::string_view> focus_class);
// What a copy keystroke left on the clipboard: usable text, a whole-line copy made without a
// selection, or a copy its source marked as private.
CopyKind classify_copy(std::optional<std::string_view> exe, const std::vector<ClipboardFormat>& formats,
                       std::string_view text);

}  // namespace velto::core::text
