// scripts/check-waits on a checkout planted with the forms it refuses: an atomic a header declares
// and another file waits on, one held by a pointer, one reached through an `auto&`, and a refused
// type after a "//" in a string; a condition variable beside them passes.
#include <gtest/gtest.h>

#include <set>
#include <string>

#include "tests/support/child_process.h"
#include "tests/support/temp_dir.h"

namespace velto::test::check_waits_test {
namespace {

TEST(CheckWaits, RefusesEveryPlantedFormAndPassesTheSafeOnes) {
    TempDir dir;
    ASSERT_EQ(run_to_end("/usr/bin/git", {"init", "-q", dir.path().string()}), 0);
    write_text(dir / "core/x/flag.h",
               "#include <atomic>\n"
               "struct Flag { std::atomic<bool> raised{false}; std::atomic<int> *count = nullptr; };\n");
    write_text(dir / "app/y/use.cpp",
               "#include \"core/x/flag.h\"\n"
               "void a(Flag& f) { f.raised.notify_one(); }\n"
               "void b(Flag& f) { f.count->wait(0); }\n"
               "void c(Flag& f) { auto& r = f.raised; r.notify_all(); }\n"
               "void d() { const char* u = \"http://x\"; std::latch l(1); }\n"
               "void e() { std::mutex m; std::condition_variable cv; cv.notify_one(); }  // std::latch\n");
    ASSERT_EQ(run_to_end("/usr/bin/git", {"-C", dir.path().string(), "add", "-A"}), 0);
    ChildProcess check(std::string(VELTO_SOURCE_DIR) + "/scripts/check-waits", {dir.path().string()});
    std::set<std::string> lines;
    while (const auto line = check.read_line()) lines.insert(*line);
    EXPECT_EQ(check.wait(), 1);
    EXPECT_EQ(lines,
              (std::set<std::string>{"app/y/use.cpp:2:void a(Flag& f) { f.raised.notify_one(); }",
                                     "app/y/use.cpp:3:void b(Flag& f) { f.count->wait(0); }",
                                     "app/y/use.cpp:4:void c(Flag& f) { auto& r = f.raised; r.notify_all(); }",
                                     "app/y/use.cpp:5:void d() { const char* u = \"http://x\"; std::latch l(1); }"}));
}

}  // namespace
}  // namespace velto::test::check_waits_test
