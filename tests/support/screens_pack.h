#pragma once
// A small screens pack for tests (the program's own pack builder), written to a folder.
#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "core/screens/pack_builder.h"

namespace velto::test {

using core::screens::PackFile;

struct TestPack {
    std::filesystem::path pack;  // the pack file
    std::string index_text;
};

// Writes `folder`/pack.bin and answers it with its index text.
TestPack write_test_pack(const std::filesystem::path& folder, const std::vector<PackFile>& files,
                         std::uint64_t pack_version = 1796988942, std::uint32_t screens_api = 1);

// The bytes as one gzip stream (RFC 1952), as the pack feed serves a pack file.
std::string gzip(std::string_view bytes);

// A few pages like the interface's: the start page with two inline scripts and a loaded one, a
// settings page, a placeholder route with its payload and a nested page, a shared-token page, a
// name with a space, the not-found page, a script and a picture.
std::vector<PackFile> sample_pack_files();

}  // namespace velto::test
