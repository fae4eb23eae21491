#include "core/base/log.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <functional>
#include <thread>

#include "core/base/log_file.h"
#include "core/crash/known_secrets.h"
#include "tests/support/env_var.h"
#include "tests/support/temp_dir.h"

namespace velto::core::base {
namespace {

namespace fs = std::filesystem;
using test::TempDir;

TEST(LogFilter, FixedDirectivesDecideByTargetPrefix) {
    struct Case {
        LogLevel level;
        std::string_view target;
        bool passes;
    };
    const Case cases[] = {
        {LogLevel::Info, "velto_core", true},
        {LogLevel::Info, "velto_core::config", true},
        {LogLevel::Info, "velto_windows_lib::capture", true},
        {LogLevel::Info, "velto_speech", true},
        {LogLevel::Info, "velto_coredata", true},  // a plain prefix, as the filter reads its names
        {LogLevel::Debug, "velto_core::config", false},
        {LogLevel::Trace, "velto_windows_lib", false},
        {LogLevel::Info, "hyper::client", false},
        {LogLevel::Info, "velto", false},
        {LogLevel::Warn, "hyper::client", true},
        {LogLevel::Error, "anything", true},
        {LogLevel::Debug, "anything", false},
    };
    for (const auto& c : cases)
        EXPECT_EQ(log_enabled(c.level, c.target), c.passes) << c.target << " " << log_level_name(c.level);
}

TEST(LogFilter, EnvironmentDoesNotChangeIt) {
    test::set_env("RUST_LOG", "trace");
    test::set_env("VELTO_LOG", "trace");
    EXPECT_FALSE(log_enabled(LogLevel::Debug, "velto_core"));
    test::unset_env("RUST_LOG");
    test::unset_env("VELTO_LOG");
}

TEST(LogLine, FormatHasUtcSecondsPaddedLevelAndIndentedContinuations) {
    LogRecord r{
        LogLevel::Warn, "velto_core::config", "first\nsecond\nthird",
        std::chrono::system_clock::time_point(std::chrono::seconds(1797308258)) + std::chrono::milliseconds(999)};
    EXPECT_EQ(format_log_line(r), "[2026-12-15T04:17:38Z WARN  velto_core::config] first\n    second\n    third\n");
    r.level = LogLevel::Error;
    r.message = "x";
    EXPECT_EQ(format_log_line(r), "[2026-12-15T04:17:38Z ERROR velto_core::config] x\n");
}

std::string read(const fs::path& p) { return test::read_text(p); }

// A line as velto's log begins with one: a file at the log's name that does not is set aside.
constexpr std::string_view kFirstLine = "[2027-01-01T10:00:00Z INFO  t] one\n";

// Grows velto.log, a log of velto's by its first line, to the given size without writing the rest.
void set_size(const fs::path& p, std::uintmax_t size) {
    if (!fs::exists(p)) test::write_text(p, std::string(kFirstLine));
    fs::resize_file(p, size);
}

TEST(LogFile, StartOfRunRotationOnlyPastTheLimit) {
    TempDir dir;
    const fs::path log = dir / "velto.log";
    const fs::path old = dir / "velto.old.log";
    set_size(log, kRotateBytes);
    {
        auto f = LogFile::open(dir.path());
        ASSERT_TRUE(f) << f.error();
        EXPECT_EQ(f->written(), kRotateBytes);
    }
    EXPECT_FALSE(fs::exists(old));

    test::write_text(old, "older");
    set_size(log, kRotateBytes + 1);
    auto f = LogFile::open(dir.path());
    ASSERT_TRUE(f);
    EXPECT_EQ(fs::file_size(old), kRotateBytes + 1);  // replaced the older one
    EXPECT_EQ(fs::file_size(log), 0u);
    EXPECT_EQ(f->written(), 0u);
}

TEST(LogFile, MakesMissingFoldersAndAppends) {
    TempDir dir;
    const fs::path folder = dir / "a/b";
    {
        auto f = LogFile::open(folder);
        ASSERT_TRUE(f);
        EXPECT_EQ(f->write(kFirstLine).value(), kFirstLine.size());
    }
    auto f = LogFile::open(folder);
    EXPECT_EQ(f->written(), kFirstLine.size());
    f->write("two\n");
    EXPECT_EQ(read(folder / "velto.log"), std::string(kFirstLine) + "two\n");
}

// Any other failure to open the log is no reason to write elsewhere: it is an error, as before.
TEST(LogFile, AFailureOtherThanASecondNameIsAnError) {
    TempDir dir;
    LogFileOps ops = LogFileOps::system();
    ops.open_append = [](const fs::path&) -> std::expected<platform::File, std::error_code> {
        return std::unexpected(std::make_error_code(std::errc::permission_denied));
    };
    const auto f = LogFile::open(dir.path(), ops);
    ASSERT_FALSE(f);
    EXPECT_NE(f.error().find("velto.log could not be opened"), std::string::npos) << f.error();
}

TEST(LogFile, RotatesOnlyAtALineStartPastTheLimit) {
    TempDir dir;
    const fs::path log = dir / "velto.log";
    set_size(log, kRotateBytes - 4);
    auto f = LogFile::open(dir.path());
    ASSERT_TRUE(f);
    ASSERT_EQ(f->write("abc\n").value(), 4u);  // exactly at the limit: no rotation yet
    ASSERT_EQ(f->write("de").value(), 2u);     // past it, but only the next line start counts
    EXPECT_FALSE(fs::exists(dir / "velto.old.log"));
    ASSERT_EQ(f->write("f\n").value(), 2u);  // the rest of the line stays in the same file
    EXPECT_FALSE(fs::exists(dir / "velto.old.log"));
    EXPECT_FALSE(f->at_line_start() && f->written() <= f->limit());
    ASSERT_EQ(f->write("next\n").value(), 5u);
    EXPECT_EQ(fs::file_size(dir / "velto.old.log"), kRotateBytes + 4);
    EXPECT_EQ(read(log), "next\n");
    EXPECT_EQ(f->written(), 5u);
    EXPECT_EQ(f->limit(), kRotateBytes);
}

TEST(LogFile, FailedRenameBacksOffByAnotherLimit) {
    TempDir dir;
    const fs::path log = dir / "velto.log";
    // A non-empty folder under the old log's name cannot be replaced by a rename.
    test::write_text(dir / "velto.old.log" / "held", "x");
    set_size(log, kRotateBytes + 10);
    auto f = LogFile::open(dir.path());
    ASSERT_TRUE(f);
    ASSERT_EQ(f->write("line\n").value(), 5u);
    EXPECT_EQ(fs::file_size(log), kRotateBytes + 15);
    EXPECT_EQ(f->limit(), kRotateBytes + 10 + kRotateBytes);
    // Once the folder is gone, the next attempt still waits for the new limit.
    fs::remove_all(dir / "velto.old.log");
    ASSERT_TRUE(f->write("more\n"));
    EXPECT_FALSE(fs::exists(dir / "velto.old.log"));
}

// What stands at the log's name and is not velto's log keeps its bytes beside it, under a name of its
// own, and is never appended to: the log starts anew and its first line says what was there.
TEST(LogFile, WhatIsNoLogOfVeltosIsSetAsideAndTheLogStartsAnew) {
    struct Case {
        std::string what;
        std::function<void(const fs::path&)> plant;
    };
    const Case cases[] = {
        {"a file that is no log of velto's", [](const fs::path& at) { test::write_text(at, "my diary\n"); }},
#if !defined(_WIN32)  // wine makes no symbolic links
        {"a link", [](const fs::path& at) { fs::create_symlink(at.parent_path() / "diary.txt", at); }},
#endif
        {"a folder", [](const fs::path& at) { test::write_text(at / "inside.txt", "mine"); }},
        // A second name of the person's file, even one whose first line reads as velto's: never
        // appended to, so that the person's file keeps its bytes.
        {"a second name of another file",
         [](const fs::path& at) {
             test::write_text(at.parent_path() / "diary.txt", std::string(kFirstLine));
             fs::create_hard_link(at.parent_path() / "diary.txt", at);
         }},
    };
    for (const auto& c : cases) {
        TempDir dir;
        test::write_text(dir / "diary.txt", "my diary\n");
        c.plant(dir / "velto.log");
        auto f = LogFile::open(dir.path());
        ASSERT_TRUE(f) << c.what << ": " << f.error();
        EXPECT_NE(f->set_aside().find(c.what + " was at the log's name; it is set aside as velto.log.unreadable-"),
                  std::string::npos)
            << f->set_aside();
        EXPECT_EQ(f->written(), 0u) << c.what;
        ASSERT_TRUE(f->write(kFirstLine));
        EXPECT_EQ(read(dir / "velto.log"), kFirstLine) << c.what;
        EXPECT_EQ(read(dir / "diary.txt"), c.what.starts_with("a second") ? std::string(kFirstLine) : "my diary\n")
            << c.what;
        std::size_t aside = 0;
        for (const auto& e : fs::directory_iterator(dir.path()))
            aside += e.path().filename().string().starts_with("velto.log.unreadable-");
        EXPECT_EQ(aside, 1u) << c.what;
    }
    // velto's own log, and an empty file, are appended to as they are.
    TempDir dir;
    test::write_text(dir / "velto.log", std::string(kFirstLine));
    auto f = LogFile::open(dir.path());
    ASSERT_TRUE(f);
    EXPECT_TRUE(f->set_aside().empty());
    EXPECT_EQ(f->written(), kFirstLine.size());
}

TEST(LogFile, FailedReopenKeepsWritingThroughTheOldHandle) {
    TempDir dir;
    auto ops = LogFileOps::system();
    ops.open_append = [real = ops.open_append, n = 0](const fs::path& p) mutable {
        if (++n == 1) return real(p);
        return std::expected<platform::File, std::error_code>(
            std::unexpected(std::make_error_code(std::errc::permission_denied)));
    };
    auto f = LogFile::open(dir.path(), ops);
    ASSERT_TRUE(f);
    std::string big(kRotateBytes, 'x');
    big.back() = '\n';
    ASSERT_EQ(f->write(big).value(), big.size());
    ASSERT_EQ(f->write("past\n").value(), 5u);
    ASSERT_EQ(f->write("after\n").value(), 6u);
    // Renamed, but the reopen failed: the line went on into the moved file, and the next try is 5 MiB later.
    EXPECT_FALSE(fs::exists(dir / "velto.log"));
    EXPECT_EQ(fs::file_size(dir / "velto.old.log"), big.size() + 11);
    EXPECT_EQ(f->limit(), big.size() + 5 + kRotateBytes);
}

TEST(LogFile, ScrubbedLinesAreWrittenChangedAndCountedWhole) {
    TempDir dir;
    auto f = LogFile::open(dir.path());
    ASSERT_TRUE(f);
    const std::string line = "sign-in: mail to ann@example.com failed\n";
    EXPECT_EQ(f->write(line).value(), line.size());
    EXPECT_TRUE(f->at_line_start());
    // Invalid UTF-8 does not let a secret through.
    const std::string bad = "token \xff Authorization: Bearer abc.def and bob@example.org\n";
    EXPECT_EQ(f->write(bad).value(), bad.size());
    EXPECT_EQ(read(dir / "velto.log"),
              "sign-in: mail to [address] failed\ntoken \xEF\xBF\xBD Authorization: [removed]\n");
    EXPECT_EQ(f->written(), fs::file_size(dir / "velto.log"));
}

TEST(LogFile, LoggerWritesFormattedLinesWhole) {
    TempDir dir;
    auto f = LogFile::open(dir.path());
    ASSERT_TRUE(f);
    auto sink = std::make_shared<FileSink>(std::move(*f));
    auto previous = install_log_sink(sink);
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t)
        threads.emplace_back([t] {
            for (int i = 0; i < 200; ++i) log_info("velto_core::test", "thread {} line {}\nsecond part", t, i);
        });
    for (auto& t : threads) t.join();
    install_log_sink(previous);
    const std::string text = read(dir / "velto.log");
    std::size_t lines = 0, pos = 0;
    while ((pos = text.find("] thread ", pos)) != std::string::npos) {
        const auto end = text.find('\n', pos);
        EXPECT_EQ(text.compare(end, 16, "\n    second part"), 0);
        ++lines;
        ++pos;
    }
    EXPECT_EQ(lines, 800u);
}

// Secrets in the shapes the services and a person's settings use never reach the file.
TEST(LogFile, LoggerRemovesSessionTokensPasswordsAndKeys) {
    TempDir dir;
    auto f = LogFile::open(dir.path());
    ASSERT_TRUE(f);
    auto previous = install_log_sink(std::make_shared<FileSink>(std::move(*f)));
    log_warn("velto_core::test", "exchange answered {}", R"({"sessionToken":"sekrit-one"})");
    log_warn("velto_core::test", "proxy said password=sekrit-two for the call");
    log_warn("velto_core::test", "request https://x.test/a?api_key=sekrit-three&b=1 failed");
    install_log_sink(previous);
    const std::string text = read(dir / "velto.log");
    for (const char* secret : {"sekrit-one", "sekrit-two", "sekrit-three"})
        EXPECT_EQ(text.find(secret), std::string::npos) << secret << " in\n" << text;
    EXPECT_NE(text.find(R"({"sessionToken":"[removed]"})"), std::string::npos) << text;
    EXPECT_NE(text.find("password=[removed] for the call"), std::string::npos) << text;
    EXPECT_NE(text.find("?api_key=[removed]&b=1"), std::string::npos) << text;
}

// A token that a writer logs in three parts leaves none of them in the file, and the cleaning
// runs before the file's lock.
TEST(LogFile, ATokenSplitOverThreeRecordsLeavesNoPart) {
    TempDir dir;
    auto f = LogFile::open(dir.path());
    ASSERT_TRUE(f);
    auto previous = install_log_sink(std::make_shared<FileSink>(std::move(*f)));
    const std::string hex = "4f1c2b9a8e7d6c5b4a39281706f5e4d3";
    core::crash::remember_secret(hex);
    log_warn("velto_core::test", "part one {}", hex.substr(0, 11));
    log_warn("velto_core::test", "{}", hex.substr(11, 11));
    log_warn("velto_core::test", "{} done", hex.substr(22));
    install_log_sink(previous);
    core::crash::forget_remembered_secrets();
    const std::string text = read(dir / "velto.log");
    EXPECT_NE(text.find("] part one [removed]\n"), std::string::npos) << text;
    EXPECT_NE(text.find("] [removed]\n"), std::string::npos) << text;
    EXPECT_NE(text.find("] [removed] done\n"), std::string::npos) << text;
    for (std::size_t at = 0; at + 4 <= hex.size(); ++at)
        EXPECT_EQ(text.find(hex.substr(at, 4)), std::string::npos) << text;
}

}  // namespace
}  // namespace velto::core::base
