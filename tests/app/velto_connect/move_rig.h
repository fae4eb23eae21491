#pragma once
// The moving operations of one person against a scripted move service on a test clock: the part
// the presence tests and the ask tests share. Each test's rig scripts the service and fills in the
// sides its cases change.
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "app/velto_connect/moving.h"
#include "core/base/runtime.h"
#include "tests/support/fake_http_service.h"
#include "tests/support/temp_dir.h"

namespace velto::app::velto_connect::move_rig {

inline constexpr std::string_view kAnn = "0123456789abcdef0123456789abcdef";

struct MoveServiceRig {
    test::FakeHttpService service;
    test::TempDir dir;
    core::base::ManualClock clock;
    std::string person{kAnn};
    std::optional<std::string> page{std::string(kAnn)};
    int changes = 0;

    // The moving record starts empty.
    explicit MoveServiceRig(const std::string& dir_prefix) : dir(dir_prefix) {
        std::lock_guard lk(moving::state_lock());
        moving::state_record() = moving::MovingState{};
    }

    // The sides over the rig's clock, folder, page and service, with `identity` and the changes
    // counted; no recorder held or linked, no fingerprint, and letting go does nothing.
    moving::MovingSides sides_with(moving::ClientIdentity identity) {
        moving::MovingSides s;
        s.clock = &clock;
        s.data_folder = dir.path();
        s.page_person = [this] { return page; };
        s.held = [](const std::string&) { return std::vector<std::string>{}; };
        s.fingerprint = [](const std::string&, const std::string&) { return std::optional<std::string>(); };
        s.linked = [](const std::string&) { return std::optional<std::string>(); };
        s.client = [this] { return core::velto_move::MoveClient::live(service.base_url(), "token"); };
        s.identity = [identity] { return identity; };
        s.changed = [this] { ++changes; };
        s.stop_import = [] {};
        s.end_link = [](const std::string&, const std::string&) {};
        s.after_let_go = [](const std::string&, const std::string&) {};
        return s;
    }
    moving::MovingState state() {
        std::lock_guard lk(moving::state_lock());
        return moving::state_record();
    }
};

}  // namespace velto::app::velto_connect::move_rig
