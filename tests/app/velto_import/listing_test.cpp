// The passes' waits let go at once when the recorder is let go; the device list reads the
// person's devices across workspaces, and a failed request is one log line and no list.
#include <gtest/gtest.h>

#include <chrono>
#include <thread>

#include "app/state/app_state.h"
#include "app/velto_import/listing.h"
#include "core/recorder/let_go.h"
#include "tests/support/fake_http_service.h"
#include "tests/support/log_capture.h"
#include "tests/support/temp_dir.h"

namespace velto::app::velto_import {
namespace listing_test {
namespace {

using namespace std::chrono_literals;
namespace rec = core::recorder;

TEST(ImportListing, AWaitEndsWhenTheRecorderIsLetGo) {
    rec::velto_import::link_gone().set(false);
    auto answer = until_link_gone<int>([] { return 7; });
    EXPECT_EQ(answer, 7);

    std::thread let_go([] {
        std::this_thread::sleep_for(50ms);
        rec::velto_import::link_gone().set(true);
    });
    const auto began = std::chrono::steady_clock::now();
    auto cut = until_link_gone<int>([] {
        std::this_thread::sleep_for(1500ms);
        return 8;
    });
    let_go.join();
    EXPECT_FALSE(cut.has_value());
    EXPECT_LT(std::chrono::steady_clock::now() - began, 1000ms);

    // Already let go: the operation does not run.
    bool ran = false;
    EXPECT_FALSE(until_link_gone<int>([&ran] {
                     ran = true;
                     return 1;
                 }).has_value());
    EXPECT_FALSE(ran);
    rec::velto_import::link_gone().set(false);
    std::this_thread::sleep_for(1600ms);  // the abandoned operation ends before the test does
}

TEST(ImportListing, TheDeviceListAcrossWorkspaces) {
    test::FakeHttpService service;
    test::TempDir dir("velto-import-listing");
    auto state = state::make_app_state(core::service::Environment::Prod, dir.path());
    state->api = std::make_shared<const core::service::ApiClient>(core::service::ApiClient::make(service.base_url()));
    service.on(
        "GET", "/v1/me/devices",
        test::ScriptedResponse::json(200, R"({"devices":[{"id":"d1","serial":"A1B2C3D4E5F6","usableNow":true}]})"));
    const auto list = device_list(*state, "tok");
    ASSERT_TRUE(list.has_value());
    EXPECT_FALSE(list->across);
    ASSERT_EQ(list->devices.size(), 1u);
    EXPECT_EQ(list->devices[0].serial, "A1B2C3D4E5F6");
    ASSERT_FALSE(service.requests_to("GET", "/v1/me/devices").empty());
    EXPECT_EQ(service.requests_to("GET", "/v1/me/devices").back().query.at("across"), "1");

    service.on("GET", "/v1/me/devices", test::ScriptedResponse::json(200, R"({"nothing":[]})"));
    {
        test::LogCapture log;
        EXPECT_FALSE(device_list(*state, "tok").has_value());
        EXPECT_FALSE(log.contains("velto import: the velto list was not read"));
    }
    service.on("GET", "/v1/me/devices", test::ScriptedResponse::json(503, R"({"error":"busy"})"));
    test::LogCapture log;
    EXPECT_FALSE(device_list(*state, "tok").has_value());
    EXPECT_TRUE(log.contains("velto import: the velto list was not read (HTTP 503"));
}

}  // namespace
}  // namespace listing_test
}  // namespace velto::app::velto_import
