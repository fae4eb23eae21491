/*
 * Finds the text to be rewritten and turns the finding into either that text or a notice.
 * pick_selection prefers what was already read from the focused field and falls back to a
 * clipboard copy; both ways pass the same size check. selection_outcome then maps the pick to its
 * result and does the logging.
 */
#include "app/voice_edit/selection.h"

#include "core/base/log.h"
#include "core/base/unicode.h"

namespace velto::app::voice_edit {

namespace {

// A selection that is too long keeps only its source and its length in UTF-16 units; the text
// itself is dropped. For usable text the count stays 0.
SelectionPick of_size(const core::voice_edit::SelectionSize& size) {
    if (size.kind == core::voice_edit::SelectionSize::Kind::TooLong)
        return {SelectionPick::Kind::TooLong, {}, size.source, {}, size.utf16_units};
    return {SelectionPick::Kind::Text, size.text, size.source, {}, 0};
}

}  // namespace

SelectionPick pick_selection(const paste::PasteContext& context, const platform::FocusedText& read,
                             std::optional<platform::WindowId> target) {
    // Tested before anything else, so for a password field neither the text read nor a clipboard
    // copy is used.
    if (read.password_field) return {SelectionPick::Kind::SecureField};
    // Trimming serves the test only; the untrimmed text is passed on. A selection of just two
    // spaces counts as not given and leads to the clipboard copy.
    if (read.selected_text && !core::base::trim_white(*read.selected_text).empty())
        return of_size(core::voice_edit::check_selection_size(*read.selected_text, SelectionSource::Automation));
    // The view points into read's class name, which stays alive for the whole call.
    std::optional<std::string_view> classes;
    if (read.class_name) classes = *read.class_name;
    auto copy = paste::read_selection(context, target, classes);
    switch (copy.kind) {
        case paste::SelectionRead::Kind::Skipped: return {SelectionPick::Kind::Skipped, {}, {}, copy.skip, 0};
        case paste::SelectionRead::Kind::Nothing: return {SelectionPick::Kind::Nothing};
        case paste::SelectionRead::Kind::Text: break;
    }
    // A copy holding only white space counts as nothing selected, since there is no further source
    // to try.
    if (core::base::trim_white(copy.text).empty()) return {SelectionPick::Kind::Nothing};
    return of_size(core::voice_edit::check_selection_size(std::move(copy.text), SelectionSource::Clipboard));
}

std::expected<PickedText, VoiceEditNotice> selection_outcome(SelectionPick pick) {
    using Kind = SelectionPick::Kind;
    switch (pick.kind) {
        case Kind::Text:
            core::base::log_info(kLogTarget, "voice edit: {} characters selected, read by {}",
                                 core::base::char_count(pick.text), core::voice_edit::source_name(pick.source));
            return PickedText{std::move(pick.text), pick.source};
        case Kind::TooLong:
            core::base::log_info(kLogTarget, "voice edit: the selection is too long ({})", pick.count);
            return std::unexpected(VoiceEditNotice::TooLong);
        case Kind::SecureField: return std::unexpected(VoiceEditNotice::SecureField);
        case Kind::Nothing: return std::unexpected(VoiceEditNotice::NothingSelected);
        case Kind::Skipped: break;
    }
    // Reached for Skipped alone, as the other kinds have returned above; skip has meaning only for
    // that kind.
    switch (pick.skip) {
        case paste::SelectionSkip::AppChanged: return std::unexpected(VoiceEditNotice::AppChanged);
        case paste::SelectionSkip::Remote: return std::unexpected(VoiceEditNotice::Remote);
        case paste::SelectionSkip::LiveCopy: return std::unexpected(VoiceEditNotice::LiveCopy);
        case paste::SelectionSkip::Private: return std::unexpected(VoiceEditNotice::Private);
        case paste::SelectionSkip::Terminal: return std::unexpected(VoiceEditNotice::Terminal);
    }
    // Catches a skip value that matches none of the cases.
    return std::unexpected(VoiceEditNotice::Failed);
}

}  // namespace velto::app::voice_edit
