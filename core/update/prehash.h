#pragma once
// The digest a prehashed minisign signature signs (BLAKE2b-512), made from bytes given piece by
// piece. `Prehash` hashes on the caller's thread. `GrowingPrehash` hashes a body that grows in one
// buffer on a thread of its own while the rest of it arrives, so that the digest is ready soon after
// the last byte; the caller says when the buffer is about to move.
//
//     GrowingPrehash hash;
//     // after each piece appended to `body`:
//     hash.grown(body);
//     // before `body` moves to a bigger buffer, and before it is given up:
//     hash.settle();
//     auto digest = hash.finish(body);
#include <condition_variable>
#include <cstddef>
#include <deque>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <thread>

#include "core/base/stop.h"

struct evp_md_ctx_st;

namespace velto::core::update {

class Prehash {
public:
    Prehash();
    ~Prehash();
    Prehash(const Prehash&) = delete;
    Prehash& operator=(const Prehash&) = delete;

    void update(std::string_view piece);
    // The 64-byte digest of everything given; none when the hash could not be made. Call it once.
    std::optional<std::string> finish();

private:
    evp_md_ctx_st* ctx_;
    bool ok_;
};

// The digest of these bytes.
std::optional<std::string> prehash(std::string_view bytes);

class GrowingPrehash {
public:
    // Hands pieces of at least this size to the hashing thread.
    static constexpr std::size_t kPiece = 256 * 1024;

    // Starts the hashing thread; when no thread can be made, everything is hashed by finish().
    GrowingPrehash();
    // Stops the thread after the piece it hashes.
    ~GrowingPrehash() = default;
    GrowingPrehash(const GrowingPrehash&) = delete;
    GrowingPrehash& operator=(const GrowingPrehash&) = delete;

    // `body` is the whole body so far; the bytes not hashed yet must stay where they are until
    // settle() or finish() returns.
    void grown(std::string_view body);
    // Waits until every byte handed over is hashed.
    void settle();
    // The digest of the whole `body` (its beginning may sit in another buffer now than at grown()).
    std::optional<std::string> finish(std::string_view body);

private:
    void run(core::base::StopToken stop);

    Prehash hash_;
    std::size_t handed_ = 0;
    std::mutex lock_;
    core::base::StopCondition changed_;
    std::deque<std::string_view> queue_;  // the front one stays until it is hashed
    core::base::StopThread worker_;       // last: stopped and joined before the rest goes
};

}  // namespace velto::core::update
