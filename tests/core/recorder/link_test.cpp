// The recorder link over a scripted port: the packet rules of the command transport, and how a
// request waits (subscribed before the write, deadline from the end of the write, message before
// drop before deadline, lag tolerated), all on a test clock.
#include "core/recorder/link.h"

#include <gtest/gtest.h>

#include <atomic>
#include <future>
#include <map>
#include <thread>

namespace velto::core::recorder::link_test {
namespace {

using namespace std::chrono_literals;

// A port whose answers are scripted: a write of a command sends its notifications before the
// write returns (so a test clock that moves at once cannot outrun them).
class ScriptedPort final : public platform::RecorderPort {
public:
    explicit ScriptedPort(base::Clock& clock) : clock_(clock) {}
    std::optional<std::uint16_t> mtu = 247;
    std::map<std::string, std::vector<std::string>, std::less<>> answers;
    bool drop_after_write = false;
    std::chrono::milliseconds write_takes{0};
    platform::WriteOutcome outcome;
    std::function<void()> in_write;
    std::vector<std::string> written;
    std::atomic<int> ends{0};
    platform::PortSinks sinks;

    void set_sinks(platform::PortSinks s) override { sinks = std::move(s); }
    std::optional<LinkError> connect(ConnectReport& r) override {
        r.recorder_id = "C0FFEE000001";
        r.note = "status Success";
        r.started = clock_.steady_now();
        return std::nullopt;
    }
    std::optional<std::uint16_t> att_mtu() override { return mtu; }
    platform::WriteOutcome write(std::string_view command) override {
        if (in_write) in_write();
        if (write_takes.count()) clock_.sleep_for(write_takes);
        {
            std::lock_guard lk(mu_);
            written.emplace_back(command);
        }
        if (auto it = answers.find(command); it != answers.end())
            for (const auto& n : it->second) sinks.answer(n);
        if (drop_after_write) sinks.lost();
        return outcome;
    }
    void end() override { ++ends; }
    std::optional<LinkError> open_file_data() override { return std::nullopt; }
    void close_file_data() override {}
    Paired is_paired() override { return Paired::Yes; }
    void close() override {}
    std::size_t writes() {
        std::lock_guard lk(mu_);
        return written.size();
    }

private:
    base::Clock& clock_;
    std::mutex mu_;
};

struct Rig {
    base::ManualClock clock;
    ScriptedPort* port = nullptr;
    std::shared_ptr<RecorderLink> link;
    Rig() {
        auto p = std::make_unique<ScriptedPort>(clock);
        port = p.get();
        link = std::make_shared<RecorderLink>(std::move(p), clock);
    }
};

TEST(CommandTransport, PacketRulesEndTheLinkBeforeAnythingIsSent) {
    struct Case {
        std::optional<std::uint16_t> mtu;
        std::size_t command_length;
        std::optional<LinkError> error;
    };
    const std::vector<Case> cases = {
        {42, 39, std::nullopt},                             // payload 39, 39 bytes: written
        {42, 40, LinkError::command_too_long(40, 39)},      // one byte more ends the link
        {41, 7, LinkError::packet_too_small(38)},           // payload 38: even a short command
        {std::nullopt, 7, LinkError::packet_too_small(0)},  // unknown MTU
        {2, 7, LinkError::packet_too_small(0)},             // an MTU below the header
        {247, 244, std::nullopt},
    };
    for (const auto& c : cases) {
        Rig rig;
        rig.port->mtu = c.mtu;
        const std::string command = "APP&" + std::string(c.command_length - 4, 'X');
        const auto sent = rig.link->send(command);
        if (!c.error) {
            EXPECT_TRUE(sent.has_value());
            EXPECT_EQ(rig.port->writes(), 1u);
            continue;
        }
        ASSERT_FALSE(sent.has_value());
        EXPECT_EQ(sent.error(), *c.error);
        EXPECT_EQ(rig.port->writes(), 0u);
        EXPECT_EQ(rig.port->ends.load(), 1);
        // The link is ended: the next command is refused without a write, even one that fits.
        rig.port->mtu = 247;
        const auto next = rig.link->send("APP&STE");
        ASSERT_FALSE(next.has_value());
        EXPECT_EQ(next.error().kind, LinkErrorKind::Dropped);
        EXPECT_EQ(rig.port->writes(), 0u);
    }
}

TEST(CommandTransport, EmptyCommandsAndWriteOutcomes) {
    Rig rig;
    const auto empty = rig.link->send("");
    ASSERT_FALSE(empty.has_value());
    EXPECT_EQ(empty.error(), LinkError::other("an empty write"));
    EXPECT_TRUE(rig.link->send("APP&STE").has_value());  // the link was not ended

    using K = platform::WriteOutcome::Kind;
    const std::vector<std::pair<platform::WriteOutcome, LinkError>> outcomes = {
        {{K::Gone, {}}, LinkError::of(LinkErrorKind::Dropped)},
        {{K::Denied, {}}, LinkError::of(LinkErrorKind::NoPermission)},
        {{K::TimedOut, {}}, LinkError::other("a write to the velto did not finish in time")},
        {{K::Failed, LinkError::of(LinkErrorKind::WriteRefused)}, LinkError::of(LinkErrorKind::WriteRefused)},
    };
    for (const auto& [outcome, error] : outcomes) {
        rig.port->outcome = outcome;
        const auto sent = rig.link->send("APP&STE");
        ASSERT_FALSE(sent.has_value());
        EXPECT_EQ(sent.error(), error);
    }
}

TEST(CommandTransport, TwoSendersNeverInterleave) {
    Rig rig;
    std::promise<void> first_in, let_go;
    auto let_go_future = let_go.get_future().share();
    std::atomic<int> inside{0}, most{0};
    std::atomic<bool> first{true};
    rig.port->in_write = [&] {
        const int now = ++inside;
        most = std::max(most.load(), now);
        if (first.exchange(false)) {
            first_in.set_value();
            let_go_future.wait();
        }
        --inside;
    };
    auto a = std::async(std::launch::async, [&] { return rig.link->send("APP&STE"); });
    first_in.get_future().wait();
    auto b = std::async(std::launch::async, [&] { return rig.link->send("APP&FW"); });
    // The second write waits for the first's outcome.
    EXPECT_EQ(b.wait_for(50ms), std::future_status::timeout);
    let_go.set_value();
    EXPECT_TRUE(a.get().has_value());
    EXPECT_TRUE(b.get().has_value());
    EXPECT_EQ(most.load(), 1);
    EXPECT_EQ(rig.port->writes(), 2u);
}

TEST(LinkErrors, DisplayTexts) {
    EXPECT_EQ(platform::link_error_text(LinkError::packet_too_small(20)),
              "the link takes only 20 bytes per packet, under the 39 the recorder needs: nothing was sent and the "
              "link was ended");
    EXPECT_EQ(platform::link_error_text(LinkError::command_too_long(45, 40)),
              "a command of 45 bytes does not fit one write of 40 bytes: nothing was sent and the link was ended");
    EXPECT_EQ(platform::link_error_text(LinkError::of(LinkErrorKind::NoAdapter)), "no bluetooth on this computer");
    EXPECT_EQ(platform::link_error_text(LinkError::with_text(LinkErrorKind::PairingFailed, "refused")),
              "Windows pairing with the velto did not complete: refused");
    EXPECT_EQ(platform::link_error_text(LinkError::with_text(LinkErrorKind::StalePairing, "stale")), "stale");
}

TEST(LinkRequest, AnswersDropsAndDeadlines) {
    {
        // Dropped before writing: nothing is written.
        Rig rig;
        rig.port->sinks.lost();
        const auto r = rig.link->request("APP&STE", "STE", 3s);
        ASSERT_FALSE(r.has_value());
        EXPECT_EQ(r.error().kind, LinkErrorKind::Dropped);
        EXPECT_EQ(rig.port->writes(), 0u);
    }
    {
        // The answer comes, then the link drops before the requester looks: the answer counts.
        Rig rig;
        rig.port->answers["APP&STE"] = {"MCU&RT&0", "MCU&STE&1"};
        rig.port->drop_after_write = true;
        const auto r = rig.link->request("APP&STE", "STE", 3s);
        ASSERT_TRUE(r.has_value());
        ASSERT_TRUE(r->has_value());
        EXPECT_EQ((*r)->fields, (std::vector<std::string>{"STE", "1"}));
    }
    {
        // The link drops and nothing queued has the word.
        Rig rig;
        rig.port->answers["APP&STE"] = {"MCU&RT&0"};
        rig.port->drop_after_write = true;
        const auto r = rig.link->request("APP&STE", "STE", 3s);
        ASSERT_FALSE(r.has_value());
        EXPECT_EQ(r.error().kind, LinkErrorKind::Dropped);
    }
    {
        // No answer: empty once the time-out has passed; other words neither shorten nor lengthen it.
        Rig rig;
        rig.port->answers["APP&FW"] = {"MCU&STE&0", "MCU&RT&0"};
        const auto began = rig.clock.steady_now();
        const auto r = rig.link->request("APP&FW", "FW", 8s);
        ASSERT_TRUE(r.has_value());
        EXPECT_FALSE(r->has_value());
        EXPECT_EQ(rig.clock.steady_now() - began, 8s);
    }
    {
        // A write that takes 3 s: the deadline counts from its end.
        Rig rig;
        rig.port->write_takes = 3s;
        const auto began = rig.clock.steady_now();
        const auto r = rig.link->request("APP&STE", "STE", 10s);
        ASSERT_TRUE(r.has_value());
        EXPECT_FALSE(r->has_value());
        EXPECT_EQ(rig.clock.steady_now() - began, 13s);
    }
    {
        // A word is matched byte for byte: "STO" with a TAB is not "STO".
        Rig rig;
        rig.port->answers["APP&STO"] = {"MCU&STO\t"};
        const auto r = rig.link->request("APP&STO", "STO", 6s);
        ASSERT_TRUE(r.has_value());
        EXPECT_FALSE(r->has_value());
    }
    {
        // A send error is the result.
        Rig rig;
        rig.port->mtu = 23;
        const auto r = rig.link->request("APP&STE", "STE", 3s);
        ASSERT_FALSE(r.has_value());
        EXPECT_EQ(r.error(), LinkError::packet_too_small(20));
    }
}

TEST(LinkRequest, ABurstPastWhatIsKeptIsToleratedAndTheAnswerStillFound) {
    Rig rig;
    std::vector<std::string> burst(1100, "MCU&RT&0");
    burst.push_back("MCU&STE&0");
    rig.port->answers["APP&STE"] = burst;
    auto slow = rig.link->replies();  // a subscriber that never reads
    const auto r = rig.link->request("APP&STE", "STE", 3s);
    ASSERT_TRUE(r.has_value());
    ASSERT_TRUE(r->has_value());
    EXPECT_EQ((*r)->fields, (std::vector<std::string>{"STE", "0"}));
    // The slow subscriber is told what it lost and goes on with the oldest kept message.
    auto first = slow.try_next();
    ASSERT_TRUE(first);
    ASSERT_TRUE(std::holds_alternative<Replies::Lost>(*first));
    EXPECT_EQ(std::get<Replies::Lost>(*first).count, 1101u - 1024u);
    auto next = slow.try_next();
    ASSERT_TRUE(next && std::holds_alternative<McuReply>(*next));
}

TEST(LinkRequest, TwoWordsAtOnceEachGetTheirOwn) {
    base::ManualClock clock(base::ManualClock::system_time(std::chrono::seconds(1'700'000'000)), base::AutoAdvance::No);
    auto p = std::make_unique<ScriptedPort>(clock);
    auto* port = p.get();
    auto link = std::make_shared<RecorderLink>(std::move(p), clock);
    auto watcher = link->replies();
    auto a = std::async(std::launch::async, [&] { return link->request("APP&STE", "STE", 3s); });
    auto b = std::async(std::launch::async, [&] { return link->request("APP&FW", "FW", 3s); });
    // Both are written (both subscribed before), then the answers come in the other order.
    while (port->writes() < 2) std::this_thread::sleep_for(1ms);
    port->sinks.answer("MCU&FW&2.3.1");
    port->sinks.answer("MCU&STE&0");
    const auto ra = a.get();
    const auto rb = b.get();
    ASSERT_TRUE(ra && *ra);
    ASSERT_TRUE(rb && *rb);
    EXPECT_EQ((*ra)->word(), "STE");
    EXPECT_EQ((*rb)->word(), "FW");
    // A subscription made after a message does not see it.
    auto late = link->replies();
    EXPECT_FALSE(late.try_next().has_value());
    auto seen = watcher.try_next();
    ASSERT_TRUE(seen && std::holds_alternative<McuReply>(*seen));
}

TEST(LinkState, WaitDroppedAndPacketSizeWaits) {
    Rig rig;
    auto state = rig.link->state();
    auto waiter = std::async(std::launch::async, [&] { transport::wait_dropped(state); });
    EXPECT_EQ(waiter.wait_for(20ms), std::future_status::timeout);
    rig.port->sinks.lost();
    waiter.get();
    auto again = rig.link->state();
    transport::wait_dropped(again);  // already true: at once

    // A wait with a deadline runs on the clock: two minutes pass at once.
    Rig timed;
    auto flag = timed.link->state();
    const auto from = timed.clock.steady_now();
    EXPECT_FALSE(flag.wait_changed_until(timed.clock, from + 120s));
    EXPECT_EQ(timed.clock.steady_now() - from, 120s);
    timed.port->sinks.lost();
    EXPECT_TRUE(flag.wait_changed_until(timed.clock, timed.clock.steady_now() + 1s));

    // A released link lets its waiters go.
    Rig other;
    auto receiver = other.link->state();
    other.link.reset();
    transport::wait_dropped(receiver);

    // 20 readings 100 ms apart, then it gives up; the caller reads the size again.
    Rig small;
    small.port->mtu = 23;
    const auto began = small.clock.steady_now();
    small.link->wait_packet_size(247);
    EXPECT_EQ(small.clock.steady_now() - began, 2s);
    EXPECT_EQ(small.link->packet_size(), 20u);
    const auto at = small.clock.steady_now();
    small.link->wait_packet_size(2);
    EXPECT_EQ(small.clock.steady_now(), at);
}

}  // namespace
}  // namespace velto::core::recorder::link_test
