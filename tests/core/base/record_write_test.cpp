/*
 * Writes records to JSON text, compares that text byte for byte, and reads it back to see that the
 * same record returns. Outer's table mixes members that are written whatever they hold with
 * members wrapped in when_set, which leave the text when unset. A last test covers a string whose
 * bytes are not UTF-8.
 */
#include "core/base/record_write.h"

#include <gtest/gtest.h>

namespace velto::core::base {
namespace {

struct Inner {
    std::uint32_t count = 0;
    bool operator==(const Inner&) const = default;
    static constexpr auto fields() { return std::tuple{required("count", &Inner::count)}; }
};

struct Outer {
    std::string name;
    std::optional<std::string> note;
    std::optional<std::int64_t> offset;
    bool flagged = false;
    std::vector<Inner> items;
    std::map<std::string, std::uint64_t> by_name;
    std::optional<Inner> extra;
    bool operator==(const Outer&) const = default;
    // The order here is the order in the text. An empty note is written as null, while an empty
    // offset or extra, or a flagged that is false, is left out.
    static constexpr auto fields() {
        return std::tuple{required("name", &Outer::name),
                          optional("note", &Outer::note),
                          when_set(optional("offset", &Outer::offset)),
                          when_set(with_default("flagged", &Outer::flagged)),
                          with_default("items", &Outer::items),
                          with_default("byName", &Outer::by_name),
                          when_set(optional("extra", &Outer::extra))};
    }
};

TEST(RecordWrite, WritesInMemberOrderLeavesOutUnsetAndReadsBack) {
    struct Case {
        Outer record;
        std::string text;
    };
    const Case cases[] = {
        {{}, R"({"name":"","note":null,"items":[],"byName":{}})"},
        {{"a", "n", -3, true, {{1}, {2}}, {{"z", 1}, {"b", 2}}, Inner{7}},
         R"({"name":"a","note":"n","offset":-3,"flagged":true,"items":[{"count":1},{"count":2}],)"
         R"("byName":{"b":2,"z":1},"extra":{"count":7}})"},
        // Set to a value equal to nothing-set still counts as set for an optional.
        {{"b", std::nullopt, 0, false, {}, {}, std::nullopt},
         R"({"name":"b","note":null,"offset":0,"items":[],"byName":{}})"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(to_json_text(c.record), c.text);
        // Reading back relies on left-out members returning to their initial values: the first
        // text has no "flagged", and the record compares equal with false.
        auto back = from_text<Outer>(c.text);
        ASSERT_TRUE(back) << c.text;
        EXPECT_EQ(*back, c.record) << c.text;
    }
}

TEST(RecordWrite, TextThatIsNotUtf8IsWrittenWithReplacementCharacters) {
    Outer record;
    // The byte FF cannot occur in UTF-8. It comes out as EF BF BD, the encoding of U+FFFD, and the
    // "a" before it stays.
    record.name = "a\xFF";
    EXPECT_EQ(to_json_text(record), "{\"name\":\"a\xEF\xBF\xBD\",\"note\":null,\"items\":[],\"byName\":{}}");
}

}  // namespace
}  // namespace velto::core::base
