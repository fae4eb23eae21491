#pragma once
// Writing a file so that a reader sees either the old or the new contents, never a torn mix:
// the bytes go to a temporary name in the same folder, are flushed, and then take the final name.
#include <cstdint>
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
    // When set, the temporary file's name starts with this ("<temp_name>-<12 random hex digits>", so
    // that a caller's sweep can tell its own leftovers); else it is ".<name>.tmp-<12 hex>". Either way
    // the temporary is made new: nothing already at its name is ever opened.
    std::string temp_name;
};

// A link, a special file or a folder at `path` is set aside beside it first (platform::set_aside),
// never written through or over.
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
// A regular file only, never through a final link, and at most `limit` bytes (file_too_large beyond,
// told before anything is read when the file's size says so). Each reader states what its own file
// can sensibly hold; kReadLimit is only the largest any of them may. A file read costs its size once.
inline constexpr std::uint64_t kReadLimit = 256u << 20;
std::expected<std::string, ReadError> read_file(const std::filesystem::path& path, std::uint64_t limit = kReadLimit);
// Whether the read failed because the file is larger than its reader's limit.
inline bool is_too_large(const ReadError& error) { return error.code == std::errc::file_too_large; }

// "-" and 12 random lower-case hex digits: what makes a temporary name that no one can guess.
std::string random_temp_suffix();
// Whether `name` is `base` followed by such a suffix.
bool is_temp_name_of(std::string_view name, std::string_view base);
// The base a temporary's name was made of when it ends in ".tmp" ("<x>.tmp" of "<x>.tmp-<12 hex>");
// empty for any other name.
std::string_view tmp_base_of(std::string_view name);

}  // namespace velto::core::base
