/*
 * Pins how JSON text becomes the service's record types: which members may be missing or null,
 * which number forms are accepted, and what a failure reports. A large table runs many record
 * types through one loop by way of type-erased readers. The later tests look at what the table
 * leaves out: the decoded values and defaults, repeated names in an already parsed document, the
 * line and column of errors, and the nesting limit. Decoding straight from text and decoding from
 * a parsed document differ on repeated names, so both routes are covered.
 */
#include "core/service/records.h"

#include <gtest/gtest.h>

#include <functional>

namespace velto::core::service::records_test {
namespace {

using Reader = std::function<std::expected<void, core::base::JsonError>(std::string_view)>;

// Wraps from_text<T> in a common function type so one table can hold readers for unrelated
// records. The decoded value is thrown away and just success or the error is passed on; tests that
// need the value call from_text themselves.
template <class T>
Reader reader() {
    return [](std::string_view text) -> std::expected<void, core::base::JsonError> {
        auto r = core::base::from_text<T>(text);
        if (!r) return std::unexpected(r.error());
        return {};
    };
}

// `error` is searched for inside the message, not compared with all of it, so a row can state the
// part that matters, such as the expected type or the field's name.
struct Case {
    const char* name;
    Reader read;
    std::string text;
    std::string error;  // empty: reads; else a part of the Data error's message
};

// Null is judged member by member and is not the same as absence: ConsentState reads from `{}` and
// with a null `scope`, yet a null `state` or `requiredScopes` fails. When several required members
// are missing, the error names the first in the record's own order: `{"status":"s"}` lacks both
// `id` and `type` and reports `id`.
TEST(Records, MemberKindRulesTable) {
    // Whole-number members check both range and spelling. 4294967296 is 2^32, one more than u32
    // holds; 9223372036854775808 is 2^63, one more than i64 holds, while its negative is the i64
    // minimum and reads. 2.0 and 2e0 fail although their value is whole. A part target numbered 0
    // decodes without error, so a decoded number is not yet known to be a usable part number.
    const std::vector<Case> cases = {
        // Consent state
        {"consent empty", reader<ConsentState>(), "{}", ""},
        {"consent state null", reader<ConsentState>(), R"({"state":null})", "invalid type: null"},
        {"consent scope null", reader<ConsentState>(), R"({"scope":null})", ""},
        {"consent scopes null", reader<ConsentState>(), R"({"requiredScopes":null})", "invalid type: null"},
        {"consent canWithdraw text", reader<ConsentState>(), R"({"canWithdraw":"yes"})", "expected a boolean"},
        {"consent extra nested", reader<ConsentState>(), R"({"x":{"y":[1,{"z":null}]},"state":"active"})", ""},
        {"consent not an object", reader<ConsentState>(), R"("active")", "expected an object"},
        // Parts plan
        {"plan no count", reader<PartsPlan>(), R"({"partSizeBytes":1})", "missing field `partCount`"},
        {"plan nothing", reader<PartsPlan>(), "{}", "missing field `partSizeBytes`"},
        {"plan ok", reader<PartsPlan>(), R"({"partSizeBytes":16777216,"partCount":3})", ""},
        {"plan count too big", reader<PartsPlan>(), R"({"partSizeBytes":1,"partCount":4294967296})", "expected u32"},
        {"plan size fraction", reader<PartsPlan>(), R"({"partSizeBytes":1.5,"partCount":1})", "floating point"},
        {"plan size negative", reader<PartsPlan>(), R"({"partSizeBytes":-1,"partCount":1})", "expected u64"},
        {"plan size text", reader<PartsPlan>(), R"({"partSizeBytes":"1","partCount":1})", "expected u64"},
        {"plan received twice", reader<PartsPlan>(), R"({"partSizeBytes":1,"partCount":1,"received":[],"received":[]})",
         "duplicate field `received`"},
        // Received parts, jobs
        {"part no byteSize", reader<ReceivedPart>(), R"({"partNumber":1,"etag":"e"})", ""},
        {"part no etag", reader<ReceivedPart>(), R"({"partNumber":1})", "missing field `etag`"},
        {"part number 2.0", reader<ReceivedPart>(), R"({"partNumber":2.0,"etag":"e"})", "floating point"},
        {"part number 2e0", reader<ReceivedPart>(), R"({"partNumber":2e0,"etag":"e"})", "floating point"},
        {"part etag twice", reader<std::vector<ReceivedPart>>(), R"([{"partNumber":1,"etag":"a","etag":"b"}])",
         "duplicate field `etag`"},
        {"job no status", reader<JobRef>(), R"({"id":"j"})", "missing field `status`"},
        {"job no id no status", reader<JobRef>(), "{}", "missing field `id`"},
        {"recording job order", reader<RecordingJob>(), R"({"status":"s"})", "missing field `id`"},
        {"recording job type", reader<RecordingJob>(), R"({"id":"i","status":"s"})", "missing field `type`"},
        {"jobs null", reader<std::vector<RecordingJob>>(), "null", "expected a sequence"},
        // Devices and the account
        {"device usable text", reader<ListedDevice>(), R"({"usableNow":"yes"})", "expected a boolean"},
        {"device workspace number", reader<ListedDevice>(), R"({"workspace":3})", "expected an object"},
        {"pending upload null", reader<PendingUpload>(), R"({"fileId":null})", "invalid type: null"},
        {"deletion id null", reader<OwnDeletionRequest>(), R"({"id":null})", "invalid type: null"},
        {"me user null", reader<Me>(), R"({"user":null})", "invalid type: null"},
        {"me organisations null", reader<Me>(), R"({"organisations":null})", "invalid type: null"},
        {"me team null item", reader<Me>(), R"({"organisations":[null]})", "expected an object"},
        {"me capability number", reader<Me>(), R"({"capabilities":[1]})", "expected a string"},
        // Calendar, nudges, interface state, notes
        {"event startsAt null", reader<CalendarEvent>(), R"({"startsAt":null})", "invalid type: null"},
        {"event attendees 12.0", reader<CalendarEvent>(), R"({"attendees":12.0})", "floating point"},
        {"event attendees too big", reader<CalendarEvent>(), R"({"attendees":9223372036854775808})", "expected i64"},
        {"event attendees negative", reader<CalendarEvent>(), R"({"attendees":-9223372036854775808})", ""},
        {"nudge minutes text", reader<MeetingNudge>(), R"({"minutes":"30"})", "expected i64"},
        {"nudges null", reader<std::vector<MeetingNudge>>(), "null", "expected a sequence"},
        {"note id number", reader<std::vector<RecentNote>>(), R"([{"id":"a"},{"id":7}])", "expected a string"},
        // Onboarding, e-mail codes, dictionary
        {"delivery null", reader<EmailCodeDelivery>(), R"({"destination":null})", "invalid type: null"},
        {"delivery number", reader<EmailCodeDelivery>(), R"({"destination":5})", "expected a string"},
        {"profile useCases null", reader<OnboardingProfile>(), R"({"useCases":null})", "invalid type: null"},
        {"profile seniority twice", reader<OnboardingProfile>(), R"({"seniority":"a","seniority":"b"})",
         "duplicate field"},
        {"profile use case number", reader<OnboardingProfile>(), R"({"useCases":["a",1]})", "expected a string"},
        {"profile extra", reader<OnboardingProfile>(), R"({"updatedAt":{"a":1},"role":null})", ""},
        {"profile answer null profile", reader<ProfileAnswer>(), R"({"profile":null})", "invalid type: null"},
        {"entry no source", reader<std::vector<DictionaryEntry>>(), R"([{"id":"1","type":"t"}])",
         "missing field `sourcePhrase`"},
        {"entry caseSensitive null", reader<DictionaryEntry>(),
         R"({"id":"1","type":"t","sourcePhrase":"p","caseSensitive":null})", "invalid type: null"},
        {"entry heardAs null", reader<DictionaryEntry>(), R"({"id":"1","type":"t","sourcePhrase":"p","heardAs":null})",
         "invalid type: null"},
        {"entry id twice", reader<DictionaryEntry>(), R"({"id":"1","id":"2","type":"t","sourcePhrase":"p"})",
         "duplicate field `id`"},
        // Upload targets
        {"target headers null", reader<UploadTarget>(), R"({"method":"PUT","url":"u","headers":null})",
         "invalid type: null"},
        {"target header number", reader<UploadTarget>(), R"({"method":"PUT","url":"u","headers":{"a":1}})",
         "expected a string"},
        {"part target 2^32", reader<UploadPartTarget>(), R"({"partNumber":4294967296,"method":"PUT","url":"u"})",
         "expected u32"},
        {"part target 0", reader<UploadPartTarget>(), R"({"partNumber":0,"method":"PUT","url":"u"})", ""},
    };
    for (const auto& c : cases) {
        auto r = c.read(c.text);
        // error() may be called only when the result holds an error, hence the conditional in the
        // message.
        if (c.error.empty()) {
            EXPECT_TRUE(r) << c.name << ": " << (r ? "" : r.error().message);
        } else if (!r) {
            // The table's texts are well-formed JSON with unsuitable content, so their failures
            // must be Data; Syntax is kept for text the parser itself rejects.
            EXPECT_EQ(r.error().category, core::base::JsonErrorCategory::Data) << c.name;
            EXPECT_NE(r.error().message.find(c.error), std::string::npos) << c.name << ": " << r.error().message;
        } else {
            // This is a non-fatal failure, so the remaining rows still run and one run shows every
            // row that went wrong.
            ADD_FAILURE() << c.name << " read but should fail with " << c.error;
        }
    }
}

TEST(Records, ValuesAndDefaults) {
    auto consent =
        core::base::from_text<ConsentState>(R"({"scope":null,"requiredScopes":["a","b"],"canWithdraw":true})");
    ASSERT_TRUE(consent);
    // Comparing the whole struct also checks the members the text leaves out: they must come out
    // as an empty string or nullopt, not as leftovers.
    EXPECT_EQ(*consent, (ConsentState{std::nullopt, "", true, {"a", "b"}, std::nullopt}));

    auto job = core::base::from_text<RecordingJob>(R"({"id":"j","type":"t","status":"s","lastError":{"code":"x"}})");
    ASSERT_TRUE(job);
    EXPECT_EQ(job->attempts, 0u);
    // lastError has no fixed shape; it is kept as the JSON value that was sent.
    EXPECT_EQ(job->lastError, nlohmann::ordered_json({{"code", "x"}}));
    // Here null becomes nullopt and not a stored JSON null, so a job without an error has a single
    // representation.
    EXPECT_EQ(core::base::from_text<RecordingJob>(R"({"id":"j","type":"t","status":"s","lastError":null})")->lastError,
              std::nullopt);

    auto item =
        core::base::from_text<std::vector<UiStateItem>>(R"([{"value":{"on":false}},{"key":"k","value":null},{}])");
    ASSERT_TRUE(item);
    // `value` holds JSON itself, so unlike lastError an explicit null stays a JSON null. A missing
    // `value` gives the same, and the two cases cannot be told apart afterwards.
    EXPECT_EQ((*item)[0].value, nlohmann::ordered_json({{"on", false}}));
    EXPECT_TRUE((*item)[1].value.is_null());
    EXPECT_TRUE((*item)[2].value.is_null());
    EXPECT_EQ((*item)[2].key, "");

    auto device = core::base::from_text<ListedDevice>(R"({"serial":"S1","workspace":{"personal":true}})");
    ASSERT_TRUE(device);
    EXPECT_EQ(device->workspace, (ListedWorkspace{std::nullopt, true}));
    // An absent `usableNow` stays nullopt and does not turn into false, so a caller can tell "not
    // stated" from "not usable".
    EXPECT_EQ(device->usableNow, std::nullopt);

    auto target = core::base::from_text<UploadTarget>(R"({"method":"PUT","url":"u","headers":{"a":"1","a":"2"}})");
    ASSERT_TRUE(target);
    // The names inside `headers` are map keys, not declared members. A repeated one therefore
    // replaces the earlier value, where a repeated declared member such as `etag` is an error.
    EXPECT_EQ(target->headers.at("a"), "2");

    // Members may come in any order. The null `replacementPhrase` is accepted, although null for
    // `caseSensitive` or `heardAs` fails in the table above.
    auto entry =
        core::base::from_text<DictionaryEntry>(R"({"sourcePhrase":"p","type":"t","id":"1","replacementPhrase":null})");
    ASSERT_TRUE(entry);
    EXPECT_FALSE(entry->caseSensitive);
    EXPECT_TRUE(entry->heardAs.empty());
    EXPECT_EQ(entry->replacementPhrase, std::nullopt);
}

TEST(Records, FromADocumentARepeatedNameKeepsTheLast) {
    // With duplicate rejection turned off, the parser keeps the last `serial` and drops the first.
    // from_json then sees an object with one `serial` and has nothing left to report, so
    // strictness about repeats has to be chosen when the text is parsed.
    const auto doc =
        core::base::parse_strict(R"({"devices":[{"serial":"a","serial":"b"}]})", {.reject_duplicate_keys = false});
    ASSERT_TRUE(doc);
    auto devices = core::base::from_json<std::vector<ListedDevice>>((*doc)["devices"]);
    ASSERT_TRUE(devices);
    EXPECT_EQ(devices->at(0).serial, "b");
    // Read straight from text, the same object fails.
    EXPECT_FALSE(core::base::from_text<ListedDevice>(R"({"serial":"a","serial":"b"})"));
}

TEST(Records, DataErrorsArePlaced) {
    struct Placed {
        std::string text;
        std::size_t line, column;
    };
    // Lines and columns count from 1. In the last row the brace is column 1, the quoted name takes
    // 2 to 13, the colon 14 and 12.5 takes 15 to 18, hence 18. In the second row the column
    // restarts after the newline.
    const std::vector<Placed> cases = {
        {R"({"partNumber":1})", 1, 16},                        // missing: at the object's end
        {"{\"partNumber\":1,\n \"etag\":5}", 2, 9},            // wrong type: at the value's end
        {R"({"etag":"a","etag":"b","partNumber":1})", 1, 18},  // duplicate: at the repeated name
        {R"({"partNumber":12.5,"etag":"a"})", 1, 18},          // number: at the number's end
    };
    for (const auto& c : cases) {
        auto r = core::base::from_text<ReceivedPart>(c.text);
        ASSERT_FALSE(r) << c.text;
        EXPECT_EQ(r.error().line, c.line) << c.text;
        EXPECT_EQ(r.error().column, c.column) << c.text;
    }
}

TEST(Records, DeepNestingFails) {
    // The brackets balance, so depth is the one thing wrong with this text. They sit under the
    // unknown member `x`, which shows that the limit also applies to values the record skips.
    std::string deep(200, '[');
    deep += std::string(200, ']');
    auto r = core::base::from_text<ConsentState>("{\"x\":" + deep + "}");
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error().category, core::base::JsonErrorCategory::Syntax);
}

}  // namespace
}  // namespace velto::core::service::records_test
