#pragma once
// One speech model file the engine may try: the installed update or the shipped model.
#include <cstdint>
#include <filesystem>
#include <string>

namespace velto::core {

struct ModelCandidate {
    std::filesystem::path path;
    // Expected SHA-256 of the whole file, 64 lower-case hex digits.
    std::string sha256;
    // The shipped model is version 1.
    std::uint64_t version = 0;
    friend bool operator==(const ModelCandidate&, const ModelCandidate&) = default;
};

}  // namespace velto::core
