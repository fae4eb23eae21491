// Whose copies the read store holds: opening for a person, closing, and the wipes.
#include <charconv>

#include "core/base/log.h"
#include "core/base/unicode.h"
#include "core/base/utf8.h"
#include "core/store/read_store.h"

namespace velto::core::store {
namespace fs = std::filesystem;
namespace {

constexpr std::string_view kTarget = "velto_core::read_store";

}  // namespace

fs::path ReadStore::wipe_marker() const {
    fs::path folder = folder_;
    if (!folder.has_filename()) folder = folder.parent_path();
    return folder.parent_path() / (folder.filename().string() + ".wipe-pending");
}

ReadStore::OwnerFile ReadStore::read_owner_file() const {
    auto bytes = ops_.read(folder_ / "owner.bin");
    if (!bytes) {
        if (bytes.error().kind == base::ReadFailure::Missing) return {OwnerFile::Kind::Missing, "missing"};
        return {OwnerFile::Kind::Failed, bytes.error().message};
    }
    auto plain = sealer_.open(*bytes, kReadStoreLabel);
    if (!plain) return {OwnerFile::Kind::Failed, plain.error()};
    return {OwnerFile::Kind::Id, std::move(*plain)};
}

std::expected<void, std::string> ReadStore::write_owner_file(std::string_view owner_id) {
    if (auto ec = ops_.create_directories(folder_)) return std::unexpected(ec.message());
    auto sealed = sealer_.seal(owner_id, kReadStoreLabel);
    if (!sealed) return std::unexpected(sealed.error());
    // An owner file that does not open with velto's key is not written over: it moves aside first.
    const auto present = read_own(
        ops_, folder_ / "owner.bin",
        [&](std::string_view bytes) { return sealer_.open(bytes, kReadStoreLabel).has_value(); },
        "velto_core::read_store", "read store owner", 1u << 16);
    if (!present && present.error().kind == base::ReadFailure::Unreadable)
        return std::unexpected(present.error().message);
    if (auto ec = write_replacing(ops_, folder_ / "owner.bin", *sealed)) return std::unexpected(ec.message());
    return {};
}

bool ReadStore::some_record_opens(std::string_view owner_id) const {
    for (const auto& path : record_files()) {
        auto bytes = ops_.read(path);
        if (bytes && open_record(*bytes, owner_id)) return true;
    }
    return false;
}

bool ReadStore::sealing_works(std::string_view owner_id) const {
    const std::string label = record_label(owner_id);
    auto sealed = sealer_.seal("probe", label);
    if (!sealed) return false;
    auto plain = sealer_.open(*sealed, label);
    return plain && *plain == "probe";
}

std::uint64_t ReadStore::read_order_file() const {
    auto text = ops_.read(folder_ / "order.bin");
    if (!text || !core::base::is_valid_utf8(*text)) return 0;
    std::string_view digits = core::base::trim_white(*text);
    if (digits.starts_with('+')) digits.remove_prefix(1);
    std::uint64_t value = 0;
    auto [end, ec] = std::from_chars(digits.data(), digits.data() + digits.size(), value);
    if (digits.empty() || ec != std::errc() || end != digits.data() + digits.size()) return 0;
    return value;
}

std::error_code ReadStore::wipe_files() {
    const fs::path marker = wipe_marker();
    (void)ops_.create_directories(marker.parent_path());
    if (auto ec = ops_.write(marker, "", Flush::Yes))
        core::base::log_error(kTarget, "read store wipe marker: {}", ec.message());

    std::error_code result;
    [&] {
        // A store folder that is itself a link: remove the link, never what it points to.
        if (auto st = ops_.status(folder_, FollowLinks::No); st && st->kind == EntryKind::Symlink) {
            if (auto ec = ops_.remove(folder_); ec && !is_not_found(ec)) result = ec;
            return;
        }
        if (auto ec = ops_.remove(folder_ / "order.bin"); ec && !is_not_found(ec)) {
            result = ec;
            return;
        }
        auto entries = ops_.list(folder_);
        if (!entries) {
            if (!is_not_found(entries.error())) result = entries.error();
            return;
        }
        std::error_code remembered;
        for (const auto& entry : *entries) {
            if (entry.filename() == "owner.bin") continue;
            auto st = ops_.status(entry, FollowLinks::No);
            const bool tree = st && st->kind == EntryKind::Directory;
            std::error_code ec = tree ? ops_.remove_tree(entry) : ops_.remove(entry);
            if (ec && !is_not_found(ec)) remembered = ec;
        }
        if (remembered) {
            result = remembered;
            return;
        }
        if (auto ec = ops_.remove(folder_ / "owner.bin"); ec && !is_not_found(ec)) {
            result = ec;
            return;
        }
        if (auto ec = ops_.remove(folder_); ec && !is_not_found(ec)) result = ec;
    }();
    {
        std::lock_guard lk(bad_mu_);
        bad_names_.clear();
    }
    if (result) {
        core::base::log_error(kTarget, "read store wipe: {}; it is finished at the next start", result.message());
        return result;
    }
    if (auto ec = ops_.remove(marker); ec && !is_not_found(ec))
        core::base::log_error(kTarget, "read store wipe marker: {}", ec.message());
    return {};
}

std::expected<bool, std::string> ReadStore::open_for(std::string_view owner_id,
                                                     const std::function<void()>& before_wipe) {
    std::lock_guard lk(owner_mu_);
    if (owner_ && *owner_ == owner_id) return false;
    auto hook = [&] {
        if (before_wipe) before_wipe();
    };
    bool wiped = false;

    if (auto st = ops_.status(wipe_marker(), FollowLinks::Yes); st && st->kind != EntryKind::Directory) {
        hook();
        if (auto ec = wipe_files()) return std::unexpected("read store wipe unfinished: " + ec.message());
        wiped = true;
    }

    const OwnerFile owner_file = read_owner_file();
    if (owner_file.kind == OwnerFile::Kind::Id && owner_file.text != owner_id) {
        hook();
        if (auto ec = wipe_files()) return std::unexpected(ec.message());
        if (auto r = write_owner_file(owner_id); !r) return std::unexpected(r.error());
        wiped = true;
    } else if (owner_file.kind != OwnerFile::Kind::Id) {
        if (some_record_opens(owner_id) || record_files().empty()) {
            // Adopted, or the first use: nothing is deleted.
            if (auto r = write_owner_file(owner_id); !r) return std::unexpected(r.error());
        } else if (!sealing_works(owner_id)) {
            return std::unexpected("read store owner unknown: " + owner_file.text);
        } else {
            core::base::log_warn(kTarget, "read store: owner unknown ({}) and nothing opens for this person; wiped",
                                 owner_file.text);
            hook();
            if (auto ec = wipe_files()) return std::unexpected(ec.message());
            if (auto r = write_owner_file(owner_id); !r) return std::unexpected(r.error());
            wiped = true;
        }
    }

    order_.store(read_order_file());
    owner_ = std::string(owner_id);
    ++change_counter_;
    ++owner_generation_;
    return wiped;
}

void ReadStore::drop_owner() {
    {
        std::lock_guard lk(owner_mu_);
        owner_.reset();
    }
    ++change_counter_;
    ++owner_generation_;
}

std::error_code ReadStore::forget_owner_and_wipe_locked() {
    owner_.reset();
    std::error_code ec = wipe_files();  // logged by the wipe; its marker finishes it at the next opening
    order_.store(0);
    ++change_counter_;
    ++owner_generation_;
    return ec;
}

void ReadStore::wipe_all() {
    std::lock_guard lk(owner_mu_);
    (void)forget_owner_and_wipe_locked();
}

bool ReadStore::finish_sign_out_wipe(std::string_view owner_id) {
    const OwnerFile owner_file = read_owner_file();
    if (owner_file.kind == OwnerFile::Kind::Failed) {
        core::base::log_warn(kTarget, "read store: owner unknown ({}); left for the next sign-in to decide",
                             owner_file.text);
        return false;
    }
    if (owner_file.kind == OwnerFile::Kind::Id && owner_file.text != owner_id) return false;
    wipe_all();
    return true;
}

OwnerMatch ReadStore::classify_locked(std::string_view account_id) const {
    if (owner_) return *owner_ == account_id ? OwnerMatch::Same : OwnerMatch::Other;
    const OwnerFile owner_file = read_owner_file();
    if (owner_file.kind == OwnerFile::Kind::Id)
        return owner_file.text == account_id ? OwnerMatch::Same : OwnerMatch::Other;
    if (some_record_opens(account_id)) return OwnerMatch::Same;
    auto entries = ops_.list(folder_);
    if (!entries && is_not_found(entries.error())) return OwnerMatch::NoStore;
    return OwnerMatch::Undecided;
}

OwnerMatch ReadStore::owner_match(std::string_view account_id) const {
    std::lock_guard lk(owner_mu_);
    return classify_locked(account_id);
}

bool ReadStore::wipe(std::string_view account_id) {
    std::lock_guard lk(owner_mu_);
    switch (classify_locked(account_id)) {
        case OwnerMatch::Other:
        case OwnerMatch::NoStore: return true;
        case OwnerMatch::Same: return !forget_owner_and_wipe_locked();
        case OwnerMatch::Undecided: break;
    }
    if (!sealing_works(account_id)) return false;
    if (!ops_.list(folder_)) return false;
    bool opens = false;
    for (const auto& path : record_files()) {
        auto bytes = ops_.read(path);
        if (!bytes) return false;
        if (open_record(*bytes, account_id)) opens = true;
    }
    return !opens;
}

}  // namespace velto::core::store
