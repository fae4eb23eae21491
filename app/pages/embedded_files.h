#pragma once
// The local pages built into the program: every file of the pages' folder as one Brotli stream,
// looked up by exact path, and the content-security sources computed from the bytes as stored when
// the program was built. Serving a page gives it the configured content-security policy with
// 'self' and the script sources under script-src and a fresh nonce for each placeholder.
//
// The table is read-only; lookups and serving are safe from any thread.
#include <cstddef>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace velto::app::pages {

namespace detail {
struct StoredFile {
    std::string_view path;
    std::string_view stream;  // Brotli
    std::size_t size;         // of the file itself
};
struct PageSources {
    std::string_view page;
    std::vector<std::string_view> sources;
};
extern const StoredFile kFiles[];
extern const std::size_t kFileCount;
extern const std::string_view kScriptSources[];
extern const std::size_t kScriptSourceCount;
extern const PageSources kPageSources[];
extern const std::size_t kPageSourceCount;
}  // namespace detail

// The file's bytes, or none when no file has exactly this path.
std::optional<std::string> file(std::string_view path);
std::vector<std::string_view> paths();

// The sources of every script file, in ascending order, and a page's inline-script sources.
std::span<const std::string_view> script_sources();
std::vector<std::string_view> page_sources(std::string_view page);

struct Served {
    std::string path;  // the file that answered
    std::string content_type;
    std::string body;
    std::vector<std::pair<std::string, std::string>> headers;
};

// Draws one nonce (a fresh random 64-bit number in decimal).
using NonceSource = std::function<std::string()>;
std::string random_nonce();

// Answers a request path (query ignored): the path, then path + ".html", path + "/index.html",
// then "/index.html". A page goes out with its Content-Security-Policy header built from `policy`.
Served serve(std::string_view request_path, std::string_view policy, const NonceSource& nonce = random_nonce);

}  // namespace velto::app::pages
