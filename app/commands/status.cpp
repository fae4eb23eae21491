#include "app/commands/status.h"

#include <algorithm>

#include "app/commands/command_sides.h"
#include "app/config/app_context.h"
#include "app/crash/crash.h"
#include "app/dictation/take_queries.h"
#include "app/offline/offline.h"
#include "app/signin/sign_out_ask.h"
#include "app/state/subsystems.h"
#include "app/state/uptime.h"
#include "app/ui/ui_language.h"
#include "app/ui/ui_words.h"
#include "app/windows/home_marks.h"
#include "core/service/error.h"
#include "core/settings/accounts.h"
#include "core/shortcuts/shortcut_keys.h"
#include "core/shortcuts/shortcut_settings.h"

namespace velto::app::commands {
namespace {

namespace sc = core::shortcuts;

Json text_or_null(const std::optional<std::string>& value) { return value ? Json(*value) : Json(nullptr); }

Json texts(const std::vector<std::string>& values) {
    Json out = Json::array();
    for (const auto& v : values) out.push_back(v);
    return out;
}

}  // namespace

bool is_home_caller(const StatusCaller& caller) {
    auto home = [](std::string_view label) { return label == "home" || label == "home-notice"; };
    return home(caller.window) || home(caller.webview);
}

std::optional<std::string> network_block_name(std::uint8_t state) {
    switch (state) {
        case 1: return "certificate";
        case 2: return "proxyAuth";
        case 3: return "refused";
        default: return std::nullopt;
    }
}

AppStatus app_status(platform::App& app, const StatusCaller& caller, state::AppState& state) {
    AppStatus s;
    auto out = command_sides();

    // The signed-in person.
    const auto user = state.session->signed_in_user();
    std::optional<std::string> person;
    if (user) {
        person = user->id;
        s.userId = user->id;
        s.email = user->email;
        s.name = user->name;
    }
    s.signedIn = state.session->is_signed_in();
    const bool home = is_home_caller(caller);

    if (home) s.meetingConsentPending = windows::take_meeting_consent(state::uptime_ms());

    // The running meeting's relation to the person.
    switch (state::subsystems().meetings->owner_relation(app)) {
        case state::OwnerRelation::Mine:
            s.meetingRecording = true;
            s.meetingPauseOffered = true;
            s.meetingPaused = out->meeting_paused(app);
            break;
        case state::OwnerRelation::NotLastOwners: s.meetingRecording = true; break;
        case state::OwnerRelation::OtherAccount: s.otherAccountRecording = true; break;
        case state::OwnerRelation::NoMeeting: break;
    }

    {
        std::lock_guard lk(state.settings->lock);
        s.shortcut = state.settings->record.shortcut;
    }
    s.hookActive = state.hook_thread.copy() != nullptr;
    s.failedTakeInMemory = dictation::kept_take_is_mine(state);
    s.failedTakeIds = dictation::failed_take_ids(state);
    s.failedTake = s.failedTakeInMemory || !s.failedTakeIds.empty();
    core::settings::Settings settings;
    {
        std::lock_guard lk(state.settings->lock);
        settings = state.settings->record;
    }

    s.recordingCannotBeSaved = out->running_owner_gone(app);
    s.veltoRecording = out->recorder_recording();
    s.networkBlock = network_block_name(core::service::network_block_state());

    auto meetings = out->meeting_figures(state, person);
    s.pendingMeetings = meetings.pending;
    s.uploadingMeetings = meetings.uploading;
    std::sort(meetings.awaiting_agree_ids.begin(), meetings.awaiting_agree_ids.end());
    s.meetingsAwaitingAgreeIds = std::move(meetings.awaiting_agree_ids);
    s.dictationsAwaitingAgreeIds = dictation::held_take_ids(state);
    s.meetingsSetAside = meetings.set_aside;
    s.meetingsRoleRefused = meetings.role_refused;
    s.uploadProblem = meetings.upload_problem;
    s.uploadProblemPlans = meetings.upload_problem && meetings.upload_problem_plans;
    std::sort(meetings.on_this_pc_ids.begin(), meetings.on_this_pc_ids.end());
    s.meetingsOnThisPcIds = std::move(meetings.on_this_pc_ids);

    const auto offline = offline::record().snapshot();
    s.offline = offline.offline;
    s.offlineRetryAtMs = offline.retry_at_ms;
    s.offlineDetail = offline.detail;

    s.weekStart = person ? out->week_start(person) : std::nullopt;
    s.signInWaiting = state.session->attempt_waiting();
    const auto [held, generation] = state.session->held_state();
    s.signInHeld = held;
    s.signInHeldGen = held ? generation : std::nullopt;
    s.signInNotKept = s.signedIn && state.session->not_kept.load();

    s.language = ui::text_language(settings, person);
    if (meetings.last_upload_id)
        s.lastUpload =
            LastUpload{*meetings.last_upload_id, std::string(ui::ui_words::text(s.language, "meeting.uploaded")),
                       std::string(ui::ui_words::text(s.language, "notify.open"))};
    s.version = VELTO_VERSION;

    // Shortcut texts.
    s.voiceEditShortcut = sc::keys_text(sc::voice_edit_keys(settings));
    const auto derived = sc::pick_voice_edit_keys(sc::dictation_keys(settings.shortcut), std::nullopt);
    s.voiceEditDefaultKeys = out->keys_display_text(s.language, sc::keys_text(derived));
    s.meetingKeyTaken = out->meeting_key_taken();
    const auto preset = sc::effective_preset(sc::meeting_keys_preset(settings.meetingKeys));
    s.meetingKeyKeys = out->keys_display_text(s.language, sc::meeting_keys_text(preset));
    for (const auto p : {sc::KeyPreset::WinFamily, sc::KeyPreset::CtrlFamily, sc::KeyPreset::Off}) {
        const std::string text(sc::meeting_keys_text(p));
        s.meetingKeyNames[text] = out->keys_display_text(s.language, text);
    }

    // The voice-edit questions wait for a person who has neither turned it on nor answered.
    if (person) {
        const auto answers = core::settings::voice_edit_answers_for(settings, *person);
        s.voiceEditCloudQuestion = out->voice_edit_question_for(VoiceEditQuestion::Cloud, *person) && !answers.cloud &&
                                   !answers.cloud_answered;
        s.voiceEditLocalQuestion = out->voice_edit_question_for(VoiceEditQuestion::Local, *person) && !answers.local &&
                                   !answers.local_answered;
    }

    if (home) {
        s.crashQuestion = crash::report_question_open();
        s.quitQuestion = out->quit_question_waiting();
        s.noticePage = !windows::page_requested();
        if (const auto part = windows::asked_home_part()) s.openPart = std::string(windows::home_part_name(*part));
        s.signOutQuestion = signin::take_sign_out_question();
    }
    s.yourVeltoPage = caller.webview == "your-velto";

    s.emailCodeOwed = state.session->email_code_owed();
    if (s.emailCodeOwed) {
        if (const auto destination = state.session->email_code_destination())
            s.emailCodeDestination = destination->second;
    }
    s.totpOwed = state.session->totp_owed();
    s.totpSetupOnly = s.totpOwed && state.session->totp_setup_only();
    s.deletionRequested = state.session->deletion_requested();
    const auto notice =
        out->sign_out_notice(s.language, state.session->is_signed_in() ? state::SignedIn::Yes : state::SignedIn::No);
    s.signInNotice = notice.text;
    s.signInNoticeLink = notice.link;
    return s;
}

Json status_json(const AppStatus& s) {
    Json names = Json::object();
    for (const auto& [key, text] : s.meetingKeyNames) names[key] = text;
    Json last = nullptr;
    if (s.lastUpload)
        last = Json{{"note", s.lastUpload->note}, {"line", s.lastUpload->line}, {"open", s.lastUpload->open}};
    return Json{
        {"signedIn", s.signedIn},
        {"userId", text_or_null(s.userId)},
        {"email", text_or_null(s.email)},
        {"name", text_or_null(s.name)},
        {"shortcut", s.shortcut},
        {"dictationEnabled", s.dictationEnabled},
        {"liveTranscriptEnabled", s.liveTranscriptEnabled},
        {"callAutoStartAvailable", s.callAutoStartAvailable},
        {"heldBackLanguages", Json::array({"ar", "he", "fa", "ur"})},
        {"hookActive", s.hookActive},
        {"meetingRecording", s.meetingRecording},
        {"recordingCannotBeSaved", s.recordingCannotBeSaved},
        {"meetingPaused", s.meetingPaused},
        {"meetingPauseOffered", s.meetingPauseOffered},
        {"otherAccountRecording", s.otherAccountRecording},
        {"veltoRecording", s.veltoRecording},
        {"meetingConsentPending", s.meetingConsentPending},
        {"firstRunKeys", nullptr},
        {"networkBlock", text_or_null(s.networkBlock)},
        {"pendingMeetings", s.pendingMeetings},
        {"uploadingMeetings", s.uploadingMeetings},
        {"meetingsAwaitingAgreeIds", texts(s.meetingsAwaitingAgreeIds)},
        {"dictationsAwaitingAgreeIds", texts(s.dictationsAwaitingAgreeIds)},
        {"meetingsSetAside", s.meetingsSetAside},
        {"meetingsRoleRefused", s.meetingsRoleRefused},
        {"uploadProblem", text_or_null(s.uploadProblem)},
        {"uploadProblemPlans", s.uploadProblemPlans},
        {"lastUpload", last},
        {"meetingsOnThisPcIds", texts(s.meetingsOnThisPcIds)},
        {"failedTake", s.failedTake},
        {"failedTakeIds", texts(s.failedTakeIds)},
        {"failedTakeInMemory", s.failedTakeInMemory},
        {"offline", s.offline},
        {"offlineRetryAtMs", s.offlineRetryAtMs},
        {"offlineDetail", text_or_null(s.offlineDetail)},
        {"hasWebApp", true},
        {"weekStart", text_or_null(s.weekStart)},
        {"signInWaiting", s.signInWaiting},
        {"signInHeld", s.signInHeld},
        {"signInHeldGen", s.signInHeldGen ? Json(*s.signInHeldGen) : Json(nullptr)},
        {"signInNotKept", s.signInNotKept},
        {"language", s.language},
        {"version", s.version},
        {"voiceEditShortcut", s.voiceEditShortcut},
        {"voiceEditDefaultKeys", s.voiceEditDefaultKeys},
        {"pasteLastUnavailable", false},
        {"meetingKeyTaken", s.meetingKeyTaken},
        {"meetingKeyKeys", s.meetingKeyKeys},
        {"meetingKeyNames", names},
        {"voiceEditCloudQuestion", s.voiceEditCloudQuestion},
        {"voiceEditLocalQuestion", s.voiceEditLocalQuestion},
        {"crashQuestion", s.crashQuestion},
        {"quitQuestion", s.quitQuestion},
        {"yourVeltoPage", s.yourVeltoPage},
        {"noticePage", s.noticePage},
        {"openPart", text_or_null(s.openPart)},
        {"signOutQuestion", s.signOutQuestion},
        {"emailCodeOwed", s.emailCodeOwed},
        {"emailCodeDestination", text_or_null(s.emailCodeDestination)},
        {"totpOwed", s.totpOwed},
        {"totpSetupOnly", s.totpSetupOnly},
        {"deletionRequested", s.deletionRequested},
        {"signInNotice", text_or_null(s.signInNotice)},
        {"signInNoticeLink", text_or_null(s.signInNoticeLink)},
    };
}

}  // namespace velto::app::commands
