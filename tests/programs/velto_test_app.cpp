// velto with test hooks, for tests that drive the whole program through the dev shell:
// - VELTO_TEST_CRASH_DSN: the crash-report endpoint of the built-in configuration;
// - VELTO_TEST_SLOW_SAVE: a file; saving the running meeting waits (at most 20 s) until it exists;
// - VELTO_TEST_FAILING_CONTEXT=1: building the configuration tables panics;
// - the tray item "panic" panics on the main thread;
// - the tray item "engine-failed" reports the speech engine's failure as the take flow does;
// - the tray item "sign-out-question" asks the home page the sign-out question, as the tray's own
//   sign-out entry will;
// - VELTO_TEST_UPDATE_FEED, VELTO_TEST_UPDATE_KEY and VELTO_TEST_UPDATE_AUTHORITY: the application
//   update's only feed, its public key and the one certificate authority trusted for update feeds;
// - the tray's own item "update" (restart to update) goes straight to the updater.
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <thread>

#include "app/crash/crash.h"
#include "app/lifecycle/run.h"
#include "app/signin/sign_out_ask.h"
#include "app/state/runtime.h"
#include "app/state/subsystems.h"
#include "app/updater/app_update.h"
#include "app/updater/update_start.h"
#include "core/base/log.h"
#include "core/base/panic.h"

namespace {

using namespace velto;

std::string env_or(const char* name, std::string fallback = {}) {
    const char* v = std::getenv(name);
    return v ? std::string(v) : fallback;
}

class TestTray final : public app::state::Tray {
public:
    explicit TestTray(std::shared_ptr<app::state::Tray> inner) : inner_(std::move(inner)) {}
    void open_app_window(platform::App& a) override { inner_->open_app_window(a); }
    void on_menu_event(platform::App& a, const std::string& id) override {
        if (id == "panic") core::base::panic("the test asked for a panic");
        if (id == "engine-failed") return app::crash::report_message("velto-error:speech-engine");
        if (id == "update") return app::updater::spawn_download_and_install();
        if (id == "sign-out-question") {
            app::signin::raise_sign_out_question(app::signin::WebMark::None);
            a.emit_to("home", "sign-out-question", platform::Json());
            return;
        }
        inner_->on_menu_event(a, id);
    }
    std::vector<std::pair<std::string, std::string>> more_menu_items() const override {
        return {{"panic", "Panic (test)"},
                {"engine-failed", "Fail the speech engine (test)"},
                {"sign-out-question", "Ask the sign-out question (test)"}};
    }

private:
    std::shared_ptr<app::state::Tray> inner_;
};

class SlowMeetings final : public app::state::Meetings {
public:
    SlowMeetings(std::shared_ptr<app::state::Meetings> inner, std::filesystem::path release)
        : inner_(std::move(inner)), release_(std::move(release)) {}
    std::optional<std::string> running_id(platform::App& a) override { return inner_->running_id(a); }
    app::state::OwnerRelation owner_relation(platform::App& a) override { return inner_->owner_relation(a); }
    void save_running(platform::App&) override {
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
        while (!std::filesystem::exists(release_) && std::chrono::steady_clock::now() < deadline)
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    void save_running_blocking(platform::App& a, app::state::ReportLost report) override {
        inner_->save_running_blocking(a, report);
    }
    void still_recording_clicked(platform::App& a, const std::vector<std::string>& args) override {
        inner_->still_recording_clicked(a, args);
    }

private:
    std::shared_ptr<app::state::Meetings> inner_;
    std::filesystem::path release_;
};

}  // namespace

int main(int argc, char** argv) {
    auto n = app::state::subsystems_before_set_up();
    n.tray = std::make_shared<TestTray>(n.tray);
    if (auto release = env_or("VELTO_TEST_SLOW_SAVE"); !release.empty())
        n.meetings = std::make_shared<SlowMeetings>(n.meetings, release);
    app::state::set_subsystems(std::move(n));

    app::lifecycle::RunOptions options;
    const std::string dsn = env_or("VELTO_TEST_CRASH_DSN");
    const bool failing = env_or("VELTO_TEST_FAILING_CONTEXT") == "1";
    const std::string update_feed = env_or("VELTO_TEST_UPDATE_FEED");
    const std::string update_key = env_or("VELTO_TEST_UPDATE_KEY");
    if (auto authority = env_or("VELTO_TEST_UPDATE_AUTHORITY"); !authority.empty()) app::updater::trust_only(authority);
    options.build_context = [dsn, failing, update_feed, update_key] {
        if (failing) core::base::panic("the test's configuration does not build");
        auto c = app::config::build_context();
        c.config.services["crash-reports"]["dsn"] = dsn;
        if (!update_feed.empty()) c.config.services["updater"] = {{"endpoints", {update_feed}}, {"pubkey", update_key}};
        return c;
    };
    return app::lifecycle::run(argc, argv, options);
}
