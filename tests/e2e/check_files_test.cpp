// scripts/check-files on a checkout planted with the raw file calls it refuses (a stream, a listing
// and a removal, through std::filesystem and through its usual alias), beside the door's own file,
// the page packer and the simulated recorder that may make them, and a call named in a comment or a
// string that makes none; and its check of what the compiler made, against an object of each form a
// spelling check misses, and against this checkout's own build.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "tests/support/child_process.h"
#include "tests/support/temp_dir.h"

namespace velto::test::check_files_test {
namespace {

TEST(CheckFiles, RefusesRawFileCallsOutsideTheDoorAndPassesTheNamedExceptions) {
    TempDir dir;
    ASSERT_EQ(run_to_end("/usr/bin/git", {"init", "-q", dir.path().string()}), 0);
    const std::string raw = "void f() { std::filesystem::remove(\"x\"); }\n";
    write_text(dir / "core/x/use.cpp",
               "#include <fstream>\n"
               "void a() { std::ifstream in(\"x\"); }\n"
               "void b(const fs::path& p) { for (auto& e : fs::directory_iterator(p)) (void)e; }\n"
               "void c() { fs::remove_all(\"x\"); fs::rename(\"a\", \"b\"); }\n"
               "void d() { const char* s = \"std::ofstream\"; }  // fs::remove(p)\n"
               "void e() { fs::exists(\"x\"); fs::create_directories(\"y\"); }\n");
    write_text(dir / "speech/y/model.cpp", "void g() { std::ofstream out(\"m\"); }\n");
    write_text(dir / "core/store/file_ops.cpp", raw);
    write_text(dir / "platform/linux/file.cpp", raw);
    write_text(dir / "app/pages/packer/pack_pages.cpp", raw);
    write_text(dir / "platform/sim/recorder.cpp", raw);
    write_text(dir / "tests/core/z_test.cpp", raw);
    ASSERT_EQ(run_to_end("/usr/bin/git", {"-C", dir.path().string(), "add", "-A"}), 0);
    ChildProcess check(std::string(VELTO_SOURCE_DIR) + "/scripts/check-files", {dir.path().string()});
    std::set<std::string> lines;
    while (const auto line = check.read_line()) lines.insert(*line);
    EXPECT_EQ(check.wait(), 1);
    EXPECT_EQ(lines,
              (std::set<std::string>{
                  "core/x/use.cpp:1:#include <fstream>", "core/x/use.cpp:2:void a() { std::ifstream in(\"x\"); }",
                  "core/x/use.cpp:3:void b(const fs::path& p) { for (auto& e : fs::directory_iterator(p)) (void)e; }",
                  "core/x/use.cpp:4:void c() { fs::remove_all(\"x\"); fs::rename(\"a\", \"b\"); }",
                  "speech/y/model.cpp:1:void g() { std::ofstream out(\"m\"); }"}));
}

struct Planted {
    std::string form;
    std::string source;
    // Compiled for Windows with mingw, as the Windows build's objects are.
    bool windows = false;
};

// Every form of a raw call that no spelling check finds whole, each compiled into an object of its
// own in a build folder laid out as CMake lays it out.
const Planted kPlanted[] = {
    {"open", "#include <fcntl.h>\nint f() { return open(\"x\", O_RDONLY); }\n"},
    {"::open", "#include <fcntl.h>\nint f() { return ::open(\"x\", O_RDWR | O_CREAT, 0600); }\n"},
    {"fopen", "#include <cstdio>\nbool f() { return std::fopen(\"x\", \"r\") != nullptr; }\n"},
    {"unlink", "#include <unistd.h>\nint f() { return unlink(\"x\"); }\n"},
    {"opendir", "#include <dirent.h>\nbool f() { return opendir(\"x\") != nullptr; }\n"},
    {"mkdir", "#include <sys/stat.h>\nint f() { return mkdir(\"x\", 0700); }\n"},
    {"std::remove of <cstdio>", "#include <cstdio>\nint f() { return std::remove(\"x\"); }\n"},
    {"std::rename of <cstdio>", "#include <cstdio>\nint f() { return std::rename(\"a\", \"b\"); }\n"},
    {"create_directories", "#include <filesystem>\nbool f() { return std::filesystem::create_directories(\"x\"); }\n"},
    {"resize_file", "#include <filesystem>\nvoid f() { std::filesystem::resize_file(\"x\", 0); }\n"},
    {"permissions",
     "#include <filesystem>\nvoid f() { std::filesystem::permissions(\"x\", std::filesystem::perms::owner_all); }\n"},
    {"std::wifstream", "#include <fstream>\nbool f() { std::wifstream in(\"x\"); return in.good(); }\n"},
    {"std::basic_ifstream",
     "#include <fstream>\nbool f() { std::basic_ifstream<char> in(\"x\"); return in.good(); }\n"},
    {"std::filebuf",
     "#include <fstream>\nbool f() { std::filebuf b; return b.open(\"x\", std::ios::in) != nullptr; }\n"},
    {"using namespace std::filesystem",
     "#include <filesystem>\nusing namespace std::filesystem;\nbool f() { return remove(path(\"x\")); }\n"},
    {"an alias", "#include <filesystem>\nnamespace disk = std::filesystem;\nvoid f() { disk::remove_all(\"x\"); }\n"},
    {"a call over two lines",
     "#include <filesystem>\nvoid f() {\n    std::filesystem::\n        rename(\"a\", \"b\");\n}\n"},
    {"a call after '\"'",
     "#include <filesystem>\nvoid f() { char q = '\"'; (void)q; std::filesystem::copy_file(\"a\", \"b\"); }\n"},
    {"a call after a digit separator",
     "#include <filesystem>\nvoid f() { int n = 1'000; (void)n; std::filesystem::remove(\"x\"); }\n"},
    {"a macro",
     "#include <filesystem>\n#define WALK std::filesystem::directory_iterator\n"
     "void f() { for (const auto& e : WALK(\"x\")) (void)e; }\n"},
    {"CreateFileW",
     "#include <windows.h>\nvoid* f() { return CreateFileW(L\"x\", GENERIC_READ, 0, nullptr, OPEN_EXISTING, 0, "
     "nullptr); "
     "}\n",
     true},
    {"FindFirstFileW",
     "#include <windows.h>\nvoid* f() { WIN32_FIND_DATAW d; return FindFirstFileW(L\"x\\\\*\", &d); }\n", true},
};

constexpr const char* kCompiler = "/usr/bin/g++";
constexpr const char* kWindowsCompiler = "/usr/bin/x86_64-w64-mingw32-g++-posix";

TEST(CheckFiles, ReadsWhatTheCompilerMadeAndFindsEveryPlantedForm) {
    namespace fs = std::filesystem;
    TempDir dir;
    const fs::path checkout = dir / "checkout";
    const fs::path build = dir / "build";
    ASSERT_EQ(run_to_end("/usr/bin/git", {"init", "-q", checkout.string()}), 0);
    const bool windows = fs::exists(kWindowsCompiler);
    // The objects of the planted files, and one of the door's own that makes the same calls.
    std::vector<std::pair<std::string, fs::path>> expected;
    std::vector<std::unique_ptr<ChildProcess>> compiles;
    const auto compile = [&](const std::string& rel, const std::string& text, bool for_windows) {
        write_text(checkout / rel, text);
        const fs::path object =
            build / "core/CMakeFiles/velto_core.dir" / (rel.substr(rel.find('/') + 1) + (for_windows ? ".obj" : ".o"));
        fs::create_directories(object.parent_path());
        compiles.push_back(std::make_unique<ChildProcess>(
            for_windows ? kWindowsCompiler : kCompiler,
            std::vector<std::string>{"-std=c++2b", "-c", (checkout / rel).string(), "-o", object.string()}));
        return object;
    };
    for (std::size_t i = 0; i < std::size(kPlanted); ++i) {
        const auto& p = kPlanted[i];
        if (p.windows && !windows) continue;
        const auto object = compile("core/planted/form_" + std::to_string(i) + ".cpp", p.source, p.windows);
        expected.emplace_back(p.form, object);
    }
    compile("core/store/file_ops.cpp",
            "#include <fcntl.h>\n#include <filesystem>\nint g() { return open(\"x\", O_RDONLY); }\n"
            "bool h() { return std::filesystem::create_directories(\"x\"); }\n",
            false);
    for (auto& c : compiles) ASSERT_EQ(c->wait(std::chrono::seconds(120)), 0) << "a planted file did not compile";
    ASSERT_EQ(run_to_end("/usr/bin/git", {"-C", checkout.string(), "add", "-A"}), 0);

    ChildProcess check(std::string(VELTO_SOURCE_DIR) + "/scripts/check-files",
                       {checkout.string(), "--objects", build.string()});
    std::vector<std::string> lines;
    while (const auto line = check.read_line()) lines.push_back(*line);
    EXPECT_EQ(check.wait(), 1);
    for (const auto& [form, object] : expected) {
        const std::string named = fs::relative(object, build).string() + ": ";
        EXPECT_TRUE(std::any_of(lines.begin(), lines.end(), [&](const auto& l) { return l.starts_with(named); }))
            << form << " was not found in " << named;
    }
    for (const auto& line : lines) EXPECT_FALSE(line.starts_with("core/CMakeFiles/velto_core.dir/store/")) << line;
}

TEST(CheckFiles, PassesOnThisCheckoutAndItsBuild) {
    ChildProcess check(std::string(VELTO_SOURCE_DIR) + "/scripts/check-files",
                       {VELTO_SOURCE_DIR, "--objects", VELTO_BINARY_DIR});
    std::vector<std::string> lines;
    while (const auto line = check.read_line(std::chrono::seconds(60))) lines.push_back(*line);
    EXPECT_EQ(check.wait(std::chrono::seconds(60)), 0);
    EXPECT_EQ(lines, std::vector<std::string>{});
}

}  // namespace
}  // namespace velto::test::check_files_test
