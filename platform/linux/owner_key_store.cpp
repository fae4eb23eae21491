#include "platform/linux/owner_key_store.h"

#include <dirent.h>
#include <fcntl.h>
#include <fmt/format.h>
#include <stdio.h>
#include <sys/stat.h>
#include <unistd.h>
#include <cerrno>

#include <array>
#include <optional>

#include "platform/file.h"
#include "platform/linux/credential_store.h"
#include "platform/linux/sealer.h"
#include "platform/random.h"

namespace velto::platform {
namespace owner_key_files {

constexpr std::string_view kLabelText = "velto recorder key store";
constexpr std::string_view kSealedSuffix = ".sealed";

// The file's bytes, none when it does not exist, or the error.
std::expected<std::optional<std::string>, int> read_file(const std::filesystem::path& path) {
    auto bytes = read_whole_file(path);
    if (!bytes) {
        if (bytes.error() == ENOENT) return std::optional<std::string>{};
        return std::unexpected(bytes.error());
    }
    return std::optional<std::string>(std::move(*bytes));
}

int hex_value(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    return -1;
}

// The target a file name stands for (the reverse of credential_file_name); none for any other file.
std::optional<std::string> target_of_file(std::string_view name) {
    if (name.size() <= kSealedSuffix.size() || !name.ends_with(kSealedSuffix)) return std::nullopt;
    name.remove_suffix(kSealedSuffix.size());
    std::string target;
    for (std::size_t i = 0; i < name.size(); ++i) {
        if (name[i] != '%') {
            target.push_back(name[i]);
            continue;
        }
        if (i + 2 >= name.size()) return std::nullopt;
        const int hi = hex_value(name[i + 1]);
        const int lo = hex_value(name[i + 2]);
        if (hi < 0 || lo < 0) return std::nullopt;
        target.push_back(static_cast<char>(hi * 16 + lo));
        i += 2;
    }
    // Only names the store itself makes: anything else (a temporary file, a stray copy) is no item.
    auto again = credential_file_name(target);
    if (!again || *again != std::string(name) + std::string(kSealedSuffix)) return std::nullopt;
    return target;
}

std::expected<void, int> ready_folder(const std::filesystem::path& folder) {
    std::error_code ec;
    ec = platform::create_folders(folder.parent_path());
    if (ec) return std::unexpected(ec.value());
    if (::mkdir(folder.c_str(), 0700) != 0 && errno != EEXIST) return std::unexpected(errno);
    struct stat st {};
    if (::lstat(folder.c_str(), &st) != 0) return std::unexpected(errno);
    // A link, a file or another user's folder in its place is never written into.
    if (!S_ISDIR(st.st_mode) || st.st_uid != ::geteuid()) return std::unexpected(EACCES);
    if ((st.st_mode & 07777) != 0700 && ::chmod(folder.c_str(), 0700) != 0) return std::unexpected(errno);
    return {};
}

void flush_dir(const std::filesystem::path& folder) {
    OwnedFd fd(::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (fd.get() >= 0) ::fsync(fd.get());
}

// Moves `from` to `to` only when `to` does not exist; false with errno EEXIST when it does.
bool move_if_absent(const std::filesystem::path& from, const std::filesystem::path& to) {
    if (::renameat2(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), RENAME_NOREPLACE) == 0) return true;
    if (errno != EINVAL && errno != ENOSYS) return false;
    // A file system without the flag: a hard link never replaces either.
    if (::link(from.c_str(), to.c_str()) != 0) return false;
    ::unlink(from.c_str());
    return true;
}

}  // namespace owner_key_files

std::expected<std::filesystem::path, std::string> owner_key_folder(const Environment& env) {
    auto key = sealer_key_path(env);
    if (!key) return std::unexpected(key.error());
    return key->parent_path() / "recorder-keys";
}

std::string owner_key_label(std::string_view target) {
    std::string label(owner_key_files::kLabelText);
    label.push_back('\0');
    label.append(target);
    return label;
}

SealedFileKeyStore::SealedFileKeyStore(std::expected<std::filesystem::path, std::string> folder, const Sealer& sealer,
                                       std::string service)
    : folder_(std::move(folder)), sealer_(&sealer), service_(std::move(service)) {}

KeyRead SealedFileKeyStore::get(std::string_view item) {
    if (!folder_) return KeyRead::failed();
    const std::string target = std::string(item) + "." + service_;
    auto name = credential_file_name(target);
    if (!name) return KeyRead::failed();
    auto sealed = owner_key_files::read_file(*folder_ / *name);
    if (!sealed) return KeyRead::failed();
    if (!*sealed) return KeyRead::absent();
    auto plain = sealer_->open(**sealed, owner_key_label(target));
    if (!plain) return KeyRead::failed();
    return KeyRead::present(SecretText(std::move(*plain)));
}

std::optional<std::vector<std::string>> SealedFileKeyStore::list() {
    if (!folder_) return std::nullopt;
    DIR* dir = ::opendir(folder_->c_str());
    if (!dir) {
        if (errno == ENOENT) return std::vector<std::string>{};
        return std::nullopt;
    }
    std::vector<std::string> targets;
    errno = 0;
    while (const dirent* entry = ::readdir(dir)) {
        if (auto target = owner_key_files::target_of_file(entry->d_name)) targets.push_back(std::move(*target));
        errno = 0;
    }
    const int failure = errno;
    ::closedir(dir);
    if (failure) return std::nullopt;
    return item_names(targets, service_);
}

bool SealedFileKeyStore::put(std::string_view item, std::string_view value) {
    if (get(item).state != KeyRead::State::Absent) return false;
    const std::string target = std::string(item) + "." + service_;
    auto name = credential_file_name(target);
    if (!name) return false;
    auto sealed = sealer_->seal(value, owner_key_label(target));
    if (!sealed || !owner_key_files::ready_folder(*folder_)) return false;
    std::array<std::byte, 8> salt{};
    if (!system_random().fill(salt)) return false;
    std::string suffix;
    for (auto b : salt) suffix += fmt::format("{:02x}", static_cast<unsigned>(b));
    const std::filesystem::path path = *folder_ / *name;
    const std::filesystem::path tmp = *folder_ / ("." + suffix + ".tmp");
    OwnedFd fd(::open(tmp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0600));
    if (fd.get() < 0) return false;
    const bool ok = ::fchmod(fd.get(), 0600) == 0 && write_whole_fd(fd.get(), *sealed) && ::fsync(fd.get()) == 0 &&
                    fd.close() && owner_key_files::move_if_absent(tmp, path);
    if (!ok) {
        ::unlink(tmp.c_str());
        return false;
    }
    owner_key_files::flush_dir(*folder_);
    return true;
}

std::shared_ptr<KeyStore> system_owner_key_store() {
    // Without a place for the folder every call fails; nothing is ever kept in the clear.
    // Never destroyed: tasks still running while the process ends may use it.
    static auto* store =
        new std::shared_ptr<KeyStore>(std::make_shared<SealedFileKeyStore>(owner_key_folder(), user_sealer()));
    return *store;
}

}  // namespace velto::platform
