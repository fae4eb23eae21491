#include "app/offline/offline_watch.h"

#include <mutex>

#include "core/base/log.h"
#include "core/meeting/lists.h"

namespace velto::app::offline {
namespace {

constexpr std::string_view kTarget = "velto_windows_lib::offline";

std::mutex g_installed_mu;
std::shared_ptr<Offline> g_installed;

}  // namespace

std::uint64_t Offline::epoch_ms() const {
    const auto since = std::chrono::duration_cast<std::chrono::milliseconds>(clock_.system_now().time_since_epoch());
    return since.count() > 0 ? static_cast<std::uint64_t>(since.count()) : 0;
}

void Offline::mark_offline(std::string_view text) {
    const std::string key = world_.owner_key();
    const Marked marked = record_.mark_unreachable(key, text);
    if (!marked.was_offline) {
        core::base::log_info(kTarget, "offline: the server does not answer ({})", text);
        world_.announce();
    }
    if (!marked.watch_runs) {
        world_.spawn([this, key, generation = marked.generation] { watch(key, generation); });
    }
}

void Offline::mark_online() {
    const bool changed = record_.with([](OfflineState& s) {
        if (!s.offline) return false;
        s.offline = false;
        s.attempts = 0;
        s.detail.reset();
        s.watching = false;
        ++s.generation;
        return true;
    });
    // Why meetings wait, when it was only that velto could not be reached, is no longer so.
    const bool reason_gone = core::meeting::clear_unreachable_problem();
    if (!changed && !reason_gone) return;
    if (changed) {
        record_.retry_at_ms().store(0);
        core::base::log_info(kTarget, "offline: the server answers again");
    }
    if (reason_gone) core::base::log_info(kTarget, "offline: the meetings that wait no longer wait for a connection");
    world_.announce();
}

void Offline::reset_for_user() {
    const std::string key = world_.owner_key();
    const bool was_set = record_.with([&](OfflineState& s) {
        if (!s.key || *s.key == key) return false;
        const bool set = s.offline || s.watching;
        reset(s);
        return set;
    });
    if (!was_set) return;
    record_.retry_at_ms().store(0);
    world_.announce();
}

bool Offline::still_mine(const std::string& key, std::uint64_t generation) {
    return record_.with(
        [&](OfflineState& s) { return s.watching && s.generation == generation && s.key && *s.key == key; });
}

void Offline::watch(const std::string& key, std::uint64_t generation) {
    for (;;) {
        // Cycle start: the delay of this attempt.
        std::optional<std::chrono::seconds> delay =
            record_.with([&](OfflineState& s) -> std::optional<std::chrono::seconds> {
                if (!(s.watching && s.generation == generation && s.key && *s.key == key)) return std::nullopt;
                const auto d = kBackoff[std::min<std::size_t>(s.attempts, kBackoff.size() - 1)];
                if (s.attempts < UINT32_MAX) ++s.attempts;
                return d;
            });
        if (!delay) return;
        record_.retry_at_ms().store(
            epoch_ms() +
            static_cast<std::uint64_t>(std::chrono::duration_cast<std::chrono::milliseconds>(*delay).count()));
        world_.announce();

        // Wait out the delay, probing at once when the network changes.
        const auto start = clock_.steady_now();
        const auto name = world_.network_name();
        const auto ending = world_.ending();
        while (clock_.steady_now() - start < *delay) {
            if (!clock_.sleep_for(std::chrono::seconds(1), ending) && ending.stop_requested()) return;
            if (!still_mine(key, generation)) return;
            if (world_.network_name() != name) break;
        }

        // Probe.
        if (ending.stop_requested() || !still_mine(key, generation)) return;
        if (world_.owner_key() != key) return;
        const auto failure = world_.probe();
        if (!failure) {
            mark_online();
            return;
        }
        using K = core::auth::AuthError::Kind;
        if (failure->kind == K::NetworkBlocked) continue;
        if (failure->kind == K::ServiceUnavailable && failure->text && core::auth::is_retryable(*failure->text)) {
            if (!still_mine(key, generation)) return;
            record_.mark_unreachable(key, *failure->text);
            world_.announce();
            continue;
        }
        // Any other error shows that the server answered.
        mark_online();
        return;
    }
}

void install(std::shared_ptr<Offline> offline) {
    std::lock_guard lk(g_installed_mu);
    g_installed = std::move(offline);
}

std::shared_ptr<Offline> installed() {
    std::lock_guard lk(g_installed_mu);
    return g_installed;
}

void report_offline(std::string_view text) {
    if (auto o = installed()) o->mark_offline(text);
}

void report_online() {
    if (auto o = installed()) o->mark_online();
}

}  // namespace velto::app::offline
