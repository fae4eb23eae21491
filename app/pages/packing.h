#pragma once
// How a local page's file is stored in the program when it is built: pages get a nonce
// placeholder on every inline style block and every remote script, script files (and inline
// scripts) give their content-security source, and every file becomes one Brotli stream. The
// build's packer and the server share these definitions so the two never drift apart.
//
// Plain functions over bytes: no locks, no time limits.
#include <string>
#include <string_view>
#include <vector>

namespace velto::app::pages {

// Written into a page when it is packed; the server replaces each with a fresh nonce per response.
inline constexpr std::string_view kStyleNoncePlaceholder = "{{velto-style-nonce}}";
inline constexpr std::string_view kScriptNoncePlaceholder = "{{velto-script-nonce}}";

// "'sha256-" + Base64 of the SHA-256 of the bytes + "'" (53 characters).
std::string script_source(std::string_view bytes);

struct PackedPage {
    std::string html;
    std::vector<std::string> inline_script_sources;
};

// Marks inline style elements with the style-nonce placeholder and scripts loaded from an http or
// https address with the script-nonce placeholder; gives the sources of the inline scripts. Comments
// and the text inside script and style elements are kept as they are.
PackedPage pack_page(std::string_view html);

// A C++ string literal of any bytes, for the sources the build writes (octal escapes are always three
// digits, so a digit after one stays a character of its own).
std::string cpp_literal(std::string_view bytes);

// The bytes as one Brotli stream at the highest quality.
std::string brotli_compress(std::string_view bytes);

}  // namespace velto::app::pages
