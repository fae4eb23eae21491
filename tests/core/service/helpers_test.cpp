/*
 * Checks the small text helpers behind the API client: path encoding, timestamps, Retry-After
 * values, id and body forms, and the tidying of preferences. Most tests pair an input text with
 * its expected result, where nullopt means the text is refused or dropped. They run on plain
 * values, so no service is needed and their order does not matter.
 */
#include "core/service/helpers.h"

#include <gtest/gtest.h>

#include "core/base/encoding.h"

namespace velto::core::service {
namespace {

TEST(ApiHelpers, PathSegments) {
    // The slash has to be encoded too, or an id holding one would add a path segment. Non-ASCII
    // text is encoded byte by byte, so the two UTF-8 bytes of é give %C3%A9.
    EXPECT_EQ(encode_path_segment("a b/c"), "a%20b%2Fc");
    EXPECT_EQ(encode_path_segment(""), "");
    EXPECT_EQ(encode_path_segment("a.b-c_d*e"), "a.b-c_d*e");
    EXPECT_EQ(encode_path_segment("+~\xc3\xa9"), "%2B%7E%C3%A9");
    EXPECT_EQ(encode_path_segment("../x?"), "..%2Fx%3F");
}

TEST(ApiHelpers, TimestampsRead) {
    const std::uint64_t day = 86'400'000;
    // 2024-01-01 is day 19723 counted from 1970-01-01.
    const std::uint64_t jan1_2024 = 19723 * day;
    struct Case {
        const char* text;
        std::optional<std::uint64_t> ms;
    };
    // A fraction is cut to milliseconds, so .123456 gives 123 and .5 gives 500. A day or second
    // that is too large rolls over (second 60 lands on the next day), but hour 24 is refused.
    const Case cases[] = {
        {"2024-01-31T23:59:59.5Z", 1706745599500},
        {"2024-01-31T23:59:59.5+00:00", 1706745599500},
        {"2024-01-31T23:59:59.5+01:00", std::nullopt},
        {"2024-01-31T23:59:59.5z", std::nullopt},
        {"1969-12-31T23:59:59Z", std::nullopt},
        {"2024-02-31T00:00:00Z", jan1_2024 + 61 * day},  // 2 March 2024
        {"2024-01-01T00:00:00.123456Z", jan1_2024 + 123},
        {"2024-01-01T00:00:00.1x9Z", std::nullopt},
        {"2024-01-01T00:00:00.Z", jan1_2024},
        {"2024-01-01T24:00:00Z", std::nullopt},
        {"2024-01-01T23:59:60Z", jan1_2024 + day},
        {"  2024-01-01T00:00:00.1Z ", jan1_2024 + 100},
        {"2024-01-01", std::nullopt},
        {"2024-01T00:00:00Z", std::nullopt},
    };
    for (const auto& c : cases) EXPECT_EQ(parse_timestamp_ms(c.text), c.ms) << c.text;
}

TEST(ApiHelpers, TimestampsWrite) {
    EXPECT_EQ(format_timestamp_ms(0), "1970-01-01T00:00:00.000Z");
    EXPECT_EQ(utc_millis_text(1709622489010), "2024-03-05T07:08:09.010Z");
    // The first millisecond of year 10000 no longer fits a four-digit year, so it gives nullopt;
    // one millisecond less still formats.
    const std::uint64_t year_10000 = 253402300800000;
    EXPECT_EQ(format_timestamp_ms(year_10000), std::nullopt);
    EXPECT_EQ(format_timestamp_ms(year_10000 - 1), "9999-12-31T23:59:59.999Z");
    EXPECT_EQ(parse_timestamp_ms(*format_timestamp_ms(1706745599500)), 1706745599500u);
}

TEST(ApiHelpers, RetryAfterValues) {
    struct Case {
        const char* value;
        std::optional<std::uint64_t> s;
    };
    // Fractions round up, so 1.2 waits 2 seconds, not less than was asked. A huge value such as
    // 1e30 is capped at UINT64_MAX instead of overflowing.
    const Case cases[] = {
        {"0", 0},
        {"1.2", 2},
        {"120", 120},
        {" 30 ", 30},
        {"+3", 3},
        {"2e1", 20},
        {"-0", 0},
        {"-1", std::nullopt},
        {"NaN", std::nullopt},
        {"inf", std::nullopt},
        {"soon", std::nullopt},
        {"Wed, 21 Oct 2015 07:28:00 GMT", std::nullopt},
        {"1\x01", std::nullopt},
        {"1e30", UINT64_MAX},
    };
    for (const auto& c : cases) EXPECT_EQ(retry_after_value(c.value), c.s) << c.value;
    core::net::Headers h;
    EXPECT_EQ(retry_after_header(h), std::nullopt);
    h.add("Retry-After", "7.1");
    EXPECT_EQ(retry_after_header(h), 8u);
}

TEST(ApiHelpers, SmallForms) {
    EXPECT_TRUE(is_uuid("123e4567-E89B-12d3-a456-426614174000"));
    EXPECT_FALSE(is_uuid("123e4567-e89b-12d3-a456-42661417400"));
    EXPECT_FALSE(is_uuid("123e4567xe89b-12d3-a456-426614174000"));
    EXPECT_FALSE(is_uuid("123e4567-e89b-12d3-a456-42661417400g"));
    EXPECT_EQ(base::sha256_hex("abc"), "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad");
    EXPECT_EQ(recording_notice_ack_body(NoticeAck::Yes, "meeting").dump(),
              R"({"acknowledged":true,"surface":"meeting"})");
    EXPECT_EQ(recording_notice_ack_body(NoticeAck::No, "meeting").dump(), "{}");
}

TEST(ApiHelpers, PreferencesAreTidied) {
    AccountPreferences p{"   ", " Europe/Oslo ", "Mon", false, std::nullopt};
    auto c = clean_preferences(p);
    EXPECT_EQ(c.appLanguage, std::nullopt);
    EXPECT_EQ(c.timeZone, "Europe/Oslo");
    EXPECT_EQ(c.weekStart, std::nullopt);
    EXPECT_EQ(c.veltoAutoImport, false);
    EXPECT_EQ(c.veltoRemoveOnceSaved, std::nullopt);
    // The week start must match exactly: unlike the time zone, it is not trimmed first.
    for (const char* w : {"mon ", "monday", " sun"})
        EXPECT_EQ(clean_preferences({.weekStart = w}).weekStart, std::nullopt) << w;
    EXPECT_EQ(clean_preferences({.weekStart = "sun"}).weekStart, "sun");
}

}  // namespace
}  // namespace velto::core::service
