// The recorder's answer framing, message grammar, commands and readers, case by case.
#include "core/recorder/wire.h"

#include <gtest/gtest.h>

namespace velto::core::recorder {
namespace {

using Fields = std::vector<std::vector<std::string>>;

// Reduces the split answers to their field lists, so whole notifications can be compared in one
// step.
Fields fields_of(std::string_view text) {
    Fields out;
    for (const auto& m : link::split_answers(text)) out.push_back(m.fields);
    return out;
}

// Builds a reply directly from its fields, so the reader tests do not depend on the framing.
McuReply msg(std::vector<std::string> f) { return McuReply{std::move(f)}; }

TEST(WireFraming, NotificationsSplitIntoMessages) {
    using namespace std::string_literals;
    // The s suffix matters for the first case: it keeps the length, where a plain literal would
    // end at its leading NUL. Each "MCU&" starts a new message even without a line break before
    // it, so "MCU&STE&1MCU&RT&A001&12" gives two. An empty first field yields no message, but
    // empty later fields are kept.
    const std::vector<std::pair<std::string, Fields>> cases = {
        {"\0\r\nMCU&STE&0\r\n"s, {{"STE", "0"}}},
        {"noise MCU&STO", {{"STO"}}},
        {"MCU&", {}},
        {"MCU&&x", {}},
        {"MCU&STA&", {{"STA", ""}}},
        {"MCU&A&&B", {{"A", "", "B"}}},
        {"MCU&STE&1MCU&RT&A001&12", {{"STE", "1"}, {"RT", "A001", "12"}}},
        {"no marker at all", {}},
        {"", {}},
        // Only NUL, LF, CR and space are trimmed: a TAB or form feed stays in the last field.
        {"MCU&STO\t", {{"STO\t"}}},
        {"MCU&STE&0\f", {{"STE", "0\f"}}},
        // A broken piece is skipped, the rest of the notification still read.
        {"MCU&&MCU&FW&2.3", {{"FW", "2.3"}}},
        {"MCUMCU&U&12", {{"U", "12"}}},
    };
    for (const auto& [text, want] : cases) EXPECT_EQ(fields_of(text), want) << "notification: " << text;
}

TEST(WireCommands, BuildersRefuseWhatDoesNotFitTheGrammar) {
    // The time is exactly 14 digits. The three refusals below are 13 digits, 15 digits, and 13
    // digits with a letter.
    EXPECT_EQ(wire::set_time_command("20261218134501"), "APP&T&20261218134501");
    EXPECT_EQ(wire::set_time_command("2026121813450"), std::nullopt);
    EXPECT_EQ(wire::set_time_command("202612181345011"), std::nullopt);
    EXPECT_EQ(wire::set_time_command("2026121813450x"), std::nullopt);
    EXPECT_EQ(wire::delete_command("REC", "A001.dat"), "APP&D&REC&A001.dat");
    // The ampersand is the separator, so a name holding one would change the number of fields in
    // the command.
    EXPECT_EQ(wire::delete_command("REC", "A&1"), std::nullopt);
    EXPECT_EQ(wire::delete_command("", "A1"), std::nullopt);
    EXPECT_EQ(wire::download_command("REC", "A 01"), std::nullopt);
    // 64 characters is the longest name accepted; 65 is refused, not cut.
    EXPECT_EQ(wire::download_command("REC", std::string(64, 'a')), "APP&U&REC&" + std::string(64, 'a'));
    EXPECT_EQ(wire::download_command("REC", std::string(65, 'a')), std::nullopt);
    EXPECT_EQ(wire::list_command("REC"), "APP&LIST&REC");
    // A listed name that could climb or reach into another folder is no entry of this PC's.
    for (const auto* name : {"b/y.opus", "c\\d.opus", ".", "..", "a&b", ""})
        EXPECT_FALSE(wire::is_plain_entry_name(name)) << name;
    // Only the exact names "." and ".." are special. Dots elsewhere in a name, or three of them,
    // do no harm.
    for (const auto* name : {"REC_20261219093000.opus", "...", ".hidden", "a..b"})
        EXPECT_TRUE(wire::is_plain_entry_name(name)) << name;
    const auto key = wire::key_command("00112233445566778899AABBCCDDEEFF");
    ASSERT_TRUE(key);
    // The key goes out in small letters whatever case it came in. The length is the 7 characters
    // of "APP&SK&" plus 32 digits, which makes 39.
    EXPECT_EQ(*key, "APP&SK&00112233445566778899aabbccddeeff");
    EXPECT_EQ(key->size(), 39u);
    EXPECT_EQ(wire::key_command("0011223344556677889900aabbccddeeg"), std::nullopt);
    EXPECT_EQ(wire::key_command("00"), std::nullopt);
}

TEST(WireReaders, FileEntriesCountsAndSizes) {
    // An unreadable size does not cost the entry: it stays listed with size 0. The same happens to
    // 4294967296, one more than 32 bits can hold.
    EXPECT_EQ(wire::parse_file_entry(msg({"F", "REC", "A001.dat", "abc"})), (FileEntry{"REC", "A001.dat", 0}));
    EXPECT_EQ(wire::parse_file_entry(msg({"F", "REC", "A001.dat", "+7", "extra"})), (FileEntry{"REC", "A001.dat", 7}));
    EXPECT_EQ(wire::parse_file_entry(msg({"F", "REC", "A001.dat", "4294967296"})), (FileEntry{"REC", "A001.dat", 0}));
    // Unlike a bad size, a bad name, a missing size field or a tag in the wrong case drops the
    // whole entry.
    EXPECT_EQ(wire::parse_file_entry(msg({"F", "REC", "A 01", "5"})), std::nullopt);
    EXPECT_EQ(wire::parse_file_entry(msg({"F", "REC", std::string(65, 'n'), "5"})), std::nullopt);
    EXPECT_EQ(wire::parse_file_entry(msg({"F", "REC", "A001.dat"})), std::nullopt);
    EXPECT_EQ(wire::parse_file_entry(msg({"f", "REC", "A001.dat", "1"})), std::nullopt);

    // The number counts only under the tag that was asked for, so the answer to another question
    // can't be taken for this one.
    EXPECT_EQ(wire::reply_number(msg({"LIST", "3"}), "LIST"), 3u);
    EXPECT_EQ(wire::reply_number(msg({"LIST", "3"}), "DIRS_SUM"), std::nullopt);
    EXPECT_EQ(wire::reply_number(msg({"LIST"}), "LIST"), std::nullopt);
    // One above the largest 64-bit value gives nothing instead of wrapping round to 0; the largest
    // value itself is still read.
    EXPECT_EQ(wire::reply_number(msg({"LIST", "18446744073709551616"}), "LIST"), std::nullopt);
    EXPECT_EQ(wire::reply_number(msg({"LIST", "18446744073709551615"}), "LIST"), UINT64_MAX);

    using K = SizeAnswer::Kind;
    // A refusal is kept apart from an answer that can't be read. Neither turns into a size of 0,
    // unlike the size in a file entry.
    EXPECT_EQ(wire::read_size_answer(msg({"U", "ERR"})).kind, K::Refused);
    EXPECT_EQ(wire::read_size_answer(msg({"U", "+12"})), (SizeAnswer{K::Size, 12}));
    EXPECT_EQ(wire::read_size_answer(msg({"U", "-1"})).kind, K::Unreadable);
    EXPECT_EQ(wire::read_size_answer(msg({"U", "+"})).kind, K::Unreadable);
    EXPECT_EQ(wire::read_size_answer(msg({"U"})).kind, K::Unreadable);
    EXPECT_EQ(wire::read_size_answer(msg({"D", "12"})).kind, K::Unreadable);
}

// Two separate questions are put to each message: whether it reports a recording event, and which
// state it shows. One does not follow from the other: "STE 2" is an event with the state not
// recording, while "DISK ERR" shows not recording without being an event.
TEST(WireReaders, RecordEventsAndStates) {
    struct Case {
        std::vector<std::string> fields;
        bool event;
        RecordState state;
    };
    using S = RecordState;
    // RT has two forms: a lone 0 means no take, while a name with a number of 0 or more means one
    // is running. A negative number or an empty name leaves the state unknown, and so does STA
    // without a name.
    const std::vector<Case> cases = {
        {{"STE", "0"}, false, S::NotRecording},    {{"STE", "1"}, true, S::Recording},
        {{"STE", "2"}, true, S::NotRecording},     {{"STE"}, true, S::Unknown},
        {{"STE", "x"}, true, S::Unknown},          {{"RT", "0"}, true, S::NotRecording},
        {{"RT", "A001", "0"}, true, S::Recording}, {{"RT", "A001", "-3"}, true, S::Unknown},
        {{"RT", "", "4"}, true, S::Unknown},       {{"STA", "A002.dat"}, true, S::Recording},
        {{"STA", " "}, true, S::Unknown},          {{"STA"}, true, S::Unknown},
        {{"STO"}, true, S::NotRecording},          {{"AUTO", "STA"}, true, S::Recording},
        {{"AUTO", "STO"}, true, S::NotRecording},  {{"DISK", "ERR"}, false, S::NotRecording},
        {{"REC", "ERR"}, false, S::NotRecording},  {{"FW", "1"}, false, S::Unknown},
    };
    for (const auto& c : cases) {
        // Several rows share a first field, so the state check below also prints the number of
        // fields to tell them apart.
        EXPECT_EQ(wire::is_record_event(msg(c.fields)), c.event) << c.fields[0];
        EXPECT_EQ(recording_state::from_message(msg(c.fields)), c.state) << c.fields[0] << " " << c.fields.size();
    }
    // Reads the reply to a control command, which is narrower than from_message: "STE 1" is
    // recording there but unknown here, as it answers another question.
    EXPECT_EQ(recording_state::from_control_reply(msg({"STA"})), RecordState::Unknown);
    EXPECT_EQ(recording_state::from_control_reply(msg({"STA", "A1"})), RecordState::Recording);
    EXPECT_EQ(recording_state::from_control_reply(msg({"STO", "x"})), RecordState::NotRecording);
    EXPECT_EQ(recording_state::from_control_reply(msg({"AUTO", "STO"})), RecordState::NotRecording);
    EXPECT_EQ(recording_state::from_control_reply(msg({"STE", "1"})), RecordState::Unknown);

    // Blanks around the name are trimmed. A lone 0 is no name, neither in RT nor in STA, and a
    // name with the separator in it is refused.
    EXPECT_EQ(recording_state::take_name(msg({"RT", " A001.dat ", "4"})), "A001.dat");
    EXPECT_EQ(recording_state::take_name(msg({"RT", "0"})), std::nullopt);
    EXPECT_EQ(recording_state::take_name(msg({"STA", "0"})), std::nullopt);
    EXPECT_EQ(recording_state::take_name(msg({"STA", "a&b"})), std::nullopt);
    // Here a space inside the name is kept and only the outer blanks go. A name of blanks alone
    // counts as none.
    EXPECT_EQ(recording_state::started_take_name(msg({"STA", " a b "})), "a b");
    EXPECT_EQ(recording_state::started_take_name(msg({"STA", "  "})), std::nullopt);
}

}  // namespace
}  // namespace velto::core::recorder
