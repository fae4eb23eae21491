/*
 * Seals text into one self-contained byte string with OpenSSL's AES-256-GCM, and opens it again.
 * Both directions take the key from key(), which on first use reads the file through read_key, has
 * create_key make one if there is none, and then reads again. What the file holds after that is
 * the key, so processes that start together agree on one. Failures travel up as text, from the
 * file step to the caller of seal or open.
 */
#include "platform/linux/sealer.h"

#include <fmt/format.h>
#include <openssl/crypto.h>
#include <openssl/evp.h>
#include <cerrno>
#include <cstring>

#include <memory>
#include <span>

#include "platform/file.h"
#include "platform/file_link.h"
#include "platform/random.h"
#include "platform/tree_removal.h"

namespace velto::platform {
namespace {

constexpr std::uint8_t kVersion = 1;
constexpr std::size_t kNonceSize = 12;
constexpr std::size_t kTagSize = 16;
// 29 bytes. The version is at offset 0, the nonce at 1, the cipher text at 13, and the tag follows
// the text: 100 bytes of text seal to 129, an empty text to 29.
constexpr std::size_t kOverhead = 1 + kNonceSize + kTagSize;

// Lets each return path of seal and open free the context.
struct CipherFree {
    void operator()(EVP_CIPHER_CTX* ctx) const { EVP_CIPHER_CTX_free(ctx); }
};
using Cipher = std::unique_ptr<EVP_CIPHER_CTX, CipherFree>;

const unsigned char* bytes_of(std::string_view s) { return reinterpret_cast<const unsigned char*>(s.data()); }

// Reads the whole key file through the door; nothing when it does not exist. The door opens no
// final link and nothing but a plain file, without waiting (a FIFO at the name would otherwise hold
// the sealer's lock, and with it every dictation, for good), and reads at most a key's size.
std::expected<std::optional<KeyFileSealer::Key>, std::string> read_key(const std::filesystem::path& path) {
    KeyFileSealer::Key key{};
    // The limit is the key's 32 bytes: a longer file comes back as file_too_large, a shorter one
    // fails the size check below, so exactly 32 bytes pass.
    auto bytes = read_whole(path, key.size());
    if (!bytes) {
        const auto ec = bytes.error();
        if (ec == std::errc::no_such_file_or_directory) return std::optional<KeyFileSealer::Key>{};
        if (ec == std::errc::file_too_large)
            return std::unexpected(fmt::format("the key file {} does not hold a key", path.string()));
        return std::unexpected(fmt::format(
            "the key file {} cannot be read: {}. Put velto's key file back there, or move this away and velto "
            "makes a new key (what was sealed with an old key then stays unreadable)",
            path.string(), refusal_text(ec)));
    }
    const bool whole = bytes->size() == key.size();
    if (whole) std::memcpy(key.data(), bytes->data(), key.size());
    // The read buffer is wiped before the size check can return, so a file of the wrong size
    // leaves no copy here either.
    OPENSSL_cleanse(bytes->data(), bytes->size());
    if (!whole) return std::unexpected(fmt::format("the key file {} does not hold a key", path.string()));
    return std::optional<KeyFileSealer::Key>{key};
}

// Makes a new key file: written whole under a temporary name made new, flushed, and then linked to
// its name, which fails when another process made the key first (that key is then used).
std::expected<void, std::string> create_key(const std::filesystem::path& path) {
    if (const auto ec = create_folders(path.parent_path()))
        return std::unexpected(
            fmt::format("the key folder {} cannot be made: {}", path.parent_path().string(), ec.message()));
    // The random suffix keeps two processes that make a key at the same moment from meeting at one
    // temporary name.
    const auto suffix = random_temp_suffix();
    if (!suffix) return std::unexpected(std::string("no random source for the key file's temporary name"));
    KeyFileSealer::Key key{};
    if (auto r = system_random().fill(std::as_writable_bytes(std::span(key))); !r) return std::unexpected(r.error());
    const std::filesystem::path tmp = path.string() + *suffix + ".tmp";
    // The mode is given at creation, so there is no moment at which the key lies open to other
    // users.
    auto file = File::open(tmp, OpenMode::CreateExclusive, 0600);
    if (!file)
        return std::unexpected(
            fmt::format("the key file {} cannot be made: {}", path.string(), file.error().message()));
    std::error_code ec = file->write_all(std::string_view(reinterpret_cast<const char*>(key.data()), key.size()));
    // The key is not handed back from here; key() takes it from the file, so this copy can go once
    // it is written.
    OPENSSL_cleanse(key.data(), key.size());
    if (!ec) ec = file->flush();
    // The file is closed even after a failed write, and the error of close counts only when none
    // came before it.
    if (const auto closed = file->close(); !ec) ec = closed;
    // file_exists counts as success: the name is linked only to a file already written and
    // flushed, so the other process's key is whole.
    if (!ec)
        if (const auto linked = hard_link(tmp, path); linked && linked != std::errc::file_exists) ec = linked;
    (void)remove_entry(tmp);
    if (ec) return std::unexpected(fmt::format("the key file {} cannot be made: {}", path.string(), ec.message()));
    return {};
}

}  // namespace

std::expected<std::filesystem::path, std::string> sealer_key_path(const Environment& env) {
    // An empty or relative value is passed over; a relative one would make the key's place depend
    // on the working directory.
    if (auto xdg = env.get("XDG_CONFIG_HOME"); xdg && !xdg->empty() && std::filesystem::path(*xdg).is_absolute())
        return std::filesystem::path(*xdg) / "velto" / "sealer.key";
    if (auto home = env.get("HOME"); home && !home->empty())
        return std::filesystem::path(*home) / ".config" / "velto" / "sealer.key";
    return std::unexpected(std::string("neither XDG_CONFIG_HOME nor HOME is set, so there is no place for the key"));
}

KeyFileSealer::KeyFileSealer(std::filesystem::path key_file) : key_file_(std::move(key_file)) {}
KeyFileSealer::KeyFileSealer(std::expected<std::filesystem::path, std::string> key_file)
    : key_file_(std::move(key_file)) {}

// Hands out a copy, so callers run the cipher outside the lock. A failure is not remembered: the
// next call tries the file again, and only a key that was read is kept.
std::expected<KeyFileSealer::Key, std::string> KeyFileSealer::key() const {
    std::lock_guard lk(mu_);
    if (key_) return *key_;
    if (!key_file_) return std::unexpected(key_file_.error());
    const std::filesystem::path& file = *key_file_;
    auto read = read_key(file);
    if (!read) return std::unexpected(read.error());
    if (!*read) {
        if (auto made = create_key(file); !made) return std::unexpected(made.error());
        // Read back because the link may have been won by another process, whose key then differs
        // from the one made here.
        read = read_key(file);
        if (!read) return std::unexpected(read.error());
        if (!*read) return std::unexpected(fmt::format("the key file {} vanished after it was made", file.string()));
    }
    key_ = **read;
    return *key_;
}

std::expected<std::string, std::string> KeyFileSealer::seal(std::string_view plain, std::string_view label) const {
    auto k = key();
    if (!k) return std::unexpected(k.error());
    // OpenSSL takes lengths as int. The overhead is subtracted here so that the sealed result
    // still fits the limit open sets on its whole input.
    if (plain.size() > static_cast<std::size_t>(INT32_MAX - kOverhead) || label.size() > INT32_MAX)
        return std::unexpected(std::string("the data is too large to seal"));
    std::string out(kOverhead + plain.size(), '\0');
    auto* o = reinterpret_cast<unsigned char*>(out.data());
    o[0] = kVersion;
    // Each call needs a new nonce: under GCM, two texts sealed with the same key and nonce give
    // away how they differ and make tags forgeable.
    if (auto r = system_random().fill(std::as_writable_bytes(std::span(o + 1, kNonceSize))); !r)
        return std::unexpected(r.error());
    Cipher ctx(EVP_CIPHER_CTX_new());
    int len = 0;
    // The order matters: cipher, nonce length, key and nonce, label, text, final step, tag. The
    // null output marks the label as associated data, which the tag covers but the result does not
    // contain, so open must be given the same label.
    if (!ctx || EVP_EncryptInit_ex(ctx.get(), EVP_aes_256_gcm(), nullptr, nullptr, nullptr) != 1 ||
        EVP_CIPHER_CTX_ctrl(ctx.get(), EVP_CTRL_GCM_SET_IVLEN, kNonceSize, nullptr) != 1 ||
        EVP_EncryptInit_ex(ctx.get(), nullptr, nullptr, k->data(), o + 1) != 1 ||
        EVP_EncryptUpdate(ctx.get(), nullptr, &len, bytes_of(label), static_cast<int>(label.size())) != 1 ||
        EVP_EncryptUpdate(ctx.get(), o + 1 + kNonceSize, &len, bytes_of(plain), static_cast<int>(plain.size())) != 1 ||
        EVP_EncryptFinal_ex(ctx.get(), o + 1 + kNonceSize + len, &len) != 1 ||
        EVP_CIPHER_CTX_ctrl(ctx.get(), EVP_CTRL_GCM_GET_TAG, kTagSize, o + 1 + kNonceSize + plain.size()) != 1)
        return std::unexpected(std::string("sealing failed in the cipher"));
    OPENSSL_cleanse(k->data(), k->size());
    return out;
}

std::string_view KeyFileSealer::sealed_start() const {
    // The array has no terminating zero, so the view carries its length; being static, it outlives
    // the sealer.
    static constexpr char kStart[] = {static_cast<char>(kVersion)};
    return {kStart, sizeof kStart};
}

std::expected<std::string, std::string> KeyFileSealer::open(std::string_view sealed, std::string_view label) const {
    // The size test must come first: it makes sealed[0] readable and keeps the subtraction for
    // `body` from wrapping. 28 bytes are refused, while 29 can hold an empty text.
    if (sealed.size() < kOverhead || static_cast<std::uint8_t>(sealed[0]) != kVersion)
        return std::unexpected(std::string("the data is not in the sealed form"));
    if (sealed.size() > static_cast<std::size_t>(INT32_MAX) || label.size() > INT32_MAX)
        return std::unexpected(std::string("the data is too large to open"));
    auto k = key();
    if (!k) return std::unexpected(k.error());
    const auto* s = bytes_of(sealed);
    const std::size_t body = sealed.size() - kOverhead;
    std::string out(body, '\0');
    // Copied out because OpenSSL's control call takes a pointer to writable memory, while the
    // input is read-only.
    std::array<unsigned char, kTagSize> tag{};
    std::memcpy(tag.data(), s + 1 + kNonceSize + body, kTagSize);
    Cipher ctx(EVP_CIPHER_CTX_new());
    int len = 0;
    // The text is written to `out` before it is proven; only the final step compares the tag,
    // which must be set by then. Until the whole chain holds, `out` must not be used.
    const bool ok = ctx && EVP_DecryptInit_ex(ctx.get(), EVP_aes_256_gcm(), nullptr, nullptr, nullptr) == 1 &&
                    EVP_CIPHER_CTX_ctrl(ctx.get(), EVP_CTRL_GCM_SET_IVLEN, kNonceSize, nullptr) == 1 &&
                    EVP_DecryptInit_ex(ctx.get(), nullptr, nullptr, k->data(), s + 1) == 1 &&
                    EVP_DecryptUpdate(ctx.get(), nullptr, &len, bytes_of(label), static_cast<int>(label.size())) == 1 &&
                    EVP_DecryptUpdate(ctx.get(), reinterpret_cast<unsigned char*>(out.data()), &len, s + 1 + kNonceSize,
                                      static_cast<int>(body)) == 1 &&
                    EVP_CIPHER_CTX_ctrl(ctx.get(), EVP_CTRL_GCM_SET_TAG, kTagSize, tag.data()) == 1 &&
                    EVP_DecryptFinal_ex(ctx.get(), reinterpret_cast<unsigned char*>(out.data()) + len, &len) == 1;
    OPENSSL_cleanse(k->data(), k->size());
    // A wrong key, another label and a changed byte all end here alike, and the unproven text is
    // wiped instead of returned.
    if (!ok) {
        OPENSSL_cleanse(out.data(), out.size());
        return std::unexpected(std::string("the data does not open with this user's key and this label"));
    }
    return out;
}

const Sealer& user_sealer() {
    // Without a place for the key every call fails with the reason; nothing is sealed weakly.
    // Never destroyed: tasks still running while the process ends may use it.
    static const auto* sealer = new KeyFileSealer(sealer_key_path());
    return *sealer;
}

}  // namespace velto::platform
