// Packs the local pages' folder into the program when it is built: every file compressed as one
// Brotli stream under "/" + its relative path, inline style blocks of pages marked with the
// style-nonce placeholder, remote scripts with the script-nonce placeholder, and the SHA-256
// sources of every script file (and of any inline script) computed from the bytes as stored.
//
// Usage: pack_pages <pages folder> <output .cpp>
#include <brotli/encode.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <map>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include "app/pages/placeholders.h"
#include "core/encoding.h"

namespace fs = std::filesystem;
using namespace velto;

namespace {

std::string read_all(const fs::path& p) {
    std::ifstream in(p, std::ios::binary);
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
}

std::string source_of(std::string_view bytes) {
    const auto d = core::sha256(bytes);
    return "'sha256-" + core::base64_encode(std::string_view(reinterpret_cast<const char*>(d.data()), d.size())) + "'";
}

// Marks inline style blocks and remote scripts; collects the sources of inline scripts.
std::string rewrite_page(const std::string& html, std::vector<std::string>& inline_sources) {
    static const std::regex style(R"(<style(\s[^>]*)?>)", std::regex::icase);
    std::string out = std::regex_replace(html, style, std::string("<style nonce=\"") + std::string(app::pages::kStyleNoncePlaceholder) + "\"$1>");
    static const std::regex remote(R"(<script(\s[^>]*\ssrc\s*=\s*["']https?://[^>]*)>)", std::regex::icase);
    out = std::regex_replace(out, remote, std::string("<script nonce=\"") + std::string(app::pages::kScriptNoncePlaceholder) + "\"$1>");
    static const std::regex inline_script(R"(<script(\s[^>]*)?>([\s\S]*?)</script>)", std::regex::icase);
    for (auto it = std::sregex_iterator(out.begin(), out.end(), inline_script); it != std::sregex_iterator(); ++it) {
        const std::string attrs = (*it)[1];
        if (attrs.find("src") != std::string::npos) continue;
        inline_sources.push_back(source_of((*it)[2].str()));
    }
    return out;
}

std::string compress(const std::string& bytes) {
    std::string out(BrotliEncoderMaxCompressedSize(bytes.size()) + 64, '\0');
    std::size_t size = out.size();
    if (!BrotliEncoderCompress(BROTLI_MAX_QUALITY, BROTLI_DEFAULT_WINDOW, BROTLI_MODE_GENERIC, bytes.size(),
                               reinterpret_cast<const uint8_t*>(bytes.data()), &size, reinterpret_cast<uint8_t*>(out.data()))) {
        std::fprintf(stderr, "pack_pages: compression failed\n");
        std::exit(1);
    }
    out.resize(size);
    return out;
}

std::string cpp_string(const std::string& s) {
    std::string out = "\"";
    for (unsigned char c : s) {
        if (c == '"' || c == '\\') out += std::string("\\") + static_cast<char>(c);
        else if (c >= 0x20 && c < 0x7f && c != '?') out += static_cast<char>(c);
        else {
            char buf[8];
            std::snprintf(buf, sizeof buf, "\\%03o", c);
            out += buf;
        }
    }
    return out + "\"";
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 3) {
        std::fprintf(stderr, "usage: pack_pages <pages folder> <output .cpp>\n");
        return 2;
    }
    const fs::path root = argv[1];
    std::vector<fs::path> files;
    for (const auto& e : fs::recursive_directory_iterator(root))
        if (e.is_regular_file()) files.push_back(e.path());
    std::vector<std::pair<std::string, fs::path>> entries;
    for (const auto& f : files) entries.emplace_back("/" + fs::relative(f, root).generic_string(), f);
    std::sort(entries.begin(), entries.end());

    std::ostringstream cpp;
    cpp << "// Generated when the program is built from the local pages' folder; do not edit.\n"
        << "#include \"app/pages/embedded_files.h\"\n\nnamespace velto::app::pages::detail {\n\n";
    std::vector<std::string> scripts;
    std::map<std::string, std::vector<std::string>> page_sources;
    std::ostringstream table;
    std::size_t i = 0;
    for (const auto& [path, file] : entries) {
        std::string bytes = read_all(file);
        if (path.ends_with(".html")) bytes = rewrite_page(bytes, page_sources[path]);
        if (path.ends_with(".js")) scripts.push_back(source_of(bytes));
        const std::string stream = compress(bytes);
        cpp << "static const char kData" << i << "[] = " << cpp_string(stream) << ";\n";
        table << "    {" << cpp_string(path) << ", {kData" << i << ", " << stream.size() << "}, " << bytes.size() << "},\n";
        ++i;
    }
    std::sort(scripts.begin(), scripts.end());
    cpp << "\nconst StoredFile kFiles[] = {\n" << table.str() << "};\nconst std::size_t kFileCount = " << i << ";\n\n";
    cpp << "const std::string_view kScriptSources[] = {\n";
    for (const auto& s : scripts) cpp << "    " << cpp_string(s) << ",\n";
    cpp << "    \"\"};\nconst std::size_t kScriptSourceCount = " << scripts.size() << ";\n\n";
    cpp << "const PageSources kPageSources[] = {\n";
    for (const auto& [page, list] : page_sources) {
        cpp << "    {" << cpp_string(page) << ", {";
        for (const auto& s : list) cpp << cpp_string(s) << ", ";
        cpp << "}},\n";
    }
    cpp << "};\nconst std::size_t kPageSourceCount = " << page_sources.size() << ";\n\n}  // namespace velto::app::pages::detail\n";

    const fs::path out = argv[2];
    const fs::path tmp = out.string() + ".tmp";
    {
        std::ofstream o(tmp, std::ios::binary);
        o << cpp.str();
        if (!o) return 1;
    }
    fs::rename(tmp, out);
    return 0;
}
