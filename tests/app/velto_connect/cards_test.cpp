// The person's recorder cards from the key listing, the replaced keys, the list of recorders on
// this PC, the conflict test and the link; the list's one writer; the clock stamp.
#include "app/velto_connect/cards.h"

#include <gtest/gtest.h>

#include "core/base/atomic_file.h"
#include "core/recorder_keys/recorder_list.h"
#include "tests/support/temp_dir.h"

namespace velto::app::velto_connect::cards_test {
namespace {

namespace rk = core::recorder_keys;
// The tag every Rig call uses for the person, so a recorder misses its card for its own state and
// not for belonging to someone else.
const std::string kPerson = "0123456789abcdef0123456789abcdef";
// The three IDs differ only in their first character and are added in ascending order, so the
// index checks below hold whether the cards follow insertion or sorting.
constexpr const char* kA = "A1B2C3D4E5F6";
constexpr const char* kB = "B1B2C3D4E5F6";
constexpr const char* kC = "C1B2C3D4E5F6";

// Builds a listed key of the Confirmed kind. No key bytes are filled in, so these tests rest on
// kind, ID and state alone; passing false keeps the item in the listing but marks its key
// unreadable.
rk::key_store::ListedKey confirmed(std::string id, bool readable = true) {
    rk::key_store::ListedKey key;
    key.kind = rk::key_store::ListedKey::Kind::Confirmed;
    key.id = std::move(id);
    key.key.state = readable ? rk::owner_key::ItemKey::State::Key : rk::owner_key::ItemKey::State::Unreadable;
    return key;
}

// Stands in for everything the cards are worked out from. A test changes the fields and calls
// cards() again; the callbacks read the fields when they are called, so a change shows in the next
// answer.
struct Rig {
    std::vector<rk::key_store::ListedKey> keys;
    // False makes the listing fail with an error, which is a different case from a listing that
    // works and holds no keys.
    bool listable = true;
    std::vector<std::string> replaced;
    std::set<std::string> conflicts;
    core::recorder::LinkCheck link;
    rk::RecorderList list;

    // The callbacks capture this, so the sources must not outlive the Rig. They ignore the person
    // they are given; in these tests only the recorder list tells persons apart.
    flow::CardSources sources() {
        flow::CardSources s;
        s.list_keys =
            [this](
                std::string_view) -> std::expected<std::vector<rk::key_store::ListedKey>, rk::key_store::ListingError> {
            if (!listable) return std::unexpected(rk::key_store::ListingError{});
            return keys;
        };
        s.replaced = [this](std::string_view) { return replaced; };
        // The ID arrives as a string_view and is copied into a string because this set has no
        // lookup by view.
        s.in_conflict = [this](std::string_view, std::string_view id) { return conflicts.count(std::string(id)) > 0; };
        s.check_link = [this](const std::string&) { return link; };
        return s;
    }
    std::vector<RecorderCard> cards() { return flow::cards(sources(), list, kPerson); }
    void add(const char* id) { rk::recorder_list::list_add(list, kPerson, id); }
};

TEST(RecorderCards, OnlyListedUnforgottenRecordersWithoutConflictGetACard) {
    Rig rig;
    rig.keys = {confirmed(kA), confirmed(kB), confirmed(kC), confirmed(kC), confirmed("A1B2C3D4E5F7", false)};
    // Nothing recorded as added (a missing velto-connect.txt): no card.
    EXPECT_TRUE(rig.cards().empty());
    // With all four added, each missing card has one cause: B is forgotten, C is in conflict and
    // the ID ending in F7 has an unreadable key. Only A is left, hence one card.
    rig.add(kA);
    rig.add(kB);
    rig.add(kC);
    rig.add("A1B2C3D4E5F7");
    // B's key stays in the listing, so it is the list's forgotten mark alone that hides the card.
    rk::recorder_list::list_forget(rig.list, kPerson, kB);
    rig.conflicts.insert(kC);
    auto cards = rig.cards();
    ASSERT_EQ(cards.size(), 1u);
    EXPECT_EQ(cards[0].mac12, kA);
    // The conflict is asked for on each call and not kept in the list, so C returns without being
    // added again.
    rig.conflicts.clear();
    cards = rig.cards();
    ASSERT_EQ(cards.size(), 2u);  // two items for C give one card; the unreadable key none
    EXPECT_EQ(cards[1].mac12, kC);
    EXPECT_EQ(flow::recorders_on_pc(rig.sources(), rig.list, kPerson), (std::vector<std::string>{kA, kC}));
}

TEST(RecorderCards, AReplacedKeyKeepsItsCardUnlessTheRecorderIsLinked) {
    Rig rig;
    rig.add(kA);
    rig.add(kB);
    // A has no key in the listing and gets its card through the replaced list alone; B is in both.
    rig.keys = {confirmed(kB)};
    rig.replaced = {kA, kB};
    auto cards = rig.cards();
    ASSERT_EQ(cards.size(), 2u);
    EXPECT_TRUE(cards[0].replaced);
    EXPECT_EQ(cards[0].phase, "notConnected");
    // A live link to A outweighs its replaced mark: the card turns to connected and drops the
    // mark, while B's card is not connected.
    rig.link = {core::recorder::LinkCheck::Kind::Linked, kA};
    cards = rig.cards();
    EXPECT_TRUE(cards[0].connected);
    EXPECT_EQ(cards[0].phase, "connected");
    EXPECT_FALSE(cards[0].replaced);
    EXPECT_FALSE(cards[1].connected);
    // Replaced keys are not "on this PC" for the giving and moving steps.
    EXPECT_EQ(flow::recorders_on_pc(rig.sources(), rig.list, kPerson), (std::vector<std::string>{kB}));
}

TEST(RecorderCards, NamesAndColoursComeFromTheKeptName) {
    Rig rig;
    rig.keys = {confirmed(kA), confirmed(kB)};
    rig.add(kA);
    rig.add(kB);
    // Only A gets a kept name, and its colour is read from that name. B has none and falls back to
    // lightblue and a name that is not empty.
    rk::recorder_list::list_set_name(rig.list, kA, "VELTO_NVY_D4E5F6");
    const auto cards = rig.cards();
    ASSERT_EQ(cards.size(), 2u);
    EXPECT_EQ(cards[0].colour, "navy");
    EXPECT_EQ(cards[1].colour, "lightblue");
    EXPECT_FALSE(cards[1].name.empty());
    // A find result of 0 means the text starts this way, which pins mac12 as the first member and
    // name as the second.
    EXPECT_EQ(card_json(cards[1]).dump().find(R"({"mac12":"B1B2C3D4E5F6","name":)"), 0u);
}

TEST(RecorderCards, NobodyOrAnUnlistableStoreGivesNoCards) {
    Rig rig;
    rig.keys = {confirmed(kA)};
    rig.add(kA);
    EXPECT_TRUE(flow::cards(rig.sources(), rig.list, std::nullopt).empty());
    // A failing listing gives the same empty answer as no recorders at all; the error does not
    // reach the caller.
    rig.listable = false;
    EXPECT_TRUE(rig.cards().empty());
    EXPECT_TRUE(flow::recorders_on_pc(rig.sources(), rig.list, kPerson).empty());
}

TEST(RecorderList, NotingARecorderUpperCasesItAndWritesOnlyAChange) {
    test::TempDir dir{"velto-cards"};
    auto state = state::make_app_state(core::service::Environment::Prod, dir.path());
    flow::note_recorder(*state, kPerson, "a1b2c3d4e5f6", "Desk");
    const auto file = dir.path() / rk::kRecorderListFile;
    auto list = flow::read_list(dir.path());
    EXPECT_TRUE(list.added.count({kPerson, kA}));
    EXPECT_EQ(rk::recorder_list::list_name_of(list, kA), "Desk");
    const auto written = std::filesystem::last_write_time(file);
    // The file is dated back an hour so that a rewrite would show even where file times are
    // coarse.
    std::filesystem::last_write_time(file, written - std::chrono::hours(1));
    // The ID is in the other case from the first call but names the same recorder, and the name is
    // unchanged, so nothing may be written.
    flow::note_recorder(*state, kPerson, kA, "Desk");
    EXPECT_EQ(std::filesystem::last_write_time(file), written - std::chrono::hours(1));
    // A file that cannot be read is set aside, never written over.
    ASSERT_TRUE(core::base::write_file_atomic(file, std::string("\xff\xfe not text\n")));
    flow::note_recorder(*state, kPerson, kB, "");
    bool aside = false;
    // The file set aside has a further suffix after the fixed part of its name, so the folder is
    // searched by prefix.
    for (const auto& e : std::filesystem::directory_iterator(dir.path()))
        aside |= e.path().filename().string().starts_with("velto-connect.txt.unreadable-");
    EXPECT_TRUE(aside);
}

TEST(ClockStamp, FourteenDigitsWithoutSeparators) {
    // Single digits are padded to two: month 2 gives 02, and 9:05:07 gives 090507.
    EXPECT_EQ(flow::clock_stamp(platform::CivilTime{2026, 2, 3, 9, 5, 7}), "20260203090507");
    // Without an argument the stamp is not a fixed value, so only its length can be checked.
    EXPECT_EQ(flow::clock_stamp().size(), 14u);
}

}  // namespace
}  // namespace velto::app::velto_connect::cards_test
