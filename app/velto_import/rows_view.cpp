#include "app/velto_import/rows_view.h"

#include <atomic>
#include <mutex>

#include "app/velto_import/account_step.h"
#include "app/velto_import/row_commands.h"
#include "app/velto_import/rows.h"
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

nlohmann::ordered_json row_view_json(const vi::Row& row, bool held) {
    nlohmann::ordered_json recorded = nullptr;
    if (row.stamp)
        recorded = {{"year", row.stamp->year}, {"month", row.stamp->month},   {"day", row.stamp->day},
                    {"hour", row.stamp->hour}, {"minute", row.stamp->minute}, {"second", row.stamp->second}};
    const bool stopped = vi::is_stopped(row.state);
    nlohmann::ordered_json stays = nullptr;
    const bool never_a_note = row.state == vi::RowState::Failed && vi::stays_unimported(row.stays);
    // The reason the row holds is shown wherever it holds one: a damaged copy's failed row says why
    // its recording cannot go up, so that a Remove is not taken for a harmless one.
    if (row.stays && (row.state == vi::RowState::Saved || stopped))
        stays = *row.stays;
    else if (row.state == vi::RowState::Saved && !vi::name_lets_it_leave(row.name))
        stays = vi::kStaysNoRecordingTime;
    return {{"id", row.id},
            {"state", vi::state_name(row.state)},
            {"recorded", recorded},
            {"tryAgain", (stopped && !never_a_note) || held},
            {"remove", may_remove(row.state) || held},
            {"busy", row.state == vi::RowState::Copying || row.state == vi::RowState::Uploading},
            {"note", row.recording_id ? nlohmann::ordered_json(*row.recording_id) : nlohmann::ordered_json()},
            {"cut", row.cut},
            {"stays", stays}};
}

namespace {

// The count of files set aside that the page was last told of.
std::atomic<std::uint64_t>& set_aside_told() {
    static std::atomic<std::uint64_t> told{0};
    return told;
}

}  // namespace

std::expected<nlohmann::ordered_json, std::string> velto_import_rows(const state::AppState& state,
                                                                     std::string_view webview, bool import_on,
                                                                     const std::optional<std::string>& workspace,
                                                                     core::base::Runtime& runtime) {
    if (webview != kHomeLabel) return std::unexpected(std::string(kNotFromThisWindow));
    nlohmann::ordered_json answer = {{"shown", false}, {"rows", nlohmann::ordered_json::array()}, {"setAside", false}};
    if (!import_on) return answer;
    start_retry_timer_once();
    answer["shown"] = true;
    const auto user = state.session ? state.session->signed_in_user() : std::nullopt;
    if (!user) return answer;
    std::optional<std::string> wanted = workspace;
    if (wanted && wanted->empty()) wanted.reset();
    std::vector<std::pair<vi::Row, bool>> shown;
    try {
        shown = runtime
                    .spawn_blocking([&state, id = user->id, wanted] {
                        std::vector<vi::TakeGroup> groups;
                        {
                            std::lock_guard lk(vi::take_groups_lock());
                            if (auto read = vi::read_take_groups(
                                    import_file_ops(), vi::import_folder(state.data_folder, id) / vi::kTakeGroupsFile))
                                groups = std::move(*read);
                        }
                        std::vector<std::pair<vi::Row, bool>> out;
                        visit_rows(state, id, [&](const std::vector<vi::Row>& rows) {
                            const auto now = import_now_ms();
                            for (auto& row : vi::rows_for_view(rows, id, wanted, now)) {
                                const bool held = vi::held_for_its_takes(row, groups, rows, now);
                                out.emplace_back(std::move(row), held);
                            }
                        });
                        return out;
                    })
                    .get();
    } catch (...) {
        return std::unexpected(std::string("not read"));
    }
    for (const auto& [row, held] : shown) answer["rows"].push_back(row_view_json(row, held));
    const auto set_aside = vi::files_set_aside();
    answer["setAside"] = set_aside_told().exchange(set_aside) != set_aside;
    return answer;
}

}  // namespace velto::app::velto_import
