/*
 * Carries commands to one recorder over a platform port and turns the port's callbacks into
 * signals that callers can wait on. The constructor hands the port three sinks, which feed a
 * shared block with the reply broadcast, the dropped flag and the current file-data stream.
 * Callers read that block through request, the subscriptions and open_file_data. Commands take the
 * other direction, through transport::send_command, which lets one write through at a time and
 * ends the link when a packet rule is broken.
 */
#include "core/recorder/link.h"

#include <variant>

#include "core/base/stop.h"
#include "core/base/utf8.h"

namespace velto::core::recorder {
namespace {

// 20 readings with 100 ms after each bound wait_packet_size at about 2 s.
constexpr auto kSizeReadings = 20;
constexpr auto kSizePause = std::chrono::milliseconds(100);

}  // namespace

std::expected<void, LinkError> transport::send_command(State& state, platform::RecorderPort& port,
                                                       std::string_view command) {
    // Held from the `ended` check to the end of the write, so a slow write also holds up every
    // other sender on this link.
    std::lock_guard lk(state.write_lock);
    if (state.ended.load()) return std::unexpected(LinkError::of(LinkErrorKind::Dropped));
    if (command.empty()) return std::unexpected(LinkError::other("an empty write"));
    const auto mtu = port.att_mtu();
    // An MTU of 23 leaves 20 bytes. An unknown MTU or one below 3 counts as 0, since the unsigned
    // subtraction would otherwise wrap to a huge payload.
    const std::uint64_t payload = mtu && *mtu >= 3 ? *mtu - 3u : 0u;
    if (payload < MIN_PAYLOAD) {
        state.ended.store(true);
        port.end();
        return std::unexpected(LinkError::packet_too_small(payload));
    }
    // A command is never split: with a payload of 20, one of 20 bytes goes out and one of 21 ends
    // the link.
    if (command.size() > payload) {
        state.ended.store(true);
        port.end();
        return std::unexpected(LinkError::command_too_long(command.size(), payload));
    }
    const auto outcome = port.write(command);
    using Kind = platform::WriteOutcome::Kind;
    // A write that fails leaves `ended` as it was, so the next command is still tried; only the
    // two size checks above set it.
    switch (outcome.kind) {
        case Kind::Written: return {};
        case Kind::Gone: return std::unexpected(LinkError::of(LinkErrorKind::Dropped));
        case Kind::Denied: return std::unexpected(LinkError::of(LinkErrorKind::NoPermission));
        case Kind::TimedOut: return std::unexpected(LinkError::other("a write to the velto did not finish in time"));
        case Kind::Failed: return std::unexpected(outcome.error);
    }
    return std::unexpected(LinkError::other("a write ended in an unknown way"));
}

void transport::wait_dropped(base::Watch<bool>::Receiver& dropped, core::base::StopToken stop) {
    for (;;) {
        // Looking at the value first lets a flag that is already true return without waiting for a
        // change.
        if (dropped.value()) return;
        if (!dropped.wait_changed(stop)) return;
    }
}

RecorderLink::RecorderLink(std::unique_ptr<platform::RecorderPort> port, base::Clock& clock)
    : port_(std::move(port)), clock_(clock), shared_(std::make_shared<Shared>()) {
    // The sinks hold the shared block weakly: a late callback finds it gone and returns, while a
    // running one keeps it alive until it is done.
    std::weak_ptr<Shared> weak = shared_;
    port_->set_sinks(platform::PortSinks{
        [weak](std::string_view bytes) {
            auto s = weak.lock();
            if (!s) return;
            for (auto& m : link::split_answers(base::lossy_utf8(bytes))) s->replies.send(std::move(m));
        },
        [weak](std::string_view bytes) {
            auto s = weak.lock();
            if (!s) return;
            // The lock keeps the stream from being swapped during the send. A chunk that comes
            // while no stream is open is discarded.
            std::lock_guard lk(s->file_mu);
            if (s->file_data) s->file_data->send(std::string(bytes));
        },
        [weak] {
            auto s = weak.lock();
            if (!s) return;
            if (!s->dropped.value()) s->dropped.set(true);
            // A download in progress learns of the drop at once: its stream ends.
            std::lock_guard lk(s->file_mu);
            // Closed but not reset, so a later close_file_data still finds the stream and tells
            // the port.
            if (s->file_data) s->file_data->close();
        },
    });
}

RecorderLink::~RecorderLink() {
    // The port goes first, so that its threads call no sink while the rest goes.
    port_.reset();
    shared_->replies.close();
    shared_->dropped.close();
    std::lock_guard lk(shared_->file_mu);
    if (shared_->file_data) shared_->file_data->close();
    shared_->file_data.reset();
}

std::expected<ConnectReport, LinkError> RecorderLink::connect() {
    ConnectReport report;
    // The port stamps `started` itself, at the moment its link came up: the time its service
    // lookup took afterwards already counts against the recorder's key window.
    if (auto error = port_->connect(report)) return std::unexpected(std::move(*error));
    return report;
}

std::expected<std::optional<McuReply>, LinkError> RecorderLink::request(std::string_view command, std::string_view word,
                                                                        std::chrono::nanoseconds timeout) {
    // Both receivers exist before the command goes out, so an answer that arrives during the write
    // is not missed.
    auto waker = std::make_shared<base::Waker>();
    auto sub = shared_->replies.subscribe();
    auto dropped = shared_->dropped.receiver();
    sub.add_waker(waker);
    dropped.add_waker(waker);
    if (dropped.value()) return std::unexpected(LinkError::of(LinkErrorKind::Dropped));
    if (auto sent = send(command); !sent) return std::unexpected(sent.error());
    // Rounded up so that the wait is never shorter than asked: 1.5 ms becomes 2 ms.
    const auto deadline = clock_.steady_now() + std::chrono::ceil<std::chrono::milliseconds>(timeout);
    for (;;) {
        // Read before the queue is emptied: a message that comes after that changes the version,
        // and the wait below does not sleep through it.
        const auto seen = waker->version();
        // Messages first, then the drop, the deadline last.
        bool gone = false;
        while (auto item = sub.try_next()) {
            if (auto* m = std::get_if<McuReply>(&*item)) {
                if (m->word() == word) return std::optional<McuReply>(std::move(*m));
            } else if (std::holds_alternative<Replies::Closed>(*item)) {
                gone = true;
                break;
            }
            // Lost messages: the wait goes on with the oldest kept one.
        }
        if (gone || dropped.value()) return std::unexpected(LinkError::of(LinkErrorKind::Dropped));
        // Silence is no error here: the caller gets an empty optional, while a drop or a failed
        // write gives a LinkError.
        if (clock_.steady_now() >= deadline) return std::optional<McuReply>();
        waker->wait_until(clock_, deadline, seen);
    }
}

std::expected<void, LinkError> RecorderLink::send(std::string_view command) {
    return transport::send_command(transport_, *port_, command);
}

std::uint64_t RecorderLink::packet_size() {
    const auto mtu = port_->att_mtu();
    return mtu && *mtu >= 3 ? *mtu - 3u : 0u;
}

Replies::Subscription RecorderLink::replies() { return shared_->replies.subscribe(); }

Replies::Subscription RecorderLink::replies_all() { return shared_->replies.subscribe(Replies::Keep::All); }

base::Watch<bool>::Receiver RecorderLink::state() { return shared_->dropped.receiver(); }

void RecorderLink::wait_packet_size(std::uint32_t wanted_mtu) {
    const std::uint64_t wanted = wanted_mtu >= 3 ? wanted_mtu - 3u : 0u;
    for (int i = 0; i < kSizeReadings; ++i) {
        // Running out of readings is not reported; a caller that needs the size has to ask
        // packet_size afterwards.
        if (packet_size() >= wanted) return;
        clock_.sleep_for(kSizePause);
    }
}

std::expected<std::shared_ptr<FileChunks>, LinkError> RecorderLink::open_file_data() {
    auto chunks = std::make_shared<FileChunks>();
    {
        std::lock_guard lk(shared_->file_mu);
        if (shared_->file_data) shared_->file_data->close();
        // In place before the port is asked, so that the first chunks find it. The lock is
        // released before the port call because the sinks take it too.
        shared_->file_data = chunks;
    }
    if (auto error = port_->open_file_data()) {
        std::lock_guard lk(shared_->file_mu);
        // Another caller may have opened a newer stream meanwhile; only this call's own stream is
        // taken out.
        if (shared_->file_data == chunks) shared_->file_data.reset();
        chunks->close();
        return std::unexpected(std::move(*error));
    }
    return chunks;
}

void RecorderLink::close_file_data() {
    std::shared_ptr<FileChunks> open;
    {
        std::lock_guard lk(shared_->file_mu);
        // Taking the pointer out under the lock means that, of two callers closing at once, one
        // finds the stream and tells the port and the other returns.
        open = std::move(shared_->file_data);
    }
    if (!open) return;
    open->close();
    port_->close_file_data();
}

Paired RecorderLink::is_paired() { return port_->is_paired(); }

void RecorderLink::close() { port_->close(); }

std::shared_ptr<RecorderLink> LinkMaker::make_link(std::string_view recorder_id) const {
    return std::make_shared<RecorderLink>(ports_->make_port(recorder_id), clock_);
}

}  // namespace velto::core::recorder
