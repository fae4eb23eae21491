/*
 * Seals by putting a mark and a hash of the label before the plain bytes, so opening is a
 * comparison and a cut. The file helpers build on one another: file_with empties the folder
 * through fresh_scratch_folder, which gets it from scratch_folder, and then calls write_bytes. The
 * whole process shares that one folder, so a file made by file_with lasts only until the next
 * call. A folder or file that cannot be made aborts the process.
 */
#include "tests/fuzz/support/fuzz_support.h"

#include <unistd.h>
#include <cstdlib>
#include <fstream>
#include <system_error>

namespace velto::fuzz {
namespace {

std::uint32_t label_hash(std::string_view label) {
    // FNV-1a in 32 bits: an empty label gives the start value 0x811C9DC5, which hash_bytes lays
    // out as C5 9D 1C 81.
    std::uint32_t h = 2166136261u;
    for (const char c : label) h = (h ^ static_cast<unsigned char>(c)) * 16777619u;
    return h;
}

std::string hash_bytes(std::string_view label) {
    const std::uint32_t h = label_hash(label);
    std::string out(4, '\0');
    for (int i = 0; i < 4; ++i) out[static_cast<std::size_t>(i)] = static_cast<char>((h >> (8 * i)) & 0xFF);
    return out;
}

struct Scratch {
    std::filesystem::path path;
    Scratch() {
        std::string pattern = (std::filesystem::temp_directory_path() / "velto-fuzz-XXXXXX").string();
        // mkdtemp fills in the X's in place, so path is taken from pattern only afterwards.
        if (!mkdtemp(pattern.data())) std::abort();
        path = pattern;
    }
    ~Scratch() {
        std::error_code ec;
        std::filesystem::remove_all(path, ec);
    }
};

}  // namespace

std::expected<std::string, std::string> PlainSealer::seal(std::string_view plain, std::string_view label) const {
    return "PS" + hash_bytes(label) + std::string(plain);
}

std::expected<std::string, std::string> PlainSealer::open(std::string_view sealed, std::string_view label) const {
    // The size is tested first because substr(2) throws on a shorter text; a sealed empty text is
    // exactly 6 bytes and opens as an empty string.
    if (sealed.size() < 6 || !sealed.starts_with("PS") || sealed.substr(2, 4) != hash_bytes(label))
        return std::unexpected("the bytes do not open");
    return std::string(sealed.substr(6));
}

const PlainSealer& plain_sealer() {
    static const PlainSealer sealer;
    return sealer;
}

const std::filesystem::path& scratch_folder() {
    static const Scratch scratch;
    return scratch.path;
}

const std::filesystem::path& fresh_scratch_folder() {
    const auto& folder = scratch_folder();
    std::error_code ec;
    for (const auto& entry : std::filesystem::directory_iterator(folder, ec)) std::filesystem::remove_all(entry, ec);
    return folder;
}

void write_bytes(const std::filesystem::path& path, std::string_view bytes) {
    std::error_code ec;
    std::filesystem::create_directories(path.parent_path(), ec);
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    if (!out) std::abort();
}

std::filesystem::path file_with(std::string_view name, std::string_view bytes) {
    const auto path = fresh_scratch_folder() / name;
    write_bytes(path, bytes);
    return path;
}

std::expected<std::string, core::base::ReadError> OneTextFileOps::read(const std::filesystem::path&,
                                                                       std::uint64_t limit) const {
    // A text of exactly limit bytes still reads.
    if (text_.size() > limit)
        return std::unexpected(core::base::ReadError{core::base::ReadFailure::Unreadable, "too large",
                                                     std::make_error_code(std::errc::file_too_large)});
    return std::string(text_);
}

}  // namespace velto::fuzz
