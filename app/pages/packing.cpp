/*
 * Prepares page files for storage: pack_page walks the HTML once from left to right, copying it to
 * the result and adding a nonce attribute to style tags and to scripts with an http or https src.
 * The helpers above it return offsets or views into the caller's text, so that text must outlive
 * them. Each inline script is hashed from the same bytes that are copied out. Compression has to
 * come after packing, since packing changes the page, and cpp_literal then makes the stream fit
 * for a source file. No state is kept between calls.
 */
#include "app/pages/packing.h"

#include <brotli/encode.h>

#include <cctype>
#include <cstdint>
#include <cstdio>
#include <optional>

#include "core/base/ascii.h"
#include "core/base/encoding.h"
#include "core/base/panic.h"

namespace velto::app::pages {
namespace {

// One of these, or the end of the text, must follow a name; otherwise "<scripts>" would be taken
// for a script element.
constexpr std::string_view kTagBreak = " \t\n\r\f/>";

// The length test comes first, so that neither the substr nor the index after the name can run
// past the end.
bool name_at(std::string_view html, std::size_t at, std::string_view name) {
    return at + name.size() <= html.size() &&
           core::base::equals_ignore_ascii_case(html.substr(at, name.size()), name) &&
           (at + name.size() == html.size() || kTagBreak.find(html[at + name.size()]) != std::string_view::npos);
}

std::size_t find_ignoring_case(std::string_view html, std::string_view needle, std::size_t from) {
    for (std::size_t at = from; at + needle.size() <= html.size(); ++at)
        if (core::base::equals_ignore_ascii_case(html.substr(at, needle.size()), needle)) return at;
    return std::string_view::npos;
}

// The '>' that ends a start tag, skipping quoted attribute values.
std::size_t tag_end(std::string_view html, std::size_t from) {
    // Holds the quote character that is open, or 0. The other kind does not close it: in
    // title="it's > 3" both the apostrophe and the ">" are skipped. A quote that is never closed
    // gives npos.
    char quote = 0;
    for (std::size_t i = from; i < html.size(); ++i) {
        const char c = html[i];
        if (quote != 0) {
            if (c == quote) quote = 0;
        } else if (c == '"' || c == '\'') {
            quote = c;
        } else if (c == '>') {
            return i;
        }
    }
    return std::string_view::npos;
}

// The value of one attribute in the attribute text of a start tag.
std::optional<std::string_view> attribute(std::string_view attrs, std::string_view wanted) {
    // Unlike the set used before a name, this one has no "/", because an unquoted value may hold
    // slashes: src=/a/b.js must give "/a/b.js".
    constexpr std::string_view kBlank = " \t\n\r\f";
    std::size_t i = 0;
    while (i < attrs.size()) {
        i = attrs.find_first_not_of(" \t\n\r\f/", i);
        if (i == std::string_view::npos) break;
        // npos is the largest size_t, so std::min turns "not found" into the end of the text, here
        // and in the searches below.
        const auto name_end = std::min(attrs.find_first_of(" \t\n\r\f/=", i), attrs.size());
        const auto name = attrs.substr(i, name_end - i);
        i = attrs.find_first_not_of(kBlank, name_end);
        // An attribute without "=" gives an empty view, which differs from nullopt: <script src>
        // counts as having a src, so its text is not hashed as an inline script.
        if (i == std::string_view::npos || attrs[i] != '=') {
            if (core::base::equals_ignore_ascii_case(name, wanted)) return std::string_view();
            continue;
        }
        i = attrs.find_first_not_of(kBlank, i + 1);
        if (i == std::string_view::npos) return std::nullopt;
        std::string_view value;
        if (attrs[i] == '"' || attrs[i] == '\'') {
            const auto close = std::min(attrs.find(attrs[i], i + 1), attrs.size());
            value = attrs.substr(i + 1, close - i - 1);
            i = close + 1;
        } else {
            const auto end = std::min(attrs.find_first_of(kBlank, i), attrs.size());
            value = attrs.substr(i, end - i);
            i = end;
        }
        // Returning at the first match means that the first of two attributes with the same name
        // counts, as in HTML.
        if (core::base::equals_ignore_ascii_case(name, wanted)) return value;
    }
    return std::nullopt;
}

// The scheme must be written out: "/app.js" is not remote and gets no nonce.
bool remote_address(std::string_view src) {
    const auto lower = core::base::ascii_lower(core::base::trim_ascii(src));
    return lower.starts_with("http://") || lower.starts_with("https://");
}

}  // namespace

// The 32 digest bytes become 44 Base64 characters; with the 8 before them and the closing quote
// that makes 53. The single quotes are part of the policy syntax.
std::string script_source(std::string_view bytes) {
    const auto digest = core::base::sha256(bytes);
    return "'sha256-" +
           core::base::base64_encode(std::string_view(reinterpret_cast<const char*>(digest.data()), digest.size())) +
           "'";
}

PackedPage pack_page(std::string_view html) {
    PackedPage out;
    std::size_t i = 0;
    while (i < html.size()) {
        const auto lt = html.find('<', i);
        if (lt == std::string_view::npos) break;
        out.html.append(html.substr(i, lt - i));
        // Comments are copied whole, so a <script> inside one gets neither a nonce nor a hash. One
        // that is never closed runs to the end of the page.
        if (html.substr(lt).starts_with("<!--")) {
            const auto close = html.find("-->", lt + 4);
            const auto end = close == std::string_view::npos ? html.size() : close + 3;
            out.html.append(html.substr(lt, end - lt));
            i = end;
            continue;
        }
        std::string_view element;
        for (std::string_view name : {"script", "style"})
            if (name_at(html, lt + 1, name)) element = name;
        const auto gt = tag_end(html, lt + 1 + element.size());
        // A letter must follow "<" for a start tag, so "</p>", "<!doctype" and "a < b" are passed
        // on as text, one "<" at a time. The cast is needed because isalpha is undefined for
        // negative char values.
        const bool tag = lt + 1 < html.size() && std::isalpha(static_cast<unsigned char>(html[lt + 1]));
        if (gt == std::string_view::npos || !tag) {
            out.html += '<';
            i = lt + 1;
            continue;
        }
        if (element.empty()) {
            // Another element's tag, whole, so that a "<" inside a quoted attribute starts nothing.
            out.html.append(html.substr(lt, gt + 1 - lt));
            i = gt + 1;
            continue;
        }
        // The raw text between the name and the ">". For <script src="a.js"> at 0, gt is 18, so
        // this takes 18 - 0 - 1 - 6 = 11 characters from offset 7, the leading blank included.
        const auto attrs = html.substr(lt + 1 + element.size(), gt - lt - 1 - element.size());
        const auto src = element == "script" ? attribute(attrs, "src") : std::nullopt;
        // Copied from the page rather than from `element`, which keeps the tag's own letter case.
        // The nonce goes in ahead of the existing attributes, so it wins over a nonce the tag
        // already has.
        out.html.append(html.substr(lt, 1 + element.size()));
        if (element == "style")
            out.html.append(" nonce=\"").append(kStyleNoncePlaceholder).append("\"");
        else if (src && remote_address(*src))
            out.html.append(" nonce=\"").append(kScriptNoncePlaceholder).append("\"");
        out.html.append(attrs).append(">");
        // The text of a script or style element runs to its closing tag, whatever it holds.
        const auto close = std::min(find_ignoring_case(html, std::string("</").append(element), gt + 1), html.size());
        const auto text = html.substr(gt + 1, close - gt - 1);
        // A script with a src does not run its own text, so that text needs no source. An empty
        // inline script still gets one.
        if (element == "script" && !src) out.inline_script_sources.push_back(script_source(text));
        out.html.append(text);
        // Goes on at the closing tag itself, which the loop then copies as ordinary text. Without
        // a closing tag this is the end of the page.
        i = close;
    }
    if (i < html.size()) out.html.append(html.substr(i));
    return out;
}

std::string brotli_compress(std::string_view bytes) {
    std::string out(BrotliEncoderMaxCompressedSize(bytes.size()) + 64, '\0');
    // In and out: the room in `out` on entry, the stream's length afterwards.
    std::size_t size = out.size();
    if (BrotliEncoderCompress(BROTLI_MAX_QUALITY, BROTLI_DEFAULT_WINDOW, BROTLI_MODE_GENERIC, bytes.size(),
                              reinterpret_cast<const std::uint8_t*>(bytes.data()), &size,
                              reinterpret_cast<std::uint8_t*>(out.data())) != BROTLI_TRUE)
        core::base::panic("Brotli could not compress a page file");
    out.resize(size);
    return out;
}

std::string cpp_literal(std::string_view bytes) {
    std::string out = "\"";
    // Unsigned, so that bytes from 0x80 up print as three octal digits: 0xFF becomes \377, and
    // 0x0A becomes \012.
    for (const unsigned char c : bytes) {
        // A question mark is escaped too: compressed bytes can hold two of them and a third character
        // that together read as a trigraph, which the compiler warns about.
        if (c == '"' || c == '\\' || c == '?') {
            out += '\\';
            out += static_cast<char>(c);
        } else if (c >= 0x20 && c < 0x7f) {
            out += static_cast<char>(c);
        } else {
            char buf[8];
            std::snprintf(buf, sizeof buf, "\\%03o", c);
            out += buf;
        }
    }
    return out + "\"";
}

}  // namespace velto::app::pages
