#include "core/dictation_held/held_takes.h"

#include <fmt/format.h>

#include <algorithm>
#include <charconv>
#include <initializer_list>
#include <tuple>

#include "core/audio/pcm16.h"
#include "core/dictation_held/gone_accounts.h"

namespace velto::core::dictation_held {

namespace fs = std::filesystem;

namespace {

std::optional<std::uint64_t> parse_number(std::string_view text) {
    if (!text.empty() && text.front() == '+') text.remove_prefix(1);
    if (text.empty()) return std::nullopt;
    if (!std::all_of(text.begin(), text.end(), [](char c) { return c >= '0' && c <= '9'; })) return std::nullopt;
    std::uint64_t value = 0;
    const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (ec != std::errc() || end != text.data() + text.size()) return std::nullopt;
    return value;
}

bool is_tag_char(char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-';
}

std::string take_stem(std::uint64_t at_ms, std::uint64_t length_ms) { return fmt::format("{}-{}", at_ms, length_ms); }

std::string_view extension_for(HeldKind kind) { return kind == HeldKind::Consent ? kTakeExtension : kFailedExtension; }
std::string_view done_for(HeldKind kind) { return kind == HeldKind::Consent ? kDoneExtension : kFailedDoneExtension; }
std::string_view partial_for(HeldKind kind) {
    return kind == HeldKind::Consent ? kPartialExtension : kFailedPartialExtension;
}

}  // namespace

fs::path held_folder(const fs::path& data_folder) { return data_folder / kHeldFolderName; }

std::string tag_for(std::string_view account_id) {
    std::string tag;
    for (char c : account_id) {
        if (tag.size() == kMaxTagChars) break;
        if (is_tag_char(c)) tag += c;
    }
    return tag.empty() ? std::string("unknown") : tag;
}

fs::path person_folder(const fs::path& held, std::string_view account_id) {
    return held / ("user-" + tag_for(account_id));
}

fs::path gone_mark_path(const fs::path& held, std::string_view account_id) {
    return held / kGoneFolderName /
           (person_folder(held, account_id).filename().string() + std::string(kGoneMarkExtension));
}

bool is_marked_gone(const fs::path& held, std::string_view account_id, const store::FileOps& ops) {
    return ops.status(gone_mark_path(held, account_id), store::FollowLinks::Yes).has_value();
}

std::optional<std::pair<std::uint64_t, std::uint64_t>> parse_take_name(std::string_view file_name, HeldKind kind) {
    const auto dot = file_name.rfind('.');
    if (dot == std::string_view::npos || file_name.substr(dot + 1) != extension_for(kind)) return std::nullopt;
    const std::string_view stem = file_name.substr(0, dot);
    const auto hyphen = stem.find('-');
    if (hyphen == std::string_view::npos) return std::nullopt;
    const auto at = parse_number(stem.substr(0, hyphen));
    const auto length = parse_number(stem.substr(hyphen + 1));
    if (!at || !length || *length > kLongestTakeMs) return std::nullopt;
    return std::pair{*at, *length};
}

std::string take_id(const HeldTake& take) { return take_stem(take.at_ms, take.length_ms); }

std::mutex& held_lock() {
    static std::mutex mu;
    return mu;
}

namespace {

// What a record is bound to besides the account: a consent take's stem, a failed take's whole name,
// so that a take of one kind renamed to the other does not open.
std::string file_key_of(const fs::path& path, HeldKind kind) {
    return kind == HeldKind::Consent ? path.stem().string() : path.filename().string();
}

std::expected<HeldTake, AudioError> write_sealed(const fs::path& held, std::string_view account_id,
                                                 std::string_view plain, std::uint64_t at_ms, std::uint64_t length_ms,
                                                 const platform::Sealer& sealer, store::FileOps& ops, HeldKind kind) {
    // A name the listing would refuse would hide the take for good: the length is held to what a
    // name may say.
    length_ms = std::min(length_ms, kLongestTakeMs);
    std::lock_guard lk(held_lock());
    if (is_marked_gone(held, account_id, ops) && !sweep_gone(held, ops))
        return std::unexpected(AudioError{AudioError::Kind::Other, std::string(kStillDeleting), {}});

    const fs::path folder = person_folder(held, account_id);
    if (auto ec = ops.create_directories(folder))
        return std::unexpected(sealed_audio::io_error(ec, folder.filename().string()));

    auto final_path = [&] { return folder / (take_stem(at_ms, length_ms) + "." + std::string(extension_for(kind))); };
    while (ops.status(final_path(), store::FollowLinks::No)) ++at_ms;
    const fs::path target = final_path();
    const fs::path temp = folder / (take_stem(at_ms, length_ms) + "." + std::string(partial_for(kind)));

    auto written = [&]() -> std::expected<void, AudioError> {
        auto file = sealed_audio::File::open(temp, sealed_audio::File::Mode::CreateTruncate);
        if (!file) return std::unexpected(file.error());
        auto whole = sealed_audio::write_whole_file(
            std::move(*file), sealer, sealed_audio::meeting_audio_tag(account_id), file_key_of(target, kind), plain);
        if (!whole) return std::unexpected(whole.error());
        if (auto synced = whole->sync(); !synced) return std::unexpected(synced.error());
        whole->close();
        if (auto ec = ops.rename(temp, target)) return std::unexpected(sealed_audio::io_error(ec, "rename"));
        return {};
    }();
    if (!written) {
        (void)ops.remove(temp);
        return std::unexpected(written.error());
    }
    return HeldTake{target, at_ms, length_ms};
}

std::vector<HeldTake> list_kind(const fs::path& held, std::string_view account_id, const store::FileOps& ops,
                                HeldKind kind) {
    std::lock_guard lk(held_lock());
    if (is_marked_gone(held, account_id, ops)) return {};
    // A linked person's folder is where the person placed it: the takes written through it are
    // listed through it too.
    auto entries = ops.list(person_folder(held, account_id), store::FollowLinks::Yes);
    if (!entries) return {};
    std::vector<HeldTake> takes;
    for (const auto& path : *entries) {
        if (auto name = parse_take_name(path.filename().string(), kind))
            takes.push_back({path, name->first, name->second});
    }
    std::sort(takes.begin(), takes.end(), [](const HeldTake& a, const HeldTake& b) {
        return std::tie(a.at_ms, a.length_ms) < std::tie(b.at_ms, b.length_ms);
    });
    return takes;
}

std::expected<std::string, std::string> open_plain(const fs::path& held, const fs::path& take_path,
                                                   const platform::Sealer& sealer, std::string_view account_id,
                                                   HeldKind kind) {
    if (is_marked_gone(held, account_id)) return std::unexpected(std::string(kAccountGone));
    auto wav = sealed_audio::read_whole_wav(take_path, sealer, sealed_audio::meeting_audio_tag(account_id),
                                            file_key_of(take_path, kind));
    if (!wav) return std::unexpected(wav.error().text);
    constexpr std::size_t kHeader = 44;
    if (wav->image.size() <= kHeader) return std::string();
    return wav->image.substr(kHeader);
}

// The application's name, its 4-byte little-endian length first and a zero byte after an odd one
// (the audio image is read back in whole samples), and the PCM after it.
std::string failed_plain(std::span<const float> samples, const std::optional<std::string>& target_app) {
    const std::string app = target_app && target_app->size() <= kMaxTargetAppBytes ? *target_app : std::string();
    std::string plain;
    const auto n = static_cast<std::uint32_t>(app.size());
    for (int shift = 0; shift < 32; shift += 8) plain += static_cast<char>((n >> shift) & 0xFF);
    plain += app;
    if (app.size() % 2 != 0) plain += '\0';
    plain += audio::pcm16_bytes(samples);
    return plain;
}

}  // namespace

std::expected<HeldTake, AudioError> write_take(const fs::path& held, std::string_view account_id,
                                               std::span<const float> samples, std::uint64_t at_ms,
                                               std::uint64_t length_ms, const platform::Sealer& sealer,
                                               store::FileOps& ops) {
    return write_sealed(held, account_id, audio::pcm16_bytes(samples), at_ms, length_ms, sealer, ops,
                        HeldKind::Consent);
}

std::vector<HeldTake> list_takes(const fs::path& held, std::string_view account_id, const store::FileOps& ops) {
    return list_kind(held, account_id, ops, HeldKind::Consent);
}

std::expected<std::vector<float>, std::string> open_take(const fs::path& held, const fs::path& take_path,
                                                         const platform::Sealer& sealer, std::string_view account_id) {
    auto plain = open_plain(held, take_path, sealer, account_id, HeldKind::Consent);
    if (!plain) return std::unexpected(std::move(plain.error()));
    return audio::samples_of_pcm16(*plain);
}

std::expected<HeldTake, AudioError> write_failed_take(const fs::path& held, std::string_view account_id,
                                                      std::span<const float> samples,
                                                      const std::optional<std::string>& target_app, std::uint64_t at_ms,
                                                      std::uint64_t length_ms, const platform::Sealer& sealer,
                                                      store::FileOps& ops) {
    return write_sealed(held, account_id, failed_plain(samples, target_app), at_ms, length_ms, sealer, ops,
                        HeldKind::Failed);
}

std::vector<HeldTake> list_failed_takes(const fs::path& held, std::string_view account_id, const store::FileOps& ops) {
    return list_kind(held, account_id, ops, HeldKind::Failed);
}

std::optional<HeldTake> find_failed_take(const fs::path& held, std::string_view account_id, std::string_view id,
                                         const store::FileOps& ops) {
    for (auto& take : list_failed_takes(held, account_id, ops))
        if (take_id(take) == id) return std::move(take);
    return std::nullopt;
}

std::expected<FailedTake, std::string> open_failed_take(const fs::path& held, const fs::path& take_path,
                                                        const platform::Sealer& sealer, std::string_view account_id) {
    auto plain = open_plain(held, take_path, sealer, account_id, HeldKind::Failed);
    if (!plain) return std::unexpected(std::move(plain.error()));
    std::string_view rest = *plain;
    if (rest.size() < 4) return std::unexpected(std::string(kNotAFailedTake));
    std::uint32_t n = 0;
    for (int i = 0; i < 4; ++i) n |= static_cast<std::uint32_t>(static_cast<unsigned char>(rest[i])) << (8 * i);
    rest.remove_prefix(4);
    const std::size_t padded = n + n % 2;
    if (n > kMaxTargetAppBytes || padded > rest.size()) return std::unexpected(std::string(kNotAFailedTake));
    FailedTake take;
    if (n > 0) take.target_app = std::string(rest.substr(0, n));
    take.samples = audio::samples_of_pcm16(rest.substr(padded));
    return take;
}

std::error_code remove_failed_take(const fs::path& held, std::string_view account_id, const HeldTake& take,
                                   store::FileOps& ops) {
    if (take.path.parent_path() != person_folder(held, account_id) ||
        !parse_take_name(take.path.filename().string(), HeldKind::Failed))
        return std::make_error_code(std::errc::invalid_argument);
    std::lock_guard lk(held_lock());
    auto ec = ops.remove(take.path);
    return ec && store::is_not_found(ec) ? std::error_code() : ec;
}

std::error_code set_aside_unreadable_take(const fs::path& held, std::string_view account_id, const HeldTake& take,
                                          store::FileOps& ops) {
    if (take.path.parent_path() != person_folder(held, account_id) ||
        !parse_take_name(take.path.filename().string(), HeldKind::Failed))
        return std::make_error_code(std::errc::invalid_argument);
    fs::path aside = take.path;
    aside.replace_extension(kFailedUnreadableExtension);
    std::lock_guard lk(held_lock());
    return ops.rename(take.path, aside);
}

namespace {

bool has_extension(std::string_view name, std::initializer_list<std::string_view> extensions) {
    return std::find(extensions.begin(), extensions.end(), store::extension_of(name)) != extensions.end();
}

// Removes the person's files whose names `doomed` accepts, in one listing; gives how many stay.
// The caller holds held_lock().
std::size_t remove_matching(const fs::path& held, std::string_view account_id,
                            const std::function<bool(std::string_view)>& doomed, store::FileOps& ops) {
    auto entries = ops.list(person_folder(held, account_id), store::FollowLinks::Yes);
    if (!entries) return 0;
    std::size_t left = 0;
    for (const auto& path : *entries) {
        if (!doomed(path.filename().string())) continue;
        if (auto ec = ops.remove(path); ec && !store::is_not_found(ec)) ++left;
    }
    return left;
}

}  // namespace

bool is_held_file_name(std::string_view name) {
    return parse_take_name(name, HeldKind::Consent) || parse_take_name(name, HeldKind::Failed) ||
           has_extension(name, {kPartialExtension, kFailedPartialExtension, kDoneExtension, kFailedDoneExtension});
}

std::size_t remove_failed_takes(const fs::path& held, std::string_view account_id, store::FileOps& ops) {
    std::lock_guard lk(held_lock());
    // The failed takes as list_failed_takes gives them (none while the person is marked gone), and
    // the temporary files of writes a crash cut off (none is being written while the lock is held)
    // and the done ones.
    const bool takes_listed = !is_marked_gone(held, account_id, ops);
    return remove_matching(
        held, account_id,
        [&](std::string_view name) {
            return (takes_listed && parse_take_name(name, HeldKind::Failed)) ||
                   has_extension(name, {kFailedPartialExtension, kFailedDoneExtension, kFailedUnreadableExtension});
        },
        ops);
}

std::expected<KeptOnce, std::error_code> keep_once(const fs::path& held, std::string_view account_id,
                                                   const HeldTake& take, HeldKind kind,
                                                   const std::function<bool()>& keep, store::FileOps& ops) {
    if (take.path.parent_path() != person_folder(held, account_id) ||
        !parse_take_name(take.path.filename().string(), kind))
        return std::unexpected(std::make_error_code(std::errc::invalid_argument));
    fs::path done = take.path;
    done.replace_extension(done_for(kind));
    {
        std::lock_guard lk(held_lock());
        if (auto ec = ops.rename(take.path, done)) return std::unexpected(ec);
    }
    KeptOnce once;
    once.kept = keep();
    std::lock_guard lk(held_lock());
    if (!once.kept) {
        // Back under its own name; should that fail, it stays a done file, never kept twice.
        once.left = ops.rename_no_replace(done, take.path);
        return once;
    }
    if (auto ec = ops.remove(done); ec && !store::is_not_found(ec)) once.left = ec;
    return once;
}

std::size_t remove_done_takes(const fs::path& held, std::string_view account_id, store::FileOps& ops) {
    std::lock_guard lk(held_lock());
    return remove_matching(
        held, account_id,
        [](std::string_view name) {
            return has_extension(name, {kDoneExtension, kFailedDoneExtension});
        },
        ops);
}

}  // namespace velto::core::dictation_held
