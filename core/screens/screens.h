#pragma once
// Page lookup for the local origin: the screens index held in memory (files by name and the route
// patterns of pages with placeholder segments), the file that answers a request path, read from the
// pack file with its digest tested, the placeholders of a page filled in from the path, and each
// answer's content type and inline-script hashes for its content-security policy.
//
// A ScreensIndex is built once and then shared read-only; lookups run on any thread at once. Every
// read opens the pack file anew and tests the entry's SHA-256 (nothing is cached), so a damaged or
// replaced pack shows as an error for the entries concerned while the others keep working. Reads
// block on the disk without a time limit of their own: callers run them on the blocking pool.
//
//     auto index = ScreensIndex::build(index_text, pack_path);
//     auto page = find_page(*index, "/settings");  // the page, the not-found page, or an error text
#include <cstdint>
#include <expected>
#include <filesystem>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "core/screens/index.h"

namespace velto::core::screens {

class ScreensIndex {
public:
    // The index text read as an Index; a later file of the same name replaces an earlier one.
    static std::expected<ScreensIndex, base::JsonError> build(std::string_view index_text,
                                                              std::filesystem::path pack_path);
    ScreensIndex(const Index& index, std::filesystem::path pack_path);

    const std::filesystem::path& pack_path() const { return pack_path_; }
    const FileEntry* find(std::string_view name) const;
    const std::vector<RoutePattern>& patterns() const { return patterns_; }

private:
    std::filesystem::path pack_path_;
    std::unordered_map<std::string, FileEntry> entries_;
    std::vector<RoutePattern> patterns_;
};

struct Page {
    std::string body;
    std::vector<std::string> script_hashes;  // "sha256-" + Base64 of a digest, in document order
    std::string content_type;
    int status = 200;  // 404 for the not-found page
};

// The answer to a request path (its query already removed): the exact file, the page file
// (path + ".html"), a placeholder route, else the not-found page; or the error of reading it.
std::expected<Page, std::string> find_page(const ScreensIndex& index, std::string_view path);

// The entry's bytes from the pack file, whose SHA-256 must match the index.
std::expected<std::string, std::string> read_entry(const std::filesystem::path& pack, const FileEntry& entry);

// Every file of the index, in order, read from the pack file and tested against its SHA-256 (a
// digest in capitals does not match); the first failure's text. Reads the whole pack.
std::expected<void, std::string> check_pack(std::string_view index_text, const std::filesystem::path& pack);

// The content type of a file name, by the text after its last ".".
std::string_view content_type(std::string_view file_name);

// The hashes of the inline scripts of an HTML body (scripts with "src=" and empty ones add none).
std::vector<std::string> script_hashes(std::string_view body);

// "oidcgs_handle." + the first 11 bytes of the text's SHA-256 in lower-case hexadecimal.
std::string session_handle(std::string_view text);

// Why the bytes are not UTF-8, described at the first bad sequence; empty when they are.
std::string utf8_problem(std::string_view bytes);

}  // namespace velto::core::screens
