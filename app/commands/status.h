#pragma once
// The answer of `status`: one snapshot of everything the interface pages show about the running
// system, 62 keys in a fixed order. Every value is read from memory or the settings copy, each part
// under its own lock and released before the next is taken (so the whole is not atomic, each value
// is); no service call is made. Only a call from the home window (`home` or `home-notice`) reads
// and consumes the one-shot values, so a page of another window never steals them.
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "app/commands/args.h"
#include "app/state/app_state.h"
#include "platform/app_shell.h"

namespace velto::app::commands {

struct LastUpload {
    std::string note;
    std::string line;
    std::string open;
};

struct AppStatus {
    bool signedIn = false;
    std::optional<std::string> userId;
    std::optional<std::string> email;
    std::optional<std::string> name;
    std::string shortcut;
    bool dictationEnabled = false;
    bool liveTranscriptEnabled = false;
    bool callAutoStartAvailable = false;
    bool hookActive = false;
    bool meetingRecording = false;
    bool recordingCannotBeSaved = false;
    bool meetingPaused = false;
    bool meetingPauseOffered = false;
    bool otherAccountRecording = false;
    bool veltoRecording = false;
    bool meetingConsentPending = false;
    std::optional<std::string> networkBlock;
    std::uint64_t pendingMeetings = 0;
    std::uint64_t uploadingMeetings = 0;
    std::vector<std::string> meetingsAwaitingAgreeIds;
    std::vector<std::string> dictationsAwaitingAgreeIds;
    std::uint64_t meetingsSetAside = 0;
    std::uint64_t meetingsRoleRefused = 0;
    std::optional<std::string> uploadProblem;
    bool uploadProblemPlans = false;
    std::optional<LastUpload> lastUpload;
    std::vector<std::string> meetingsOnThisPcIds;
    bool failedTake = false;
    // The failed takes kept on disk ("<at_ms>-<length_ms>", oldest first) and whether one is in memory.
    std::vector<std::string> failedTakeIds;
    bool failedTakeInMemory = false;
    bool offline = false;
    std::uint64_t offlineRetryAtMs = 0;
    std::optional<std::string> offlineDetail;
    std::optional<std::string> weekStart;
    bool signInWaiting = false;
    bool signInHeld = false;
    std::optional<std::uint64_t> signInHeldGen;
    bool signInNotKept = false;
    std::string language = "en";
    std::string version;
    std::string voiceEditShortcut;
    std::string voiceEditDefaultKeys;
    bool meetingKeyTaken = false;
    std::string meetingKeyKeys;
    std::map<std::string, std::string> meetingKeyNames;  // key order is the answer's order
    bool voiceEditCloudQuestion = false;
    bool voiceEditLocalQuestion = false;
    bool crashQuestion = false;
    bool quitQuestion = false;
    bool yourVeltoPage = false;
    bool noticePage = false;
    std::optional<std::string> openPart;
    bool signOutQuestion = false;
    bool emailCodeOwed = false;
    std::optional<std::string> emailCodeDestination;
    bool totpOwed = false;
    bool totpSetupOnly = false;
    bool deletionRequested = false;
    std::optional<std::string> signInNotice;
    std::optional<std::string> signInNoticeLink;
};

// The caller as the shell names it.
struct StatusCaller {
    std::string window;
    std::string webview;
};
bool is_home_caller(const StatusCaller& caller);

// The network-block byte as the answer names it: 1 "certificate", 2 "proxyAuth", 3 "refused".
std::optional<std::string> network_block_name(std::uint8_t state);

// The body: never fails.
AppStatus app_status(platform::App& app, const StatusCaller& caller, state::AppState& state);
// The answer, keys in the fixed order.
Json status_json(const AppStatus& status);

}  // namespace velto::app::commands
