#include "tests/support/sealed_files.h"

#include <algorithm>
#include <stdexcept>

#include "core/sealed_audio/sealed_audio.h"
#include "tests/support/temp_dir.h"

namespace velto::test {
namespace sa = core::sealed_audio;

std::string sealed_file(const platform::Sealer& sealer, std::string_view owner, const SealedFile& file) {
    const auto label = sa::meeting_audio_tag(owner);
    std::string out(sa::kMagic);
    std::uint8_t seed = 1;
    const auto record = [&](std::size_t n) {
        std::string plain(n, '\0');
        for (std::size_t i = 0; i < n; ++i) plain[i] = static_cast<char>((i * 7 + seed) % 251 + 1);
        ++seed;
        auto sealed = sa::seal_records(sealer, label, plain);
        if (!sealed) throw std::runtime_error("sealing failed: " + sealed.error());
        return *sealed;
    };
    for (auto n : file.records) out += record(n);
    if (file.torn_bytes) out += record(1000).substr(0, file.torn_bytes);
    if (file.end_mark) out += sa::kEndMark;
    return out;
}

void write_sealed(const std::filesystem::path& path, const platform::Sealer& sealer, std::string_view owner,
                  const SealedFile& file) {
    write_text(path, sealed_file(sealer, owner, file));
}

std::vector<std::string> names_in(const std::filesystem::path& folder) {
    std::vector<std::string> out;
    std::error_code ec;
    for (const auto& e : std::filesystem::directory_iterator(folder, ec)) out.push_back(e.path().filename().string());
    std::ranges::sort(out);
    return out;
}

std::uint64_t plain_bytes(const std::filesystem::path& path) {
    auto scan = sa::scan_path(path);
    return scan ? scan->plain_bytes : 0;
}

}  // namespace velto::test
