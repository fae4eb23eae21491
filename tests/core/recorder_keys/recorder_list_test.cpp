/*
 * Checks the recorder list at three levels: its text form, the operations on the list in memory,
 * and the file that holds it. Parsing passes over malformed lines one by one, and writing puts the
 * entries in a fixed order, so equal lists give equal text. Each operation answers whether it
 * changed the list, and RecorderListFile::change uses that answer to decide whether to write. The
 * file tests then inject read and rename faults to show that old contents survive.
 */
#include "core/recorder_keys/recorder_list.h"

#include <gtest/gtest.h>

#include "tests/support/faulty_file_ops.h"
#include "tests/support/temp_dir.h"

namespace velto::core::recorder_keys {
namespace recorder_list_test {

namespace fs = std::filesystem;
using Op = test::FaultyFileOps::Op;
namespace rl = recorder_list;

const std::string R = "AABBCCDDEEFF";
const std::string R2 = "001122334455";

TEST(RecorderList, ReadsOnlyWellFormedLinesAndWritesSectionsInFixedOrder) {
    // Each malformed line sits among good ones, so a parser that stopped at the first bad line
    // would lose later entries. LF and CRLF endings are mixed on purpose, and the 65-letter person
    // is too long to be accepted.
    const std::string text = "last ann " + R2 +
                             "\r\n"
                             "name " +
                             R +
                             " Kitchen\r\n"
                             "name " +
                             R2 +
                             " Two words\n"  // four fields: passed over
                             "added bob " +
                             R +
                             "\n"
                             "added ann aabbccddeeff\n"  // lower-case ID in the file: passed over
                             "Added ann " +
                             R +
                             "\n"  // the word in another case
                             "forgotten ann " +
                             R +
                             "\n"
                             "added  ann " +
                             R +
                             "\n"  // two spaces
                             "added " +
                             std::string(65, 'a') + " " + R +
                             "\n"
                             "last ann " +
                             R +
                             "\n"  // the later last line wins
                             "added ann " +
                             R2;  // a last line without LF counts
    const RecorderList list = rl::parse_list_file(text);
    // The sections come out as added, forgotten, name, last, with ann before bob although bob was
    // read first. The forgotten line for ann and R is kept even though no valid line adds that
    // pair.
    EXPECT_EQ(rl::list_file_text(list), "added ann " + R2 + "\nadded bob " + R + "\nforgotten ann " + R + "\nname " +
                                            R + " Kitchen\nlast ann " + R + "\n");
    EXPECT_EQ(rl::parse_list_file(rl::list_file_text(list)), list);
    EXPECT_EQ(rl::list_file_text({}), "");
}

TEST(RecorderList, OperationsCheckTheirFormsAndSayWhatChanged) {
    RecorderList list;
    // IDs given to the operations may be in either case and are stored upper-case, so the next
    // call with R finds the pair present and answers false. In the file itself a lower-case ID is
    // passed over.
    EXPECT_TRUE(rl::list_add(list, "ann", "aabbccddeeff"));  // upper-cased
    EXPECT_FALSE(rl::list_add(list, "ann", R));
    EXPECT_FALSE(rl::list_add(list, std::string(65, 'a'), R));
    EXPECT_FALSE(rl::list_add(list, "ann", "aabbccddeefg"));
    EXPECT_TRUE(rl::list_set_last(list, "ann", R));
    EXPECT_FALSE(rl::list_set_last(list, "ann", R));
    EXPECT_FALSE(rl::list_set_last(list, std::string(65, 'a'), R));

    // Forgetting the last recorder drops the last entry; the pair stays added.
    EXPECT_TRUE(rl::list_forget(list, "ann", R));
    EXPECT_FALSE(list.last.contains("ann"));
    // Added and forgotten are separate sets, and a pair can be in both. That is why the list_add
    // further down answers true: the pair was still added, and removing its forgotten entry is the
    // change.
    EXPECT_TRUE(list.added.contains({"ann", R}));
    EXPECT_TRUE(rl::list_is_forgotten(list, "ann", "aabbccddeeff"));
    EXPECT_FALSE(rl::list_forget(list, "ann", R));
    EXPECT_FALSE(rl::list_forget(list, std::string(65, 'a'), R));
    // Adding it again brings it back.
    EXPECT_TRUE(rl::list_add(list, "ann", R));
    EXPECT_FALSE(rl::list_is_forgotten(list, "ann", R));

    EXPECT_TRUE(rl::list_set_name(list, R, "Kitchen"));
    EXPECT_FALSE(rl::list_set_name(list, R, "Kitchen"));
    EXPECT_TRUE(rl::list_set_name(list, R, "Desk"));
    // A name with a space would become a fourth field in its file line, which the parser passes
    // over, so it would be lost at the next read. It is refused here instead.
    EXPECT_FALSE(rl::list_set_name(list, R, "Two words"));
    EXPECT_FALSE(rl::list_set_name(list, R, std::string(41, 'a')));
    EXPECT_EQ(rl::list_name_of(list, "aabbccddeeff"), "Desk");
    EXPECT_EQ(rl::list_name_of(list, R2), std::nullopt);

    rl::list_add(list, "ann", R2);
    rl::list_add(list, "ann", "FFFFFFFFFFFF");
    rl::list_forget(list, "ann", "FFFFFFFFFFFF");
    // R2 and R remain. The lower-case spelling and R count as one recorder, as do the two R2
    // entries. FFFFFFFFFFFF was added but then forgotten, 123456789ABC was not added for ann, and
    // "x" is no ID.
    const auto ids = rl::held_ids(list, "ann", {R2, "aabbccddeeff", R, "FFFFFFFFFFFF", "123456789ABC", "x", R2},
                                  [](std::string_view id) { return id == "123456789ABC"; });
    EXPECT_EQ(ids, (std::vector<std::string>{R2, R}));
    // Additions belong to one person: R was added for ann, so bob does not hold it.
    EXPECT_TRUE(rl::held_ids(list, "bob", {R}, [](std::string_view) { return false; }).empty());
}

TEST(RecorderList, TheFileIsChangedWholeAndAnUnreadableOneIsNeverWrittenOver) {
    test::TempDir dir("velto-recorder-list");
    test::FaultyFileOps ops;
    RecorderListFile file(dir.path(), ops);
    const fs::path path = dir / std::string(kRecorderListFile);

    auto first = file.change([](RecorderList& l) { return rl::list_add(l, "ann", R); });
    // The three flags are independent: changed is the callback's answer, written says the new file
    // is in place, and unreadable describes the file that was found.
    EXPECT_TRUE(first.changed && first.written && !first.unreadable);
    EXPECT_EQ(test::read_text(path), "added ann " + R + "\n");
    auto same = file.change([](RecorderList& l) { return rl::list_add(l, "ann", R); });
    EXPECT_FALSE(same.changed);
    // The second change altered nothing, so the count stays at one: a callback that answers false
    // causes no write.
    EXPECT_EQ(ops.count(Op::Rename), 1u);  // written by temporary file and rename, once

    // A failed rename leaves the old file whole.
    ops.fail(Op::Rename, std::string(kRecorderListFile));
    EXPECT_FALSE(file.change([](RecorderList& l) { return rl::list_add(l, "bob", R); }).written);
    EXPECT_EQ(test::read_text(path), "added ann " + R + "\n");
    ops.heal();

    // A file that cannot be read is moved aside before the change is written; bob's entry is kept there.
    test::write_text(path, "added bob " + R + "\n\xff\n");
    // Unlike a malformed line, the byte 0xFF makes the whole file unreadable. read() reports this
    // and leaves the file where it is, since the change after it still finds it unreadable.
    EXPECT_TRUE(file.read().unreadable);
    auto after = file.change([](RecorderList& l) { return rl::list_add(l, "ann", R2); });
    EXPECT_TRUE(after.unreadable && after.written);
    // The change started from an empty list, so bob's entry is absent from the new file and
    // survives in the copy set aside.
    EXPECT_EQ(test::read_text(path), "added ann " + R2 + "\n");
    bool kept = false;
    // The copy's name has a varying ending, so it is looked for by its prefix. Its bytes must
    // match the damaged file exactly, including the 0xFF.
    for (const auto& e : fs::directory_iterator(dir.path()))
        if (e.path().filename().string().starts_with(std::string(kRecorderListFile) + ".unreadable-"))
            kept = test::read_text(e.path()) == "added bob " + R + "\n\xff\n";
    EXPECT_TRUE(kept);

    // When it cannot be moved aside either, nothing is written.
    test::write_text(path, "added bob " + R + "\n");
    // The content is well formed this time; the injected read fault is what makes it unreadable.
    // Both faults are needed, because with a working rename the file would be moved aside and a
    // new one written.
    ops.fail(Op::Read, std::string(kRecorderListFile));
    ops.fail(Op::Rename, std::string(kRecorderListFile));
    auto stuck = file.change([](RecorderList& l) { return rl::list_add(l, "ann", R); });
    // changed is true although nothing reached the disk, so a caller has to look at written to
    // know whether the change was kept.
    EXPECT_TRUE(stuck.unreadable && stuck.changed && !stuck.written);
    ops.heal();
    EXPECT_EQ(test::read_text(path), "added bob " + R + "\n");
}

}  // namespace recorder_list_test
}  // namespace velto::core::recorder_keys
