#include "core/update/prehash.h"
#include "core/base/stop.h"
#include "platform/process.h"

#include <openssl/evp.h>

#include <array>
#include <system_error>

namespace velto::core::update {

Prehash::Prehash() : ctx_(EVP_MD_CTX_new()), ok_(ctx_ && EVP_DigestInit_ex(ctx_, EVP_blake2b512(), nullptr) == 1) {}

Prehash::~Prehash() { EVP_MD_CTX_free(ctx_); }

void Prehash::update(std::string_view piece) {
    if (ok_ && !piece.empty()) ok_ = EVP_DigestUpdate(ctx_, piece.data(), piece.size()) == 1;
}

std::optional<std::string> Prehash::finish() {
    std::array<unsigned char, 64> out{};
    unsigned int len = 0;
    if (!ok_ || EVP_DigestFinal_ex(ctx_, out.data(), &len) != 1 || len != out.size()) return std::nullopt;
    ok_ = false;
    return std::string(reinterpret_cast<const char*>(out.data()), len);
}

std::optional<std::string> prehash(std::string_view bytes) {
    Prehash hash;
    hash.update(bytes);
    return hash.finish();
}

GrowingPrehash::GrowingPrehash() {
    try {
        worker_ = core::base::StopThread([this](core::base::StopToken stop) {
            platform::set_thread_name("velto-prehash");
            run(std::move(stop));
        });
    } catch (const std::system_error&) {
        // No thread: finish() hashes the whole body itself.
    }
}

void GrowingPrehash::run(core::base::StopToken stop) {
    std::unique_lock lk(lock_);
    while (changed_.wait(lk, stop, [this] { return !queue_.empty(); })) {
        const auto bytes = queue_.front();
        lk.unlock();
        hash_.update(bytes);
        lk.lock();
        queue_.pop_front();
        changed_.notify_all();
    }
}

void GrowingPrehash::grown(std::string_view body) {
    if (!worker_.joinable() || body.size() - handed_ < kPiece) return;
    {
        std::lock_guard lk(lock_);
        queue_.push_back(body.substr(handed_));
    }
    handed_ = body.size();
    changed_.notify_all();
}

void GrowingPrehash::settle() {
    std::unique_lock lk(lock_);
    changed_.wait(lk, [this] { return queue_.empty(); });
}

std::optional<std::string> GrowingPrehash::finish(std::string_view body) {
    settle();
    if (body.size() < handed_) return std::nullopt;
    hash_.update(body.substr(handed_));
    handed_ = body.size();
    return hash_.finish();
}

}  // namespace velto::core::update
