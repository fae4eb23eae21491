// The Your velto section against the development service's scripted stand-in: who the section
// shows for (the account profile within 10 s, the capability compared exactly), the page guard,
// the found list, the Bluetooth settings pages, the Bluetooth lines and the scan's exclusivity.
#include "app/velto_connect/section.h"

#include <gtest/gtest.h>

#include <future>
#include <thread>

#include "app/config/access_table.h"
#include "app/config/app_context.h"
#include "app/velto_connect/context.h"
#include "app/velto_connect/page_guard.h"
#include "app/velto_connect/scan_commands.h"
#include "app/velto_connect/slots.h"
#include "tests/support/eventually.h"
#include "tests/support/fake_app.h"
#include "tests/support/fake_http_service.h"
#include "tests/support/log_capture.h"
#include "tests/support/memory_key_store.h"
#include "tests/support/temp_dir.h"

namespace velto::app::velto_connect::section_test {
namespace {

using test::ScriptedResponse;
constexpr const char* kAnn = "7c9e6679-7425-40de-944b-e07fc1f90ae7";
constexpr const char* kBen = "16fd2706-8baf-433b-82eb-8c7fada847da";

std::string me_body(const std::string& capabilities) {
    return R"({"user":{"id":"x","email":"ann@velto.test"},"capabilities":)" + capabilities + "}";
}

class Section : public ::testing::Test {
protected:
    Section() {
        state = state::make_app_state(core::service::Environment::Prod, dir.path());
        state->api =
            std::make_shared<const core::service::ApiClient>(core::service::ApiClient::make(service.base_url()));
        state->session = std::make_shared<session::Session>(
            session::Session::Config{.client = core::auth::AuthClient::make(service.base_url())});
    }
    ~Section() override {
        set_page_person(std::nullopt);
        set_scan_results({});
        flow::detail::reset_slots();
        detail::reset_section();
    }
    void sign_in(const char* id, const char* token = "tok-1") {
        ASSERT_EQ(state->session->keep_session({token, {id, "x@velto.test", "X"}}, session::CheckGeneration::No, 0,
                                               std::nullopt),
                  session::KeepOutcome::Kept);
    }
    void grant(const std::string& capabilities = R"(["recorder.connectOnComputer"])") {
        service.on("GET", "/v1/me", ScriptedResponse::json(200, me_body(capabilities)));
    }
    platform::Json view(std::string_view webview = kYourVeltoLabel) {
        auto answer = velto_view(app, *state, webview, runtime);
        return answer ? *answer : platform::Json(answer.error());
    }
    std::size_t me_requests() { return service.requests_to("GET", "/v1/me").size(); }

    test::FakeHttpService service;
    test::TempDir dir{"velto-section"};
    test::FakeApp app;
    core::base::Runtime runtime{2, 2};
    std::shared_ptr<state::AppState> state;
};

TEST_F(Section, TheSectionShowsForAPersonWhoseProfileGrantsIt) {
    sign_in(kAnn);
    grant(R"(["recordings.importChannelBle","recorder.connectOnComputer"])");
    EXPECT_EQ(view(), platform::Json({{"shown", true}}));
    EXPECT_EQ(page_person(), kAnn);
    EXPECT_TRUE(check_page(kYourVeltoLabel, *state));
    EXPECT_EQ(service.requests_to("GET", "/v1/me")[0].header("authorization"), "Bearer tok-1");
}

TEST_F(Section, OnlyTheExactCapabilityGrantsTheSection) {
    sign_in(kAnn);
    for (const auto* capabilities : {R"(["recorder.connectOnComputer "])", R"(["Recorder.connectOnComputer"])", R"([])",
                                     R"(["recorder.connectoncomputer"])"}) {
        SCOPED_TRACE(capabilities);
        grant(capabilities);
        EXPECT_EQ(view(), platform::Json({{"shown", false}}));
        EXPECT_EQ(page_person(), std::nullopt);
    }
    // No list at all grants nothing either.
    service.on("GET", "/v1/me", ScriptedResponse::json(200, R"({"user":{"id":"x"}})"));
    EXPECT_EQ(view(), platform::Json({{"shown", false}}));
}

TEST_F(Section, AProfileNotReadInTenSecondsHidesTheSectionAndSaysSo) {
    core::base::ManualClock clock(core::base::ManualClock::system_time(std::chrono::seconds(1'700'000'000)),
                                  core::base::AutoAdvance::No);
    core::base::Runtime slow{2, 2, &clock};
    sign_in(kAnn);
    auto reply = ScriptedResponse::json(200, me_body(R"(["recorder.connectOnComputer"])"));
    // Real time: both moves of the clock below must come before the answer, on a slow machine too.
    reply.delay = std::chrono::seconds(4);
    service.on("GET", "/v1/me", reply);
    test::LogCapture log;
    auto answer = std::async(std::launch::async, [&] { return velto_view(app, *state, kYourVeltoLabel, slow); });
    ASSERT_TRUE(test::eventually([&] { return me_requests() == 1; }));
    clock.advance(std::chrono::seconds(9));
    EXPECT_EQ(answer.wait_for(std::chrono::milliseconds(100)), std::future_status::timeout);
    clock.advance(std::chrono::seconds(1));
    EXPECT_EQ(*answer.get(), platform::Json({{"shown", false}}));
    EXPECT_TRUE(log.contains("Your velto section: account not read in time"));
    EXPECT_EQ(page_person(), std::nullopt);
}

// Opened again for the same person, the page keeps its person while the account is read (an
// automatic reconnect that looks meanwhile finds it open); the answer decides afterwards.
TEST_F(Section, TheSamePersonKeepsThePageWhileTheAccountIsReadAgain) {
    sign_in(kAnn);
    grant();
    ASSERT_EQ(view(), platform::Json({{"shown", true}}));
    auto reply = ScriptedResponse::json(200, me_body("[]"));
    reply.delay = std::chrono::milliseconds(500);
    service.on("GET", "/v1/me", reply);
    auto answer = std::async(std::launch::async, [&] { return view(); });
    ASSERT_TRUE(test::eventually([&] { return me_requests() == 2; }));
    EXPECT_EQ(page_person(), kAnn);
    EXPECT_EQ(answer.get(), platform::Json({{"shown", false}}));
    EXPECT_EQ(page_person(), std::nullopt);
}

TEST_F(Section, AFailedProfileReadIsLoggedWithItsCause) {
    sign_in(kAnn);
    service.on("GET", "/v1/me", ScriptedResponse::json(500, R"({"error":"internal"})"));
    test::LogCapture log;
    EXPECT_EQ(view(), platform::Json({{"shown", false}}));
    EXPECT_TRUE(log.contains("Your velto section: account not read: ")) << log.records().size();
}

TEST_F(Section, OnlyTheYourVeltoWindowAsksAndNobodySignedInSeesNothing) {
    grant();
    EXPECT_EQ(view("home"), platform::Json("not from this window"));
    EXPECT_EQ(view(), platform::Json({{"shown", false}}));
    EXPECT_EQ(me_requests(), 0u);
}

TEST_F(Section, ThePageOpenForAnotherPersonResetsTheFlowFirst) {
    sign_in(kBen, "tok-ben");
    grant();
    set_page_person(std::string(kAnn));
    flow::mark_recorder("ann-tag", "A1B2C3D4E5F6");
    flow::note_handover_next("ann-tag", "A1B2C3D4E5F6");
    EXPECT_FALSE(check_page(kYourVeltoLabel, *state));
    EXPECT_EQ(view(), platform::Json({{"shown", true}}));
    EXPECT_FALSE(flow::is_marked_recorder("ann-tag", "A1B2C3D4E5F6"));
    EXPECT_FALSE(flow::take_handover_next("ann-tag", "A1B2C3D4E5F6"));
    EXPECT_EQ(page_person(), kBen);
    EXPECT_TRUE(check_page(kYourVeltoLabel, *state));
}

TEST_F(Section, PageAvailableNeedsTheSwitchAndAsksTheServerOnlyForANewPerson) {
    sign_in(kAnn);
    grant();
    EXPECT_FALSE(page_available(*state, runtime, false));
    EXPECT_EQ(me_requests(), 0u);
    EXPECT_TRUE(page_available(*state, runtime, true));
    EXPECT_EQ(me_requests(), 1u);
    // The question changes nobody's page.
    EXPECT_EQ(page_person(), std::nullopt);
    set_page_person(std::string(kAnn));
    EXPECT_TRUE(page_available(*state, runtime, true));
    EXPECT_EQ(me_requests(), 1u);
    EXPECT_FALSE(page_available(*state, runtime, false));
}

TEST_F(Section, AllowPageForRecordsOnlyTheOneStillSignedIn) {
    sign_in(kAnn);
    grant();
    EXPECT_FALSE(allow_page_for(*state, kBen, runtime));
    EXPECT_EQ(page_person(), std::nullopt);
    EXPECT_TRUE(allow_page_for(*state, kAnn, runtime));
    EXPECT_EQ(page_person(), kAnn);
}

TEST_F(Section, TheGuardRefusesOtherWindowsPersonsAndChanges) {
    sign_in(kAnn);
    EXPECT_FALSE(check_page(kYourVeltoLabel, *state));  // never opened
    set_page_person(std::string(kAnn));
    EXPECT_EQ(check_page("home", *state), std::unexpected(std::string("not available")));
    EXPECT_TRUE(check_page(kYourVeltoLabel, *state));
    sign_in(kBen, "tok-ben");
    EXPECT_EQ(check_page(kYourVeltoLabel, *state), std::unexpected(std::string("not available")));
}

TEST_F(Section, TheFoundListKeepsTenDigitTailsUpperCased) {
    sign_in(kAnn);
    set_page_person(std::string(kAnn));
    EXPECT_EQ(flow::found(kYourVeltoLabel, *state, true), std::vector<FoundRecorder>{});
    set_scan_results({{"a1b2c3d4e5f6", "VELTO_c3d4e5f6a1", -50, 0},
                      {"A1B2C3D4E5F7", "VELTO_D4E5F6A1", -50, 0},
                      {"A1B2C3D4E5F8", "VELTO_C3D4E5F6A19", -50, 0},
                      {"A1B2C3D4E5F9", "VELTO_C3D4E5F6A1B2", std::nullopt, 0},
                      {"A1B2C3D4E5FA", "VELTO_B2C3D4E5F6A", -50, 0}});
    const auto rows = flow::found(kYourVeltoLabel, *state, true);
    ASSERT_TRUE(rows);
    ASSERT_EQ(rows->size(), 1u);
    EXPECT_EQ((*rows)[0].address, "a1b2c3d4e5f6");
    EXPECT_EQ((*rows)[0].tail, "C3D4E5F6A1");
    EXPECT_FALSE((*rows)[0].name.empty());
    EXPECT_EQ(found_json(*rows)[0].dump().find(R"({"address":"a1b2c3d4e5f6","name":)"), 0u);
    EXPECT_EQ(flow::found(kYourVeltoLabel, *state, false), std::unexpected(std::string("not available")));
    EXPECT_EQ(flow::found("home", *state, true), std::unexpected(std::string("not available")));
    EXPECT_EQ(scan_rows(scan_results())[3].dump(),
              R"({"address":"A1B2C3D4E5F9","name":"VELTO_C3D4E5F6A1B2","rssi":null})");
}

TEST_F(Section, OnlyTheTwoSettingsPagesOpen) {
    sign_in(kAnn);
    set_page_person(std::string(kAnn));
    for (const auto* page : {"Bluetooth", "privacy", "ms-settings:bluetooth", ""})
        EXPECT_EQ(open_bluetooth_settings(app, kYourVeltoLabel, *state, page),
                  std::unexpected(std::string("not a settings page")))
            << page;
    EXPECT_TRUE(open_bluetooth_settings(app, kYourVeltoLabel, *state, "bluetooth"));
    EXPECT_TRUE(open_bluetooth_settings(app, kYourVeltoLabel, *state, "privacy-radios"));
    EXPECT_EQ(app.opened, (std::vector<std::string>{"ms-settings:bluetooth", "ms-settings:privacy-radios"}));
    EXPECT_EQ(open_bluetooth_settings(app, "home", *state, "bluetooth"), std::unexpected(std::string("not available")));

    app.open_refusal = "the handler refused C:\\secret";
    test::LogCapture log;
    EXPECT_EQ(open_bluetooth_settings(app, kYourVeltoLabel, *state, "bluetooth"),
              std::unexpected(std::string("Windows settings did not open")));
    bool warned = false;
    for (const auto& r : log.records())
        if (r.message == "Your velto: a Bluetooth settings page did not open") warned = true;
    EXPECT_TRUE(warned);
    EXPECT_FALSE(log.contains("secret"));
}

TEST_F(Section, TheGrantHappensOnceWithConnectOnAndFillsTheHandleEvenWhenItFails) {
    int presses = 0;
    flow::set_grant_hooks({{}, {}, [&](platform::App&) { ++presses; }});
    flow::grant_commands(app, false);
    EXPECT_EQ(flow::application(), nullptr);
    EXPECT_EQ(presses, 0);
    // No permission table: the grant fails, is logged and is tried again next time.
    test::LogCapture log;
    flow::grant_commands(app, true);
    EXPECT_NE(flow::application(), nullptr);
    EXPECT_TRUE(log.contains("Your velto: the flow's commands could not be granted"));
    const auto handle = flow::application();
    auto authority = std::make_shared<config::PermissionAuthority>();
    authority->table = config::build_access_table("https://app.velto.test");
    app.state().manage(authority);
    const config::Caller layer{"home", "your-velto", platform::PageKind::Local, "velto://localhost/"};
    EXPECT_FALSE(authority->table->allows("velto_flow_found", layer));
    flow::grant_commands(app, true);
    EXPECT_TRUE(authority->table->allows("velto_flow_found", layer));
    const auto grants = authority->table->grant_count();
    flow::grant_commands(app, true);
    EXPECT_EQ(authority->table->grant_count(), grants);
    EXPECT_EQ(presses, 2);
    EXPECT_EQ(flow::application(), handle);
}

TEST(ReplacedKey, NothingIsMarkedWithoutAUsableServerFingerprint) {
    test::TempDir dir{"velto-replaced"};
    auto keys = std::make_shared<test::MemoryKeyStore>();
    core::recorder_keys::SupersededList list(dir.path() / "velto-keys-superseded.txt");
    const std::string person = "0123456789abcdef0123456789abcdef";
    for (const auto& fingerprint : std::vector<std::optional<std::string>>{
             std::nullopt, std::string("0123456789ABCDEF"), std::string("0123"), std::string("0123456789abcdef")})
        EXPECT_EQ(flow::mark_replaced_key(*keys, list, person, "A1B2C3D4E5F6", fingerprint), 0);
    EXPECT_FALSE(std::filesystem::exists(dir.path() / "velto-keys-superseded.txt"));
}

// Bluetooth as the page's check, the connect step and the not-ok message read it, for every value.
TEST(BluetoothLines, EveryAdapterRadioAndAccessValue) {
    struct Case {
        platform::BluetoothReport report;
        std::string check;
        std::string message;
    };
    const std::string on = R"("radio":{"state":"ok","opens":null})";
    const std::string off = R"("radio":{"state":"problem","opens":"bluetooth"})";
    const std::string not_ready = R"("radio":{"state":"problem","opens":null})";
    const std::string allowed = R"("access":{"state":"ok","opens":null})";
    const std::string denied = R"("access":{"state":"problem","opens":"privacy-radios"})";
    const std::string unsaid = R"("access":{"state":"problem","opens":null})";
    const std::string later = R"("access":{"state":"notChecked","opens":null})";
    const std::string kOff = "Bluetooth is off.";
    const std::string kNotReady = "Bluetooth isn't ready. Quit velto and open it again.";
    const std::string kDenied = "Windows does not let velto use Bluetooth.";
    const std::string kUnsaid = "Windows did not say whether velto may use Bluetooth. Quit velto and open it again.";
    const std::vector<Case> cases = {
        // adapter 0 none, 1 without LE, 2 with LE; radio 0 on, 1 off, 2 other (disabled, unknown);
        // access 0 allowed, 1 denied by the user, 2 by the system, 3 unspecified
        {{2, 0, 0}, "true," + on + "," + allowed, ""},
        {{2, 1, 0}, "false," + off + "," + allowed, kOff},
        {{2, 2, 0}, "false," + not_ready + "," + allowed, kNotReady},
        {{1, 0, 0}, "false," + not_ready + "," + allowed, kNotReady},
        {{0, 0, 0}, "false," + not_ready + "," + allowed, kNotReady},
        {{2, 0, 1}, "false," + on + "," + denied, kDenied},
        {{2, 0, 2}, "false," + on + "," + denied, kDenied},
        {{2, 0, 3}, "false," + on + "," + unsaid, kUnsaid},
        {{0, 2, 3}, "false," + not_ready + "," + later, kNotReady},
        {{2, 2, 3}, "false," + not_ready + "," + later, kNotReady},
        {{2, 1, 3}, "false," + off + "," + unsaid, kOff + " " + kUnsaid},
        {{2, 1, 1}, "false," + off + "," + denied, kOff + " " + kDenied},
        {{0, 2, 2}, "false," + not_ready + "," + denied, kNotReady + " " + kDenied},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.check);
        const auto lines = bluetooth_lines(c.report);
        EXPECT_EQ(bt_check_json(lines).dump(), "{\"ok\":" + c.check + "}");
        EXPECT_EQ(core::recorder::session::not_ok_message(lines), c.message);
        EXPECT_EQ(lines.first.button, "Turn on Bluetooth");
        EXPECT_EQ(lines.second.button, "Allow in Windows Settings");
    }
}

class FakeScanner final : public platform::RecorderScanner {
public:
    explicit FakeScanner(std::vector<platform::RecorderSighting> seen) : seen_(std::move(seen)) {}
    void start(std::function<void(const platform::RecorderSighting&)> on_seen) override {
        for (const auto& s : seen_) on_seen(s);
    }
    void stop() override {}

private:
    std::vector<platform::RecorderSighting> seen_;
};

TEST_F(Section, AScanListsWhatItFoundAndASecondOneMeanwhileIsBusy) {
    sign_in(kAnn);
    set_page_person(std::string(kAnn));
    Bluetooth bluetooth;
    bluetooth.scanner = [] {
        return std::make_unique<FakeScanner>(
            std::vector<platform::RecorderSighting>{{"VELTO_C3D4E5F6A1", -48, 0xA1B2C3D4E5F6, true}});
    };
    bluetooth.report = [] { return platform::BluetoothReport{2, 0, 0}; };
    bluetooth.scan_time = std::chrono::milliseconds(400);
    auto first =
        std::async(std::launch::async, [&] { return velto_scan(kYourVeltoLabel, *state, bluetooth, runtime); });
    ASSERT_TRUE(test::eventually([] { return scan_running().load(); }));
    EXPECT_EQ(velto_scan(kYourVeltoLabel, *state, bluetooth, runtime), std::unexpected(std::string("busy")));
    const auto rows = first.get();
    ASSERT_TRUE(rows) << rows.error();
    EXPECT_EQ(rows->dump(), R"([{"address":"A1B2C3D4E5F6","name":"VELTO_C3D4E5F6A1","rssi":-48}])");
    EXPECT_EQ(scan_results().size(), 1u);
    EXPECT_FALSE(scan_running().load());

    // Nothing found with Bluetooth off: "bluetooth", and the last scan's list stays.
    bluetooth.scanner = [] { return std::make_unique<FakeScanner>(std::vector<platform::RecorderSighting>{}); };
    bluetooth.report = [] { return platform::BluetoothReport{2, 1, 0}; };
    EXPECT_EQ(velto_scan(kYourVeltoLabel, *state, bluetooth, runtime), std::unexpected(std::string("bluetooth")));
    EXPECT_EQ(scan_results().size(), 1u);
    // Nothing found with Bluetooth ready: an empty answer and an empty list.
    bluetooth.report = [] { return platform::BluetoothReport{2, 0, 0}; };
    EXPECT_EQ(velto_scan(kYourVeltoLabel, *state, bluetooth, runtime)->dump(), "[]");
    EXPECT_TRUE(scan_results().empty());
    EXPECT_EQ(velto_scan("home", *state, bluetooth, runtime), std::unexpected(std::string("not available")));
    EXPECT_EQ(velto_bt_check("home", *state, bluetooth, runtime), std::unexpected(std::string("not available")));
    EXPECT_EQ((*velto_bt_check(kYourVeltoLabel, *state, bluetooth, runtime))["ok"], true);
}

}  // namespace
}  // namespace velto::app::velto_connect::section_test
