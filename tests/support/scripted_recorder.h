#pragma once
// A recorder port whose answers are scripted, for the session's tests: a write of a command sends
// its scripted notifications (and, for a download command, its file chunks) before the write
// returns, so a test clock that moves at once cannot outrun them. Later notifications and chunks
// can be given at a moment of an `EventClock`, which moves straight to the next moment due when a
// wait would pass it.
#include <atomic>
#include <chrono>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "core/base/runtime.h"
#include "core/base/stop.h"
#include "core/recorder/link.h"
#include "platform/recorder_link.h"

namespace velto::test {

// A test clock that runs scheduled work: a sleep that would pass a moment first moves to that
// moment and runs its work; when the work woke the sleeper (its stop was asked), the sleep ends.
// Work due exactly at the end of a sleep runs after it: a deadline comes first.
class EventClock final : public core::base::Clock {
public:
    steady_time steady_now() const override {
        std::lock_guard lk(mu_);
        return steady_time{} + std::chrono::hours(1) + now_;
    }
    system_time system_now() const override {
        std::lock_guard lk(mu_);
        return system_time(std::chrono::seconds(1'700'000'000)) +
               std::chrono::duration_cast<std::chrono::seconds>(now_);
    }
    bool sleep_for(std::chrono::milliseconds d, core::base::StopToken stop = {}) override {
        auto until = [&] {
            std::lock_guard lk(mu_);
            return now_ + d;
        }();
        for (;;) {
            std::function<void()> work;
            {
                std::lock_guard lk(mu_);
                auto it = events_.begin();
                if (it == events_.end() || it->first >= until) {
                    now_ = std::max(now_, until);
                    return true;
                }
                now_ = std::max(now_, it->first);
                work = std::move(it->second);
                events_.erase(it);
            }
            work();
            if (stop.stop_requested()) return false;
        }
    }
    // Runs `work` when the clock reaches `after` from now.
    void at(std::chrono::milliseconds after, std::function<void()> work) {
        std::lock_guard lk(mu_);
        events_.emplace(now_ + after, std::move(work));
    }
    std::chrono::milliseconds elapsed() const {
        std::lock_guard lk(mu_);
        return std::chrono::duration_cast<std::chrono::milliseconds>(now_);
    }

private:
    mutable std::mutex mu_;
    std::chrono::nanoseconds now_{0};
    std::multimap<std::chrono::nanoseconds, std::function<void()>> events_;
};

class ScriptedRecorderPort final : public platform::RecorderPort {
public:
    explicit ScriptedRecorderPort(core::base::Clock& clock) : clock_(clock) {}

    // The script.
    std::string recorder_id = "A1B2C3D4E5F6";
    std::optional<platform::LinkError> connect_error;
    bool paired_first = false;
    std::optional<std::uint16_t> mtu = 247;
    // Time that passes while the link reads its packet size (after the link is up).
    std::chrono::milliseconds up_before_key{0};
    // Time the port's own set-up takes after its link-up instant (a slow service lookup).
    std::chrono::milliseconds set_up_takes{0};
    // Notifications per command; a command without an entry gets no answer.
    std::map<std::string, std::vector<std::string>, std::less<>> answers;
    // File chunks sent after the answers of the command.
    std::map<std::string, std::vector<std::string>, std::less<>> chunks;
    bool file_data_fails = false;
    // Commands after whose answers the link drops.
    std::vector<std::string> lose_after;

    // What happened.
    std::vector<std::string> written;
    std::atomic<int> closes{0};
    std::atomic<int> file_data_closes{0};
    std::atomic<bool> file_data_open{false};

    void set_sinks(platform::PortSinks s) override { sinks_ = std::move(s); }
    std::optional<platform::LinkError> connect(platform::ConnectReport& r) override {
        if (connect_error) return connect_error;
        r.started = clock_.steady_now();
        if (set_up_takes.count()) clock_.sleep_for(set_up_takes);
        r.recorder_id = recorder_id;
        r.note = "status Success";
        r.pairing_note = paired_first ? "paired now" : "";
        r.paired_first = paired_first;
        if (paired_first) r.pairing_took = std::chrono::milliseconds(2345);
        up_ = true;
        return std::nullopt;
    }
    std::optional<std::uint16_t> att_mtu() override {
        if (up_before_key.count()) {
            const auto d = std::exchange(up_before_key, std::chrono::milliseconds{0});
            clock_.sleep_for(d);
        }
        return mtu;
    }
    platform::WriteOutcome write(std::string_view command) override {
        {
            std::lock_guard lk(mu_);
            written.emplace_back(command);
        }
        if (!up_) return {platform::WriteOutcome::Kind::Gone, {}};
        if (auto it = answers.find(command); it != answers.end())
            for (const auto& n : it->second) tell(n);
        if (auto it = chunks.find(command); it != chunks.end())
            for (const auto& c : it->second) send_chunk(c);
        for (const auto& l : lose_after)
            if (l == command) lose();
        return {};
    }
    void end() override { up_ = false; }
    std::optional<platform::LinkError> open_file_data() override {
        if (file_data_fails) return platform::LinkError::other("no file data here");
        file_data_open = true;
        return std::nullopt;
    }
    void close_file_data() override {
        file_data_open = false;
        ++file_data_closes;
    }
    platform::Paired is_paired() override { return platform::Paired::Yes; }
    void close() override {
        up_ = false;
        ++closes;
    }

    // From the recorder's side, now.
    void tell(std::string_view notification) {
        if (sinks_.answer) sinks_.answer(notification);
    }
    void send_chunk(std::string_view bytes) {
        if (file_data_open && sinks_.file_data) sinks_.file_data(bytes);
    }
    void lose() {
        up_ = false;
        if (sinks_.lost) sinks_.lost();
    }
    std::vector<std::string> writes() {
        std::lock_guard lk(mu_);
        return written;
    }
    bool wrote(std::string_view command) {
        std::lock_guard lk(mu_);
        for (const auto& w : written)
            if (w == command) return true;
        return false;
    }

private:
    core::base::Clock& clock_;
    std::mutex mu_;
    std::atomic<bool> up_{false};
    platform::PortSinks sinks_;
};

// A port that forwards to a scripted port the test keeps, so that it outlives the link; a test's
// own port may change what one call does.
class KeptPort : public platform::RecorderPort {
public:
    explicit KeptPort(std::shared_ptr<ScriptedRecorderPort> port) : port_(std::move(port)) {}
    void set_sinks(platform::PortSinks s) override { port_->set_sinks(std::move(s)); }
    std::optional<platform::LinkError> connect(platform::ConnectReport& r) override { return port_->connect(r); }
    std::optional<std::uint16_t> att_mtu() override { return port_->att_mtu(); }
    platform::WriteOutcome write(std::string_view command) override { return port_->write(command); }
    void end() override { port_->end(); }
    std::optional<platform::LinkError> open_file_data() override { return port_->open_file_data(); }
    void close_file_data() override { port_->close_file_data(); }
    platform::Paired is_paired() override { return port_->is_paired(); }
    void close() override {
        port_->close();
        port_->set_sinks({});
    }

private:
    std::shared_ptr<ScriptedRecorderPort> port_;
};

// Hands out ports made by a function (the test keeps a pointer to each).
class ScriptedPortMaker final : public platform::PortMaker {
public:
    explicit ScriptedPortMaker(std::function<std::unique_ptr<platform::RecorderPort>(std::string_view)> make)
        : make_(std::move(make)) {}
    std::unique_ptr<platform::RecorderPort> make_port(std::string_view id) override { return make_(id); }

private:
    std::function<std::unique_ptr<platform::RecorderPort>(std::string_view)> make_;
};

}  // namespace velto::test
