#pragma once
// The Linux credential store: one file per target in a folder of mode 0700 that only this user may
// enter, each file sealed with the user's sealer under a label that names its target, so a file
// copied to another target's name, or read by another user, does not open. A write goes to a
// temporary file of mode 0600 in the same folder, is flushed, and is renamed over the item, so a
// crash leaves the old item or the new one, never a torn one. No lock: the rename makes every
// write whole, and callers that need an order between writes keep their own lock. Calls block
// only on small file work and on the sealer.
#include <unistd.h>

#include <cstdint>
#include <expected>
#include <filesystem>
#include <string>
#include <string_view>

#include "platform/credential_store.h"
#include "platform/environment.h"
#include "platform/sealer.h"

namespace velto::platform {

// A file descriptor closed when it goes out of scope; close() closes it now (false, errno set, when
// closing failed).
class OwnedFd {
public:
    explicit OwnedFd(int fd) : fd_(fd) {}
    ~OwnedFd() {
        if (fd_ >= 0) ::close(fd_);
    }
    OwnedFd(const OwnedFd&) = delete;
    OwnedFd& operator=(const OwnedFd&) = delete;
    int get() const { return fd_; }
    bool close() {
        const int fd = fd_;
        fd_ = -1;
        return ::close(fd) == 0;
    }

private:
    int fd_;
};

// The most a sealed credential or key file may hold: a session and its tokens are a few KiB.
inline constexpr std::uint64_t kCredentialFileLimit = 1 << 20;
// A file's bytes, read whole through the door (no link at its name followed, nothing but a plain
// file, never waiting on a FIFO, at most `limit` bytes: EFBIG beyond), or the system's error code.
std::expected<std::string, int> read_whole_file(const std::filesystem::path& path,
                                                std::uint64_t limit = kCredentialFileLimit);
// Writes all of `bytes` to the descriptor, again after an interrupted write; false (errno set) on a
// failed one.
bool write_whole_fd(int fd, std::string_view bytes);

// $XDG_CONFIG_HOME/velto/credentials, else ~/.config/velto/credentials.
std::expected<std::filesystem::path, std::string> credential_folder(const Environment& env = system_environment());

// The sealer's label of a target's item: a fixed text, a zero byte, the target name.
std::string credential_label(std::string_view target);

// The file name of a target: letters, digits, "-", "_" and "." as they are (a leading "." escaped),
// every other byte as "%XX", then ".sealed". None for an empty name or one too long for a file.
std::expected<std::string, std::string> credential_file_name(std::string_view target);

class SealedFileCredentialStore final : public CredentialStore {
public:
    // Without a folder every call fails (reads give none) with the reason.
    SealedFileCredentialStore(std::expected<std::filesystem::path, std::string> folder, const Sealer& sealer);

    std::optional<std::string> read(const CredentialItem& item) override;
    std::expected<void, std::string> write(const CredentialItem& item, std::string_view bytes) override;
    std::expected<void, std::string> remove(const CredentialItem& item) override;

private:
    std::expected<std::filesystem::path, std::string> item_path(std::string_view target) const;
    // Makes the folder (mode 0700) or brings an existing one of this user back to 0700.
    std::expected<void, std::string> ready_folder() const;

    std::expected<std::filesystem::path, std::string> folder_;
    const Sealer* sealer_;
};

}  // namespace velto::platform
