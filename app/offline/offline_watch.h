#pragma once
// The offline state's moving parts: service calls report a failure (`mark_offline`) or an answer
// (`mark_online`), the first failure starts a watch that probes the server with a growing
// back-off (2, 5, 15, 30, then every 60 s) and ends the offline state as soon as it answers, and
// another person signing in clears the record. Every change of the state is announced to the
// interface ("offline-changed").
//
// Locks: only the record's own, for its reads and writes; never across a probe, a sleep or an
// announcement. The watch is a task: it sleeps through the injected clock in steps of 1 s and
// reads the network name and probes through blocking calls of its world.
#include <array>
#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "app/offline/offline.h"
#include "core/auth/error.h"
#include "core/base/runtime.h"
#include "core/base/stop.h"

namespace velto::app::offline {

inline constexpr std::array<std::chrono::seconds, 5> kBackoff = {std::chrono::seconds(2), std::chrono::seconds(5),
                                                                 std::chrono::seconds(15), std::chrono::seconds(30),
                                                                 std::chrono::seconds(60)};
inline constexpr std::string_view kChangedEvent = "offline-changed";

// What the offline state needs of the rest of the program.
class OfflineWorld {
public:
    virtual ~OfflineWorld() = default;
    // The signed-in person's user id, or "" for nobody.
    virtual std::string owner_key() = 0;
    // Whether a session is kept (the probe then checks it, else it asks for the sign-in mode).
    virtual void announce() = 0;
    // One probe of the server (blocking): none when it answered, else why not.
    virtual std::optional<core::auth::AuthError> probe() = 0;
    // The name of the network connection now (blocking); none when it cannot be read.
    virtual std::optional<std::string> network_name() = 0;
    // Runs the watch as a task of the run time.
    virtual void spawn(std::function<void()> task) = 0;
    // Asked to stop when the run ends: the watch then ends at once, a quit does not wait on it.
    virtual core::base::StopToken ending() { return {}; }
};

class Offline {
public:
    Offline(OfflineRecord& record, OfflineWorld& world, core::base::Clock& clock)
        : record_(record), world_(world), clock_(clock) {}

    void mark_offline(std::string_view text);
    void mark_online();
    void reset_for_user();
    OfflineSnapshot snapshot() const { return record_.snapshot(); }
    // The watch task's body for this key and generation.
    void watch(const std::string& key, std::uint64_t generation);

private:
    bool still_mine(const std::string& key, std::uint64_t generation);
    std::uint64_t epoch_ms() const;

    OfflineRecord& record_;
    OfflineWorld& world_;
    core::base::Clock& clock_;
};

// The program's offline state, once the set-up step installed it; the two reports do nothing
// before that.
void install(std::shared_ptr<Offline> offline);
std::shared_ptr<Offline> installed();
void report_offline(std::string_view text);
void report_online();

}  // namespace velto::app::offline
