#include "app/ui/web_profile.h"

#include <mutex>
#include <stop_token>

#include "app/ui/web_window.h"
#include "core/base/log.h"

namespace velto::app::ui {
namespace {

using core::base::log_error;

bool missing(const std::error_code& ec) { return ec == std::errc::no_such_file_or_directory; }

}  // namespace

struct ClearReport::State {
    std::mutex mu;
    std::optional<bool> value;
    std::stop_source ended;
};

namespace {

// The sending end: its one report, or the channel closed when the shell drops it unheard.
struct Sender {
    std::shared_ptr<ClearReport::State> state;
    ~Sender() { state->ended.request_stop(); }
    void send(bool ok) {
        {
            std::lock_guard lk(state->mu);
            if (!state->value) state->value = ok;
        }
        state->ended.request_stop();
    }
};

}  // namespace

std::optional<bool> ClearReport::wait(core::base::Clock& clock, std::chrono::milliseconds limit) {
    if (!state_->ended.stop_requested()) (void)clock.sleep_for(limit, state_->ended.get_token());
    std::lock_guard lk(state_->mu);
    return state_->value;
}

std::shared_ptr<ClearReport> ask_clear(platform::App& app, std::string_view label, platform::BrowsingData what) {
    auto report = std::make_shared<ClearReport>();
    report->state_ = std::make_shared<ClearReport::State>();
    auto sender = std::make_shared<Sender>(report->state_);
    if (!app.clear_browsing_data(label, what, [sender](bool ok) { sender->send(ok); })) return nullptr;
    return report;
}

bool clear_web_profile(platform::App& app, session::WebProfileGate& gate, const std::vector<std::string_view>& labels,
                       core::base::Clock& clock) {
    const auto generation = gate.mark_clearing();
    std::shared_ptr<ClearReport> report;
    for (const auto label : labels)
        if ((report = ask_clear(app, label, platform::BrowsingData::All))) break;
    if (report && report->wait(clock, kProfileClearWait).value_or(false)) {
        gate.clear_finished(generation);
        return true;
    }
    log_error(kUiTarget, "web profile: the clear did not finish; the next start deletes it");
    gate.hold_closed();
    return false;
}

bool remove_web_profile(const std::filesystem::path& folder, platform::TreeOps& ops) {
    // Only the walk that never follows a link: the standard library's whole-tree removal may follow
    // a junction on Windows, out of the profile.
    const auto ec = platform::remove_tree_entries(folder, ops);
    if (!ec || missing(ec)) return true;
    log_error(kUiTarget, "web profile: {}", ec.message());
    return false;
}

}  // namespace velto::app::ui
