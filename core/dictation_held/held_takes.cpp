#include "core/dictation_held/held_takes.h"

#include <fmt/format.h>

#include <algorithm>
#include <charconv>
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

std::optional<std::pair<std::uint64_t, std::uint64_t>> parse_take_name(std::string_view file_name) {
    const auto dot = file_name.rfind('.');
    if (dot == std::string_view::npos || file_name.substr(dot + 1) != kTakeExtension) return std::nullopt;
    const std::string_view stem = file_name.substr(0, dot);
    const auto hyphen = stem.find('-');
    if (hyphen == std::string_view::npos) return std::nullopt;
    const auto at = parse_number(stem.substr(0, hyphen));
    const auto length = parse_number(stem.substr(hyphen + 1));
    if (!at || !length) return std::nullopt;
    return std::pair{*at, *length};
}

std::string take_id(const HeldTake& take) { return take_stem(take.at_ms, take.length_ms); }

std::mutex& held_lock() {
    static std::mutex mu;
    return mu;
}

std::expected<HeldTake, AudioError> write_take(const fs::path& held, std::string_view account_id,
                                               std::span<const float> samples, std::uint64_t at_ms,
                                               std::uint64_t length_ms, const platform::Sealer& sealer,
                                               store::FileOps& ops) {
    std::lock_guard lk(held_lock());
    if (is_marked_gone(held, account_id, ops) && !sweep_gone(held, ops))
        return std::unexpected(AudioError{AudioError::Kind::Other, std::string(kStillDeleting), {}});

    const fs::path folder = person_folder(held, account_id);
    if (auto ec = ops.create_directories(folder))
        return std::unexpected(sealed_audio::io_error(ec, folder.filename().string()));

    const std::string plain = audio::pcm16_bytes(samples);
    auto final_path = [&] { return folder / (take_stem(at_ms, length_ms) + "." + std::string(kTakeExtension)); };
    while (ops.status(final_path(), store::FollowLinks::No)) ++at_ms;
    const fs::path target = final_path();
    const fs::path temp = folder / (take_stem(at_ms, length_ms) + "." + std::string(kPartialExtension));

    auto written = [&]() -> std::expected<void, AudioError> {
        auto file = sealed_audio::File::open(temp, sealed_audio::File::Mode::CreateTruncate);
        if (!file) return std::unexpected(file.error());
        auto whole = sealed_audio::write_whole_file(
            std::move(*file), sealer, sealed_audio::meeting_audio_tag(account_id), target.stem().string(), plain);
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

std::vector<HeldTake> list_takes(const fs::path& held, std::string_view account_id, const store::FileOps& ops) {
    std::lock_guard lk(held_lock());
    if (is_marked_gone(held, account_id, ops)) return {};
    auto entries = ops.list(person_folder(held, account_id));
    if (!entries) return {};
    std::vector<HeldTake> takes;
    for (const auto& path : *entries) {
        if (auto name = parse_take_name(path.filename().string())) takes.push_back({path, name->first, name->second});
    }
    std::sort(takes.begin(), takes.end(), [](const HeldTake& a, const HeldTake& b) {
        return std::tie(a.at_ms, a.length_ms) < std::tie(b.at_ms, b.length_ms);
    });
    return takes;
}

std::expected<std::vector<float>, std::string> open_take(const fs::path& held, const fs::path& take_path,
                                                         const platform::Sealer& sealer, std::string_view account_id) {
    if (is_marked_gone(held, account_id)) return std::unexpected(std::string(kAccountGone));
    auto wav = sealed_audio::read_whole_wav(take_path, sealer, sealed_audio::meeting_audio_tag(account_id),
                                            take_path.stem().string());
    if (!wav) return std::unexpected(wav.error().text);
    constexpr std::size_t kHeader = 44;
    if (wav->image.size() <= kHeader) return std::vector<float>{};
    return audio::samples_of_pcm16(std::string_view(wav->image).substr(kHeader));
}

}  // namespace velto::core::dictation_held
