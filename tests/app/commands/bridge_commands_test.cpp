#include "app/commands/bridge_commands.h"

#include <gtest/gtest.h>

namespace velto::app::commands {
namespace {

using core::bridge::BridgeReply;
using core::bridge::HeaderList;

std::string failure(const Json& value) {
    auto read = read_bridge_request(value);
    return read ? "<read>" : read.error();
}

TEST(BridgeRequestReader, ReadsAnObjectOrAnArrayByPosition) {
    const auto plain = read_bridge_request(Json{{"method", "get"}, {"url", "https://a.test/v1/me"}, {"extra", 1}});
    ASSERT_TRUE(plain);
    EXPECT_EQ(plain->method, "get");
    EXPECT_EQ(plain->url, "https://a.test/v1/me");
    EXPECT_TRUE(plain->headers.empty());
    EXPECT_FALSE(plain->body);
    EXPECT_FALSE(plain->body_pipe);

    const auto both = read_bridge_request(Json::parse(
        R"({"method":"PUT","url":"u","headers":[["Accept","a"],["accept","b"]],"body":[0,255],"bodyPipe":7})"));
    ASSERT_TRUE(both);
    EXPECT_EQ(both->headers, (HeaderList{{"Accept", "a"}, {"accept", "b"}}));
    EXPECT_EQ(both->body, std::string("\x00\xff", 2));
    EXPECT_EQ(both->body_pipe, 7u);

    const auto pair = read_bridge_request(Json::array({"GET", "u"}));
    ASSERT_TRUE(pair);
    EXPECT_EQ(pair->method, "GET");
    EXPECT_EQ(pair->url, "u");
    const auto full = read_bridge_request(Json::parse(R"(["POST","u",[],null,null])"));
    ASSERT_TRUE(full);
    EXPECT_FALSE(full->body);
    EXPECT_FALSE(full->body_pipe);
}

TEST(BridgeRequestReader, RefusalsNameWhatWasExpected) {
    const std::pair<Json, std::string> cases[] = {
        {Json::object(), "missing field `url`"},
        {Json{{"url", "u"}}, "missing field `method`"},
        {Json{{"method", "GET"}}, "missing field `url`"},
        {Json("GET"), "invalid type: string \"GET\", expected struct BridgeRequest"},
        {Json(nullptr), "invalid type: null, expected struct BridgeRequest"},
        {Json::array({"GET"}), "invalid length 1, expected struct BridgeRequest with 5 elements"},
        {Json::parse(R"(["GET","u",[],null,null,1])"), "invalid length 6, expected fewer elements in array"},
        {Json{{"method", 5}, {"url", "u"}}, "invalid type: integer `5`, expected a string"},
        {Json::parse(R"({"method":"GET","url":"u","headers":[["a"]]})"),
         "invalid length 1, expected a tuple of size 2"},
        {Json::parse(R"({"method":"GET","url":"u","headers":[["a","b","c"]]})"),
         "invalid length 3, expected fewer elements in array"},
        {Json::parse(R"({"method":"GET","url":"u","headers":[["a",1]]})"),
         "invalid type: integer `1`, expected a string"},
        {Json::parse(R"({"method":"GET","url":"u","body":[256]})"), "invalid value: integer `256`, expected u8"},
        {Json::parse(R"({"method":"GET","url":"u","body":[-1]})"), "invalid value: integer `-1`, expected u8"},
        {Json::parse(R"({"method":"GET","url":"u","bodyPipe":-1})"), "invalid value: integer `-1`, expected u64"},
        {Json::parse(R"({"method":"GET","url":"u","bodyPipe":1.5})"),
         "invalid type: floating point `1.5`, expected u64"},
    };
    for (const auto& [value, text] : cases) EXPECT_EQ(failure(value), text) << value.dump();
}

TEST(BridgeReplyJson, FieldsInTheirOrder) {
    BridgeReply reply;
    reply.status = 200;
    reply.headers = {{"content-type", "application/octet-stream"}};
    reply.bytes = std::string("\x01\xff", 2);
    EXPECT_EQ(bridge_reply_json(reply).dump(),
              R"({"status":200,"headers":[["content-type","application/octet-stream"]],"text":null,"bytes":[1,255],)"
              R"("offline":false})");
    BridgeReply streamed;
    streamed.stream = 4;
    streamed.offline = true;
    EXPECT_EQ(bridge_reply_json(streamed).dump(),
              R"({"status":200,"headers":[],"text":null,"bytes":null,"offline":true,"stream":4})");
}

}  // namespace
}  // namespace velto::app::commands
