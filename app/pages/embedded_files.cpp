#include "app/pages/embedded_files.h"

#include <brotli/decode.h>

#include <algorithm>
#include <array>
#include <cstdint>

#include "app/pages/packing.h"
#include "core/base/ascii.h"
#include "core/base/panic.h"
#include "platform/random.h"

namespace velto::app::pages {
namespace {

const detail::StoredFile* find(std::string_view path) {
    const auto* begin = detail::kFiles;
    const auto* end = detail::kFiles + detail::kFileCount;
    auto it =
        std::lower_bound(begin, end, path, [](const detail::StoredFile& f, std::string_view p) { return f.path < p; });
    return it != end && it->path == path ? it : nullptr;
}

std::string decompress(const detail::StoredFile& f) {
    std::string out(f.size, '\0');
    std::size_t size = out.size();
    if (BrotliDecoderDecompress(f.stream.size(), reinterpret_cast<const uint8_t*>(f.stream.data()), &size,
                                reinterpret_cast<uint8_t*>(out.data())) != BROTLI_DECODER_RESULT_SUCCESS ||
        size != f.size)
        core::base::panic("an embedded page file does not decompress");
    return out;
}

std::string_view content_type(std::string_view path) {
    static constexpr std::pair<std::string_view, std::string_view> types[] = {
        {".html", "text/html; charset=utf-8"},
        {".js", "text/javascript; charset=utf-8"},
        {".css", "text/css; charset=utf-8"},
        {".png", "image/png"},
        {".webp", "image/webp"},
        {".svg", "image/svg+xml"},
        {".woff2", "font/woff2"},
        {".json", "application/json"},
    };
    for (const auto& [ext, type] : types)
        if (path.ends_with(ext)) return type;
    return "text/plain; charset=utf-8";
}

// Replaces each placeholder with a fresh nonce; gives the nonces in order.
std::vector<std::string> fill_nonces(std::string& body, std::string_view placeholder, const NonceSource& nonce) {
    std::vector<std::string> drawn;
    for (auto at = body.find(placeholder); at != std::string::npos; at = body.find(placeholder, at)) {
        drawn.push_back(nonce());
        body.replace(at, placeholder.size(), drawn.back());
        at += drawn.back().size();
    }
    return drawn;
}

// Appends 'self', the nonces and the sources to the named directive, creating it when missing.
void extend(std::vector<std::pair<std::string, std::vector<std::string>>>& directives, std::string_view name,
            const std::vector<std::string>& nonces, const std::vector<std::string>& sources) {
    if (nonces.empty() && sources.empty()) return;
    auto it = std::find_if(directives.begin(), directives.end(), [&](const auto& d) { return d.first == name; });
    if (it == directives.end()) {
        directives.emplace_back(std::string(name), std::vector<std::string>{});
        it = std::prev(directives.end());
    }
    auto& values = it->second;
    if (std::find(values.begin(), values.end(), "'self'") == values.end()) values.push_back("'self'");
    for (const auto& n : nonces) values.push_back("'nonce-" + n + "'");
    for (const auto& s : sources) values.push_back(s);
}

}  // namespace

std::optional<std::string> file(std::string_view path) {
    const auto* f = find(path);
    if (!f) return std::nullopt;
    return decompress(*f);
}

std::vector<std::string_view> paths() {
    std::vector<std::string_view> out;
    for (std::size_t i = 0; i < detail::kFileCount; ++i) out.push_back(detail::kFiles[i].path);
    return out;
}

std::span<const std::string_view> script_sources() { return {detail::kScriptSources, detail::kScriptSourceCount}; }

std::vector<std::string_view> page_sources(std::string_view page) {
    for (std::size_t i = 0; i < detail::kPageSourceCount; ++i)
        if (detail::kPageSources[i].page == page) return detail::kPageSources[i].sources;
    return {};
}

std::string random_nonce() {
    std::uint64_t n = 0;
    std::array<std::byte, 8> bytes{};
    if (!platform::system_random().fill(bytes)) core::base::panic("no random bytes for a page nonce");
    for (auto b : bytes) n = (n << 8) | static_cast<std::uint8_t>(b);
    return std::to_string(n);
}

Served serve(std::string_view request_path, std::string_view policy, const NonceSource& nonce) {
    std::string path(request_path.substr(0, request_path.find_first_of("?#")));
    const detail::StoredFile* f = nullptr;
    for (const auto& candidate : {path, path + ".html", path + "/index.html", std::string("/index.html")})
        if ((f = find(candidate))) break;
    if (!f) core::base::panic("the embedded pages have no /index.html");
    Served out{std::string(f->path), std::string(content_type(f->path)), decompress(*f), {}};
    if (!out.path.ends_with(".html")) return out;

    // The configured policy, directive by directive, each a name and its sources.
    std::vector<std::pair<std::string, std::vector<std::string>>> directives;
    for (std::size_t start = 0; start <= policy.size();) {
        const auto end = std::min(policy.find(';', start), policy.size());
        const auto text = core::base::trim_ascii(policy.substr(start, end - start));
        start = end + 1;
        std::vector<std::string> words;
        for (std::size_t w = 0; w < text.size();) {
            const auto blank = std::min(text.find_first_of(core::base::kAsciiSpace, w), text.size());
            if (blank > w) words.emplace_back(text.substr(w, blank - w));
            w = blank + 1;
        }
        if (!words.empty())
            directives.emplace_back(words.front(), std::vector<std::string>(words.begin() + 1, words.end()));
    }
    std::vector<std::string> sources(script_sources().begin(), script_sources().end());
    for (auto s : page_sources(out.path)) sources.emplace_back(s);
    extend(directives, "script-src", fill_nonces(out.body, kScriptNoncePlaceholder, nonce), sources);
    extend(directives, "style-src", fill_nonces(out.body, kStyleNoncePlaceholder, nonce), {});

    std::string header;
    for (const auto& [name, values] : directives) {
        if (!header.empty()) header += "; ";
        header += name;
        for (const auto& v : values) header += " " + v;
    }
    out.headers.emplace_back("Content-Security-Policy", header);
    return out;
}

}  // namespace velto::app::pages
