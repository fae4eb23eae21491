#include "app/voice_edit/edit_take.h"

#include "app/voice_edit/edit_ui.h"

namespace velto::app::voice_edit {

std::atomic<int>& voice_edits_in_flight() {
    static std::atomic<int> count{0};
    return count;
}

std::atomic<bool>& voice_edit_running() {
    static std::atomic<bool> running{false};
    return running;
}

InFlight::InFlight() { voice_edits_in_flight().fetch_add(1); }
InFlight& InFlight::operator=(InFlight&& other) noexcept {
    if (this != &other) {
        if (held_) voice_edits_in_flight().fetch_sub(1);
        held_ = std::exchange(other.held_, false);
    }
    return *this;
}
InFlight::~InFlight() {
    if (held_) voice_edits_in_flight().fetch_sub(1);
}

std::string_view notice_key(VoiceEditNotice notice) {
    switch (notice) {
        case VoiceEditNotice::DidNotHear: return "voiceEdit.didNotHear";
        case VoiceEditNotice::NothingSelected: return "voiceEdit.nothingSelected";
        case VoiceEditNotice::SecureField: return "voiceEdit.secureField";
        case VoiceEditNotice::TooLong: return "voiceEdit.tooLong";
        case VoiceEditNotice::NoModel: return "voiceEdit.noModel";
        case VoiceEditNotice::ChangedAddress: return "voiceEdit.changedAddress";
        case VoiceEditNotice::AddedEmoji: return "voiceEdit.addedEmoji";
        case VoiceEditNotice::AppChanged: return "voiceEdit.appChanged";
        case VoiceEditNotice::Unusable: return "voiceEdit.unusable";
        case VoiceEditNotice::Remote: return "voiceEdit.remote";
        case VoiceEditNotice::LiveCopy: return "voiceEdit.liveCopy";
        case VoiceEditNotice::Failed: return "voiceEdit.failed";
        case VoiceEditNotice::Private: return "voiceEdit.private";
        case VoiceEditNotice::Terminal: return "voiceEdit.terminal";
    }
    return "voiceEdit.failed";
}

EditUi& silent_edit_ui() {
    static EditUi silent;
    return silent;
}

}  // namespace velto::app::voice_edit
