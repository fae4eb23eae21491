// Packs the local pages' folder into the program when it is built: every file, folders included,
// as one Brotli stream under "/" + its path inside the folder, pages with their nonce placeholders,
// and the content-security sources of every script file and inline script, computed from the
// bytes exactly as stored. Writes one C++ source that defines the table.
//
// Usage: velto_pack_pages <pages folder> <output .cpp>
#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "app/pages/packing.h"
#include "core/base/atomic_file.h"

namespace fs = std::filesystem;
namespace pages = velto::app::pages;

namespace {

// Binary mode matters: the hashes and sizes written later must cover the file's exact bytes,
// without line-end translation. An empty file sets the fail bit on `s` and not on `in`, so it
// gives an empty string and is no error.
std::string read_all(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream s;
    s << in.rdbuf();
    if (!in && !in.eof()) {
        std::fprintf(stderr, "velto_pack_pages: cannot read %s\n", path.c_str());
        std::exit(1);
    }
    return s.str();
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 3) {
        std::fprintf(stderr, "usage: velto_pack_pages <pages folder> <output .cpp>\n");
        return 2;
    }
    const fs::path root = argv[1];
    std::vector<std::pair<std::string, fs::path>> entries;
    // generic_string writes forward slashes on Windows too, so root\a\b.js becomes "/a/b.js", the
    // form that request paths are compared with.
    for (const auto& e : fs::recursive_directory_iterator(root))
        if (e.is_regular_file()) entries.emplace_back("/" + fs::relative(e.path(), root).generic_string(), e.path());
    // Directory iteration has no fixed order; sorting gives the same table for the same folder.
    std::sort(entries.begin(), entries.end());

    std::ostringstream cpp;
    cpp << "// Made from the local pages' folder when the program is built; never edited.\n"
        << "#include \"app/pages/embedded_files.h\"\n\nnamespace velto::app::pages::detail {\n\n";
    std::vector<std::string> scripts;
    std::map<std::string, std::vector<std::string>> page_sources;
    std::ostringstream table;
    std::size_t index = 0;
    for (const auto& [path, file] : entries) {
        std::string bytes = read_all(file);
        // Pages are rewritten first, so the stream and the size in the table both describe the
        // page with its placeholders, not the file on disk.
        if (path.ends_with(".html")) {
            auto page = pages::pack_page(bytes);
            bytes = std::move(page.html);
            page_sources[path] = std::move(page.inline_script_sources);
        }
        if (path.ends_with(".js")) scripts.push_back(pages::script_source(bytes));
        const std::string stream = pages::brotli_compress(bytes);
        // The length goes into the table beside the array because a stream may hold zero bytes,
        // and the literal adds a terminating one that is not part of it.
        cpp << "static const char kData" << index << "[] = " << pages::cpp_literal(stream) << ";\n";
        table << "    {" << pages::cpp_literal(path) << ", {kData" << index << ", " << stream.size() << "}, "
              << bytes.size() << "},\n";
        ++index;
    }
    // The files were visited in path order, which says nothing about the order of their hashes;
    // script_sources() promises ascending order.
    std::sort(scripts.begin(), scripts.end());
    cpp << "\nconst StoredFile kFiles[] = {\n"
        << table.str() << "};\nconst std::size_t kFileCount = " << index << ";\n\n";
    cpp << "const std::string_view kScriptSources[] = {\n";
    for (const auto& s : scripts) cpp << "    " << pages::cpp_literal(s) << ",\n";
    // The closing "" keeps the array from being empty when there are no scripts, which C++ does
    // not allow. The count leaves it out, as it does for the last row of kPageSources.
    cpp << "    \"\"};\nconst std::size_t kScriptSourceCount = " << scripts.size() << ";\n\n";
    cpp << "const PageSources kPageSources[] = {\n";
    for (const auto& [page, list] : page_sources) {
        cpp << "    {" << pages::cpp_literal(page) << ", {";
        for (const auto& s : list) cpp << pages::cpp_literal(s) << ", ";
        cpp << "}},\n";
    }
    cpp << "    {\"\", {}}};\nconst std::size_t kPageSourceCount = " << page_sources.size()
        << ";\n\n}  // namespace velto::app::pages::detail\n";

    // The whole source is built in memory first, so an unreadable input file ends the program
    // before the output is touched.
    if (auto written = velto::core::base::write_file_atomic(argv[2], cpp.str()); !written) {
        std::fprintf(stderr, "velto_pack_pages: cannot write %s\n", argv[2]);
        return 1;
    }
    return 0;
}
