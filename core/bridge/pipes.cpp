#include "core/bridge/pipes.h"

#include <algorithm>
#include <cstring>

namespace velto::core::bridge {
namespace {

// The longest real-time wait between two looks at the clock.
constexpr std::chrono::milliseconds kSlice{200};

}  // namespace

void Notifier::notify() {
    {
        std::lock_guard lk(mu_);
        given_ = true;
    }
    cv_.notify_all();
}

bool Notifier::notified() const {
    std::lock_guard lk(mu_);
    return given_;
}

bool Notifier::wait_for(std::chrono::milliseconds limit) {
    std::unique_lock lk(mu_);
    return cv_.wait_for(lk, limit, [&] { return given_; });
}

PipeBody::PipeBody(BodyReader reader, base::Clock& clock, std::function<void()> on_end)
    : reader_(std::move(reader)), clock_(clock), on_end_(std::move(on_end)) {}

std::expected<void, std::string> PipeBody::rewind() {
    if (started_) return std::unexpected(std::string("a piped body cannot be sent twice"));
    return {};
}

std::expected<std::string, std::string> PipeBody::next_piece() {
    if (ended_) return std::string();
    started_ = true;
    const auto waiting_since = clock_.steady_now();
    for (;;) {
        if (auto piece = reader_.receiver->recv_for(kSlice)) return std::move(*piece);
        if (reader_.receiver->closed()) {
            // Pieces put in before the end are still there to read.
            if (auto piece = reader_.receiver->try_recv()) return std::move(*piece);
            // The closer sets the flag before it ends the queue, so a cut-off body never reads as whole.
            if (reader_.closed->load()) return std::unexpected(std::string(kBodyStopped));
            ended_ = true;
            reader_.done->notify();
            if (on_end_) on_end_();
            return std::string();
        }
        if (clock_.steady_now() - waiting_since >= kPieceWait) return std::unexpected(std::string(kBodyStopped));
    }
}

std::expected<std::size_t, std::string> PipeBody::read(char* out, std::size_t out_size) {
    // An empty piece in the middle carries nothing; only the queue's end ends the body.
    while (offset_ == piece_.size()) {
        if (ended_) return 0;
        auto next = next_piece();
        if (!next) return std::unexpected(next.error());
        if (next->empty() && ended_) return 0;
        piece_ = std::move(*next);
        offset_ = 0;
    }
    const std::size_t n = std::min(out_size, piece_.size() - offset_);
    std::memcpy(out, piece_.data() + offset_, n);
    offset_ += n;
    return n;
}

std::expected<void, std::string> StreamPipe::put(std::string_view bytes) {
    std::unique_lock lk(mu_);
    cv_.wait(lk, [&] { return stop_.stop_requested() || held_.size() < kHeldBytes; });
    if (stop_.stop_requested()) return std::unexpected(std::string("the page closed the stream"));
    held_.append(bytes);
    cv_.notify_all();
    return {};
}

void StreamPipe::finish(std::optional<std::string> error) {
    {
        std::lock_guard lk(mu_);
        finished_ = true;
        error_ = std::move(error);
    }
    cv_.notify_all();
}

StreamPipe::Piece StreamPipe::next(std::chrono::milliseconds limit, std::size_t most) {
    std::unique_lock lk(mu_);
    const bool woke = cv_.wait_for(lk, limit, [&] { return stop_.stop_requested() || !held_.empty() || finished_; });
    if (stop_.stop_requested()) return {Piece::Kind::Stopped, {}};
    if (!held_.empty()) {
        Piece piece{Piece::Kind::Data, {}};
        if (held_.size() <= most) {
            piece.bytes = std::move(held_);
            held_.clear();
        } else {
            piece.bytes = held_.substr(0, most);
            held_.erase(0, most);
        }
        cv_.notify_all();
        return piece;
    }
    if (finished_) return error_ ? Piece{Piece::Kind::Failed, *error_} : Piece{Piece::Kind::End, {}};
    (void)woke;
    return {Piece::Kind::TimedOut, {}};
}

void StreamPipe::stop() {
    {
        std::lock_guard lk(mu_);
        stop_.request_stop();
    }
    cv_.notify_all();
}

bool StreamPipe::stopped() const { return stop_.stop_requested(); }

}  // namespace velto::core::bridge
