#include "core/crash/scrub_event.h"

#include <gtest/gtest.h>

namespace velto::core::crash {
namespace {

TEST(TrimFramePath, KeepsOnlyMachineFreeParts) {
    const std::string stdlib(kStdLibPrefix);
    struct Case {
        std::string in;
        std::optional<std::string> out;
    };
    const Case cases[] = {
        {"C:\\build\\agent\\velto\\src\\crash.rs", "src/crash.rs"},
        {"/home/ci/w/app/src/log/file.cpp", "src/log/file.cpp"},
        {"/x/src/y/src/z.cpp", "src/z.cpp"},  // the last "/src/" counts
        {stdlib + "abc123/library/std/src/panicking.rs", "library/std/src/panicking.rs"},
        {stdlib + "12/bits/unique_ptr.h", std::nullopt},  // no other rule for a standard-library path
        {"C:\\Users\\ann\\.cargo\\registry\\src\\index-1ecc\\serde-1.0\\src\\lib.rs", "registry/serde-1.0/src/lib.rs"},
        {"/r/registry/src/index", std::nullopt},
        {"/b/src/a/b/c/d.rs", "src/a/b/c/d.rs"},
        {"/b/src/a/b/c/d/e.rs", std::nullopt},
        {"/b/src/" + std::string(60, 'f') + "/x.rs", std::nullopt},
        {"/b/src/" + std::string(59, 'f') + "/x.rs", "src/" + std::string(59, 'f') + "/x.rs"},
        {"/b/src//x.rs", std::nullopt},
        {"/b/lib/x.rs", std::nullopt},
        {"main.cpp", std::nullopt},
    };
    for (const auto& c : cases) EXPECT_EQ(trim_frame_path(c.in), c.out) << c.in;
}

Stacktrace dirty_trace() {
    Frame f;
    f.function = "velto::run";
    f.filename = "C:\\b\\src\\main.rs";
    f.abs_path = "C:\\b\\src\\main.rs";
    f.package = "C:\\Program Files\\App\\app.exe";
    f.lineno = 10;
    f.colno = 4;
    f.pre_context = {"a"};
    f.context_line = "b";
    f.post_context = {"c"};
    f.vars["x"] = "secret";
    f.in_app = true;
    f.instruction_addr = "0x10";
    Frame g;
    g.filename = "/nowhere/file.c";
    g.package = "/usr/lib/";
    return Stacktrace{{f, g}, std::make_pair(3u, 7u), {{"rip", "0x1"}}};
}

TEST(ScrubEvent, ClearsEverythingPersonal) {
    Event e;
    e.event_id = "0123";
    e.release = "velto@1.2.3";
    e.user = nlohmann::json{{"email", "a@b.c"}};
    e.server_name = "ANN-PC";
    e.request = nlohmann::json{{"url", "x"}};
    e.breadcrumbs = {nlohmann::json{{"message", "m"}}};
    e.contexts["os"] = {{"name", "Windows"}};
    e.extra["k"] = 1;
    e.modules["m"] = "1";
    e.debug_meta.images = {nlohmann::json{{"code_file", "C:\\Users\\ann\\x.dll"}}};
    e.debug_meta.sdk_info = nlohmann::json::object();
    e.transaction = "t";
    e.culprit = "c";
    e.logger = "l";
    e.logentry = nlohmann::json{{"message", "m"}};
    e.tags = {{"app_version", "1.2.3"}, {"os", "win"}};
    e.message = "velto-error:speech-engine";
    e.exceptions = {Exception{"Panic", "token abc", "velto::x", nlohmann::json{{"type", "panic"}}, "7", dirty_trace(),
                              dirty_trace()}};
    e.threads = {Thread{"7", "speech", dirty_trace(), dirty_trace(), true, false}};
    e.stacktrace = dirty_trace();

    const Event s = scrub_event(e);
    EXPECT_EQ(s.event_id, "0123");
    EXPECT_EQ(s.release, "velto@1.2.3");
    EXPECT_FALSE(s.user || s.server_name || s.request || s.transaction || s.culprit || s.logger || s.logentry);
    EXPECT_TRUE(s.breadcrumbs.empty() && s.contexts.empty() && s.extra.empty() && s.modules.empty());
    EXPECT_EQ(s.debug_meta, DebugMeta{});
    EXPECT_TRUE(s.fingerprint.empty());
    EXPECT_EQ(s.tags, (std::map<std::string, std::string>{{"app_version", "1.2.3"}}));
    EXPECT_EQ(s.message, "velto-error:speech-engine");

    ASSERT_EQ(s.exceptions.size(), 1u);
    const auto& x = s.exceptions[0];
    EXPECT_EQ(x.type, "Panic");
    EXPECT_FALSE(x.value || x.module || x.raw_stacktrace);
    EXPECT_EQ(x.thread_id, "7");
    EXPECT_TRUE(x.mechanism);
    ASSERT_TRUE(x.stacktrace);
    const Frame& f = x.stacktrace->frames[0];
    EXPECT_EQ(f.filename, "src/main.rs");
    EXPECT_FALSE(f.abs_path || f.context_line);
    EXPECT_TRUE(f.pre_context.empty() && f.post_context.empty() && f.vars.empty());
    EXPECT_EQ(f.package, "app.exe");
    EXPECT_EQ(f.function, "velto::run");
    EXPECT_EQ(f.lineno, 10u);
    EXPECT_EQ(f.in_app, true);
    EXPECT_EQ(f.instruction_addr, "0x10");
    EXPECT_FALSE(x.stacktrace->frames[1].filename);
    EXPECT_EQ(x.stacktrace->frames[1].package, "");
    EXPECT_TRUE(x.stacktrace->registers.empty());
    EXPECT_EQ(x.stacktrace->frames_omitted, std::make_pair(std::uint64_t{3}, std::uint64_t{7}));

    ASSERT_EQ(s.threads.size(), 1u);
    EXPECT_FALSE(s.threads[0].name || s.threads[0].raw_stacktrace);
    EXPECT_TRUE(s.threads[0].crashed);
    EXPECT_EQ(s.threads[0].stacktrace, x.stacktrace);
    EXPECT_EQ(s.stacktrace, x.stacktrace);

    Event bare;
    EXPECT_EQ(bare.fingerprint, std::vector<std::string>{kDefaultFingerprint});
    std::optional<Stacktrace> none;
    scrub_stacktrace(none);
    EXPECT_FALSE(none);
    EXPECT_TRUE(scrub_event(bare).fingerprint.empty());
}

TEST(ScrubEvent, MechanismKeepsItsKindButNotItsData) {
    Event e;
    e.exceptions = {Exception{"Panic", std::nullopt, std::nullopt,
                              nlohmann::json{{"type", "panic"}, {"handled", false}, {"data", {{"text", "token abc"}}}},
                              std::nullopt, std::nullopt, std::nullopt}};
    const Event s = scrub_event(e);
    EXPECT_EQ(s.exceptions.at(0).mechanism, (nlohmann::json{{"type", "panic"}, {"handled", false}}));
}

TEST(ScrubEvent, KeepsOnlyErrorCodeMessages) {
    struct Case {
        std::string message;
        bool kept;
    };
    const Case cases[] = {
        {"velto-error:speech-engine", true},
        {"velto-error:x", true},
        {"velto-error:" + std::string(40, 'a'), true},
        {"velto-error:" + std::string(41, 'a'), false},
        {"velto-error:", false},
        {"velto-error:Speech", false},
        {"velto-error:speech_engine", false},
        {"velto-error:a1", false},
        {"panic: token abc", false},
    };
    for (const auto& c : cases) {
        Event e;
        e.message = c.message;
        EXPECT_EQ(scrub_event(e).message.has_value(), c.kept) << c.message;
    }
}

TEST(CrashEvent, JsonRoundTrip) {
    Event e;
    e.event_id = "abc";
    e.timestamp = 1797308258.5;
    e.tags["app_version"] = "1.0";
    e.message = "velto-error:x";
    e.exceptions = {
        Exception{"Panic", "v", std::nullopt, nlohmann::json{{"handled", false}}, "1", dirty_trace(), std::nullopt}};
    e.threads = {Thread{"1", "main", dirty_trace(), std::nullopt, true, true}};
    e.breadcrumbs = {nlohmann::json{{"message", "b"}}};
    const auto j = to_json(e);
    EXPECT_EQ(j["exception"]["values"][0]["type"], "Panic");
    EXPECT_EQ(j["fingerprint"][0], kDefaultFingerprint);
    EXPECT_EQ(event_from_json(nlohmann::json::parse(j.dump())).value(), e);
    EXPECT_FALSE(event_from_json(nlohmann::json::array()).has_value());
}

}  // namespace
}  // namespace velto::core::crash
