#include "app/velto_connect/status_report.h"

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include <atomic>
#include <thread>

#include "core/base/runtime.h"
#include "core/base/stop.h"
#include "tests/support/fake_http_service.h"
#include "tests/support/log_capture.h"

namespace velto::app::velto_connect::status_report_test {
namespace {

using namespace std::chrono_literals;
using nlohmann::json;
namespace vm = core::velto_move;

const std::string kA = "A1B2C3D4E5F6";
const std::string kB = "B1B2C3D4E5F6";

// The report's passes against a scripted device list and status endpoint on a test clock.
struct ReportRig {
    test::FakeHttpService service;
    core::base::ManualClock clock;
    std::optional<std::string> person{"0123456789abcdef0123456789abcdef"};
    std::optional<std::string> linked;
    int put_status = 200;

    ReportRig() {
        status::detail::reset_report();
        service.on("GET", "/v1/me/devices", [](const test::RecordedRequest&) {
            json devices = json::array();
            for (const auto& id : {kA, kB})
                devices.push_back({{"id", "dev-" + id}, {"serial", id}, {"usableNow", true}});
            devices.back()["destinationWorkspaceId"] = "ws-1";
            return test::ScriptedResponse::json(200, json{{"devices", devices}, {"across", true}}.dump());
        });
        for (const auto& id : {kA, kB})
            service.on("PUT", "/v1/devices/dev-" + id + "/status",
                       [this](const test::RecordedRequest&) { return test::ScriptedResponse::json(put_status, "{}"); });
    }
    status::ReportSides sides() {
        status::ReportSides s;
        s.clock = &clock;
        s.has_app = [] { return true; };
        s.page_person = [this] { return person; };
        s.linked = [this](const std::string&) { return linked; };
        s.client = [this] { return vm::MoveClient::live(service.base_url(), "token"); };
        return s;
    }
    void pass() { status::report_pass(sides()); }
    // The reports since the last look, as "<path> <connected>".
    std::vector<std::string> reports() {
        std::vector<std::string> out;
        for (const auto& r : service.requests()) {
            if (r.method == "GET") out.push_back("list");
            if (r.method == "PUT")
                out.push_back(r.path + " " + json::parse(r.body).dump() +
                              (r.header("x-mirt-workspace-id") ? " " + *r.header("x-mirt-workspace-id") : ""));
        }
        service.clear_requests();
        return out;
    }
};

TEST(StatusReport, AddsOnTheFirstLinkRefreshesAfter300SecondsAndRemovesBeforeTheNextAdd) {
    ReportRig rig;
    rig.pass();
    EXPECT_TRUE(rig.reports().empty());
    rig.linked = kA;
    rig.pass();
    EXPECT_EQ(rig.reports(),
              (std::vector<std::string>{"list", "/v1/devices/dev-" + kA + "/status {\"connected\":true}"}));
    rig.clock.advance(100s);
    rig.linked = "a1b2c3d4e5f6";  // the same recorder in other letters
    rig.pass();
    EXPECT_TRUE(rig.reports().empty());
    rig.clock.advance(200s);
    rig.linked = kA;
    rig.pass();
    EXPECT_EQ(rig.reports(), std::vector<std::string>{"/v1/devices/dev-" + kA + "/status {\"connected\":true}"});
    rig.linked = kB;
    rig.pass();
    EXPECT_EQ(rig.reports(),
              (std::vector<std::string>{"/v1/devices/dev-" + kA + "/status {\"connected\":false}", "list",
                                        "/v1/devices/dev-" + kB + "/status {\"connected\":true} ws-1"}));
    rig.linked.reset();
    rig.pass();
    rig.pass();
    EXPECT_EQ(rig.reports(), std::vector<std::string>{"/v1/devices/dev-" + kB + "/status {\"connected\":false} ws-1"});
}

TEST(StatusReport, ARefusedReportDropsTheRememberedIdAndTheLogNamesTheStatus) {
    ReportRig rig;
    rig.linked = kA;
    rig.put_status = 403;
    test::LogCapture log;
    rig.pass();
    EXPECT_TRUE(log.contains("Your velto: the status report was not taken (403)"));
    EXPECT_FALSE(status::report_record().device_ids.contains(kA));
    rig.put_status = 200;
    rig.clock.advance(300s);
    (void)rig.reports();
    rig.pass();
    EXPECT_EQ(rig.reports(),
              (std::vector<std::string>{"list", "/v1/devices/dev-" + kA + "/status {\"connected\":true}"}));
    EXPECT_TRUE(status::report_record().device_ids.contains(kA));
}

TEST(StatusReport, AListThatDoesNotNameTheRecorderOrNoAnswerWaitsWithALogLine) {
    ReportRig rig;
    rig.linked = "C1B2C3D4E5F6";
    test::LogCapture log;
    rig.pass();
    EXPECT_TRUE(log.contains("Your velto: the status report waits, the velto list does not name the velto (200)"));
    rig.service.stop();
    rig.linked = kA;
    rig.pass();
    EXPECT_TRUE(log.contains("Your velto: the status report got no answer") ||
                log.contains("Your velto: the status report waits, the velto list was not read"));
}

TEST(StatusReport, AnotherPersonDropsTheRememberedIdsAndNoPageMeansNoPass) {
    ReportRig rig;
    rig.linked = kA;
    rig.pass();
    EXPECT_TRUE(status::report_record().device_ids.contains(kA));
    rig.person.reset();
    rig.pass();
    EXPECT_TRUE(status::report_record().device_ids.contains(kA)) << "the record stays without a page";
    rig.person = "ffffffffffffffffffffffffffffffff";
    (void)rig.reports();
    rig.pass();
    EXPECT_EQ(rig.reports(),
              (std::vector<std::string>{"list", "/v1/devices/dev-" + kA + "/status {\"connected\":true}"}));
    EXPECT_EQ(status::report_record().person, rig.person);
}

TEST(StatusReport, APokeEndsTheTasksWaitAtOnce) {
    ReportRig rig;
    core::base::ManualClock still(core::base::Clock::system_time(std::chrono::seconds(1'700'000'000)),
                                  core::base::AutoAdvance::No);
    auto sides = rig.sides();
    sides.clock = &still;
    std::atomic<int> passes{0};
    sides.has_app = [&passes] {
        ++passes;
        return false;
    };
    core::base::StopSource stop;
    std::thread task([&] { status::report_task(sides, stop.get_token()); });
    for (int i = 0; i < 200 && passes == 0; ++i) {
        status::report_now();
        std::this_thread::sleep_for(10ms);
    }
    EXPECT_GE(passes, 1) << "no pass without the 15 s passing";
    stop.request_stop();
    task.join();
}

}  // namespace
}  // namespace velto::app::velto_connect::status_report_test
