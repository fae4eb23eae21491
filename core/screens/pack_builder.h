#pragma once
// Making a screens pack: the files back to back in one pack file, and the index text that names
// each one's place and SHA-256. The pack that comes with the program is made this way from the
// folder screens/ when the program is built; tests and benchmarks make theirs the same way.
#include <cstdint>
#include <expected>
#include <filesystem>
#include <string>
#include <vector>

namespace velto::core::screens {

struct PackFile {
    std::string name;  // as the index writes it, e.g. "/index.html"
    std::string bytes;
};

struct BuiltPack {
    std::string pack;        // the pack file's bytes
    std::string index_text;  // the index, members in the order files, packVersion, screensApi
};

// The files in the order given (a name may repeat), each starting where the previous one ends.
BuiltPack build_pack(const std::vector<PackFile>& files, std::uint64_t pack_version, std::uint32_t screens_api);

// Every regular file below the folder, named "/" + its path inside it with "/" between the parts,
// sorted by name. Fails with a text naming the file that could not be read.
std::expected<std::vector<PackFile>, std::string> folder_files(const std::filesystem::path& folder);

}  // namespace velto::core::screens
