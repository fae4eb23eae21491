#pragma once
// The recording bar on a test clock, over a fake app and a fresh data folder: the part the bar's
// state tests and its press tests share. The bar starts and ends empty, its hooks unset.
#include <gtest/gtest.h>

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "app/velto_import/bar.h"
#include "core/base/runtime.h"
#include "tests/support/fake_app.h"
#include "tests/support/temp_dir.h"

namespace velto::test::bar_rig {

namespace vimport = velto::app::velto_import;

struct BarTest : ::testing::Test {
    core::base::ManualClock clock;
    FakeApp app;
    TempDir dir;
    int passes = 0;  // the import passes asked for

    explicit BarTest(const std::string& dir_prefix) : dir(dir_prefix) { vimport::detail::reset_bar(); }
    ~BarTest() override { vimport::detail::reset_bar(); }

    // Hooks over the rig's clock and folder that count the passes asked for; the others unset.
    vimport::BarHooks hooks() {
        vimport::BarHooks h;
        h.clock = &clock;
        h.data_folder = [this](platform::App&) { return std::optional(dir.path()); };
        h.request_pass = [this] { ++passes; };
        return h;
    }
    // The take names the bar's clock holds (none without a bar).
    std::vector<std::string> names() {
        std::vector<std::string> out;
        vimport::with_bar([&](std::optional<vimport::RecordingBar>& bar) {
            if (bar) out = bar->clock.names;
        });
        return out;
    }
};

}  // namespace velto::test::bar_rig
