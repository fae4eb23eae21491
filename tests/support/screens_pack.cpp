#include "tests/support/screens_pack.h"

#include <zlib.h>

#include <fstream>
#include <stdexcept>

namespace velto::test {

TestPack write_test_pack(const std::filesystem::path& folder, const std::vector<PackFile>& files,
                         std::uint64_t pack_version, std::uint32_t screens_api) {
    std::filesystem::create_directories(folder);
    auto built = core::screens::build_pack(files, pack_version, screens_api);
    TestPack out{folder / "pack.bin", std::move(built.index_text)};
    std::ofstream pack(out.pack, std::ios::binary | std::ios::trunc);
    pack.write(built.pack.data(), static_cast<std::streamsize>(built.pack.size()));
    if (!pack) throw std::runtime_error("the test pack could not be written");
    return out;
}

std::string gzip(std::string_view bytes) {
    z_stream z{};
    if (deflateInit2(&z, Z_BEST_SPEED, Z_DEFLATED, 16 + MAX_WBITS, 8, Z_DEFAULT_STRATEGY) != Z_OK)
        throw std::runtime_error("gzip: the compressor did not start");
    std::string out(deflateBound(&z, static_cast<uLong>(bytes.size())) + 64, '\0');
    z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(bytes.data()));
    z.avail_in = static_cast<uInt>(bytes.size());
    z.next_out = reinterpret_cast<Bytef*>(out.data());
    z.avail_out = static_cast<uInt>(out.size());
    const int rc = deflate(&z, Z_FINISH);
    out.resize(z.total_out);
    deflateEnd(&z);
    if (rc != Z_STREAM_END) throw std::runtime_error("gzip: the bytes were not compressed");
    return out;
}

std::vector<PackFile> sample_pack_files() {
    return {
        {"/index.html",
         "<!doctype html><html><head><title>velto</title><script>window.a=1</script>"
         "<script src=\"/app.js\"></script><script type=\"module\">window.b=2</script></head>"
         "<body><h1>Your notes</h1></body></html>"},
        {"/settings.html", "<!doctype html><html><head><title>Settings</title></head><body>Settings</body></html>"},
        {"/recordings/zzKPidzz.html",
         "<html><head><script>var id=\"zzKPidzz\"</script></head><body>Recording zzKPidzz</body></html>"},
        {"/recordings/zzKPidzz.txt", "1:[\"zzKPidzz\"]"},
        {"/recordings/zzKPidzz/mindmap.html", "<html><body>Mind map of zzKPidzz</body></html>"},
        {"/share/zzKPtokenzz.html", "<html><body>Shared zzKPtokenzz</body></html>"},
        {"/a b.html", "<html><body>spaced</body></html>"},
        {"/404.html", "<html><head><script>window.lost=1</script></head><body>Not here</body></html>"},
        {"/app.js", "console.log('app');"},
        {"/logo.webp", std::string("RIFF\0\0\0\0WEBP", 12)},
    };
}

}  // namespace velto::test
