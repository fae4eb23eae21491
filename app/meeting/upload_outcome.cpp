#include "app/meeting/upload_outcome.h"

#include <algorithm>
#include <mutex>

#include "app/meeting/account_check.h"
#include "app/meeting/control.h"
#include "app/meeting/saving.h"
#include "app/meeting/stop.h"
#include "app/meeting/totp_notice.h"
#include "app/offline/offline_watch.h"
#include "core/base/log.h"
#include "core/meeting/file_moves.h"
#include "core/meeting/lists.h"
#include "core/meeting/recovery.h"
#include "core/meeting/removals.h"
#include "core/meeting/split.h"
#include "core/service/client.h"
#include "platform/network_state.h"

namespace velto::app::meeting {
namespace fs = std::filesystem;
namespace cm = core::meeting;
using core::service::ApiError;
using MK = errors::MeetingError::Kind;
using AK = ApiError::Kind;

namespace {

enum class OutcomeClass { Done, DoneWithSilence, Retry, RefusedForGood };
// How the person hears of a failure.
enum class Road { Kept, Failure, Refused, EmailCode, Totp, Consent };

struct Told {
    std::string_view key;
    Road road = Road::Failure;
    bool own_log = false;
};

bool has_code(const ApiError& e, std::initializer_list<std::string_view> codes) {
    if (e.kind != AK::Http || !e.code) return false;
    for (auto c : codes)
        if (*e.code == c) return true;
    return false;
}

bool role_refusal(const ApiError& e) {
    return has_code(e, {"viewer_ai_not_included", "permission_required"}) ||
           (e.status == 403 && has_code(e, {"note_locked_free_history"}));
}

std::string_view block_word(core::net::NetworkBlock b) {
    switch (b) {
        case core::net::NetworkBlock::Certificate: return "certificate";
        case core::net::NetworkBlock::ProxyAuth: return "proxyAuth";
        case core::net::NetworkBlock::Refused: return "refused";
    }
    return "refused";
}

Told told_for_api(const ApiError& e, std::string_view id) {
    if (e.kind == AK::Http && e.status == 403 && has_code(e, {"email_code_challenge_required"}))
        return {"meeting.emailCode", Road::EmailCode, true};
    if (e.kind == AK::Http && e.status == 403 &&
        has_code(e, {"two_factor_required", "two_factor_setup_required", "totp_challenge_required"}))
        return {"meeting.totp", Road::Totp, true};
    if (has_code(e, {"sso_required"})) return {"meeting.ssoRequired"};
    if (has_code(e, {"ip_not_allowed"})) return {"meeting.ipNotAllowed"};
    if (has_code(e, {"account_homed_elsewhere"})) return {"signin.homed"};
    if (has_code(e, {"workspace_deletion_in_progress"})) return {"meeting.workspaceDeleting"};
    if (e.is_permanent()) {
        if ((e.kind == AK::Http && e.code && e.status == 413) || e.kind == AK::PayloadTooLarge)
            return {"meeting.setAside", Road::Refused, true};
        if (has_code(e, {"viewer_ai_not_included", "permission_required"}))
            return {"meeting.roleRefused", Road::Refused, true};
        return {"meeting.refused", Road::Refused, true};
    }
    switch (e.kind) {
        case AK::ConsentRequired: return {"error.consentRequired", Road::Consent, true};
        case AK::QuotaExceeded: {
            core::base::log_warn(kTarget, "meeting {}: the plan's recording limit is reached; kept for later", id);
            switch (e.limit) {
                case core::service::QuotaLimit::Monthly: return {"meeting.quota", Road::Failure, true};
                case core::service::QuotaLimit::Once: return {"meeting.quotaOnce", Road::Failure, true};
                case core::service::QuotaLimit::Daily: return {"meeting.quotaDaily", Road::Failure, true};
                case core::service::QuotaLimit::Usage: return {"meeting.quotaUsage", Road::Failure, true};
            }
            return {"meeting.quota", Road::Failure, true};
        }
        case AK::RateLimited:
            core::base::log_warn(kTarget, "meeting {}: rate limited (retry after {} s); kept for later", id,
                                 e.retry_after_s ? std::to_string(*e.retry_after_s) : std::string("unknown"));
            return {"meeting.rateLimited", Road::Failure, true};
        case AK::Http:
            if (e.status >= 500 && e.status <= 599) return {"meeting.uploadStopped"};
            if (e.status == 408 || e.status == 429) return {"meeting.offline"};
            return {"meeting.failed"};
        // The PC itself has no connection: said so, not that velto could not be reached.
        case AK::Network:
            return {platform::network_state::known_without_connection() ? "meeting.noConnection" : "meeting.offline"};
        case AK::Blocked: {
            core::base::log_warn(kTarget, "meeting {}: the network blocks velto ({}); kept for later", id,
                                 block_word(e.blocked));
            static constexpr std::string_view keys[] = {"network.certificate", "network.proxyAuth", "network.refused"};
            return {keys[static_cast<int>(e.blocked)], Road::Failure, true};
        }
        case AK::StorageBlocked:
            core::base::log_warn(kTarget, "meeting {}: the network blocks the storage server {} ({}); kept for later",
                                 id, e.host, block_word(e.blocked));
            return {"network.storage", Road::Failure, true};
        default: return {"meeting.failed"};
    }
}

Told told_for(const errors::MeetingError& e, bool signed_out, std::string_view id) {
    if (signed_out) {
        core::base::log_warn(kTarget, "meeting {}: signed out; kept for later", id);
        return {"error.signInFirst", Road::Kept, true};
    }
    if (const auto* d = e.on_device_error()) {
        using OK = speech::meeting::OnDeviceError::Kind;
        switch (d->kind()) {
            case OK::NeedsModel: return {"meeting.needsModel"};
            case OK::NoPcModel: return {"error.speechModel"};
            default: return {"error.speechEngine"};
        }
    }
    if (const auto* a = e.api_error()) return told_for_api(*a, id);
    return {"meeting.failed"};
}

fs::path folder_for(const state::AppState& state, const cm::PendingMeeting& record, const AudioSource& audio) {
    if (const auto* path = std::get_if<fs::path>(&audio)) return path->parent_path();
    return speech::meeting::recording_folder(state.meetings_pending_folder, record);
}

void settle_files(const Starter& s, OutcomeClass cls, const fs::path& folder, const cm::PendingMeeting& record,
                  const AudioSource& audio, bool report) {
    auto& state = *s.state;
    const auto& id = record.client_recording_id;
    const auto* held = std::get_if<speech::meeting::WavAudio>(&audio);
    const auto done = [&] {
        cm::remove_recording(folder, id);
        cm::set_tail_aside(folder, id);
        if (held) (void)drop_saving(state, id);
    };
    switch (cls) {
        case OutcomeClass::Done: done(); return;
        case OutcomeClass::DoneWithSilence:
            if (held) return done();
            cm::ensure_record(folder, record);
            (void)cm::move_to_outcome(folder, id, cm::kFailedFolder);
            return;
        case OutcomeClass::Retry:
            if (!held) return cm::ensure_record(folder, record);
            (void)write_into_folder(state, folder, record, *held, s.sealing());
            if (report && is_saving(state, id)) s.live_ui().notify_key("meeting.onlyInMemory");
            return;
        case OutcomeClass::RefusedForGood:
            if (!held) {
                cm::ensure_record(folder, record);
                if (record.role_refused)
                    if (auto written = cm::write_record(record, folder); !written)
                        core::base::log_warn(kTarget, "meeting {}: could not note the role refusal on its file: {}", id,
                                             written.error().message());
                (void)cm::move_to_outcome(folder, id, cm::kFailedFolder);
                return;
            }
            cm::forget_set_aside(id);
            if (!write_into_folder(state, folder / cm::kFailedFolder, record, *held, s.sealing()) &&
                is_saving(state, id)) {
                core::base::log_error(kTarget, "meeting {}: could not set it aside on disk", id);
                (void)write_into_folder(state, folder, record, *held, s.sealing());
            }
            return;
    }
}

// Whether another recording already waits for the person's agreement; this one is listed.
bool list_awaiting_agree(state::AppState& state, const cm::PendingMeeting& record) {
    std::vector<cm::PendingMeeting> held;
    for (const auto& m : state.saving.copy()) held.push_back(m.record);
    const auto folders = cm::list_folder(state.meetings_pending_folder);
    const auto& owner = record.owner_sub;
    const auto exists = [&](std::string_view listed) { return saved_file_exists(folders, held, listed); };
    const auto waits = [&](std::string_view listed) {
        if (!exists(listed)) return false;
        if (!owner) return true;
        std::error_code ec;
        if (fs::exists(owner_folder(state.meetings_pending_folder, *owner) / (std::string(listed) + ".velto-audio"),
                       ec))
            return true;
        return std::ranges::any_of(
            held, [&](const cm::PendingMeeting& m) { return m.client_recording_id == listed && m.owner_sub == owner; });
    };
    return cm::keep_awaiting_agree(record.client_recording_id, waits, exists);
}

void tell_pending_changed(MeetingUi& ui) {
    ui.emit("pending-changed");
    ui.refresh_tray();
}

}  // namespace

std::string without_address_queries(std::string_view text) {
    std::string out;
    std::size_t at = 0;
    while (at < text.size()) {
        const auto scheme = text.find("://", at);
        if (scheme == std::string_view::npos) break;
        auto end = scheme + 3;
        while (end < text.size() && text[end] != ' ' && text[end] != '"' && text[end] != '\'' && text[end] != '\n' &&
               text[end] != '\t' && text[end] != '>' && text[end] != ')')
            ++end;
        auto cut = text.find_first_of("?#", scheme);
        if (cut == std::string_view::npos || cut > end) cut = end;
        out.append(text.substr(at, cut - at));
        at = end;
    }
    if (at < text.size()) out.append(text.substr(at));
    return out;
}

void tell_email_code_owed(state::AppState& state, MeetingUi& ui, const std::optional<std::string>& owner,
                          std::string_view token) {
    cm::keep_upload_problem({ui.text("meeting.emailCode"), owner, false});
    if (!state.session || !state.session->mark_email_code_owed(token)) return;
    ui.notify_key("meeting.emailCode");
    ui.show_home();
}

void settle_outcome(const Starter& s, const cm::PendingMeeting& given, const AudioSource& audio, std::string_view token,
                    const UploadResult& outcome, bool report, bool records_whole) {
    auto& state = *s.state;
    auto& ui = s.live_ui();
    const std::string& id = given.client_recording_id;
    const std::optional<std::string>& owner = given.owner_sub;

    // 2. A refused token.
    const ApiError* api = outcome ? nullptr : outcome.error().api_error();
    bool signed_out = !outcome && outcome.error().kind() == MK::SignedOut;
    if (api && api->kind == AK::Unauthorized) {
        s.shown().check_session(std::string(token));
        if (owner) {
            auto check = [state = s.state, owner = *owner, token = std::string(token)] {
                check_account_gone(*state, owner, token);
            };
            if (s.runtime)
                (void)s.runtime->spawn(std::move(check));
            else
                check();
        }
        signed_out = true;
    } else if (api && api->kind == AK::Http && api->status == 403 && has_code(*api, {"account_homed_elsewhere"})) {
        s.shown().check_session(std::string(token));
    }

    // 3. The class.
    OutcomeClass cls = OutcomeClass::Retry;
    if (outcome) {
        cls = records_whole ? OutcomeClass::Done : OutcomeClass::DoneWithSilence;
        if (!records_whole)
            core::base::log_error(
                kTarget,
                "meeting {}: up, but records of its file did not open and went up as silence; the file is kept in {}/",
                id, cm::kFailedFolder);
    } else if (api && !signed_out && api->is_permanent()) {
        cls = OutcomeClass::RefusedForGood;
    }

    // 4. The role mark (on a copy).
    cm::PendingMeeting record = given;
    if (cls == OutcomeClass::RefusedForGood && role_refusal(*api)) record.role_refused = true;

    // 5. The resume point.
    if (cls != OutcomeClass::Retry && state.api) state.api->forget_resume_point(id);

    // 6. The files.
    const fs::path folder = folder_for(state, record, audio);
    settle_files(s, cls, folder, record, audio, report);

    // 7. Uploaded.
    if (outcome) {
        core::base::log_info(kTarget, "meeting {} uploaded as {}", id, *outcome);
        cm::clear_upload_problem();
        cm::keep_upload_note(owner, *outcome);
        if (state.session) {
            state.session->clear_email_code_owed(token);
            state.session->clear_totp_owed(token);
        }
        ui.show_notice("meeting.uploaded");
        ui.tell_recordings_changed();
        return tell_pending_changed(ui);
    }

    // 8. The text of the failure.
    const auto& error = outcome.error();
    const Told told = told_for(error, signed_out, id);
    if (!told.own_log)
        core::base::log_error(kTarget, "meeting {}: upload failed: {}", id, without_address_queries(error.debug()));
    std::string text = ui.text(told.key);
    if (api && api->kind == AK::StorageBlocked)
        for (auto at = text.find("{host}"); at != std::string::npos; at = text.find("{host}", at + api->host.size()))
            text.replace(at, 6, api->host);

    bool kept = false;
    switch (told.road) {
        case Road::Kept: kept = true; break;
        case Road::Failure: break;
        case Road::Refused:
            // 9.
            core::base::log_error(kTarget, "meeting {}: refused for good ({}); moved to {}/", id,
                                  without_address_queries(api->display()), cm::kFailedFolder);
            if (!report) ui.notify_key(told.key);
            break;
        case Road::EmailCode:
            // 10.
            core::base::log_warn(kTarget, "meeting {}: the sign-in still owes the e-mail code; kept on this PC", id);
            tell_email_code_owed(state, ui, owner, token);
            kept = true;
            break;
        case Road::Totp:
            core::base::log_warn(kTarget, "meeting {}: the sign-in still owes the authenticator code; kept on this PC",
                                 id);
            tell_totp_owed(state, ui, owner, token, api->is_two_factor_setup_required());
            kept = true;
            break;
        case Road::Consent: {
            // 11.
            core::base::log_warn(kTarget, "meeting {}: processing consent required; kept on this PC", id);
            const bool other_waits = list_awaiting_agree(state, record);
            if (report)
                ui.show_home();
            else if (!other_waits)
                ui.notify_key("meeting.needsAgree");
            kept = true;
            break;
        }
    }

    // 12. The notices.
    const ui::IndicatorState on_pill{.phase = ui::IndicatorState::Phase::Error, .message = text};
    if (kept) {
        if (report) ui.show_indicator(on_pill);
    } else {
        const std::string notice =
            text.find("PC") != std::string::npos ? text : text + " " + ui.text("meeting.keptOnPc");
        const bool quota =
            api && api->kind == AK::QuotaExceeded &&
            (api->limit == core::service::QuotaLimit::Monthly || api->limit == core::service::QuotaLimit::Once);
        const bool unreachable =
            told.key == "meeting.offline" || told.key == "meeting.noConnection" || told.key == "meeting.uploadStopped";
        if (cm::replace_upload_problem({notice, owner, quota, unreachable})) ui.notify(notice);
        // No answer at all: velto is offline, and its watch tells when velto answers again (that
        // ends this reason too).
        if (api && api->kind == AK::Network) offline::report_offline("network_unreachable");
        if (report) ui.show_indicator(on_pill);
    }
    // 13.
    tell_pending_changed(ui);
}

}  // namespace velto::app::meeting
