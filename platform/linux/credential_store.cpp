#include "platform/linux/credential_store.h"

#include <fcntl.h>
#include <fmt/format.h>
#include <sys/stat.h>
#include <unistd.h>
#include <cerrno>
#include <cstring>

#include <array>
#include <span>
#include <utility>

#include "platform/file.h"
#include "platform/linux/sealer.h"
#include "platform/random.h"

namespace velto::platform {
namespace {

constexpr std::string_view kLabelText = "velto credential store";
constexpr std::string_view kSuffix = ".sealed";
constexpr std::size_t kNameLimit = 200;

// "No such file or directory (os error 2)": the system's description with its code.
std::string os_error_text(int code) { return fmt::format("{} (os error {})", std::strerror(code), code); }

bool plain_name_byte(unsigned char c, bool first) {
    if (c == '.') return !first;
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' || c == '_';
}

// Flushes the folder itself, so that a rename or an unlink in it survives a crash.
void flush_folder(const std::filesystem::path& folder) {
    OwnedFd fd(::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (fd.get() >= 0) ::fsync(fd.get());
}

std::expected<std::string, std::string> temp_suffix() {
    std::array<std::byte, 8> salt{};
    if (auto r = system_random().fill(salt); !r) return std::unexpected(r.error());
    std::string suffix;
    for (auto b : salt) suffix += fmt::format("{:02x}", static_cast<unsigned>(b));
    return suffix;
}

}  // namespace

bool write_whole_fd(int fd, std::string_view bytes) {
    while (!bytes.empty()) {
        const ssize_t n = ::write(fd, bytes.data(), bytes.size());
        if (n < 0) {
            if (errno == EINTR) continue;
            return false;
        }
        bytes.remove_prefix(static_cast<std::size_t>(n));
    }
    return true;
}

std::expected<std::string, int> read_whole_file(const std::filesystem::path& path, std::uint64_t limit) {
    auto bytes = read_whole(path, limit);
    if (!bytes) {
        const auto& ec = bytes.error();
        return std::unexpected(ec.category() == std::generic_category() ? ec.value() : EIO);
    }
    return std::move(*bytes);
}

std::expected<std::filesystem::path, std::string> credential_folder(const Environment& env) {
    auto key = sealer_key_path(env);
    if (!key) return std::unexpected(key.error());
    return key->parent_path() / "credentials";
}

std::string credential_label(std::string_view target) {
    std::string label(kLabelText);
    label.push_back('\0');
    label.append(target);
    return label;
}

std::expected<std::string, std::string> credential_file_name(std::string_view target) {
    if (target.empty()) return std::unexpected(std::string("a credential needs a target name"));
    std::string name;
    for (std::size_t i = 0; i < target.size(); ++i) {
        const auto c = static_cast<unsigned char>(target[i]);
        if (plain_name_byte(c, i == 0))
            name.push_back(static_cast<char>(c));
        else
            name += fmt::format("%{:02X}", c);
    }
    if (name.size() > kNameLimit) return std::unexpected(std::string("the credential's target name is too long"));
    return name + std::string(kSuffix);
}

SealedFileCredentialStore::SealedFileCredentialStore(std::expected<std::filesystem::path, std::string> folder,
                                                     const Sealer& sealer)
    : folder_(std::move(folder)), sealer_(&sealer) {}

std::expected<std::filesystem::path, std::string> SealedFileCredentialStore::item_path(std::string_view target) const {
    if (!folder_) return std::unexpected(folder_.error());
    auto name = credential_file_name(target);
    if (!name) return std::unexpected(name.error());
    return *folder_ / *name;
}

std::expected<void, std::string> SealedFileCredentialStore::ready_folder() const {
    const std::filesystem::path& folder = *folder_;
    std::error_code ec;
    ec = platform::create_folders(folder.parent_path());
    if (ec) return std::unexpected(os_error_text(ec.value()));
    if (::mkdir(folder.c_str(), 0700) != 0 && errno != EEXIST) return std::unexpected(os_error_text(errno));
    struct stat st {};
    if (::lstat(folder.c_str(), &st) != 0) return std::unexpected(os_error_text(errno));
    // A link, a file or another user's folder in its place is never written into.
    if (!S_ISDIR(st.st_mode) || st.st_uid != ::geteuid()) return std::unexpected(os_error_text(EACCES));
    if ((st.st_mode & 07777) != 0700 && ::chmod(folder.c_str(), 0700) != 0)
        return std::unexpected(os_error_text(errno));
    return {};
}

std::optional<std::string> SealedFileCredentialStore::read(const CredentialItem& item) {
    const std::string target = item.target();
    auto path = item_path(target);
    if (!path) return std::nullopt;
    auto sealed = read_whole_file(*path);
    if (!sealed) return std::nullopt;
    auto plain = sealer_->open(*sealed, credential_label(target));
    if (!plain) return std::nullopt;
    return std::move(*plain);
}

std::expected<void, std::string> SealedFileCredentialStore::write(const CredentialItem& item, std::string_view bytes) {
    const std::string target = item.target();
    auto path = item_path(target);
    if (!path) return std::unexpected(path.error());
    auto sealed = sealer_->seal(bytes, credential_label(target));
    if (!sealed) return std::unexpected(sealed.error());
    if (auto ready = ready_folder(); !ready) return ready;
    auto suffix = temp_suffix();
    if (!suffix) return std::unexpected(suffix.error());

    const std::filesystem::path tmp = path->string() + "." + *suffix + ".tmp";
    OwnedFd fd(::open(tmp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0600));
    if (fd.get() < 0) return std::unexpected(os_error_text(errno));
    int failure = 0;
    if (::fchmod(fd.get(), 0600) != 0 || !write_whole_fd(fd.get(), *sealed) || ::fsync(fd.get()) != 0 || !fd.close() ||
        ::rename(tmp.c_str(), path->c_str()) != 0)
        failure = errno;
    if (failure) {
        ::unlink(tmp.c_str());
        return std::unexpected(os_error_text(failure));
    }
    flush_folder(*folder_);
    return {};
}

std::expected<void, std::string> SealedFileCredentialStore::remove(const CredentialItem& item) {
    auto path = item_path(item.target());
    if (!path) return std::unexpected(path.error());
    if (::unlink(path->c_str()) != 0) {
        if (errno == ENOENT) return {};
        return std::unexpected(os_error_text(errno));
    }
    flush_folder(*folder_);
    return {};
}

CredentialStore& system_credential_store() {
    // Without a place for the folder every write fails with the reason; nothing is kept in the clear.
    // Never destroyed: tasks still running while the process ends may use it.
    static auto* store = new SealedFileCredentialStore(credential_folder(), user_sealer());
    return *store;
}

}  // namespace velto::platform
