#pragma once
// Emptying the shared web profile (the cookies and site storage that hold the web application's own
// sign-in) through one of velto's webviews, and removing the profile folder from disk at a start
// after a clear that did not finish.
//
// A clear closes the web-profile gate (web windows wait for it) and opens it again only when the
// webview reports the clear done within 30 s; otherwise the gate stays closed for the run and its
// marker stays, so the next start removes the folder before any webview exists. The wait blocks
// the calling task (never the shell's event loop, where the report comes from).
#include <chrono>
#include <filesystem>
#include <memory>
#include <optional>
#include <string_view>
#include <vector>

#include "app/session/web_profile_gate.h"
#include "core/base/runtime.h"
#include "platform/app_shell.h"
#include "platform/tree_removal.h"

namespace velto::app::ui {

inline constexpr std::chrono::seconds kProfileClearWait{30};

// The receiving end of a clear's one-shot channel: whether the clear finished; none when the
// sending end was dropped without a word (the channel closed).
class ClearReport {
public:
    struct State;
    // Waits at most `limit` on the clock; none when no report came (or the channel closed).
    std::optional<bool> wait(core::base::Clock& clock, std::chrono::milliseconds limit);

private:
    friend std::shared_ptr<ClearReport> ask_profile_clear(platform::App&, std::string_view, platform::BrowsingData);
    std::shared_ptr<State> state_;
};

// The sending end: one value at most; dropping it, or closing it, closes the channel.
class ClearSender {
public:
    explicit ClearSender(std::shared_ptr<ClearReport::State> state) : state_(std::move(state)) {}
    ClearSender(const ClearSender&) = delete;
    ClearSender& operator=(const ClearSender&) = delete;
    ~ClearSender() { close(); }
    void send(bool cleared);
    void close();

private:
    std::shared_ptr<ClearReport::State> state_;
};

// The requests run on a webview's profile, each holding the sending end: clear everything, or the
// cookies only. A request that never started logs "web profile: " and its reason and closes the
// channel without a value; WebView2's report goes to the handlers below.
platform::ClearDone clear_profile_request(std::shared_ptr<ClearSender> sender);
platform::ClearDone clear_cookies_request(std::shared_ptr<ClearSender> sender);
// WebView2's completion of the two clears: success sends true; a refusal logs it and sends false.
void on_profile_cleared(ClearSender& sender, const platform::ClearEnd& end);
void on_cookies_cleared(ClearSender& sender, const platform::ClearEnd& end);

// Asks the webview with the label to clear the profile's browsing data (all of it, or the cookies);
// none when the request could not be handed to it (no such webview, the shell refused it).
std::shared_ptr<ClearReport> ask_profile_clear(platform::App& app, std::string_view label, platform::BrowsingData what);
std::shared_ptr<ClearReport> ask_clear_browsing_data(platform::App& app, std::string_view label);
std::shared_ptr<ClearReport> ask_clear_cookies(platform::App& app, std::string_view label);

// Clears all browsing data of the profile through the first of the labels whose webview takes
// the request; true when it reported the clear done within 30 s (the gate opens again).
bool clear_web_profile(platform::App& app, session::WebProfileGate& gate, const std::vector<std::string_view>& labels,
                       core::base::Clock& clock = core::base::system_clock());

// Removes the profile folder entry by entry (links and junctions removed, never followed; a
// read-only entry cleared and tried once more). True when it is gone afterwards.
bool remove_web_profile(const std::filesystem::path& folder, platform::TreeOps& ops = platform::system_tree_ops());

}  // namespace velto::app::ui
