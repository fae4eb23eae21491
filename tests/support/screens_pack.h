#pragma once
// A small screens pack for tests: the files back to back in a pack file, and the index text that
// names each one's place and SHA-256, in the order given (a name may repeat).
#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

namespace velto::test {

struct PackFile {
    std::string name;  // as the index writes it, e.g. "/index.html"
    std::string bytes;
};

struct TestPack {
    std::filesystem::path pack;  // the pack file
    std::string index_text;
};

// Writes `folder`/pack.bin and answers it with its index text.
TestPack write_test_pack(const std::filesystem::path& folder, const std::vector<PackFile>& files,
                         std::uint64_t pack_version = 1796988942, std::uint32_t screens_api = 1);

// A few pages like the interface's: the start page with two inline scripts and a loaded one, a
// settings page, a placeholder route with its payload and a nested page, a shared-token page, a
// name with a space, the not-found page, a script and a picture.
std::vector<PackFile> sample_pack_files();

}  // namespace velto::test
