#pragma once
// What the passes ask before they act, each abandoned as soon as the recorder is let go: the
// recorder's folders and files over the linked session, and the person's devices as the service
// knows them (/v1/me/devices?across=1). The recorder side is reached through `ImportRecorder`, so
// that the passes work alike over the flow's session and a test's recorder.
#include <chrono>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "core/base/runtime.h"
#include "core/recorder/let_go.h"
#include "core/recorder/session.h"
#include "core/service/records.h"
#include "platform/process.h"

namespace velto::app::state {
struct AppState;
}  // namespace velto::app::state

namespace velto::app::velto_import {

// The recorder as the passes use it; every step reporter given to the session drops its lines.
class ImportRecorder {
public:
    virtual ~ImportRecorder() = default;
    virtual core::recorder::LinkCheck check_link(const std::optional<std::string>& person) = 0;
    virtual core::recorder::RecordStateAnswer ask_record_state(const std::optional<std::string>& person) = 0;
    virtual std::optional<std::vector<core::recorder::FileEntry>> list_files(
        const std::optional<std::string>& person) = 0;
    virtual core::recorder::DownloadOutcome download(const std::optional<std::string>& person,
                                                     const core::recorder::FileEntry& file) = 0;
};

// The flow's session (it lives for the whole process).
class SessionRecorder final : public ImportRecorder {
public:
    explicit SessionRecorder(core::recorder::RecorderSession& session) : session_(&session) {}
    core::recorder::LinkCheck check_link(const std::optional<std::string>& person) override;
    core::recorder::RecordStateAnswer ask_record_state(const std::optional<std::string>& person) override;
    std::optional<std::vector<core::recorder::FileEntry>> list_files(const std::optional<std::string>& person) override;
    core::recorder::DownloadOutcome download(const std::optional<std::string>& person,
                                             const core::recorder::FileEntry& file) override;

private:
    core::recorder::RecorderSession* session_;
};

// What an operation raced against the let-go signal (and a time limit, when it has one) gave: the
// recorder let go, the limit passed (no result), or the result.
template <class T>
struct Raced {
    bool let_go = false;
    std::optional<T> result;
};

// Runs the operation and gives its result, or `let_go` as soon as the let-go signal says yes (one
// started while it already says yes is not run at all), or nothing once the limit passed. An
// abandoned operation runs to its end on its own thread, its result dropped; it must only hold what
// outlives the wait.
template <class T>
Raced<T> race_link_gone(std::function<T()> operation, std::optional<std::chrono::milliseconds> limit = std::nullopt) {
    auto gone = core::recorder::velto_import::link_gone().receiver();
    if (gone.value()) return {true, std::nullopt};
    struct Shared {
        std::mutex mu;
        std::optional<T> result;
    };
    auto shared = std::make_shared<Shared>();
    auto waker = std::make_shared<core::base::Waker>();
    gone.add_waker(waker);
    std::thread([shared, waker, operation = std::move(operation)] {
        platform::set_thread_name("velto-listing");
        auto result = operation();
        {
            std::lock_guard lk(shared->mu);
            shared->result = std::move(result);
        }
        waker->notify();
    }).detach();
    auto& clock = core::base::system_clock();
    const auto deadline = clock.steady_now() + limit.value_or(std::chrono::milliseconds::zero());
    for (;;) {
        const auto seen = waker->version();
        if (gone.value()) return {true, std::nullopt};
        {
            std::lock_guard lk(shared->mu);
            if (shared->result) return {false, std::move(shared->result)};
        }
        const auto now = clock.steady_now();
        if (limit && now >= deadline) return {false, std::nullopt};
        (void)waker->wait_until(clock, limit ? deadline : now + std::chrono::minutes(5), seen);
    }
}

// The operation's result, or none as soon as the link is gone (race_link_gone without a limit).
template <class T>
std::optional<T> until_link_gone(std::function<T()> operation) {
    return race_link_gone<T>(std::move(operation)).result;
}

// The person's devices; none when the request or its answer failed (a failed request is logged).
std::optional<core::service::DeviceList> device_list(const state::AppState& state, const std::string& token);

}  // namespace velto::app::velto_import
