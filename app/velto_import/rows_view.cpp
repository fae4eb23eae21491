#include "app/velto_import/rows_view.h"

#include <mutex>

#include "app/velto_import/account_step.h"
#include "app/velto_import/row_commands.h"
#include "app/velto_import/switches.h"
#include "core/store/file_ops.h"
#include "core/velto_import/decisions.h"
#include "core/velto_import/files.h"
#include "core/velto_import/removal_decisions.h"

namespace velto::app::velto_import {
namespace {

namespace vi = core::velto_import;

std::mutex& retry_start_lock() {
    static std::mutex mu;
    return mu;
}
std::function<void()>& retry_start_slot() {
    static std::function<void()> start;
    return start;
}

void start_retry_timer_once() {
    std::function<void()> start;
    {
        std::lock_guard lk(retry_start_lock());
        start = retry_start_slot();
    }
    if (start) start();
}

}  // namespace

void set_retry_timer_start(std::function<void()> start) {
    std::lock_guard lk(retry_start_lock());
    retry_start_slot() = std::move(start);
}

nlohmann::ordered_json row_view_json(const vi::Row& row) {
    nlohmann::ordered_json recorded = nullptr;
    if (row.stamp)
        recorded = {{"year", row.stamp->year}, {"month", row.stamp->month},   {"day", row.stamp->day},
                    {"hour", row.stamp->hour}, {"minute", row.stamp->minute}, {"second", row.stamp->second}};
    const bool stopped = vi::is_stopped(row.state);
    nlohmann::ordered_json stays = nullptr;
    const bool never_a_note = row.state == vi::RowState::Failed && vi::stays_unimported(row.stays);
    if (row.state == vi::RowState::Saved) {
        if (row.stays)
            stays = *row.stays;
        else if (!vi::name_lets_it_leave(row.name))
            stays = vi::kStaysNoRecordingTime;
    } else if (never_a_note) {
        stays = *row.stays;
    }
    return {{"id", row.id},
            {"state", vi::state_name(row.state)},
            {"recorded", recorded},
            {"tryAgain", stopped && !never_a_note},
            {"remove", may_remove(row.state)},
            {"busy", row.state == vi::RowState::Copying || row.state == vi::RowState::Uploading},
            {"note", row.recording_id ? nlohmann::ordered_json(*row.recording_id) : nlohmann::ordered_json()},
            {"cut", row.cut},
            {"stays", stays}};
}

std::expected<nlohmann::ordered_json, std::string> velto_import_rows(const state::AppState& state,
                                                                     std::string_view webview, bool import_on,
                                                                     const std::optional<std::string>& workspace,
                                                                     core::base::Runtime& runtime) {
    if (webview != kHomeLabel) return std::unexpected(std::string(kNotFromThisWindow));
    nlohmann::ordered_json answer = {{"shown", false}, {"rows", nlohmann::ordered_json::array()}};
    if (!import_on) return answer;
    start_retry_timer_once();
    answer["shown"] = true;
    const auto user = state.session ? state.session->signed_in_user() : std::nullopt;
    if (!user) return answer;
    std::optional<std::string> wanted = workspace;
    if (wanted && wanted->empty()) wanted.reset();
    std::vector<vi::Row> shown;
    try {
        shown = runtime
                    .spawn_blocking([&state, id = user->id, wanted] {
                        std::vector<vi::Row> out;
                        visit_rows(state, id, [&](const std::vector<vi::Row>& rows) {
                            out = vi::rows_for_view(rows, id, wanted, import_now_ms());
                        });
                        return out;
                    })
                    .get();
    } catch (...) {
        return std::unexpected(std::string("not read"));
    }
    for (const auto& row : shown) answer["rows"].push_back(row_view_json(row));
    return answer;
}

}  // namespace velto::app::velto_import
