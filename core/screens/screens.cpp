/*
 * Turns a request path into a page by trying names in the index, then placeholder routes, and
 * reads the chosen entry from the pack on disk. find_page drives the work: ScreensIndex supplies
 * the entry, read_entry checks its bytes against the index's SHA-256, and replace_all writes the
 * values that match_routes took from the path into the body. The script hashes are computed last,
 * over the body as it will be sent. check_pack shares the reading code but tests a whole pack
 * before use. Failures travel back as text, while a path that matches nothing is an ordinary Page
 * with status 404.
 */
#include "core/screens/screens.h"

#include <fmt/format.h>

#include <array>
#include <limits>
#include <utility>

#include "core/base/ascii.h"
#include "core/base/encoding.h"
#include "core/base/url.h"
#include "platform/file.h"

namespace velto::core::screens {
namespace {

constexpr std::string_view kNotFound = "/404.html";
// Counted in bytes as they stand in the path, so an escape such as %3A uses three of the 128.
constexpr std::size_t kLongestValue = 128;

// A null entry means nothing matched. The pointer leads into the ScreensIndex's own map, so a
// Match must not outlive the index; the bindings are copies and stay empty for a file found by
// name.
struct Match {
    const FileEntry* entry = nullptr;
    std::vector<std::pair<std::string, std::string>> bindings;  // placeholder, value
};

// Only the second digit can be a letter in the four escapes, so it alone is folded to lower case:
// "%3a" and "%3A" both pass.
bool is_escape_allowed(char hi, char lo) {
    const char l = base::ascii_lower(lo);
    return (hi == '3' && (l == 'a' || l == 'd')) || (hi == '4' && l == '0') || (hi == '2' && l == 'b');
}

// 1 to 128 bytes of letters, digits, "-", "_" and the escapes %3A, %3D, %40, %2B.
bool is_valid_value(std::string_view v) {
    if (v.empty() || v.size() > kLongestValue) return false;
    for (std::size_t i = 0; i < v.size(); ++i) {
        const char c = v[i];
        const bool plain =
            (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' || c == '_';
        if (plain) continue;
        // The bound keeps both digits inside the value: for "ab%3", i is 2 and i + 2 equals the
        // size 4, so the cut-off escape is refused. After a whole escape, i moves by 2 here and by
        // 1 in the loop.
        if (c == '%' && i + 2 < v.size() && is_escape_allowed(v[i + 1], v[i + 2])) {
            i += 2;
            continue;
        }
        return false;
    }
    return true;
}

// Empty pieces are kept, so "a//b" gives "a", "", "b" and an empty text gives one empty piece. The
// views point into the caller's text.
std::vector<std::string_view> split(std::string_view text) {
    std::vector<std::string_view> out;
    for (std::size_t from = 0;;) {
        const auto slash = text.find('/', from);
        if (slash == std::string_view::npos) {
            out.push_back(text.substr(from));
            return out;
        }
        out.push_back(text.substr(from, slash - from));
        from = slash + 1;
    }
}

// Compares the path piece by piece with each pattern, in the index's order, and the first that
// fits and has an entry wins. For example, "/chat/ab.txt" becomes kind "txt" with the pieces
// "chat" and "ab", so only two-segment "txt" patterns are considered. The path arrives still
// percent-encoded, which is the form is_valid_value judges and the bindings keep.
Match match_routes(const ScreensIndex& index, std::string_view n) {
    std::string_view rest = n;
    std::string_view ext = "html";
    if (rest.ends_with(".txt")) {
        ext = "txt";
        rest.remove_suffix(4);
    }
    while (rest.starts_with('/')) rest.remove_prefix(1);
    const auto segments = split(rest);
    for (const auto& pattern : index.patterns()) {
        if (pattern.kind != ext || pattern.segments.size() != segments.size()) continue;
        Match m;
        bool fits = true;
        for (std::size_t i = 0; i < segments.size() && fits; ++i) {
            const auto& s = pattern.segments[i];
            if (!s.placeholder)
                fits = s.text == segments[i];
            else if ((fits = is_valid_value(segments[i])))
                m.bindings.emplace_back(s.text, std::string(segments[i]));
        }
        if (!fits) continue;
        // A pattern whose name has no entry is passed over, and the search goes on with the next
        // one.
        if ((m.entry = index.find(pattern.name))) return m;
    }
    return {};
}

// Builds a new text in one pass and never searches what it has just inserted, so a value
// containing the placeholder's own text cannot make the loop run on.
void replace_all(std::string& text, std::string_view what, std::string_view with) {
    // An empty search text is found at every position without moving forward, so the loop below
    // would never end.
    if (what.empty()) return;
    std::string out;
    out.reserve(text.size());
    std::size_t from = 0;
    for (auto at = text.find(what); at != std::string::npos; at = text.find(what, from)) {
        out.append(text, from, at - from);
        out.append(with);
        from = at + what.size();
    }
    out.append(text, from);
    text = std::move(out);
}

}  // namespace

ScreensIndex::ScreensIndex(const Index& index, std::filesystem::path pack_path)
    : pack_path_(std::move(pack_path)), patterns_(route_patterns(index.files)) {
    // Assigning rather than inserting is what lets a later file of the same name win.
    for (const auto& f : index.files) entries_.insert_or_assign(f.name, f);
}

std::expected<ScreensIndex, base::JsonError> ScreensIndex::build(std::string_view index_text,
                                                                 std::filesystem::path pack_path) {
    auto index = read_index(index_text);
    if (!index) return std::unexpected(index.error());
    return ScreensIndex(*index, std::move(pack_path));
}

const FileEntry* ScreensIndex::find(std::string_view name) const {
    // The map is keyed by std::string and has no lookup by view, hence the temporary copy.
    auto it = entries_.find(std::string(name));
    return it == entries_.end() ? nullptr : &it->second;
}

namespace {

// Why an entry's bytes could not be had: past the pack's end, or the read's own text.
struct ReadFault {
    bool past_end = false;
    std::string text;
};

// Reads one entry through an already open file, so that check_pack can open the pack once for all
// entries. The digest is left to the callers.
std::expected<std::string, ReadFault> entry_bytes(const platform::File& file, std::uint64_t size,
                                                  const FileEntry& entry) {
    // The sum is held at the largest 64-bit value instead of wrapping round: an offset 5 below
    // that maximum with a length of 10 would otherwise wrap to a small end and pass the size test.
    const std::uint64_t end = entry.offset > std::numeric_limits<std::uint64_t>::max() - entry.len
                                  ? std::numeric_limits<std::uint64_t>::max()
                                  : entry.offset + entry.len;
    if (size < end) return std::unexpected(ReadFault{true, entry.name + " lies past the end of the pack"});
    // Allocated only after the range is known to lie within the file, so a huge length in the
    // index fails above instead of asking for that much memory.
    std::string bytes(entry.len, '\0');
    for (std::uint64_t got = 0; got < entry.len;) {
        auto n = file.read_at(entry.offset + got,
                              std::span<char>(bytes.data() + got, static_cast<std::size_t>(entry.len - got)));
        if (!n) return std::unexpected(ReadFault{false, "read pack: " + n.error().message()});
        // A read may return fewer bytes than asked for, so the loop continues from where it
        // stopped. Zero bytes before the entry is complete means the file ended early, for
        // instance because it shrank after its size was taken; without this test the loop would
        // not end.
        if (*n == 0) return std::unexpected(ReadFault{false, "read pack: failed to fill whole buffer"});
        got += *n;
    }
    return bytes;
}

}  // namespace

std::expected<std::string, std::string> read_entry(const std::filesystem::path& pack, const FileEntry& entry) {
    auto file = platform::File::open(pack, platform::OpenMode::Read);
    if (!file) return std::unexpected("open pack: " + file.error().message());
    auto size = file->size();
    if (!size) return std::unexpected("pack: " + size.error().message());
    auto bytes = entry_bytes(*file, *size, entry);
    // Only the past-the-end text lacks the "read pack: " prefix, so it is added here; check_pack
    // reports that text bare.
    if (!bytes)
        return std::unexpected(bytes.error().past_end ? "read pack: " + bytes.error().text : bytes.error().text);
    if (base::sha256_hex(*bytes) != entry.sha256)
        return std::unexpected(fmt::format("{} does not match the app's index", entry.name));
    return std::move(*bytes);
}

std::expected<void, std::string> check_pack(std::string_view index_text, const std::filesystem::path& pack) {
    const auto index = read_index(index_text);
    if (!index) return std::unexpected("index: " + index.error().display());
    auto file = platform::File::open(pack, platform::OpenMode::Read);
    if (!file) return std::unexpected("open pack: " + file.error().message());
    auto size = file->size();
    if (!size) return std::unexpected("pack: " + size.error().message());
    for (const auto& entry : index->files) {
        auto bytes = entry_bytes(*file, *size, entry);
        if (!bytes) return std::unexpected(bytes.error().text);
        if (base::sha256_hex(*bytes) != entry.sha256) return std::unexpected(entry.name + " does not match the index");
    }
    return {};
}

std::expected<Page, std::string> find_page(const ScreensIndex& index, std::string_view path) {
    std::string_view n = path;
    // The root is handled apart because stripping its slash would leave an empty name. Other paths
    // lose their trailing slashes, so "/settings/" is looked up as "/settings" and then as
    // "/settings.html".
    if (n == "/") {
        n = "/index";
    } else {
        while (n.ends_with('/')) n.remove_suffix(1);
    }
    const std::string decoded = base::percent_decode(n);
    Match m;
    if ((m.entry = index.find(decoded)) == nullptr) m.entry = index.find(decoded + ".html");
    // The names above are looked up decoded, but the routes get the undecoded path, so an encoded
    // slash cannot split a segment in two.
    if (!m.entry) m = match_routes(index, n);

    Page page;
    if (!m.entry) {
        page.status = 404;
        page.content_type = content_type(kNotFound);
        // Without a not-found file in the index the answer is still a 404, with an empty body. A
        // not-found file that is present but cannot be read is an error instead.
        if (const auto* missing = index.find(kNotFound)) {
            auto body = read_entry(index.pack_path(), *missing);
            if (!body) return std::unexpected(body.error());
            page.body = std::move(*body);
            page.script_hashes = script_hashes(page.body);
        }
        return page;
    }
    auto body = read_entry(index.pack_path(), *m.entry);
    if (!body) return std::unexpected(body.error());
    if (!m.bindings.empty()) {
        // Tested only when values are to be filled in; other bodies go out byte for byte as the
        // pack holds them.
        if (auto problem = utf8_problem(*body); !problem.empty()) return std::unexpected(problem);
        for (const auto& [placeholder, value] : m.bindings) replace_all(*body, placeholder, value);
    }
    page.body = std::move(*body);
    // Must follow the replacement: a browser hashes the script text it receives, so hashes taken
    // before the values were filled in would not match.
    if (m.entry->name.ends_with(".html")) page.script_hashes = script_hashes(page.body);
    page.content_type = content_type(m.entry->name);
    return page;
}

// A name without a dot is compared whole, so "css" counts as a style sheet. The comparison
// respects case, and anything not in the table is sent as plain bytes.
std::string_view content_type(std::string_view file_name) {
    const auto dot = file_name.rfind('.');
    const auto ext = dot == std::string_view::npos ? file_name : file_name.substr(dot + 1);
    static constexpr std::array<std::pair<std::string_view, std::string_view>, 10> kTypes{{
        {"js", "text/javascript"},
        {"txt", "text/x-component"},
        {"css", "text/css"},
        {"svg", "image/svg+xml"},
        {"png", "image/png"},
        {"ico", "image/x-icon"},
        {"html", "text/html; charset=utf-8"},
        {"json", "application/json"},
        {"woff2", "font/woff2"},
        {"webmanifest", "application/json"},
    }};
    for (const auto& [e, type] : kTypes)
        if (e == ext) return type;
    return "application/octet-stream";
}

std::vector<std::string> script_hashes(std::string_view body) {
    constexpr std::string_view kOpen = "<script";
    constexpr std::string_view kClose = "</script";
    std::vector<std::string> out;
    std::size_t from = 0;
    for (;;) {
        const auto open = body.find(kOpen, from);
        if (open == std::string_view::npos) break;
        // The tag's end: the first ">" outside a quoted run.
        std::size_t gt = std::string_view::npos;
        // Holds the quote character that opened the current run, or 0 outside one. In <script
        // data-x="a>b"> the first ">" is skipped because the run is still open.
        char quote = 0;
        for (std::size_t i = open + 1; i < body.size(); ++i) {
            const char c = body[i];
            if (quote) {
                if (c == quote) quote = 0;
            } else if (c == '"' || c == '\'') {
                quote = c;
            } else if (c == '>') {
                gt = i;
                break;
            }
        }
        if (gt == std::string_view::npos) break;
        const auto close = body.find(kClose, gt + 1);
        if (close == std::string_view::npos) break;
        const auto tag = body.substr(open + kOpen.size(), gt - open - kOpen.size());
        // The exact bytes between the tags, white space included, since a policy hash covers all
        // of them. In "<script>a</script>" gt is 7 and close is 9, which leaves the one byte at 8.
        const auto script = body.substr(gt + 1, close - gt - 1);
        if (tag.find("src=") == std::string_view::npos && !script.empty()) {
            const auto digest = base::sha256(script);
            out.push_back("sha256-" + base::base64_encode(std::string_view(reinterpret_cast<const char*>(digest.data()),
                                                                           digest.size())));
        }
        from = close + kClose.size();
    }
    return out;
}

std::string session_handle(std::string_view text) {
    // Eleven bytes give 22 hexadecimal digits after the prefix, and the same text always gives the
    // same handle.
    const auto digest = base::sha256(text);
    return "oidcgs_handle." + base::hex_lower(std::string_view(reinterpret_cast<const char*>(digest.data()), 11));
}

std::string utf8_problem(std::string_view bytes) {
    const auto cont = [](unsigned char c) { return (c & 0xC0) == 0x80; };
    const auto bad = [](std::size_t len, std::size_t at) {
        return fmt::format("invalid utf-8 sequence of {} bytes from index {}", len, at);
    };
    const auto cut = [](std::size_t at) { return fmt::format("incomplete utf-8 byte sequence from index {}", at); };
    const std::size_t n = bytes.size();
    for (std::size_t i = 0; i < n;) {
        const auto b = static_cast<unsigned char>(bytes[i]);
        if (b < 0x80) {
            ++i;
            continue;
        }
        const auto at = [&](std::size_t k) { return static_cast<unsigned char>(bytes[i + k]); };
        std::size_t width = 0;
        // 0xC0 and 0xC1 could only begin overlong forms, and bytes above 0xF4 lie past U+10FFFF;
        // these and stray continuation bytes keep width 0.
        if (b >= 0xC2 && b <= 0xDF)
            width = 2;
        else if (b >= 0xE0 && b <= 0xEF)
            width = 3;
        else if (b >= 0xF0 && b <= 0xF4)
            width = 4;
        if (width == 0) return bad(1, i);
        if (i + 1 >= n) return cut(i);
        const unsigned char second = at(1);
        bool second_ok = cont(second);
        // The second byte's range is narrower after some first bytes: 0xE0 and 0xF0 exclude
        // overlong forms, 0xED excludes surrogates and 0xF4 excludes values past U+10FFFF.
        if (width == 3)
            second_ok = (b == 0xE0 && second >= 0xA0 && second <= 0xBF) || (b >= 0xE1 && b <= 0xEC && cont(second)) ||
                        (b == 0xED && second >= 0x80 && second <= 0x9F) || (b >= 0xEE && cont(second));
        if (width == 4)
            second_ok = (b == 0xF0 && second >= 0x90 && second <= 0xBF) || (b >= 0xF1 && b <= 0xF3 && cont(second)) ||
                        (b == 0xF4 && second >= 0x80 && second <= 0x8F);
        if (!second_ok) return bad(1, i);
        for (std::size_t k = 2; k < width; ++k) {
            if (i + k >= n) return cut(i);
            // The k bytes before this one were a good start, and that is the length reported: E2
            // 82 41 gives 2 bytes from index 0, while E2 82 at the end of the text is reported as
            // incomplete.
            if (!cont(at(k))) return bad(k, i);
        }
        i += width;
    }
    return {};
}

}  // namespace velto::core::screens
