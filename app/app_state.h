#pragma once
// The one shared record of the running application. The set-up step builds it once and registers
// it with the shell; commands, tasks, window and tray handlers and dedicated threads all reach the
// same record and work on its parts, each behind its own lock (or a part that locks for itself).
// The record is never replaced.
//
// Parts that belong to later subsystems are narrow interfaces here, with an empty stand-in until
// their subsystem fills them in.
#include <atomic>
#include <chrono>
#include <filesystem>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "app/dictation/kept_take.h"
#include "app/session/account_gone.h"
#include "app/session/session.h"
#include "core/base/runtime.h"
#include "core/history/history.h"
#include "core/service/client.h"
#include "core/service/config.h"
#include "core/settings/shared.h"

namespace velto::app {

// A value behind its own lock.
template <class T>
class Guarded {
public:
    Guarded() = default;
    explicit Guarded(T value) : value_(std::move(value)) {}
    template <class F>
    auto with(F&& f) {
        std::lock_guard lk(mu_);
        return f(value_);
    }
    T copy() const {
        std::lock_guard lk(mu_);
        return value_;
    }

private:
    mutable std::mutex mu_;
    T value_{};
};

namespace parts {

// Key state of a shortcut: its key codes, the key watch's working lists and its two timing constants.
struct KeyState {
    std::vector<std::uint32_t> keys;
    std::vector<std::uint32_t> held;
    std::vector<std::uint32_t> pressed;
    std::chrono::milliseconds tap_ms{250};
    std::chrono::milliseconds hold_ms{400};
};

// A shortcut press handed to a loop.
struct ShortcutSignal {
    bool pressed = false;
};

// The person's dictionary: owner, hints and replacement pairs.
struct Dictionary {
    std::optional<std::string> owner;
    std::vector<std::string> hints;
    std::vector<std::pair<std::string, std::string>> pairs;
};

// The web interface's page storage.
class PageStorage {
public:
    virtual ~PageStorage() = default;
};

// Read-only: the shipped speech model's path and the update public key.
struct ModelSource {
    std::filesystem::path model_path;
    std::optional<std::string> update_public_key;
};

// The web-interface bridge (with the shared read store).
class Bridge {
public:
    virtual ~Bridge() = default;
};

// The speech-engine thread's handle.
class LocalSpeech {
public:
    virtual ~LocalSpeech() = default;
};

// The web profile's open/closed gate with its marker path and generation.
class WebProfileGate {
public:
    virtual ~WebProfileGate() = default;
};

// The running meeting's record, when one records.
class Meeting {
public:
    virtual ~Meeting() = default;
    virtual std::string id() const = 0;
};

// One meeting upload or save in progress.
struct UploadEntry {
    std::string meeting_id;
};

// The running keyboard-hook thread; dropping it stops the thread.
class HookThread {
public:
    virtual ~HookThread() = default;
};

}  // namespace parts

struct AppState {
    core::service::Environment environment = core::service::Environment::Prod;
    std::filesystem::path data_folder;
    std::filesystem::path settings_path;
    // The live settings record with its lock and file path.
    std::shared_ptr<core::settings::SharedSettings> settings;
    std::shared_ptr<Guarded<parts::KeyState>> dictation_keys;
    std::shared_ptr<core::base::Channel<parts::ShortcutSignal>> dictation_tx;
    std::shared_ptr<Guarded<std::optional<parts::KeyState>>> voice_edit_keys;
    std::shared_ptr<core::base::Channel<parts::ShortcutSignal>> voice_edit_tx;
    // The sign-in state of the run: the only way to the session. The set-up step replaces the
    // start value (nobody signed in, nothing kept) with the one it restores from the credential store.
    std::shared_ptr<session::Session> session;
    // The gone-account marks of this data folder, shared with the session.
    std::shared_ptr<session::GoneAccounts> gone;
    // Set by the sign-out procedure while it runs: the person counts as nobody meanwhile.
    std::atomic<bool> sign_out_running{false};
    std::shared_ptr<Guarded<parts::Dictionary>> dictionary;
    std::shared_ptr<parts::PageStorage> page_storage;
    std::shared_ptr<const parts::ModelSource> model_source;
    std::shared_ptr<parts::Bridge> bridge;
    // The dictation history of the signed-in person (closed for nobody); its lock is the history lock.
    std::shared_ptr<Guarded<core::history::History>> history;
    // The service client without a workspace; callers take copies with one.
    std::shared_ptr<const core::service::ApiClient> api;
    std::shared_ptr<parts::LocalSpeech> speech;
    std::shared_ptr<parts::WebProfileGate> web_profile_gate;
    std::filesystem::path meetings_pending_folder;
    Guarded<std::optional<std::pair<std::string, std::chrono::system_clock::time_point>>> dictionary_sync;
    Guarded<std::shared_ptr<parts::HookThread>> hook_thread;
    Guarded<std::shared_ptr<parts::Meeting>> meeting;
    Guarded<std::vector<parts::UploadEntry>> uploads;
    // The one failed take kept in memory for another try (the dictation state's lock).
    Guarded<std::optional<dictation::KeptTake>> kept_take;
};

// A record for this data folder with every part at its start value (nobody signed in, the session
// not kept), the later subsystems' parts as their empty stand-ins.
std::shared_ptr<AppState> make_app_state(core::service::Environment environment,
                                         const std::filesystem::path& data_folder);

}  // namespace velto::app
