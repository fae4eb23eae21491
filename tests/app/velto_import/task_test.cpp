// The import task: requests during a cycle fold into one more cycle, a request in the window
// before the task ends is not lost, a link with the import switched off is left alone,
// and letting go waits for a running pass.
#include <gtest/gtest.h>

#include <atomic>
#include <future>
#include <thread>
#include <utility>

#include "core/recorder/session.h"

#include "app/velto_import/task.h"
#include "core/recorder/let_go.h"
#include "tests/support/env_var.h"
#include "tests/support/fake_app.h"

namespace velto::app::velto_import {
namespace task_test {
namespace {

class ImportTask : public ::testing::Test {
protected:
    ImportTask() {
        detail::set_pass_spawner([this](std::function<void()> work) {
            ++tasks;
            work();
        });
    }
    ~ImportTask() override {
        detail::set_pass_spawner(nullptr);
        detail::set_cycle(nullptr);
        detail::set_before_clear(nullptr);
        pass_running().store(false);
        pass_wanted().store(false);
    }
    test::FakeApp app;
    int tasks = 0;
};

TEST_F(ImportTask, ThreeRequestsDuringACycleGiveOneMoreCycle) {
    int cycles = 0;
    detail::set_cycle([&](platform::App& a) {
        if (++cycles == 1)
            for (int i = 0; i < 3; ++i) start_pass(a);
    });
    start_pass(app);
    EXPECT_EQ(cycles, 2);
    EXPECT_EQ(tasks, 1);
    EXPECT_FALSE(pass_running().load());
    EXPECT_FALSE(pass_wanted().load());
    // No task runs: the next request starts one at once.
    start_pass(app);
    EXPECT_EQ(cycles, 3);
    EXPECT_EQ(tasks, 2);
}

TEST_F(ImportTask, ARequestJustBeforeTheTaskEndsIsNotLost) {
    // The request lands after the cycle's last look at pass_wanted and before pass_running is
    // cleared: it finds the task running and only sets pass_wanted. The task runs once more.
    int cycles = 0;
    detail::set_cycle([&](platform::App&) { ++cycles; });
    bool once = true;
    detail::set_before_clear([&] {
        if (std::exchange(once, false)) start_pass(app);
    });
    start_pass(app);
    EXPECT_EQ(cycles, 2);
    EXPECT_EQ(tasks, 1);
    EXPECT_FALSE(pass_running().load());
    EXPECT_FALSE(pass_wanted().load());
}

TEST_F(ImportTask, WithTheImportOffALinkIsLeftAlone) {
    test::set_env("VELTO_RECORDER_IMPORT", "0");
    core::recorder::velto_import::link_gone().set(true);
    int cycles = 0;
    detail::set_cycle([&](platform::App&) { ++cycles; });
    on_link_up(app, core::recorder::RecorderSession::test_section());
    EXPECT_TRUE(core::recorder::velto_import::link_gone().receiver().value());
    EXPECT_EQ(link_slot(), nullptr);
    EXPECT_EQ(cycles, 0);
    test::unset_env("VELTO_RECORDER_IMPORT");
    core::recorder::velto_import::link_gone().set(false);
}

TEST_F(ImportTask, LettingGoWaitsForTheRunningPassAndEmptiesTheSlot) {
    std::promise<void> holding;
    std::atomic<bool> released{false};
    std::thread pass([&] {
        import_lock().lock();
        holding.set_value();
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
        released.store(true);
        import_lock().unlock();
    });
    holding.get_future().wait();
    let_go_link();
    EXPECT_TRUE(released.load());
    EXPECT_TRUE(core::recorder::velto_import::link_gone().receiver().value());
    EXPECT_EQ(link_slot(), nullptr);
    pass.join();
    core::recorder::velto_import::link_gone().set(false);
}

}  // namespace
}  // namespace task_test
}  // namespace velto::app::velto_import
