#include "app/velto_connect/status_report.h"

#include <mutex>

#include "app/state/runtime.h"
#include "app/velto_connect/context.h"
#include "app/velto_connect/link_up.h"
#include "app/velto_connect/moving.h"
#include "app/velto_connect/slots.h"
#include "core/base/log.h"
#include "core/base/runtime.h"
#include "core/base/stop.h"
#include "core/velto_move/move_helpers.h"

namespace velto::app::velto_connect::status {
namespace {

namespace vm = core::velto_move;

struct StatusReportRecord {
    std::mutex mu;
    std::optional<std::string> person;
    std::optional<std::string> last_recorder;
    std::optional<std::chrono::steady_clock::time_point> last_time;
    std::map<std::string, vm::DeviceStatus> device_ids;
};
StatusReportRecord& status_report_record() {
    static StatusReportRecord r;
    return r;
}

std::mutex& status_pass_lock() {
    static std::mutex lock;
    return lock;
}

core::base::Waker& status_poke() {
    static core::base::Waker waker;
    return waker;
}

std::shared_ptr<state::AppState> status_app_state() {
    const auto app = flow::application();
    return app ? app->state().try_get<state::AppState>() : nullptr;
}

void status_step(const vm::MoveClient& client, const vm::IdStep& step) {
    auto& r = status_report_record();
    std::optional<vm::DeviceStatus> device;
    {
        std::lock_guard lk(r.mu);
        if (step.kind == vm::IdStep::Kind::Add) r.device_ids.erase(step.device_id);
        if (const auto it = r.device_ids.find(step.device_id); it != r.device_ids.end()) device = it->second;
    }
    if (!device) {
        const auto list = client.list_devices();
        if (!list) {
            core::base::log_info(kStatusTarget, "Your velto: the status report waits, the velto list was not read");
            return;
        }
        device = vm::parse_device_status(list->status, list->body, step.device_id);
        if (!device) {
            core::base::log_info(kStatusTarget,
                                 "Your velto: the status report waits, the velto list does not name the velto ({})",
                                 list->status);
            return;
        }
        std::lock_guard lk(r.mu);
        r.device_ids[step.device_id] = *device;
    }
    const bool connected = step.kind != vm::IdStep::Kind::Remove;
    const auto workspace = device->destination_workspace_id
                               ? std::optional<std::string_view>(*device->destination_workspace_id)
                               : std::nullopt;
    const auto answer = client.put_status(device->device_id, workspace, vm::status_report_body(connected, {}));
    if (!answer) {
        core::base::log_info(kStatusTarget, "Your velto: the status report got no answer");
    } else if (answer->status != 200) {
        {
            std::lock_guard lk(r.mu);
            r.device_ids.erase(step.device_id);
        }
        core::base::log_info(kStatusTarget, "Your velto: the status report was not taken ({})", answer->status);
    }
}

}  // namespace

ReportSides report_sides() {
    ReportSides s;
    s.clock = &state::command_runtime().clock();
    s.has_app = [] { return status_app_state() != nullptr; };
    s.page_person = []() -> std::optional<std::string> {
        const auto state = status_app_state();
        return state ? moving::page_person_tag(*state) : std::nullopt;
    };
    s.linked = [](const std::string& person) { return moving::linked_recorder_id(person); };
    s.client = []() -> std::expected<vm::MoveClient, std::string> {
        const auto state = status_app_state();
        if (!state) return std::unexpected(std::string(flow::kNobodySignedIn));
        return flow::move_client(*state);
    };
    return s;
}

void report_pass(const ReportSides& sides) {
    if (!sides.has_app()) return;
    std::lock_guard pass(status_pass_lock());
    const auto person = sides.page_person();
    if (!person) return;
    const auto current = sides.linked(*person);
    std::vector<vm::IdStep> plan;
    {
        auto& r = status_report_record();
        std::lock_guard lk(r.mu);
        std::optional<std::chrono::seconds> elapsed;
        if (r.person == *person) {
            if (r.last_time) {
                const auto now = sides.clock->steady_now();
                elapsed = now < *r.last_time ? std::chrono::seconds(0)
                                             : std::chrono::duration_cast<std::chrono::seconds>(now - *r.last_time);
            }
        } else {
            r.person = *person;
            r.last_recorder.reset();
            r.last_time.reset();
            r.device_ids.clear();
        }
        plan = vm::plan_id_update(r.last_recorder, elapsed, current);
        if (!plan.empty()) {
            r.last_recorder = current;
            r.last_time = sides.clock->steady_now();
        }
    }
    if (plan.empty()) return;
    const auto client = sides.client();
    if (!client) return;
    for (const auto& step : plan) status_step(*client, step);
}

void report_task(const ReportSides& sides, core::base::StopToken stop) {
    auto& poke = status_poke();
    auto seen = poke.version();
    while (!stop.stop_requested()) {
        (void)poke.wait_until(*sides.clock, sides.clock->steady_now() + kReportEvery, seen, stop);
        seen = poke.version();
        if (stop.stop_requested()) return;
        report_pass(sides);
    }
}

void report_now() { status_poke().notify(); }

void start_report_task() {
    static std::once_flag once;
    std::call_once(once, [] {
        auto& runtime = state::command_runtime();
        (void)runtime.spawn_blocking([&runtime] { report_task(report_sides(), runtime.ending()); });
    });
}

void install_report_wake() {
    flow::change_link_up_hooks([](flow::LinkUpHooks& h) { h.wake_status_report = [] { report_now(); }; });
}

ReportRecord report_record() {
    auto& r = status_report_record();
    std::lock_guard lk(r.mu);
    return {r.person, r.last_recorder, r.device_ids};
}

namespace detail {
void reset_report() {
    auto& r = status_report_record();
    std::lock_guard lk(r.mu);
    r.person.reset();
    r.last_recorder.reset();
    r.last_time.reset();
    r.device_ids.clear();
}
}  // namespace detail

}  // namespace velto::app::velto_connect::status
