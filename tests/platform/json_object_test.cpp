#include "platform/json_object.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace velto::platform {
namespace {

using nlohmann::ordered_json;

// The linear reader gives what nlohmann's own parser gives, member order and repeated names included.
TEST(ParseJson, ReadsAsTheLibraryReads) {
    for (const char* text : {R"({"b":1,"a":{"y":[1,{"z":null}],"x":"s"},"b":2,"c":true})", R"([1,2.5,"x",{}])", "7",
                             R"( {"k":{"k":{"k":1},"k":2}} )", R"({"":0,"":1})"}) {
        const ordered_json mine = parse_json(text);
        const ordered_json theirs = ordered_json::parse(text);
        EXPECT_EQ(mine, theirs) << text;
        EXPECT_EQ(mine.dump(), theirs.dump()) << text;
    }
    for (const char* bad : {"", "{", R"({"a":1,})", "[1] x", "nul"}) EXPECT_TRUE(parse_json(bad).is_discarded()) << bad;
    // A large object whose text fails right after a name that repeats, before its value.
    std::string members = "{";
    for (int i = 0; i < 5'000; ++i) members += "\"m" + std::to_string(i) + "\":" + std::to_string(i) + ",";
    for (const std::string& tail : std::vector<std::string>{"", ":", ":x", ":[", ":" + std::string(200, '[')})
        EXPECT_TRUE(parse_json(members + "\"m1\"" + tail).is_discarded()) << tail;
}

// A large object's names are looked up a few members after they are read, and again while it is
// read: a name repeated at once, further on, from the first members, across the object's doublings,
// thousands of times, and with an object or an array as either value keeps its last value in its
// first place, as the library's parser keeps it.
TEST(ParseJson, RepeatedNamesOfALargeObjectReadAsTheLibraryReads) {
    std::string text = "{";
    for (int i = 0; i < 10'000; ++i) {
        if (i > 0) text += ',';
        const int name = i % 7 == 0 ? i / 7 : i % 11 == 0 ? i - 1 : i % 13 == 0 ? 3 : i % 5 == 0 ? 0 : i + 100'000;
        text += "\"k" + std::to_string(name) + "\":";
        text += i % 17 == 0   ? "{\"x\":" + std::to_string(i) + ",\"x\":[1]}"
                : i % 19 == 0 ? "[" + std::to_string(i) + "]"
                              : std::to_string(i);
    }
    text += "}";
    const ordered_json mine = parse_json(text);
    const ordered_json theirs = ordered_json::parse(text);
    EXPECT_EQ(mine.dump(), theirs.dump());
}

TEST(AppendMember, KeepsTheOrderOfAppending) {
    ordered_json object = ordered_json::object();
    append_member(object, "b", 1);
    append_member(object, "a", 2);
    EXPECT_EQ(object.dump(), R"({"b":1,"a":2})");
    EXPECT_EQ(object["a"], 2);
}

}  // namespace
}  // namespace velto::platform
