// Makes the screens pack that comes with the program when it is built: every file of the folder
// (sorted by name, back to back) into the pack file, which ships in the resource folder as
// web-export/pack.bin, and its index compiled into the program.
//
// Usage: velto_pack_screens <folder> <pack file> <output .cpp> <packVersion> <screensApi>
#include <charconv>
#include <cstdint>
#include <cstdio>
#include <string>
#include <string_view>

#include "app/pages/packing.h"
#include "core/base/atomic_file.h"
#include "core/screens/pack_builder.h"

namespace {

template <typename T>
bool number(std::string_view text, T& out) {
    const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), out);
    return ec == std::errc() && end == text.data() + text.size();
}

int fail(const std::string& what) {
    std::fprintf(stderr, "velto_pack_screens: %s\n", what.c_str());
    return 1;
}

}  // namespace

int main(int argc, char** argv) {
    std::uint64_t version = 0;
    std::uint32_t api = 0;
    if (argc != 6 || !number(argv[4], version) || !number(argv[5], api)) {
        std::fprintf(stderr,
                     "usage: velto_pack_screens <folder> <pack file> <output .cpp> <packVersion> <screensApi>\n");
        return 2;
    }
    auto files = velto::core::screens::folder_files(argv[1]);
    if (!files) return fail(files.error());
    const auto built = velto::core::screens::build_pack(*files, version, api);
    std::string cpp =
        "// Made from the screens folder when the program is built; never edited.\n"
        "#include \"app/local_web/builtin_pack.h\"\n\nnamespace velto::app::local_web {\n\n"
        "std::string_view builtin_index_text() {\n    static constexpr char kIndex[] = ";
    cpp += velto::app::pages::cpp_literal(built.index_text);
    cpp += ";\n    return {kIndex, sizeof kIndex - 1};\n}\n\n}  // namespace velto::app::local_web\n";
    velto::core::base::AtomicWriteOptions options;
    options.mode = 0644;
    if (auto written = velto::core::base::write_file_atomic(argv[2], built.pack, options); !written)
        return fail(written.error());
    if (auto written = velto::core::base::write_file_atomic(argv[3], cpp); !written) return fail(written.error());
    return 0;
}
