/*
 * Pins down which usage events are accepted and how they are written. A name and its properties go
 * through filter, which refuses the event as a whole or returns the properties sorted by key;
 * build_event adds a timestamp, the ids of the run and an id of its own, and to_json writes the
 * result. FixedRandom makes the ids predictable, so the JSON can be compared byte for byte.
 * error_code is tied to the filter too: each code it gives here must pass as the value of "code".
 */
#include "core/usage/event.h"

#include <gtest/gtest.h>

#include <regex>
#include <set>

#include "tests/support/fixed_random.h"

namespace velto::core::usage {
namespace {

using Kind = UsageRefusal::Kind;
using namespace std::chrono;

// Runs filter on a single property. The default name is one the filter knows, so a refusal is
// about the property. The span points at the local p and is good only for the length of the call.
std::expected<KeptProperties, UsageRefusal> one(std::string_view key, UsageValue value,
                                                std::string_view name = "control_used") {
    const UsageProperty p{key, value};
    return filter(name, std::span<const UsageProperty>(&p, 1));
}

TEST(UsageFilter, NamesOutsideTheListAreUnknown) {
    EXPECT_TRUE(filter("app_opened", {}).has_value());
    EXPECT_TRUE(filter("onboarding_step_viewed", {}).has_value());
    // Names have to match exactly: a capital, a blank at the end and the empty name are as unknown
    // as a name that is not listed.
    for (std::string_view name : {"App_opened", "app_opened ", "", "page_viewed"})
        EXPECT_EQ(filter(name, {}).error(), (UsageRefusal{Kind::UnknownEvent, {}})) << name;
}

TEST(UsageFilter, KeysAreCheckedForFormThenForPersonalWordsThenByValue) {
    // Keys of 1 and of 65 characters are refused for their form, as are capitals, hyphens and a
    // digit in front. A well-formed key that is not known gives BadValue, not BadKey.
    struct Case {
        std::string key;
        UsageValue value;
        std::optional<UsageRefusal> refusal;  // none: passes
    };
    // A named string, because the row that uses it is given a view of it. 129 characters are too
    // long for a code.
    const std::string long_code(129, 'a');
    const std::vector<Case> cases = {
        {"v", true, UsageRefusal{Kind::BadKey, {}}},
        {"a" + std::string(64, 'b'), true, UsageRefusal{Kind::BadKey, {}}},
        {"Screen", "tray", UsageRefusal{Kind::BadKey, {}}},
        {"from-screen", "tray", UsageRefusal{Kind::BadKey, {}}},
        {"1screen", "tray", UsageRefusal{Kind::BadKey, {}}},
        // The personal check comes before the value's kind: these refuse whatever the value.
        {"email", true, UsageRefusal{Kind::ForbiddenKey, "email"}},
        {"emails", std::uint64_t{3}, UsageRefusal{Kind::ForbiddenKey, "email"}},
        {"user_name", "tray", UsageRefusal{Kind::ForbiddenKey, "name"}},
        {"notes", "tray", UsageRefusal{Kind::ForbiddenKey, "note"}},
        {"content_type", "tray", UsageRefusal{Kind::ForbiddenKey, "content"}},
        {"address", "tray", UsageRefusal{Kind::ForbiddenKey, "address"}},
        // Words that only look alike pass the personal check (and then fail as unknown keys).
        {"username", "tray", UsageRefusal{Kind::BadValue, {}}},
        {"addresses", "tray", UsageRefusal{Kind::BadValue, {}}},
        {"named", "tray", UsageRefusal{Kind::BadValue, {}}},
        // Values by kind.
        {"screen", "home", UsageRefusal{Kind::BadValue, {}}},
        {"screen", "Tray", UsageRefusal{Kind::BadValue, {}}},
        {"cold", "true", UsageRefusal{Kind::BadValue, {}}},
        {"word_count", true, UsageRefusal{Kind::BadValue, {}}},
        {"code", std::string_view(long_code), UsageRefusal{Kind::BadValue, {}}},
        {"screen", "tray", std::nullopt},
        {"cold", false, std::nullopt},
        {"value", true, std::nullopt},
        {"value", "en", std::nullopt},
        {"session_seconds", std::uint64_t{0}, std::nullopt},
        {"code", "web_open_failed", std::nullopt},
        {"control", "still_keep_going", std::nullopt},
        {"setting", "offer_meeting_notes", std::nullopt},
    };
    for (const auto& c : cases) {
        const auto got = one(c.key, c.value);
        // The message in the other branch calls error(), which GoogleTest evaluates only when the
        // check fails, and then there is an error to read.
        if (c.refusal) {
            ASSERT_FALSE(got.has_value()) << c.key;
            EXPECT_EQ(got.error(), *c.refusal) << c.key;
        } else
            EXPECT_TRUE(got.has_value()) << c.key << " " << got.error().debug_text();
    }
}

TEST(UsagePersonalWord, FindsAPersonalWordOrItsPluralAmongTheKeysWords) {
    // Words are the parts between underscores, compared whole, with one "s" allowed at the end.
    // The answer is the listed word, so "transcripts" gives "transcript". "phone2" is neither a
    // word of the list nor its plural, and "addresses" passes above because "es" is not taken off.
    EXPECT_EQ(personal_word("abc_title_x"), "title");
    EXPECT_EQ(personal_word("transcripts"), "transcript");
    EXPECT_EQ(personal_word("phone2"), std::nullopt);
    EXPECT_EQ(personal_word("screen"), std::nullopt);
}

TEST(UsageFilter, KeepsOnePropertyPerKeyInKeyOrderAndTheLaterValueWins) {
    const auto kept = filter("control_used",
                             {{"via", "click"}, {"screen", "tray"}, {"control", "tray_icon"}, {"screen", "keyboard"}});
    ASSERT_TRUE(kept);
    // Four properties went in. "screen" was there twice, and "keyboard", the later one, took the
    // place of "tray".
    ASSERT_EQ(kept->size(), 3u);
    EXPECT_EQ((*kept)[0], (KeptProperty{"control", std::string_view("tray_icon")}));
    EXPECT_EQ((*kept)[1], (KeptProperty{"screen", std::string_view("keyboard")}));
    EXPECT_EQ((*kept)[2], (KeptProperty{"via", std::string_view("click")}));
    // The first failure refuses the whole event.
    EXPECT_EQ(filter("control_used", {{"screen", "tray"}, {"text", "x"}}).error(),
              (UsageRefusal{Kind::ForbiddenKey, "text"}));
}

TEST(UsageRefusal, DebugTextNamesTheVariantAndTheWord) {
    EXPECT_EQ((UsageRefusal{Kind::UnknownEvent, {}}).debug_text(), "UnknownEvent");
    EXPECT_EQ((UsageRefusal{Kind::BadKey, {}}).debug_text(), "BadKey");
    // This kind carries the listed word, in quotes; the other three leave it empty and show just
    // their name.
    EXPECT_EQ((UsageRefusal{Kind::ForbiddenKey, "email"}).debug_text(), "ForbiddenKey(\"email\")");
    EXPECT_EQ((UsageRefusal{Kind::BadValue, {}}).debug_text(), "BadValue");
}

TEST(UsageErrorCode, EveryKeyOfTheTableAndOtherForTheRest) {
    // The last row holds keys that come close to listed ones: another prefix, a blank at the end,
    // a capital, and the empty key. Keys are compared whole, so these end as "other".
    const std::vector<std::pair<std::string_view, std::vector<std::string_view>>> keys_by_code = {
        {"busy", {"error.busy"}},
        {"quota", {"error.quota", "error.quotaDaily", "error.quotaUsage"}},
        {"offline", {"error.offline"}},
        {"sign_in_expired", {"signin.expired"}},
        {"sign_in_first", {"error.signInFirst", "error.signInNeeded"}},
        {"mic_in_use", {"error.micInUse"}},
        {"mic_privacy", {"error.micPrivacy"}},
        {"microphone", {"error.microphone"}},
        {"no_microphone", {"error.noMicrophone"}},
        {"speech_model", {"error.speechModel"}},
        {"speech_engine", {"error.speechEngine"}},
        {"speech_processor", {"error.speechProcessor"}},
        {"transcription", {"error.transcription"}},
        {"consent_required", {"error.consentRequired"}},
        {"network_blocked", {"network.refused", "network.proxyAuth", "network.certificate"}},
        {"no_sound", {"dictation.noSound"}},
        {"not_heard", {"dictation.notHeard"}},
        {"updating", {"meeting.updating"}},
        {"closing", {"meeting.closing"}},
        {"disk_full", {"meeting.diskFull"}},
        {"start_failed", {"meeting.startFailed"}},
        {"save_failed", {"meeting.saveFailed", "meeting.failed"}},
        {"web_open_failed", {"web.openFailed"}},
        {"other", {"meeting.noMicrophone", "", "error.busy ", "Error.busy"}},
    };
    // The number counts the rows above, so a new code needs a row here and a higher number.
    EXPECT_EQ(keys_by_code.size(), 24u);  // every code
    for (const auto& [code, keys] : keys_by_code)
        for (const auto key : keys) {
            EXPECT_EQ(error_code(key), code) << key;
            // Every code the table gives passes the filter as a "code".
            EXPECT_TRUE(one("code", error_code(key), "error_shown").has_value()) << key;
        }
}

TEST(UsageId, HasTheFormOfARandomUuidWithOrWithoutRandomBytes) {
    // The 4 that opens the third group is the UUID version; 8, 9, a or b at the start of the
    // fourth marks the variant.
    static const std::regex form("^[0-9a-f]{8}-[0-9a-f]{4}-4[0-9a-f]{3}-[89ab][0-9a-f]{3}-[0-9a-f]{12}$");
    test::FixedRandom fixed;
    // The bytes are a0 to af. Byte 6 turns from a6 into 46 for the version. Byte 8 must begin with
    // the bits 10, which a8 (1010 1000) already does, so it stays.
    EXPECT_EQ(new_id(fixed), "a0a1a2a3-a4a5-46a7-a8a9-aaabacadaeaf");
    test::FixedRandom failing;
    // Even when the random source fails, an id must come back, in the right form and different
    // from the one before.
    failing.fail = true;
    std::set<std::string> seen;
    for (int i = 0; i < 3; ++i) {
        const auto id = new_id(failing);
        EXPECT_TRUE(std::regex_match(id, form)) << id;
        seen.insert(id);
    }
    EXPECT_EQ(seen.size(), 3u);  // the counter tells them apart
    const auto system_id = new_id();
    EXPECT_TRUE(std::regex_match(system_id, form)) << system_id;
    EXPECT_NE(system_id, new_id());
}

TEST(UsageTimestamp, IsUtcWithThreeFractionDigits) {
    // The 999 µs are cut off and not rounded: 250.999 ms is written as .250, where rounding would
    // give .251.
    const auto t = sys_days{2025y / January / 31} + 9h + 5min + 7s + 250ms + 999us;
    EXPECT_EQ(event_timestamp(t), "2025-01-31T09:05:07.250Z");
    EXPECT_EQ(event_timestamp(sys_days{1970y / January / 1}), "1970-01-01T00:00:00.000Z");
}

TEST(UsageEvent, SerialisesByteForByteWithKeysInOrder) {
    test::FixedRandom random;
    // With advance on, each id takes the next bytes: a0 to af, b0 to bf, c0 to cf. RunIds::make
    // uses the first two for session_id and anonymous_id, in that order, and build_event the third
    // for event_id. A different order of draws would change the JSON below.
    random.advance = true;
    const auto run = RunIds::make("1.0.4", random);
    // word_count is first here and second in the JSON, since properties are written in key order.
    const std::vector<UsageProperty> counts = {{"word_count", std::uint64_t{5}},
                                               {"duration_seconds", std::uint64_t{2}}};
    auto event = build_event("dictation_completed", counts, "2025-01-31T09:05:07.250Z", run, random);
    ASSERT_TRUE(event);
    // In event_id the byte c8 (1100 1000) becomes 88 (1000 1000): here the variant bits do change
    // it. Objects have their keys in alphabetical order and no blanks between the parts.
    EXPECT_EQ(event->to_json(),
              R"({"anonymous_id":"b0b1b2b3-b4b5-46b7-b8b9-babbbcbdbebf",)"
              R"("context":{"app_version":"1.0.4","platform":"windows"},)"
              R"("event_id":"c0c1c2c3-c4c5-46c7-88c9-cacbcccdcecf","event_name":"dictation_completed",)"
              R"("properties":{"duration_seconds":2,"word_count":5},)"
              R"("session_id":"a0a1a2a3-a4a5-46a7-a8a9-aaabacadaeaf","source":"windows",)"
              R"("timestamp":"2025-01-31T09:05:07.250Z"})");

    const std::vector<UsageProperty> cold = {{"cold", true}};
    auto opened = build_event("app_opened", cold, "t", run, random);
    ASSERT_TRUE(opened);
    // A bool is written as a JSON true, without quotes.
    EXPECT_NE(opened->to_json().find(R"("properties":{"cold":true})"), std::string::npos);
    // An event without properties still has the member, as an empty object.
    auto bare = build_event("app_opened", {}, "t", run, random);
    ASSERT_TRUE(bare);
    EXPECT_NE(bare->to_json().find(R"("properties":{})"), std::string::npos);
    // A version text with a quote is escaped, not written raw.
    EXPECT_EQ(RunIds::make("1\"2", random)->context_json, R"("context":{"app_version":"1\"2","platform":"windows"})");
}

}  // namespace
}  // namespace velto::core::usage
