#pragma once
// The status report: while the Your velto page is open for the signed-in person and a recorder is
// linked here for that person, the service's device record of the recorder says it is connected;
// once the link goes, it says it is not. A task of the run time compares, every 15 s or at once on
// a poke, the recorder linked now with the one it reported last and sends PUT
// /v1/devices/<deviceId>/status {"connected"} for each step of the plan (a remove before an add; a
// recorder that stays linked again after 300 s). The device id comes from the person's device list
// and is remembered until the person changes, an add comes or the service refuses a report.
// Nothing is shown to the person; each failure is a log line.
//
// Locks: the report record and the remembered ids share one plain lock, held only to read or
// change them; a pass runs under the report lock (one pass at a time), service calls included.
#include <chrono>
#include <expected>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <string_view>

#include "core/base/stop.h"
#include "core/velto_move/move_client.h"
#include "core/velto_move/move_records.h"

namespace velto::core::base {
class Clock;
}  // namespace velto::core::base

namespace velto::app::velto_connect::status {

inline constexpr std::string_view kStatusTarget = "velto_windows_lib::velto_connect::status";
inline constexpr std::chrono::seconds kReportEvery{15};

// What a pass reaches of the program; `report_sides()` is the running program's form.
struct ReportSides {
    core::base::Clock* clock = nullptr;
    // False while the program runs without its application state.
    std::function<bool()> has_app;
    std::function<std::optional<std::string>()> page_person;
    std::function<std::optional<std::string>(const std::string& person)> linked;
    std::function<std::expected<core::velto_move::MoveClient, std::string>()> client;
};
ReportSides report_sides();

// One pass of the task.
void report_pass(const ReportSides& sides);
// The task: passes every 15 s after the end of the last one, or at once after a poke; ends on stop.
void report_task(const ReportSides& sides, core::base::StopToken stop);
// The poke: the task's next wait (or the one going on) ends at once; pokes meanwhile count as one.
void report_now();
// The task on the run time's blocking pool, once per process.
void start_report_task();
// The link-up and the letting-go wake the report through the link-up hooks.
void install_report_wake();

// What the record holds (tests).
struct ReportRecord {
    std::optional<std::string> person;
    std::optional<std::string> last_recorder;
    std::map<std::string, core::velto_move::DeviceStatus> device_ids;
};
ReportRecord report_record();

namespace detail {
void reset_report();
}  // namespace detail

}  // namespace velto::app::velto_connect::status
