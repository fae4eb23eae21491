#pragma once
// Writing a file so that a reader sees either the old or the new contents, never a torn mix:
// the bytes go to a temporary name in the same folder, are flushed, and then take the final name.
#include <expected>
#include <filesystem>
#include <string>
#include <string_view>
#include <system_error>

namespace velto::core::base {

struct AtomicWriteOptions {
    // Unix permission bits for the new file.
    unsigned mode = 0600;
    // Make the parent folders first.
    bool create_parents = true;
    // When set, the temporary file takes this name in the same folder (created or truncated, so that one
    // left behind by an earlier crash is reused) instead of a fresh random one. Only for callers that
    // serialise their own writes.
    std::string temp_name;
};

std::expected<void, std::string> write_file_atomic(const std::filesystem::path& path, std::string_view bytes,
                                                   AtomicWriteOptions options = {});

// Reads a whole file. A missing file is told apart from one that is there but cannot be read, so that callers
// can tell "absent" from "present but unreadable" (which must never be written over).
enum class ReadFailure { Missing, Unreadable };
struct ReadError {
    ReadFailure kind;
    std::string message;
    std::error_code code;  // the operating system's error, for callers that name its kind
};
std::expected<std::string, ReadError> read_file(const std::filesystem::path& path);

}  // namespace velto::core::base
