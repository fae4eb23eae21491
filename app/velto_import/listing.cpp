#include "app/velto_import/listing.h"

#include "app/state/app_state.h"
#include "app/velto_import/rows.h"
#include "core/base/log.h"
#include "core/service/send.h"
#include "core/velto_import/service_errors.h"

namespace velto::app::velto_import {

namespace rec = core::recorder;

rec::LinkCheck SessionRecorder::check_link(const std::optional<std::string>& person) {
    return session_->check_link(person);
}

rec::RecordStateAnswer SessionRecorder::ask_record_state(const std::optional<std::string>& person) {
    return session_->ask_record_state(person);
}

std::optional<std::vector<rec::FileEntry>> SessionRecorder::list_files(const std::optional<std::string>& person) {
    return session_->list_files(person, rec::silent_reporter(), rec::ListingDetail::Summary);
}

rec::DownloadOutcome SessionRecorder::download(const std::optional<std::string>& person, const rec::FileEntry& file) {
    return session_->download(person, file, rec::silent_reporter(), rec::ListingDetail::Summary);
}

std::optional<core::service::DeviceList> device_list(const state::AppState& state, const std::string& token) {
    if (!state.api) return std::nullopt;
    auto answer = state.api->get<nlohmann::ordered_json>(state.api->url("/v1/me/devices") + "?across=1", token);
    if (!answer) {
        core::base::log_info(kImportTarget, "velto import: the velto list was not read ({})",
                             core::velto_import::short_reason(answer.error()));
        return std::nullopt;
    }
    auto list = core::base::from_json<core::service::DeviceList>(*answer);
    if (!list) return std::nullopt;
    return std::move(*list);
}

}  // namespace velto::app::velto_import
