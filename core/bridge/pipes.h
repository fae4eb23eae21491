#pragma once
// The two kinds of pipe between a page and a relayed request. A body pipe carries a request body
// the page writes in pieces while its request is already being sent: a queue of at most four
// pieces whose writer waits while it is full, read by exactly one request, where a gap of 120 s
// between two pieces (on the bridge's clock) or a close before the end stops the body. A response
// stream carries an answer's body to the page: the transfer puts what it receives and waits while
// the page has not taken it, so a slow page holds the data back in the connection, and the page
// pulls it piece by piece until the end or a stop.
//
// Locks: each pipe has its own; nothing here is held across another object's lock. Waits are
// real-time waits of at most a fifth of a second at a time, checked against the clock, so that a
// test clock can move a 120 s wait on at once.
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <expected>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>

#include "core/base/runtime.h"
#include "core/base/stop.h"
#include "core/net/http.h"

namespace velto::core::bridge {

inline constexpr std::size_t kPipePieces = 4;
inline constexpr std::chrono::seconds kPieceWait{120};
inline constexpr std::string_view kBodyStopped = "body stopped";

// A signal that is kept when nobody waits for it; several signals count as one.
class Notifier {
public:
    void notify();
    bool notified() const;
    // True when the signal came (or had come) before the time ran out.
    bool wait_for(std::chrono::milliseconds limit);

private:
    mutable std::mutex mu_;
    std::condition_variable cv_;
    bool given_ = false;
};

using PieceQueue = base::Channel<std::string>;

// The consuming end of a body pipe, handed to exactly one request.
struct BodyReader {
    std::shared_ptr<PieceQueue> receiver;
    std::shared_ptr<std::atomic<bool>> closed;
    std::shared_ptr<Notifier> done;
    std::uint64_t size = 0;
};

// The outgoing request's body read from a taken pipe: the pieces unchanged, in order; the normal
// end signals `done` and runs `on_end` once; a cut-off pipe or 120 s without a piece fails with
// "body stopped". Read by one thread (the sending one).
class PipeBody final : public net::BodySource {
public:
    PipeBody(BodyReader reader, base::Clock& clock, std::function<void()> on_end = {});
    std::uint64_t size() const override { return reader_.size; }
    // Only before the first byte was read: a pipe cannot be read twice.
    std::expected<void, std::string> rewind() override;
    std::expected<std::size_t, std::string> read(char* out, std::size_t out_size) override;
    // The next whole piece; an empty text at the normal end.
    std::expected<std::string, std::string> next_piece();

private:
    BodyReader reader_;
    base::Clock& clock_;
    std::function<void()> on_end_;
    std::string piece_;
    std::size_t offset_ = 0;
    bool started_ = false;
    bool ended_ = false;
};

// One response stream. The transfer side puts pieces and finishes; the page side takes them.
class StreamPipe {
public:
    // What the page's next read found.
    struct Piece {
        enum class Kind { Data, End, Failed, Stopped, TimedOut };
        Kind kind = Kind::Data;
        std::string bytes;  // Data: the bytes; Failed: the failure
    };

    // At most this many bytes wait for the page before the transfer is held back.
    static constexpr std::size_t kHeldBytes = 1u << 20;

    // Waits while kHeldBytes are held and the stream is not stopped; fails once it is stopped.
    std::expected<void, std::string> put(std::string_view bytes);
    // The body ended (no error) or failed.
    void finish(std::optional<std::string> error = std::nullopt);
    // What is held (at most `most` bytes), else the end, the failure or the stop; waits at most
    // `limit` for one of them.
    Piece next(std::chrono::milliseconds limit, std::size_t most = kHeldBytes);
    // The stop signal: wakes a waiting reader and a held transfer, and gives up the transfer.
    void stop();
    bool stopped() const;
    // Asked to stop with stop(): the transfer's request stops when it is.
    core::base::StopToken stop_token() const { return stop_.get_token(); }

private:
    mutable std::mutex mu_;
    std::condition_variable cv_;
    std::string held_;
    bool finished_ = false;
    std::optional<std::string> error_;
    core::base::StopSource stop_;
};

}  // namespace velto::core::bridge
