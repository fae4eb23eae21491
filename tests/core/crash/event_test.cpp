#include "core/crash/event.h"

#include <gtest/gtest.h>

#include "core/crash/scrub_event.h"

namespace velto::core::crash {
namespace {

// The exact text a report is kept and sent as.
std::string text_of(const Event& event) {
    return to_json(event).dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
}

// Events as the reporter hands them over, the text they are written back as, and the text after
// cleaning: the bytes of kept files and sent reports.
TEST(CrashEvent, WrittenBackByteForByte) {
    struct Case {
        std::string name;
        std::string in;
        std::string written;
        std::string cleaned;
    };
    const Case cases[] = {
        {"empty object", R"({})",
         R"({"event_id":"","fingerprint":["{{ default }}"],"level":"error","platform":"native","timestamp":0.0})",
         R"({"event_id":"","fingerprint":[],"level":"error","platform":"native","timestamp":0.0})"},
        {"panic report as captured",
         R"({"event_id":"0f4e9c1a-2b3c-4d5e-8f90-a1b2c3d4e5f6","level":"fatal","platform":"native","timestamp":1797308258.123456,"release":"velto@2.4.1","environment":"velto-windows","server_name":"ANN-PC","tags":{"app_version":"2.4.1","os":"windows"},"exception":{"values":[{"type":"panic","value":"index out of range","mechanism":{"type":"panic","handled":false,"data":{"k":"v"}},"stacktrace":{"frames":[{"instruction_addr":"0x7ff6a1b2c3d4"},{"instruction_addr":"0x7ff6a1b2c000"}]}}]},"threads":{"values":[{"name":"engine","crashed":true,"current":true}]},"extra":{"location":"src/engine.cpp:12:4"}})",
         R"({"environment":"velto-windows","event_id":"0f4e9c1a-2b3c-4d5e-8f90-a1b2c3d4e5f6","exception":{"values":[{"mechanism":{"data":{"k":"v"},"handled":false,"type":"panic"},"stacktrace":{"frames":[{"instruction_addr":"0x7ff6a1b2c3d4"},{"instruction_addr":"0x7ff6a1b2c000"}]},"type":"panic","value":"index out of range"}]},"extra":{"location":"src/engine.cpp:12:4"},"fingerprint":["{{ default }}"],"level":"fatal","platform":"native","release":"velto@2.4.1","server_name":"ANN-PC","tags":{"app_version":"2.4.1","os":"windows"},"threads":{"values":[{"crashed":true,"current":true,"name":"engine"}]},"timestamp":1797308258.123456})",
         R"({"environment":"velto-windows","event_id":"0f4e9c1a-2b3c-4d5e-8f90-a1b2c3d4e5f6","exception":{"values":[{"mechanism":{"handled":false,"type":"panic"},"stacktrace":{"frames":[{"instruction_addr":"0x7ff6a1b2c3d4"},{"instruction_addr":"0x7ff6a1b2c000"}]},"type":"panic"}]},"fingerprint":[],"level":"fatal","platform":"native","release":"velto@2.4.1","tags":{"app_version":"2.4.1"},"threads":{"values":[{"crashed":true,"current":true}]},"timestamp":1797308258.123456})"},
        {"plain lists instead of values objects",
         R"({"event_id":"e1","exception":[{"type":"E","value":"v"}],"threads":[{"id":"7","crashed":false}],"breadcrumbs":[{"message":"clicked","level":"info"},{"category":"http","data":{"status":200}}]})",
         R"({"breadcrumbs":{"values":[{"level":"info","message":"clicked"},{"category":"http","data":{"status":200}}]},"event_id":"e1","exception":{"values":[{"type":"E","value":"v"}]},"fingerprint":["{{ default }}"],"level":"error","platform":"native","threads":{"values":[{"crashed":false,"current":false,"id":"7"}]},"timestamp":0.0})",
         R"({"event_id":"e1","exception":{"values":[{"type":"E"}]},"fingerprint":[],"level":"error","platform":"native","threads":{"values":[{"crashed":false,"current":false,"id":"7"}]},"timestamp":0.0})"},
        {"every frame member, pairs and maps",
         R"({"event_id":"e2","timestamp":1700000000,"stacktrace":{"frames":[{"function":"velto::run","symbol":"_ZN5velto3runEv","module":"velto","package":"C:\\Program Files\\Velto\\velto.exe","filename":"C:\\b\\src\\main.cpp","abs_path":"C:\\b\\src\\main.cpp","lineno":18446744073709551615,"colno":0,"pre_context":["a","b"],"context_line":"c","post_context":["d"],"in_app":true,"vars":{"x":"secret","n":1.5,"list":[1,-2,null],"nested":{"b":true,"a":"z"}},"instruction_addr":"0x10","symbol_addr":"0x8","image_addr":"0x0"},{}],"frames_omitted":[3,7],"registers":{"rip":"0x1","rax":"0x0"}},"exception":{"values":[{"type":"T","module":"m","thread_id":"1","stacktrace":{"frames":[]},"raw_stacktrace":{"frames":[{"lineno":4}],"frames_omitted":[0,18446744073709551615]}}]},"threads":{"values":[{"id":"1","name":"main","stacktrace":{"frames":[{"in_app":false}]},"raw_stacktrace":{"frames":[],"registers":{}},"crashed":true,"current":false}]}})", R"({"event_id":"e2","exception":{"values":[{"module":"m","raw_stacktrace":{"frames":[{"lineno":4}],"frames_omitted":[0,18446744073709551615]},"stacktrace":{"frames":[]},"thread_id":"1","type":"T"}]},"fingerprint":["{{ default }}"],"level":"error","platform":"native","stacktrace":{"frames":[{"abs_path":"C:\\b\\src\\main.cpp","colno":0,"context_line":"c","filename":"C:\\b\\src\\main.cpp","function":"velto::run","image_addr":"0x0","in_app":true,"instruction_addr":"0x10","lineno":18446744073709551615,"module":"velto","package":"C:\\Program Files\\Velto\\velto.exe","post_context":["d"],"pre_context":["a","b"],"symbol":"_ZN5velto3runEv","symbol_addr":"0x8","vars":{"list":[1,-2,null],"n":1.5,"nested":{"a":"z","b":true},"x":"secret"}},{}],"frames_omitted":[3,7],"registers":{"rax":"0x0","rip":"0x1"}},"threads":{"values":[{"crashed":true,"current":false,"id":"1","name":"main","raw_stacktrace":{"frames":[]},"stacktrace":{"frames":[{"in_app":false}]}}]},"timestamp":1700000000.0})",
         R"({"event_id":"e2","exception":{"values":[{"stacktrace":{"frames":[]},"thread_id":"1","type":"T"}]},"fingerprint":[],"level":"error","platform":"native","stacktrace":{"frames":[{"colno":0,"filename":"src/main.cpp","function":"velto::run","image_addr":"0x0","in_app":true,"instruction_addr":"0x10","lineno":18446744073709551615,"module":"velto","package":"velto.exe","symbol":"_ZN5velto3runEv","symbol_addr":"0x8"},{}],"frames_omitted":[3,7]},"threads":{"values":[{"crashed":true,"current":false,"id":"1","stacktrace":{"frames":[{"in_app":false}]}}]},"timestamp":1700000000.0})"},
        {"the remaining members",
         R"({"event_id":"e3","level":"warning","platform":"other","timestamp":-0.25,"release":"r","dist":"d","environment":"env","template":{"filename":"t","lineno":2},"sdk":{"name":"velto.native","version":"1.0"},"user":{"email":"ann@example.com","id":42},"server_name":"s","request":{"url":"https://x.test/a?b=c","headers":{"A":"b"}},"fingerprint":["{{ default }}","custom"],"culprit":"c","transaction":"t","message":"velto-error:speech-engine","logger":"l","logentry":{"message":"m %s","params":["p"]},"modules":{"zlib":"1.3","abc":"0.1"},"tags":{},"extra":{"z":null,"a":[{}]},"contexts":{"os":{"name":"Windows","version":"10.0.19045"},"device":{"arch":"x86_64"}},"debug_meta":{"sdk_info":{"sdk_name":"windows"},"images":[{"type":"pe","code_file":"C:\\x\\velto.exe","image_addr":"0x140000000"}]}})", R"({"contexts":{"device":{"arch":"x86_64"},"os":{"name":"Windows","version":"10.0.19045"}},"culprit":"c","debug_meta":{"images":[{"code_file":"C:\\x\\velto.exe","image_addr":"0x140000000","type":"pe"}],"sdk_info":{"sdk_name":"windows"}},"dist":"d","environment":"env","event_id":"e3","extra":{"a":[{}],"z":null},"fingerprint":["{{ default }}","custom"],"level":"warning","logentry":{"message":"m %s","params":["p"]},"logger":"l","message":"velto-error:speech-engine","modules":{"abc":"0.1","zlib":"1.3"},"platform":"other","release":"r","request":{"headers":{"A":"b"},"url":"https://x.test/a?b=c"},"sdk":{"name":"velto.native","version":"1.0"},"server_name":"s","template":{"filename":"t","lineno":2},"timestamp":-0.25,"transaction":"t","user":{"email":"ann@example.com","id":42}})",
         R"({"dist":"d","environment":"env","event_id":"e3","fingerprint":[],"level":"warning","message":"velto-error:speech-engine","platform":"other","release":"r","sdk":{"name":"velto.native","version":"1.0"},"template":{"filename":"t","lineno":2},"timestamp":-0.25})"},
        {"nulls, empty parts and unknown members",
         R"({"event_id":"e4","release":null,"user":null,"tags":null,"modules":{},"extra":{},"breadcrumbs":{"other":1},"exception":null,"threads":{"values":[]},"debug_meta":{},"unknown":{"deep":[1,2,3]},"fingerprint":[],"stacktrace":{},"message":null})",
         R"({"event_id":"e4","fingerprint":[],"level":"error","platform":"native","stacktrace":{"frames":[]},"timestamp":0.0})",
         R"({"event_id":"e4","fingerprint":[],"level":"error","platform":"native","stacktrace":{"frames":[]},"timestamp":0.0})"},
        {"values object with members beside the list",
         R"({"event_id":"e5","breadcrumbs":{"values":[{"message":"m"}],"extra":1},"exception":{"values":[{"type":"A"},{"type":"B","value":"\u00e9\u4e2d\ud83d\ude00"}]},"debug_meta":{"images":[]}})",
         R"({"breadcrumbs":{"values":[{"message":"m"}]},"event_id":"e5","exception":{"values":[{"type":"A"},{"type":"B","value":"é中😀"}]},"fingerprint":["{{ default }}"],"level":"error","platform":"native","timestamp":0.0})",
         R"({"event_id":"e5","exception":{"values":[{"type":"A"},{"type":"B"}]},"fingerprint":[],"level":"error","platform":"native","timestamp":0.0})"},
    };
    for (const auto& c : cases) {
        const auto event = event_from_json(nlohmann::json::parse(c.in));
        ASSERT_TRUE(event) << c.name << ": " << event.error();
        EXPECT_EQ(text_of(*event), c.written) << c.name;
        EXPECT_EQ(text_of(scrub_event(*event)), c.cleaned) << c.name;
        // What was written reads back as the same event.
        EXPECT_EQ(event_from_json(nlohmann::json::parse(c.written)).value(), *event) << c.name;
    }
}

TEST(CrashEvent, BuiltEventWithBrokenTextIsWrittenWithReplacements) {
    Event e;
    e.event_id = "e7";
    e.timestamp = 1797308258.5;
    e.message = std::string("bad \xff byte");
    Frame f;
    f.function = std::string("f\xc3");
    f.vars["v"] = "ok";
    f.lineno = 3;
    e.stacktrace = Stacktrace{{f}, std::nullopt, {}};
    e.debug_meta.sdk_info = nlohmann::json{{"sdk_name", "windows"}};
    Thread t;
    t.crashed = true;
    e.threads = {t};
    EXPECT_EQ(
        text_of(e),
        "{\"debug_meta\":{\"sdk_info\":{\"sdk_name\":\"windows\"}},\"event_id\":\"e7\",\"fingerprint\":[\"{{ "
        "default }}\"],\"level\":\"error\",\"message\":\"bad \xef\xbf\xbd "
        "byte\",\"platform\":\"native\",\"stacktrace\":{"
        "\"frames\":[{\"function\":\"f\xef\xbf\xbd\",\"lineno\":3,\"vars\":{\"v\":\"ok\"}}]},\"threads\":{\"values\":[{"
        "\"crashed\":true,\"current\":false}]},\"timestamp\":1797308258.5}");
}

TEST(CrashEvent, RefusesWhatDoesNotReadAsAnEvent) {
    const char* const cases[] = {
        R"([])",
        R"("text")",
        R"(null)",
        R"({"event_id":5})",
        R"({"level":null})",
        R"({"timestamp":"now"})",
        R"({"exception":{"values":[5]}})",
        R"({"exception":[{"type":1}]})",
        R"({"threads":[{"crashed":"yes"}]})",
        R"({"stacktrace":{"frames":5}})",
        R"({"stacktrace":{"frames":[{"lineno":"4"}]}})",
        R"({"fingerprint":null})",
        R"({"fingerprint":[1]})",
        R"({"tags":{"a":1}})",
        R"({"release":1})",
        R"({"stacktrace":{"registers":{"rip":1}}})",
        R"({"breadcrumbs":{"values":{"a":1}}})",
        R"({"threads":[{"name":["x"]}]})",
    };
    for (const char* text : cases) EXPECT_FALSE(event_from_json(nlohmann::json::parse(text))) << text;
}

}  // namespace
}  // namespace velto::core::crash
