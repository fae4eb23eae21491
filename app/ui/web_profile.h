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

// The one report of a clear the shell was asked for: whether it finished; none when the shell
// dropped the request without a word (the channel closed).
class ClearReport {
public:
    struct State;
    // Waits at most `limit` on the clock; none when no report came (or the channel closed).
    std::optional<bool> wait(core::base::Clock& clock, std::chrono::milliseconds limit);

private:
    friend std::shared_ptr<ClearReport> ask_clear(platform::App&, std::string_view, platform::BrowsingData);
    std::shared_ptr<State> state_;
};

// Asks the webview with the label to clear the profile's browsing data; none when the request
// could not be sent (no such webview, the shell refused it).
std::shared_ptr<ClearReport> ask_clear(platform::App& app, std::string_view label, platform::BrowsingData what);

// Clears all browsing data of the profile through the first of the labels whose webview takes
// the request; true when it reported the clear done within 30 s (the gate opens again).
bool clear_web_profile(platform::App& app, session::WebProfileGate& gate, const std::vector<std::string_view>& labels,
                       core::base::Clock& clock = core::base::system_clock());

// Removes the profile folder entry by entry (links and junctions removed, never followed; a
// read-only entry cleared and tried once more). True when it is gone afterwards.
bool remove_web_profile(const std::filesystem::path& folder, platform::TreeOps& ops = platform::system_tree_ops());

}  // namespace velto::app::ui
