/*
 * Drives passes that ask a service for a person's recent notes, keep them in a cache and ask for a
 * menu rebuild when the cache changed. World plays the service and the sign-in state through the
 * callbacks in PassSides, so a test sets the next answer, runs a pass and looks at the counters
 * and at notes_for(). The remaining tests cover the repeating loop with its stop, which note ids
 * are shown, and how titles become menu labels.
 */
#include "app/tray/tray_recent.h"

#include <fmt/format.h>
#include <gtest/gtest.h>

#include "core/base/stop.h"
#include "core/base/strict_json.h"
#include "tests/support/log_capture.h"

namespace velto::app::tray::tray_recent::tray_recent_test {
namespace {

// Puts n into the first eight hex digits and keeps the rest fixed: id(1) begins "00000001-1b3d",
// so ids differ but all have the canonical form.
std::string id(int n) { return fmt::format("{:08x}-1b3d-4e5f-8a9b-0c1d2e3f4a5b", n); }

// A service and a sign-in state for passes: what the service answers next, who is signed in (and
// who is signed in once the answer came), and the rebuilds asked for.
struct World {
    std::optional<std::string> user = "ann";
    std::optional<std::string> user_after;  // set: the person signed in once the answer came
    std::expected<RecentNotes, core::service::ApiError> answer = RecentNotes{};
    int requests = 0;
    int rebuilds = 0;
    bool answered = false;

    // The callbacks capture this, so the World has to outlive the sides it hands out.
    PassSides sides() {
        PassSides s;
        // Answers differently before and after the fetch when user_after is set, which is how a
        // change of person in the middle of a request is played.
        s.signed_in_user_id = [this] { return answered && user_after ? user_after : user; };
        // Gives a token only for the person signed in now, so a pass cannot fetch in another
        // person's name.
        s.token_for_user = [this](std::string_view who) -> std::optional<std::string> {
            if (!user || *user != who) return std::nullopt;
            return "token";
        };
        s.fetch = [this](const std::string&) {
            ++requests;
            answered = true;
            return answer;
        };
        s.rebuild_menu = [this] { ++rebuilds; };
        return s;
    }
    void run_pass() {
        // Each pass starts before its answer; without this a second pass would begin with
        // user_after already signed in.
        answered = false;
        pass(sides());
    }
};

RecentNotes notes(std::vector<RecentNote> items) { return RecentNotes{std::move(items)}; }

class TrayRecent : public testing::Test {
protected:
    // The cache is shared by the whole module, so it is emptied before a test as well as after it.
    void SetUp() override { forget_cache(); }
    void TearDown() override { forget_cache(); }
    const RecentOwner ann{"ann", std::nullopt};
};

TEST_F(TrayRecent, AnswersAreKeptForTheirPersonAndRebuildOnlyOnAChange) {
    World w;
    w.answer = notes({});
    w.run_pass();
    EXPECT_EQ(w.rebuilds, 1) << "the first answer, even empty, fills the empty cache";
    w.run_pass();
    EXPECT_EQ(w.rebuilds, 1);
    w.answer = notes({{id(1), std::nullopt}});
    w.run_pass();
    w.run_pass();
    EXPECT_EQ(w.rebuilds, 2) << "two equal answers rebuild once";
    w.answer = notes({{id(1), "Title"}});
    w.run_pass();
    EXPECT_EQ(w.rebuilds, 3) << "a title from null to text";
    EXPECT_EQ(notes_for(ann), (std::vector<RecentNote>{{id(1), "Title"}}));
    EXPECT_TRUE(notes_for(RecentOwner{"bob", std::nullopt}).empty());
    EXPECT_TRUE(notes_for(std::nullopt).empty());

    // The person leaves while the request is under way: dropped, the cache as it was.
    test::LogCapture log;
    w.user_after = "bob";
    w.answer = notes({{id(2), "Other"}});
    w.run_pass();
    EXPECT_TRUE(log.contains("recent notes: the answer was for a person who is not signed in any more; dropped"));
    EXPECT_EQ(notes_for(ann), (std::vector<RecentNote>{{id(1), "Title"}}));
    EXPECT_EQ(w.rebuilds, 3);

    // Nobody signed in: no request, the cache emptied, one rebuild since it held a note.
    w.user_after.reset();
    w.user.reset();
    const int requests = w.requests;
    w.run_pass();
    // The first of these passes empties the cache and rebuilds, 3 + 1 = 4; the second finds it
    // empty and asks for nothing.
    w.run_pass();
    EXPECT_EQ(w.requests, requests);
    EXPECT_EQ(w.rebuilds, 4);
    EXPECT_TRUE(notes_for(ann).empty());
}

TEST_F(TrayRecent, FailuresLogOneLineAPassAndKeepTheNotes) {
    World w;
    w.answer = notes({{id(1), "Kept"}});
    w.run_pass();
    test::LogCapture log;
    w.answer = std::unexpected(core::service::ApiError::unauthorized());
    core::base::ManualClock clock;
    core::base::StopSource stop;
    int passes = 0;
    PassSides sides = w.sides();
    // Keeps the original callback under its own name; the new one takes its place in sides and
    // would otherwise call itself.
    const auto fetch = sides.fetch;
    sides.fetch = [&](const std::string& token) {
        // The stop comes during the third fetch, so that pass still finishes and logs its line,
        // and only the wait after it is cut short.
        if (++passes == 3) stop.request_stop();
        return fetch(token);
    };
    run(sides, clock, stop.get_token());
    EXPECT_EQ(passes, 3);
    std::chrono::milliseconds slept{0};
    for (const auto& d : clock.sleeps()) slept += d;
    // A wait is slept in steps of kLook, with a look at the stop between them: two full waits,
    // then a single step in which the stop is noticed.
    EXPECT_EQ(slept, 2 * kEvery + kLook) << "a minute between passes; the stop ends the third wait";
    std::size_t lines = 0;
    for (const auto& r : log.records()) lines += r.message.starts_with("recent notes: ") ? 1 : 0;
    EXPECT_EQ(lines, 3u);
    EXPECT_EQ(notes_for(ann), (std::vector<RecentNote>{{id(1), "Kept"}}));
}

TEST_F(TrayRecent, OnlyCanonicalIdsAreShownAndAtMostFive) {
    World w;
    std::vector<RecentNote> seven;
    for (int i = 1; i <= 7; ++i) seven.push_back({id(i), std::nullopt});
    // One id in braces and one without dashes are both refused. The limit of five applies after
    // that: cutting the seven first would leave only 1, 3 and 5.
    seven[1].id = "{" + id(2) + "}";
    seven[3].id = "0f8e4a2c1b3d4e5f8a9b0c1d2e3f4a5b";
    w.answer = notes(seven);
    w.run_pass();
    std::vector<std::string> shown;
    for (const auto& n : notes_for(ann)) shown.push_back(n.id);
    EXPECT_EQ(shown, (std::vector<std::string>{id(1), id(3), id(5), id(6), id(7)}));
    EXPECT_TRUE(is_canonical_id("0F8E4A2C-1B3D-4E5F-8A9B-0C1D2E3F4A5B"));
    EXPECT_FALSE(is_canonical_id(""));

    // The answer's forms: an object without items, an array of its fields, a note without id.
    EXPECT_EQ(core::base::from_text<RecentNotes>("{}").value(), RecentNotes{});
    // Fields may come as an array in their order or as an object by name. The second note has no
    // id, so its id stays empty.
    EXPECT_EQ(core::base::from_text<RecentNotes>(R"([[["a", null], {"title": "t"}]])").value(),
              notes({{"a", std::nullopt}, {"", "t"}}));
}

TEST_F(TrayRecent, LabelsAreTrimmedAndCutToFortyEightClusters) {
    const std::string untitled = "Untitled note";
    std::string long_title;
    // Each thumb is two code points of four bytes, so one cluster takes 8 bytes. A cut by bytes or
    // by code points would split it or count it twice.
    for (int i = 0; i < 49; ++i) long_title += "\xF0\x9F\x91\x8D\xF0\x9F\x8F\xBD";  // thumbs up, skin tone
    struct Case {
        std::optional<std::string> title;
        std::string label;
    };
    // The mark takes a place of its own: 48 clusters stay whole, while 49 become 47 and the mark,
    // again 48. For the thumbs that is 47 * 8 = 376 bytes before the mark.
    const std::vector<Case> cases = {
        {std::nullopt, untitled},
        {"", untitled},
        {" \t ", untitled},
        {"\xE3\x80\x80", untitled},  // ideographic space
        {"\xC2\xA0", untitled},      // no-break space
        {"  word  ", "word"},
        {std::string(48, 'x'), std::string(48, 'x')},
        {std::string(49, 'x'), std::string(47, 'x') + "\u2026"},
        {long_title, long_title.substr(0, 47 * 8) + "\u2026"},
        {"A & B", "A & B"},
    };
    for (const auto& c : cases) EXPECT_EQ(menu_label("en", c.title), c.label) << c.title.value_or("(none)");
}

}  // namespace
}  // namespace velto::app::tray::tray_recent::tray_recent_test
