/*
 * Runs searches over small in-memory notes and checks the JSON text that comes back for a request
 * URL. An empty optional means that the request is not answered here, which differs from an answer
 * with no hits. The helpers form a chain: note builds a LocalNote, answer runs the search and
 * parses the text, and ids reduces the answer to the order of its hits.
 */
#include "core/local_search/search.h"

#include <gtest/gtest.h>

namespace velto::core::local_search {
namespace {

using nlohmann::json;

// The defaults let a case name just the values it depends on. Notes built without dates all share
// one created date, so their order then rests on other criteria.
struct NoteSpec {
    std::string id;
    std::optional<std::string> title;
    std::vector<std::pair<FieldKind, std::string>> more;
    std::string created_at = "2024-01-01";
    std::optional<std::string> recorded_at = std::nullopt;
    std::optional<std::string> workspace = std::nullopt;
};

// The title is stored twice, as the note's own value and as its first field. A note without a
// title gets no title field, so its hits can come from the other fields alone.
LocalNote note(const NoteSpec& s) {
    LocalNote n;
    n.id = s.id;
    n.status = "ready";
    n.created_at = s.created_at;
    n.title = s.title;
    n.recorded_at = s.recorded_at;
    n.workspace_id = s.workspace;
    if (s.title) n.fields.push_back(make_field(*s.title, FieldKind::Title));
    for (const auto& [kind, text] : s.more) n.fields.push_back(make_field(text, kind));
    return n;
}

// A missing answer becomes a JSON string. Real answers are objects, so the two can never compare
// equal.
json answer(const std::vector<LocalNote>& notes, std::string_view query,
            std::optional<std::string_view> workspace = std::nullopt) {
    // The name is qualified because the arguments are standard library types, through which a
    // plain call could also find std::search.
    auto text = local_search::search(notes, "https://api.test/v1/recordings/search?" + std::string(query), workspace);
    if (!text) return json("no answer");
    return json::parse(*text);
}

// When there was no answer, the parameter is a string and the "items" lookup throws, so the test
// fails and does not pass with an empty list.
std::vector<std::string> ids(const json& a) {
    std::vector<std::string> out;
    for (const auto& item : a["items"]) out.push_back(item["id"]);
    return out;
}

TEST(LocalSearch, ExactAnswerForOneTitleMatch) {
    LocalNote n = note({"n1", "Budget", {}});
    n.locked = json{{"reason", "free_history"}};
    // The plus signs decode to spaces and are trimmed from the query. The unknown parameter and
    // the fragment have no effect. Comparing the whole text also fixes the key order and the
    // values written as null.
    const auto text = local_search::search({n}, "/v1/recordings/search?q=+budget+&facets=x#frag", std::nullopt);
    EXPECT_EQ(text, R"({"items":[{"createdAt":"2024-01-01","highlights":[],"id":"n1",)"
                    R"("locked":{"reason":"free_history"},"matchedField":"title","matchedIn":"title",)"
                    R"("recordedAt":null,"segmentPreview":"Budget","source":null,"status":"ready",)"
                    R"("title":"Budget"}],"nextCursor":null,"query":"budget","total":1})");
    EXPECT_EQ(local_search::search({}, "/v1/recordings/search?q=x", std::nullopt),
              R"({"items":[],"nextCursor":null,"query":"x","total":0})");
}

TEST(LocalSearch, RequestsItDoesNotAnswer) {
    const std::vector<LocalNote> notes{note({"n1", "Plan", {}})};
    // An encoded "?!" or a dash contains no word to search for. Limits need digits that fit the
    // number type: a lone plus sign and a value above 64 bits both fail. A cursor needs "local."
    // followed by digits, and parameter names are case-sensitive. "page" prevents an answer,
    // unlike the ignored "facets" above.
    for (const char* q : {"", "q=", "q=%3F%21", "q=%E2%80%94", "q=plan&page=2", "q=plan&limit=abc", "q=plan&limit=-1",
                          "q=plan&limit=", "q=plan&limit=%2B", "q=plan&limit=99999999999999999999", "q=plan&cursor=25",
                          "q=plan&cursor=local.", "q=plan&cursor=local.%2B", "q=plan&cursor=local.-1",
                          "q=plan&cursor=local.x", "Q=plan"}) {
        EXPECT_EQ(answer(notes, q), json("no answer")) << q;
    }
    EXPECT_EQ(local_search::search(notes, "/v1/recordings/search", std::nullopt), std::nullopt);
}

TEST(LocalSearch, FoldingAcrossScripts) {
    const std::vector<LocalNote> notes{
        note({"de1", std::nullopt, {{FieldKind::Transcript, "Herr Mueller kommt"}}}),
        note({"de2", std::nullopt, {{FieldKind::Transcript, "Frau Muller geht"}}}),
        note({"de3", "Hauptstra\u00dfe 5", {}}),
        note({"de4", "Strasse", {}}),
        note({"el", "\u039a\u038c\u03a3\u039c\u039f\u03a3", {}}),
        note({"ru", std::nullopt, {{FieldKind::Summary, "\u041f\u0440\u0438\u0432\u0435\u0442 \u043c\u0438\u0440"}}}),
        note({"ja", "\u4eca\u65e5\u306e\u4f1a\u8b70", {}}),
    };
    // The query gives the forms "mueller" and "muller", so it finds both spellings. The dates are
    // equal, and the higher id comes first.
    EXPECT_EQ(ids(answer(notes, "q=M%C3%BCller&sort=date")), (std::vector<std::string>{"de2", "de1"}));
    // A match may start inside a word: "strase" is found in the folded "hauptstrase 5".
    EXPECT_EQ(ids(answer(notes, "q=strasse")), (std::vector<std::string>{"de4", "de3"}));
    EXPECT_EQ(ids(answer(notes, "q=Stra%C3%9Fe")), (std::vector<std::string>{"de4", "de3"}));
    // The query ends in the final sigma and the title is in capitals; both fold to the same
    // letters.
    EXPECT_EQ(ids(answer(notes, "q=%CE%BA%CF%8C%CF%83%CE%BC%CE%BF%CF%82")), std::vector<std::string>{"el"});
    EXPECT_EQ(ids(answer(notes, "q=%D0%9F%D0%A0%D0%98%D0%92%D0%95%D0%A2")), std::vector<std::string>{"ru"});
    EXPECT_EQ(ids(answer(notes, "q=%E4%BC%9A%E8%AD%B0")), std::vector<std::string>{"ja"});
}

TEST(LocalSearch, WordsMustShareOneField) {
    // The first note has both words, but one in the title and one in the transcript, so it is no
    // hit.
    const std::vector<LocalNote> notes{
        note({"split", "meeting", {{FieldKind::Transcript, "budget"}}}),
        note({"both", std::nullopt, {{FieldKind::Transcript, "the budget meeting"}}}),
    };
    EXPECT_EQ(ids(answer(notes, "q=budget+meeting")), std::vector<std::string>{"both"});
}

TEST(LocalSearch, QueryWords) {
    // Repeats are recognised regardless of case, and the first spelling is kept.
    EXPECT_EQ(query_words("Plan plan PLAN"), std::vector<std::string>{"Plan"});
    // Punctuation is stripped from the ends of a word but kept inside it, and a token made of
    // punctuation alone disappears.
    EXPECT_EQ(query_words("\u201e(e-mail)\u201c \u00bfqu\u00e9? \u2014 ..."),
              (std::vector<std::string>{"e-mail", "qu\u00e9"}));
    // Thirteen words are given and the list stops at twelve, so "m" is lost.
    EXPECT_EQ(query_words("a b c d e f g h i j k l m").size(), 12u);
    EXPECT_EQ(query_words("a b c d e f g h i j k l m").back(), "l");
}

TEST(LocalSearch, PagesCursorsAndLimits) {
    std::vector<LocalNote> notes;
    // The ids run from n10 to n39. With two digits each, their text order equals their number
    // order.
    for (int i = 0; i < 30; ++i) notes.push_back(note({"n" + std::to_string(10 + i), "plan", {}}));
    auto first = answer(notes, "q=plan");
    EXPECT_EQ(first["items"].size(), 25u);
    EXPECT_EQ(first["nextCursor"], "local.25");
    EXPECT_EQ(first["total"], 30);
    EXPECT_EQ(first["items"][0]["id"], "n39");
    // The cursor is the number of hits to skip. With n39 at position 0, position 25 is n14, and
    // five hits remain. The total still counts every hit.
    auto second = answer(notes, "q=plan&cursor=local.25");
    EXPECT_EQ(second["items"].size(), 5u);
    EXPECT_EQ(second["nextCursor"], nullptr);
    EXPECT_EQ(second["total"], 30);
    EXPECT_EQ(second["items"][0]["id"], "n14");
    // A limit of 0 is raised to 1, so paging always moves forward.
    EXPECT_EQ(answer(notes, "q=plan&limit=0")["items"].size(), 1u);
    EXPECT_EQ(answer(notes, "q=plan&limit=0")["nextCursor"], "local.1");
    EXPECT_EQ(answer(notes, "q=plan&limit=%2B500")["items"].size(), 30u);
    // This is the largest 64-bit value, and adding the limit to it would wrap round to a small
    // position. The answer must be an empty last page.
    auto beyond = answer(notes, "q=plan&cursor=local.18446744073709551615&limit=5");
    EXPECT_EQ(beyond["items"].size(), 0u);
    EXPECT_EQ(beyond["nextCursor"], nullptr);
    EXPECT_EQ(beyond["total"], 30);
}

TEST(LocalSearch, OrderWorkspaceAndDateWindow) {
    const std::vector<LocalNote> notes{
        note({"a", "plan", {}, "2024-03-01", "2024-01-05", "w1"}),
        note({"b", "plan", {}, "2024-02-01", std::nullopt, "w1"}),
        note({"c", std::nullopt, {{FieldKind::Summary, "plan"}}, "2024-09-01", std::nullopt, std::nullopt}),
        note({"d", std::nullopt, {{FieldKind::Transcript, "plan"}}, "2024-12-01", std::nullopt, "w2"}),
    };
    // Title hits come before the summary and transcript hits. Note "a" precedes "b" although its
    // recorded date is older; its created date is newer.
    EXPECT_EQ(ids(answer(notes, "q=plan")), (std::vector<std::string>{"a", "b", "c", "d"}));
    // The value is case-sensitive: "Date" leaves the default order in place.
    EXPECT_EQ(ids(answer(notes, "q=plan&sort=Date")), (std::vector<std::string>{"a", "b", "c", "d"}));
    // Sorting by date uses the recorded date where there is one, so "a" counts as 2024-01-05 and
    // comes last.
    EXPECT_EQ(ids(answer(notes, "q=plan&sort=date")), (std::vector<std::string>{"d", "c", "b", "a"}));
    // A note without a workspace is left out as soon as one is asked for.
    EXPECT_EQ(ids(answer(notes, "q=plan", "w1")), (std::vector<std::string>{"a", "b"}));
    // The start of the range is included and the end is not: "a" lies exactly on the start and
    // stays, "c" lies exactly on the end and goes.
    EXPECT_EQ(ids(answer(notes, "q=plan&from=2024-01-05&to=2024-09-01")), (std::vector<std::string>{"a", "b"}));
    // A shortened date works as a bound because "2024-09-01" sorts after its own beginning
    // "2024-09".
    const auto c = answer(notes, "q=plan&from=2024-09")["items"][0];
    EXPECT_EQ(c["matchedField"], "summary");
    // matchedIn is coarser than matchedField and reports a summary hit as a transcript hit.
    EXPECT_EQ(c["matchedIn"], "transcript");
}

TEST(LocalSearch, ReportedFieldAndPreview) {
    // The first note matches in two fields, and the title is the one reported. In the second, both
    // transcript fields match and the later one supplies the preview, with its markup removed.
    const std::vector<LocalNote> notes{
        note({"t", "Budget talk", {{FieldKind::Transcript, "the budget"}}}),
        note({"s", std::nullopt, {{FieldKind::Transcript, "budget one"}, {FieldKind::Transcript, "**budget** two"}}}),
    };
    const auto a = answer(notes, "q=budget");
    EXPECT_EQ(a["items"][0]["matchedField"], "title");
    EXPECT_EQ(a["items"][0]["segmentPreview"], "Budget talk");
    EXPECT_EQ(a["items"][1]["matchedField"], "transcript");
    EXPECT_EQ(a["items"][1]["segmentPreview"], "budget two");
}

TEST(LocalSearch, LoosePassOnlyWhenTheStrictOneFindsNothing) {
    std::vector<LocalNote> notes{note({"one", "weekly meeting", {}}), note({"two", "meet", {}})};
    // No note contains "meetings", so the stem "meeting" is tried. It finds "weekly meeting" but
    // not the shorter "meet".
    EXPECT_EQ(ids(answer(notes, "q=meetings")), std::vector<std::string>{"one"});
    notes.push_back(note({"three", "all meetings", {}}));
    // One strict hit is enough to skip the loose pass, so "one" is no longer found.
    EXPECT_EQ(ids(answer(notes, "q=meetings")), std::vector<std::string>{"three"});
    EXPECT_EQ(ids(answer(notes, "q=notes")), std::vector<std::string>{});
}

}  // namespace
}  // namespace velto::core::local_search
