#include "app/voice_edit/put_back.h"

#include <mutex>

#include "app/dictation/take_queries.h"
#include "app/paste/paste.h"
#include "app/voice_edit/edit_take.h"
#include "app/voice_edit/focused_text.h"
#include "core/base/log.h"
#include "core/base/unicode.h"

namespace velto::app::voice_edit {

namespace {

std::unique_lock<std::mutex> take_guard(const EditFlow& flow) {
    return flow.take_lock ? std::unique_lock(*flow.take_lock) : std::unique_lock<std::mutex>();
}

}  // namespace

bool still_in_place(const PutBack& edit, platform::WindowId front_now, const platform::FocusedWindow& focus_now,
                    const std::optional<platform::FocusedText>& fresh) {
    if (!edit.target_window || front_now == 0 || *edit.target_window != front_now) return false;
    if (edit.focus.known != focus_now.known) return false;
    if (edit.focus.known && edit.focus.window != focus_now.window) return false;
    if (fresh && fresh->password_field) return false;
    if (edit.source == core::voice_edit::SelectionSource::Automation && fresh && fresh->selected_text &&
        *fresh->selected_text != edit.selection)
        return false;
    return true;
}

void put_back(const EditFlow& flow, const PutBack& edit) {
    auto& session = *flow.app().session;
    auto& ui = flow.show();
    if (!dictation::is_signed_in_as(session, edit.person_id)) return ui.hide();
    std::optional<platform::FocusedText> fresh;
    if (edit.source == core::voice_edit::SelectionSource::Automation) fresh = read_focused_text(*flow.automation);
    const auto front = flow.desktop->foreground_window();
    const auto focus = flow.automation->focused_window();
    const paste::PasteContext context{*flow.desktop, flow.time(), *flow.mark};

    if (still_in_place(edit, front, focus, fresh)) {
        const auto text = core::voice_edit::keep_outer_whitespace(edit.selection, edit.answer);
        std::expected<paste::PasteOutcome, std::string> pasted;
        {
            auto guard = take_guard(flow);
            pasted = paste::paste_text(context, text, edit.target_window);
        }
        if (!pasted) {
            core::base::log_error(kLogTarget, "voice edit: insert: {}", pasted.error());
            return ui.show_message(notice_key(VoiceEditNotice::Failed));
        }
        ui.track_used();
        if (*pasted == paste::PasteOutcome::Pasted) return ui.show_notice("voiceEdit.done");
        return ui.show_done(true);
    }

    core::base::log_info(kLogTarget, "voice edit: the selection moved on; the rewrite is left on the clipboard");
    const auto text = core::base::trim_white(edit.answer);
    std::expected<paste::PasteOutcome, std::string> copied;
    {
        auto guard = take_guard(flow);
        copied = paste::paste_text(context, text, std::nullopt);
    }
    if (!dictation::is_signed_in_as(session, edit.person_id)) {
        // Signed out meanwhile: the rewrite does not stay behind for the next person.
        paste::clear_dictated_clipboard(*flow.desktop, *flow.mark);
        return ui.hide();
    }
    if (!copied) {
        core::base::log_error(kLogTarget, "voice edit: clipboard: {}", copied.error());
        return ui.show_message(notice_key(VoiceEditNotice::AppChanged));
    }
    ui.show_notice("voiceEdit.leftOnClipboard");
}

}  // namespace velto::app::voice_edit
