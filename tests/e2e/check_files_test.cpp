// scripts/check-files on a checkout planted with the raw file calls it refuses (a stream, a listing
// and a removal, through std::filesystem and through its usual alias), beside the door's own file,
// the page packer and the simulated recorder that may make them, and a call named in a comment or a
// string that makes none.
#include <gtest/gtest.h>

#include <set>
#include <string>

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

}  // namespace
}  // namespace velto::test::check_files_test
