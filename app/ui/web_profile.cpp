/*
 * Clears the shared web profile through a one-shot channel and removes its folder from disk.
 * ask_profile_clear makes one shared state, puts the sending end into the request a webview takes
 * and returns the receiving end to the caller. The completion handlers turn WebView2's result into
 * true or false, while a request that did not start closes the channel with no value.
 * clear_web_profile waits on that channel after marking the gate, then either reports the clear
 * finished or holds the gate closed.
 */
#include "app/ui/web_profile.h"

#include <mutex>

#include "app/ui/web_window.h"
#include "core/base/log.h"
#include "core/base/stop.h"

namespace velto::app::ui {
namespace {

using core::base::log_error;

bool missing(const std::error_code& ec) { return ec == std::errc::no_such_file_or_directory; }

}  // namespace

// `mu` guards `value`; `ended` both wakes the waiter and marks the channel closed, with or without
// a value.
struct ClearReport::State {
    std::mutex mu;
    std::optional<bool> value;
    core::base::StopSource ended;
};

void ClearSender::send(bool cleared) {
    {
        std::lock_guard lk(state_->mu);
        // The first value wins and a closed channel takes none. The value must be in place before
        // close() wakes the waiter, which would otherwise read none.
        if (!state_->value && !state_->ended.stop_requested()) state_->value = cleared;
    }
    close();
}

void ClearSender::close() { state_->ended.request_stop(); }

std::optional<bool> ClearReport::wait(core::base::Clock& clock, std::chrono::milliseconds limit) {
    // A channel that has already ended skips the sleep. How the sleep ended is ignored: only the
    // value read next counts, so a report that lands right at the limit is still seen.
    if (!state_->ended.stop_requested()) (void)clock.sleep_for(limit, state_->ended.get_token());
    std::lock_guard lk(state_->mu);
    return state_->value;
}

namespace {

// The request's own end: a step before WebView2 took it failed, so no report follows.
platform::ClearDone request_with(std::shared_ptr<ClearSender> sender,
                                 void (*completed)(ClearSender&, const platform::ClearEnd&)) {
    // The callable owns the sender, so when its last copy is destroyed without being run, the
    // sender's destructor ends the wait early.
    return [sender = std::move(sender), completed](const platform::ClearEnd& end) {
        if (end.kind != platform::ClearEnd::Kind::NotStarted) return completed(*sender, end);
        log_error(kUiTarget, "web profile: {}", end.error);
        sender->close();
    };
}

}  // namespace

platform::ClearDone clear_profile_request(std::shared_ptr<ClearSender> sender) {
    return request_with(std::move(sender), on_profile_cleared);
}

platform::ClearDone clear_cookies_request(std::shared_ptr<ClearSender> sender) {
    return request_with(std::move(sender), on_cookies_cleared);
}

void on_profile_cleared(ClearSender& sender, const platform::ClearEnd& end) {
    if (end.kind != platform::ClearEnd::Kind::Cleared)
        log_error(kUiTarget, "web profile: WebView2 did not clear it: {}", end.error);
    sender.send(end.kind == platform::ClearEnd::Kind::Cleared);
}

void on_cookies_cleared(ClearSender& sender, const platform::ClearEnd& end) {
    if (end.kind != platform::ClearEnd::Kind::Cleared)
        log_error(kUiTarget, "web profile: WebView2 did not clear the cookies: {}", end.error);
    sender.send(end.kind == platform::ClearEnd::Kind::Cleared);
}

std::shared_ptr<ClearReport> ask_profile_clear(platform::App& app, std::string_view label,
                                               platform::BrowsingData what) {
    auto report = std::make_shared<ClearReport>();
    report->state_ = std::make_shared<ClearReport::State>();
    auto sender = std::make_shared<ClearSender>(report->state_);
    auto request = what == platform::BrowsingData::All ? clear_profile_request(std::move(sender))
                                                       : clear_cookies_request(std::move(sender));
    if (!app.clear_browsing_data(label, what, std::move(request))) return nullptr;
    return report;
}

std::shared_ptr<ClearReport> ask_clear_browsing_data(platform::App& app, std::string_view label) {
    return ask_profile_clear(app, label, platform::BrowsingData::All);
}

std::shared_ptr<ClearReport> ask_clear_cookies(platform::App& app, std::string_view label) {
    return ask_profile_clear(app, label, platform::BrowsingData::Cookies);
}

bool clear_web_profile(platform::App& app, session::WebProfileGate& gate, const std::vector<std::string_view>& labels,
                       core::base::Clock& clock) {
    const auto generation = gate.mark_clearing();
    std::shared_ptr<ClearReport> report;
    // Moves to the next label only when a webview did not take the request; once one took it, a
    // later refusal is final. With no labels the report stays null and the clear counts as failed.
    for (const auto label : labels)
        if ((report = ask_clear_browsing_data(app, label))) break;
    // A time-out, a closed channel and a refusal all become false here.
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
