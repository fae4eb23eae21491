#include "app/session/web_profile_gate.h"

#include <system_error>

#include "core/base/atomic_file.h"
#include "core/base/log.h"
#include "core/base/stop.h"
#include "core/store/file_ops.h"
#include "platform/file.h"

namespace velto::app::session {
namespace {
constexpr std::string_view kTarget = "velto_windows_lib::ui";
}  // namespace

WebProfileGate::WebProfileGate(const std::filesystem::path& data_folder) : marker_(data_folder / kWebProfileMarker) {}

std::uint64_t WebProfileGate::mark_clearing() {
    std::lock_guard lk(mu_);
    ++generation_;
    open_ = false;
    wake_locked();
    std::error_code ec;
    ec = platform::create_folders(marker_.parent_path());
    if (auto written = core::base::write_file_atomic(marker_, ""); !written)
        core::base::log_error(kTarget, "web profile marker: {}", written.error());
    return generation_;
}

void WebProfileGate::clear_finished(std::uint64_t generation) {
    std::lock_guard lk(mu_);
    if (generation != generation_) {
        core::base::log_info(kTarget, "web profile: an earlier clear finished; the gate waits for the later one");
        return;
    }
    if (const auto ec = core::store::real_file_ops().remove(marker_); ec && ec != std::errc::no_such_file_or_directory)
        core::base::log_error(kTarget, "web profile marker: {}", ec.message());
    open_ = true;
    wake_locked();
}

void WebProfileGate::hold_closed() {
    std::lock_guard lk(mu_);
    open_ = false;
    wake_locked();
}

void WebProfileGate::open() {
    std::lock_guard lk(mu_);
    open_ = true;
    wake_locked();
}

bool WebProfileGate::is_open() const {
    std::lock_guard lk(mu_);
    return open_;
}

void WebProfileGate::wake_locked() {
    for (auto& w : waiters_) w->request_stop();
    waiters_.clear();
}

bool WebProfileGate::wait_open(core::base::Clock& clock, std::chrono::milliseconds limit) {
    const auto deadline = clock.steady_now() + limit;
    for (;;) {
        auto waiter = std::make_shared<core::base::StopSource>();
        {
            std::lock_guard lk(mu_);
            if (open_) return true;
            waiters_.push_back(waiter);
        }
        const auto now = clock.steady_now();
        if (now >= deadline) return false;
        // The whole time passed without a change: the limit ends the wait, whatever comes after it.
        if (clock.sleep_for(std::chrono::duration_cast<std::chrono::milliseconds>(deadline - now), waiter->get_token()))
            return false;
    }
}

}  // namespace velto::app::session
