#pragma once
// The speech model folder: the shipped "model.bin", an installed update in "update" (with its
// signed description "model.json" and "model.json.sig"), "update-old" while an install swaps
// folders, "tmp-update" while a download runs, and "rejected" with the highest version dropped on
// this PC. This module checks an installed update, installs a staged one with two renames, drops
// a failed one for good, and tidies what a cut-off run left behind.
#include <cstdint>
#include <expected>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "core/update/update_error.h"

namespace velto::core::update {

// One speech model file the engine may try: the installed update or the shipped model.
struct ModelCandidate {
    std::filesystem::path path;
    // Expected SHA-256 of the whole file, 64 lower-case hex digits.
    std::string sha256;
    // The shipped model is version 1.
    std::uint64_t version = 0;
    friend bool operator==(const ModelCandidate&, const ModelCandidate&) = default;
};

// The signed description of an update's "model.bin".
struct Meta {
    std::uint64_t model_version = 0;
    std::uint32_t speech_api = 0;
    std::string sha256;
    std::uint64_t bytes = 0;
};

// The speech interface generation this application offers.
constexpr std::uint32_t kSpeechApi = 1;
constexpr std::uint64_t kMaxModelBytes = 2'147'483'648;

std::expected<Meta, UpdateError> parse_meta(std::string_view bytes);

// The bytes of folder/name, or UpdateError::Disk "name: system error text".
std::expected<std::string, UpdateError> read_file(const std::filesystem::path& folder, std::string_view name);

// The number in "rejected"; 0 when it is missing, unreadable or not a plain decimal number.
std::uint64_t read_rejected(const std::filesystem::path& model_folder);

// Drops this version (and every lower one) for good and removes "update". Failures are ignored.
void reject(const std::filesystem::path& model_folder, std::uint64_t version);

// Makes the staged folder the new "update", putting the previous one aside as "update-old" and
// back again if the second rename fails.
std::expected<void, UpdateError> install(const std::filesystem::path& model_folder,
                                         const std::filesystem::path& staged);

// At start-up: removes "tmp-update", and finishes or undoes an install cut off between its renames.
void tidy_folders(const std::filesystem::path& model_folder);

// The installed update as a candidate when it is signed, described, newer than the shipped model,
// made for this application, of the described size and not dropped before. A read failure keeps
// the folder for the next check; every other refusal removes it. Refusals are logged, never returned.
std::optional<ModelCandidate> check_installed(const std::filesystem::path& model_folder, std::string_view public_key,
                                              std::uint64_t shipped_version);

}  // namespace velto::core::update
