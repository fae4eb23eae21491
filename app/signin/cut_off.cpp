#include "app/signin/cut_off.h"

#include "app/signin/sign_out.h"
#include "app/totals/totals.h"
#include "core/base/atomic_file.h"
#include "core/base/log.h"
#include "core/base/unicode.h"
#include "core/base/utf8.h"
#include "core/dictation_held/held_takes.h"
#include "core/dictation_totals/totals_file.h"
#include "core/history/history_folder.h"
#include "core/settings/accounts.h"
#include "core/settings/settings_file.h"
#include "core/store/notes_watch.h"
#include "core/store/sign_out_markers.h"

namespace velto::app::signin {
namespace {
constexpr std::string_view kTarget = "velto_windows_lib";
}  // namespace

bool finish_cut_off_sign_out(state::AppState& state) {
    const auto markers = core::store::SignOutMarkers::in(state.data_folder);
    const auto text = core::base::read_file(markers.wipe);
    if (!text && text.error().kind == core::base::ReadFailure::Missing) return false;
    std::string reason;
    std::string id;
    if (!text) {
        reason = text.error().message;
    } else if (!core::base::is_valid_utf8(*text)) {
        reason = "not an id";
    } else {
        id = std::string(core::base::trim_white(*text));
        if (id.empty()) reason = "names nobody";
    }
    if (!reason.empty()) {
        core::base::log_warn(
            kTarget, "sign-out: a cut-off sign-out's marker does not say whose ({}); removed, nothing wiped", reason);
        core::store::clear_sign_out_wipe_marker(markers);
        return false;
    }
    if (state.session && state.session->is_signed_in()) {
        core::base::log_info(kTarget, "sign-out: cut off before the session went; the person is still signed in");
        core::store::clear_sign_out_wipe_marker(markers);
        return false;
    }
    core::base::log_info(kTarget, "sign-out: cut off by the last run; its wipe is finished now");
    const bool store_wiped = state.read_store && state.read_store->finish_sign_out_wipe(id);
    core::store::NotesWatch::in(state.data_folder).remove_for_owner(id);
    core::history::remove_for(state.data_folder / "dictations", id);
    core::dictation_totals::remove_for(totals::totals_folder(state.data_folder), id);
    (void)core::dictation_held::remove_failed_takes(core::dictation_held::held_folder(state.data_folder), id);
    forget_account_settings(state, id);
    core::store::clear_sign_out_wipe_marker(markers);
    return store_wiped;
}

void remove_owed_settings(state::AppState& state) {
    const auto markers = core::store::SignOutMarkers::in(state.data_folder);
    const auto ids = core::store::pending_settings_accounts(markers.settings);
    if (ids.empty() || !state.settings) return;
    std::lock_guard lk(state.settings->lock);
    for (const auto& id : ids) core::settings::remove_account(state.settings->record, id);
    if (auto saved = core::settings::save(state.settings->record, state.settings_path); !saved) {
        core::base::log_warn(kTarget, "settings: {}", saved.error().message);
        return;
    }
    core::store::clear_sign_out_settings_marker(markers.settings);
}

}  // namespace velto::app::signin
