#pragma once
// What the fuzz targets share: the input as text, a sealer whose sealed forms a fuzzer can make
// and change (so that it reaches what a reader does with records that open), a folder of the
// process's own for the readers that read files, and file operations that read one text.
// Single-threaded, as libFuzzer runs a target.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <expected>
#include <filesystem>
#include <string>
#include <string_view>

#include "core/store/file_ops.h"
#include "platform/sealer.h"

namespace velto::fuzz {

inline std::string_view text_of(const std::uint8_t* data, std::size_t size) {
    return {reinterpret_cast<const char*>(data), size};
}

// A list read from a text by `parse` (an expected value whose error is a text): a refusal says
// why, and what reads is written back by `write` as a text that reads as the same.
template <class Parse, class Write>
void expect_read_back(std::string_view text, Parse parse, Write write) {
    const auto list = parse(text);
    if (!list) {
        if (list.error().empty()) std::abort();
        return;
    }
    const auto again = parse(write(*list));
    if (!again || *again != *list) std::abort();
}

// A sealed form is "PS", four bytes of a hash of the label (little-endian), then the plain bytes:
// a record opens only under its own label, as with the real sealers, but a fuzzer that changes the
// plain bytes still has a record that opens.
class PlainSealer final : public platform::Sealer {
public:
    std::expected<std::string, std::string> seal(std::string_view plain, std::string_view label) const override;
    std::expected<std::string, std::string> open(std::string_view sealed, std::string_view label) const override;
    std::string_view sealed_start() const override { return "PS"; }
};
const PlainSealer& plain_sealer();

// A folder of this process's own below the temporary folder, made once and removed at exit;
// `fresh` empties it first.
const std::filesystem::path& scratch_folder();
const std::filesystem::path& fresh_scratch_folder();
// Writes the bytes to `name` in the scratch folder (emptied first) and gives its path.
std::filesystem::path file_with(std::string_view name, std::string_view bytes);
// Writes the bytes to `path` (its folder made), leaving what else is there.
void write_bytes(const std::filesystem::path& path, std::string_view bytes);

// File operations whose reads give one text for every path, and whose other operations only
// count: for a reader that takes its file operations.
class OneTextFileOps final : public core::store::FileOps {
public:
    explicit OneTextFileOps(std::string_view text) : text_(text) {}
    std::expected<std::string, core::base::ReadError> read(const std::filesystem::path& path,
                                                           std::uint64_t limit) const override;
    std::error_code write(const std::filesystem::path&, std::string_view, core::store::Flush) override { return {}; }
    std::error_code create_new(const std::filesystem::path&, std::string_view, core::store::Flush) override {
        return {};
    }
    std::error_code append(const std::filesystem::path&, std::string_view, core::store::Flush) override { return {}; }
    std::error_code rename(const std::filesystem::path&, const std::filesystem::path&) override { return {}; }
    std::error_code link(const std::filesystem::path&, const std::filesystem::path&) override { return {}; }
    std::error_code rename_no_replace(const std::filesystem::path&, const std::filesystem::path&) override {
        return {};
    }
    std::error_code remove(const std::filesystem::path&) override { return {}; }
    std::error_code remove_tree(const std::filesystem::path&) override { return {}; }
    std::expected<std::vector<std::filesystem::path>, std::error_code> list(const std::filesystem::path&,
                                                                            core::store::FollowLinks) const override {
        return std::vector<std::filesystem::path>{};
    }
    std::error_code create_directories(const std::filesystem::path&) override { return {}; }
    std::expected<core::store::EntryStatus, std::error_code> status(const std::filesystem::path&,
                                                                    core::store::FollowLinks) const override {
        return std::unexpected(std::make_error_code(std::errc::no_such_file_or_directory));
    }

private:
    std::string_view text_;
};

}  // namespace velto::fuzz
