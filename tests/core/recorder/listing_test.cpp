// The card read over a scripted recorder on a clock that runs the recorder's later sends: the
// listing with its count warnings and its one deadline, and the copy of a recording with its
// standby check, size rules, stall limits, let-go and the end of an abandoned serve.
#include "core/recorder/listing.h"

#include <gtest/gtest.h>

#include <fmt/format.h>

#include "core/recorder/kaf1_writer.h"
#include "tests/core/recorder/recorder_rig.h"
#include "tests/support/log_capture.h"

namespace velto::core::recorder::listing_test {
namespace {

using namespace std::chrono_literals;
using namespace test::recorder_rig;

// The command download_file() is expected to send for kFile. Answers and chunks are keyed by this
// exact text, so it must follow any change to kFile's folder or name.
const std::string kDownload = "APP&U&REC&A001.opus";
const FileEntry kFile{"REC", "A001.opus", 12};

// Cuts bytes into consecutive pieces of size, the last one shorter: 500 bytes at 244 give 244, 244
// and 12. Empty input gives no piece at all, so nothing is sent as file data. A size of 0 would
// loop forever on non-empty input.
std::vector<std::string> chunks_of(std::string_view bytes, std::size_t size = 244) {
    std::vector<std::string> out;
    for (std::size_t at = 0; at < bytes.size(); at += size) out.emplace_back(bytes.substr(at, size));
    return out;
}

// A rig that is already connected, with a sealed recording at hand. The clock is the one that runs
// callbacks registered with at(), which is how a test makes the recorder speak later, while the
// session is waiting.
struct Linked : BasicRig<test::EventClock> {
    // Each download listens to a receiver of this watch, so setting it to true before or during a
    // copy asks the copy to stop.
    base::Watch<bool> let_go{false};
    // Two different letters in unequal runs, 7000 bytes in all, so that swapped or missing pieces
    // show up when the opened audio is compared.
    std::string audio = std::string(4000, 'a') + std::string(3000, 'b');
    // Must stay declared after audio, because members are initialised in declaration order and
    // this one reads it. It is sealed with kKey, the key the rig files as confirmed, which is why
    // the copy can be opened.
    std::string file = *kaf1_writer::seal(audio, kKey);

    Linked() {
        // Set before connect(), since the rig runs script on a port as it makes it. The answer 0
        // means standby; without it the check ahead of a download would stop every copy.
        script = [](test::ScriptedRecorderPort& p) { p.answers["APP&STE"] = {"MCU&STE&0"}; };
        EXPECT_EQ(connect(), ConnectOutcome::connected());
        // Drops what connecting reported, so that tests can compare lines as a whole.
        lines.clear();
    }
    // Scripts the answer and the file data for the download command. The announced size defaults
    // to the real one; pass another to let the two disagree. Calling it again replaces both, so
    // one rig can serve several files in turn.
    void serve(std::string_view bytes, std::optional<std::uint64_t> announced = std::nullopt) {
        port().answers[kDownload] = {"MCU&U&" + std::to_string(announced.value_or(bytes.size()))};
        port().chunks[kDownload] = chunks_of(bytes);
    }
    // Downloads straight on the connection, past the session's own download(). The step is held
    // until the copy returns, and try_step() must be able to give one: its result is used
    // unchecked, so no other step may be open.
    DownloadOutcome download(const FileEntry& f = kFile) {
        auto step = session.try_step();
        return step->connection()->download_file(f, let_go.receiver());
    }
    bool sent(std::string_view command) { return port().wrote(command); }
};

// Both levels of the listing with faulty entries mixed in. A dropped entry is counted with its
// reason, and the reasons stand in the order they first came.
TEST(RecorderListing, FoldersFilesAndTheirCounts) {
    Linked rig;
    // Two folders are usable, REC and NOTES. Three are dropped: a space, 65 bytes where 64 is the
    // limit, and an item without a name. As 2 + 3 covers the 3 announced, the warning does not
    // suspect a lost frame.
    rig.port().answers["APP&LIST_DIRS"] = {"MCU&DIRS&REC", "MCU&DIRS&A B",   "MCU&DIRS&" + std::string(65, 'x'),
                                           "MCU&DIRS",     "MCU&DIRS&NOTES", "MCU&DIRS_SUM&3"};
    // A length that is no number, 1x, does not cost the entry: it is kept with 0 s and counts as
    // received. The name with a space counts as dropped yet is still listed.
    rig.port().answers["APP&LIST&REC"] = {"MCU&F&REC&A001.opus&12", "MCU&F&REC&A002.opus&1x", "MCU&F&REC&bad name&3",
                                          "MCU&LIST&3"};
    // An announced count of 0 with no entries is a normal answer and gives no warning.
    rig.port().answers["APP&LIST&NOTES"] = {"MCU&LIST&0"};
    const auto files = rig.session.list_files(kPerson, rig.ctx.reporter);
    ASSERT_TRUE(files.has_value());
    // The last field, false, marks a file that is listed but cannot be asked for, because a space
    // cannot go into a command.
    EXPECT_EQ(*files, (std::vector<FileEntry>{
                          {"REC", "A001.opus", 12}, {"REC", "A002.opus", 0}, {"REC", "bad name", 3, false}}));
    EXPECT_EQ(rig.lines, (std::vector<std::string>{
                             "8. Listing folders and files",
                             "   warning: 3 folders announced, 2 received, 3 dropped (a name with a space; a name "
                             "of more than 64 bytes; an entry without its fields)",
                             "   warning: 3 files announced in REC, 2 received, 1 dropped (a name with a space)",
                             "   REC/A001.opus  12 s",
                             "   REC/A002.opus  0 s",
                             "   REC/bad name  3 s  (no command can carry its name)",
                         }));
}

// Entries the reading drops came all the same: they are counted as dropped, with why, and only a
// count short of all that came still says a frame may be lost.
TEST(RecorderListing, EntriesTheReadingDropsAreCountedWithWhy) {
    Linked rig;
    // Two folders announced and two received, so the folder level adds no warning to the lines
    // compared below.
    rig.port().answers["APP&LIST_DIRS"] = {"MCU&DIRS&REC", "MCU&DIRS&NOTES", "MCU&DIRS_SUM&2"};
    // Built by count because a zero byte inside a literal would end the text when it is turned
    // into a std::string.
    const std::string nul(1, '\0');
    rig.port().answers["APP&LIST&REC"] = {"MCU&F&REC&A001.opus&12",
                                          "MCU&F&REC&A" + nul + "02.opus&3",
                                          "MCU&F&REC&" + std::string(300, 'a') + "&3",
                                          "MCU&F&REC&LPT\u00b9.opus&5",
                                          "MCU&F&REC&REC 1.opus&4",
                                          "MCU&F&REC&" + std::string(100, 'b') + "&6",
                                          "MCU&LIST&6"};
    // Four announced, but 1 received and 1 dropped make 2. The two left over are what adds the
    // question about a dropped frame.
    rig.port().answers["APP&LIST&NOTES"] = {"MCU&F&NOTES&B001.opus&1", "MCU&F&NOTES&B" + nul + "02.opus&1",
                                            "MCU&LIST&4"};
    // With Summary the heading and the line per file are left out, so just the warnings remain to
    // compare.
    const auto files = rig.session.list_files(kPerson, rig.ctx.reporter, ListingDetail::Summary);
    ASSERT_TRUE(files.has_value());
    // Names no command can carry but which name a file of the folder are listed, not askable; a
    // name with a control byte or longer than any file name is not.
    EXPECT_EQ(*files, (std::vector<FileEntry>{{"REC", "A001.opus", 12},
                                              {"REC", "LPT\u00b9.opus", 5, false},
                                              {"REC", "REC 1.opus", 4, false},
                                              {"REC", std::string(100, 'b'), 6, false},
                                              {"NOTES", "B001.opus", 1}}));
    EXPECT_EQ(rig.lines,
              (std::vector<std::string>{
                  "   warning: 6 files announced in REC, 1 received, 5 dropped (a name with a byte that is "
                  "not printable; a name of more than 64 bytes; a name with a space)",
                  "   warning: 4 files announced in NOTES, 1 received, 1 dropped (a name with a byte that is "
                  "not printable) (a dropped frame?)",
              }));
}

TEST(RecorderListing, EveryAnswerOfALongListingIsTaken) {
    // All answers arrive before the listing reads one: far more than the link keeps for a reader
    // that falls behind.
    Linked rig;
    // The counts must agree with what is sent here and below, because any warning would break the
    // check that no line was written.
    rig.port().answers["APP&LIST_DIRS"] = {"MCU&DIRS&REC", "MCU&DIRS_SUM&1"};
    auto& answers = rig.port().answers["APP&LIST&REC"];
    // The numbers are padded to four digits, and the lengths repeat from 0 to 59, so the last
    // entry, A2999.opus, has 2999 % 60 = 59 s.
    for (int i = 0; i < 3000; ++i) answers.push_back(fmt::format("MCU&F&REC&A{:04}.opus&{}", i, i % 60));
    answers.push_back("MCU&LIST&3000");
    const auto files = rig.session.list_files(kPerson, rig.ctx.reporter, ListingDetail::Summary);
    ASSERT_TRUE(files.has_value());
    // Asserted rather than expected, so that back() below is not reached on an empty list.
    ASSERT_EQ(files->size(), 3000u);
    EXPECT_EQ(files->back(), (FileEntry{"REC", "A2999.opus", 2999 % 60}));
    // The import's listing writes only what went wrong: the import logs its own line per pass.
    EXPECT_TRUE(rig.lines.empty()) << rig.lines.front();
}

// Names with a path separator, the names . and .., and entries of another folder must not reach
// the list. Refused is counted apart from dropped, and the names themselves go to the log.
TEST(RecorderListing, EntriesThatLeaveTheirFolderAreRefusedByName) {
    Linked rig;
    // One folder announced and one received agree, yet the warning is still written because two
    // more were refused.
    rig.port().answers["APP&LIST_DIRS"] = {"MCU&DIRS&a", "MCU&DIRS&a/b", "MCU&DIRS&..", "MCU&DIRS_SUM&1"};
    // Five refusals: a slash, .., ., a backslash, and an entry that names folder OTHER in the
    // answer for a. With ok.opus they make the 6 announced.
    rig.port().answers["APP&LIST&a"] = {"MCU&F&a&b/y.opus&3",  "MCU&F&a&..&3",         "MCU&F&a&.&3",
                                        "MCU&F&a&c\\d.opus&3", "MCU&F&OTHER&z.opus&3", "MCU&F&a&ok.opus&4",
                                        "MCU&LIST&6"};
    // A good answer is ready for the refused folder, so if the listing did ask for it, y.opus
    // would turn up in the result.
    rig.port().answers["APP&LIST&a/b"] = {"MCU&F&a/b&y.opus&5", "MCU&LIST&1"};
    // Must exist before list_files() runs, or the refusals would be logged with nothing capturing
    // them.
    test::LogCapture log;
    const auto files = rig.session.list_files(kPerson, rig.ctx.reporter);
    ASSERT_TRUE(files.has_value());
    EXPECT_EQ(*files, (std::vector<FileEntry>{{"a", "ok.opus", 4}}));
    // A refused folder is not even asked for its files.
    EXPECT_FALSE(rig.port().wrote("APP&LIST&a/b"));
    // The counts say what was refused: nothing was lost on the way.
    EXPECT_EQ(rig.lines, (std::vector<std::string>{
                             "8. Listing folders and files",
                             "   warning: 1 folders announced, 1 received, 2 refused",
                             "   warning: 6 files announced in a, 1 received, 5 refused",
                             "   a/ok.opus  4 s",
                         }));
    for (const auto* folder : {"a/b", ".."})
        EXPECT_TRUE(
            log.contains(fmt::format("recorder {}: the listing holds a folder that is refused: {}", kId, folder)))
            << folder;
    for (const auto* entry : {"a/b/y.opus", "a/..", "a/.", "a/c\\d.opus", "OTHER/z.opus"})
        EXPECT_TRUE(
            log.contains(fmt::format("recorder {}: the listing of a holds an entry that is refused: {}", kId, entry)))
            << entry;
}

// Each block builds its own rig, so a lost link, a moved clock or a held step cannot reach the
// next one.
TEST(RecorderListing, EmptyCardsStopsAndTheDeadline) {
    {
        Linked rig;
        rig.port().answers["APP&LIST_DIRS"] = {"MCU&DIRS&REC", "MCU&DIRS_SUM&1"};
        // An empty card is a success with an empty list, unlike the failures below, which return
        // no value.
        rig.port().answers["APP&LIST&REC"] = {"MCU&LIST&0"};
        const auto files = rig.session.list_files(kPerson, rig.ctx.reporter);
        ASSERT_TRUE(files.has_value());
        EXPECT_TRUE(files->empty());
        EXPECT_EQ(rig.lines.back(), "   no files on this velto");
    }
    {
        // Folder items keep coming, the closing answer never: the list ends 10 s after the command.
        Linked rig;
        rig.port().answers["APP&LIST_DIRS"] = {"MCU&DIRS&REC"};
        // One item a second, from 1 s to 29 s. If each item renewed the wait, the listing would
        // run far past 10 s, so this tells one deadline for the whole answer from a limit per
        // item.
        for (int s = 1; s < 30; ++s) rig.clock.at(std::chrono::seconds(s), [&] { rig.port().tell("MCU&DIRS&REC"); });
        const auto start = rig.clock.elapsed();
        EXPECT_FALSE(rig.session.list_files(kPerson, rig.ctx.reporter).has_value());
        EXPECT_EQ(rig.clock.elapsed() - start, 10s);
        EXPECT_EQ(rig.lines.back(), "STOP: no folder list in 10 s");
    }
    {
        Linked rig;
        // The folder list is complete but APP&LIST&REC has no answer, so it is the wait for the
        // files that runs out.
        rig.port().answers["APP&LIST_DIRS"] = {"MCU&DIRS&REC", "MCU&DIRS_SUM&1"};
        EXPECT_FALSE(rig.session.list_files(kPerson, rig.ctx.reporter).has_value());
        EXPECT_EQ(rig.lines.back(), "STOP: no file list for REC in 10 s");
        // The three calls on this rig depend on their order: the timeout leaves the link up, this
        // one loses it as the folder command goes out, and the next finds no connection.
        rig.port().lose_after = {"APP&LIST_DIRS"};
        EXPECT_FALSE(rig.session.list_files(kPerson, rig.ctx.reporter).has_value());
        EXPECT_EQ(rig.lines.back(), "STOP: the list could not be asked (the link dropped)");
        EXPECT_FALSE(rig.session.list_files(kPerson, rig.ctx.reporter).has_value());
        EXPECT_EQ(rig.lines.back(), "STOP: not connected");
    }
    {
        Linked rig;
        // The link was made for kPerson, so a request in another person's name is turned away.
        EXPECT_FALSE(rig.session.list_files(kOther, rig.ctx.reporter).has_value());
        EXPECT_EQ(rig.lines.back(), "STOP: this link belongs to someone else, or nobody is signed in: nothing done");
        // Kept in a named variable so that the step stays open during the call below; a temporary
        // would end at once and let the listing run.
        auto step = rig.session.try_step();
        EXPECT_FALSE(rig.session.list_files(kPerson, rig.ctx.reporter).has_value());
        EXPECT_EQ(rig.lines.back(), "STOP: another step is still running");
    }
}

TEST(RecorderDownload, ACopyOpensWithTheStoredKey) {
    Linked rig;
    // Serves 35 bytes more than announced. The copy must end at the announced size and leave the
    // surplus out, or received and the audio would be wrong.
    rig.serve(rig.file + "extra bytes past the announced size", rig.file.size());
    const auto out = rig.download();
    ASSERT_EQ(out.kind, DownloadOutcome::Kind::Fetched);
    EXPECT_TRUE(out.opened);
    EXPECT_TRUE(out.complete);
    EXPECT_EQ(out.audio, rig.audio);
    EXPECT_EQ(out.received, rig.file.size());
    const auto n = std::to_string(rig.file.size());
    EXPECT_EQ(rig.lines, (std::vector<std::string>{
                             "9. Fetching REC/A001.opus over Bluetooth",
                             "   announced " + n + " bytes",
                             "   received " + n + " of " + n + " bytes",
                             "10. Opening it with the stored key",
                             "   opened: 7000 audio bytes, complete: true",
                         }));
    // The file data channel is open just for the copy and must be closed again afterwards.
    EXPECT_FALSE(rig.port().file_data_open.load());

    rig.lines.clear();
    // One byte less, with the announced size shortened to match, so the transfer itself is whole.
    // That the recording is cut can be told only from its missing closing block; what was sealed
    // before it still opens.
    rig.serve(rig.file.substr(0, rig.file.size() - 1));
    const auto cut = rig.download();
    EXPECT_TRUE(cut.opened);
    EXPECT_FALSE(cut.complete);
    EXPECT_EQ(rig.lines.back(), "   the recording is cut (no closing block): the velto's file is untouched");

    // Fetched speaks of the transfer alone: five bytes arrive as announced, but they are no
    // recording, so there is no audio.
    rig.serve("hello");
    const auto plain = rig.download();
    EXPECT_EQ(plain.kind, DownloadOutcome::Kind::Fetched);
    EXPECT_FALSE(plain.opened);
    EXPECT_FALSE(plain.audio.has_value());
    EXPECT_EQ(rig.lines.back(), "   NOT OPENED: the file is not an encrypted (KAF1) recording");
}

// Every case must end before the download command goes out, with no file data channel left open.
TEST(RecorderDownload, NoCommandWhenTheRecorderMayRecordOrIsLetGo) {
    struct Case {
        std::string what;
        std::function<void(Linked&)> set;
        FileEntry file;
        DownloadOutcome::Kind kind;
        std::string line;
    };
    // One obstacle per case. A set left empty means that the file name alone is the obstacle.
    const std::vector<Case> cases = {
        {"let go", [](Linked& r) { r.let_go.set(true); }, kFile, DownloadOutcome::Kind::Failed,
         "STOP: the velto is being let go: no download command sent"},
        {"a name with a space",
         {},
         {"REC", "A 1", 0},
         DownloadOutcome::Kind::Failed,
         "STOP: this file name cannot go into a command"},
        {"not in standby", [](Linked& r) { r.port().answers["APP&STE"] = {"MCU&STE&1"}; }, kFile,
         DownloadOutcome::Kind::Recording,
         "STOP: the velto did not say it is in standby (it may be recording): no download command sent"},
        {"a take began after the question",
         [](Linked& r) {
             // Standby is answered first and a take is reported right behind it, so the standby
             // answer alone is not enough to go ahead.
             r.port().answers["APP&STE"] = {"MCU&STE&0", "MCU&STA&A002.opus"};
         },
         kFile, DownloadOutcome::Kind::Recording, "STOP: the velto is busy with a take: no download command sent"},
        {"no file data", [](Linked& r) { r.port().file_data_fails = true; }, kFile, DownloadOutcome::Kind::Failed,
         "STOP: could not subscribe to the file data channel (no file data here): no download command sent"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        Linked rig;
        // Served in full before the obstacle is set, so that without the obstacle the copy would
        // go through.
        rig.serve(rig.file);
        // Calling an empty std::function throws, hence the test.
        if (c.set) c.set(rig);
        EXPECT_EQ(rig.download(c.file).kind, c.kind);
        EXPECT_EQ(rig.lines.back(), c.line);
        EXPECT_FALSE(rig.sent(kDownload));
        EXPECT_FALSE(rig.port().file_data_open.load());
    }
}

// Once the download command is sent, giving up means sending APP&SHUT. The exception is a take the
// recorder began itself, which has already ended the serve.
TEST(RecorderDownload, AnAbandonedServeIsEnded) {
    struct Case {
        std::string what;
        std::vector<std::string> answers;
        // Whether APP&SHUT must have been sent by the end.
        bool shut;
        DownloadOutcome::Kind kind;
        std::string line;
    };
    // The sizes walk the limits from both sides: above 64000000000 is not believed and fails,
    // exactly that is believed but too large, as is one byte over kLargestRecordingCopy, and that
    // limit itself is accepted and then stalls at 0 bytes. MCU&AUTO&STA does not count as a take.
    const std::vector<Case> cases = {
        {"refused",
         {"MCU&U&ERR"},
         true,
         DownloadOutcome::Kind::Failed,
         "STOP: MCU&U&ERR: the velto refused the download. Sending APP&SHUT so the velto lets the file go."},
        {"refused, then a take",
         {"MCU&U&ERR", "MCU&STA&A002.opus"},
         false,
         DownloadOutcome::Kind::Recording,
         "STOP: MCU&U&ERR: the velto refused the download. The velto started a recording itself (Record pressed?): it "
         "ended the serve, no APP&SHUT sent."},
        {"refused, then AUTO&STA",
         {"MCU&U&ERR", "MCU&AUTO&STA"},
         true,
         DownloadOutcome::Kind::Failed,
         "STOP: MCU&U&ERR: the velto refused the download. Sending APP&SHUT so the velto lets the file go."},
        {"no answer",
         {},
         true,
         DownloadOutcome::Kind::Failed,
         "STOP: no MCU&U answer in 6 s. Sending APP&SHUT so the velto lets the file go."},
        {"unreadable",
         {"MCU&U&lots"},
         true,
         DownloadOutcome::Kind::Failed,
         "STOP: unexpected answer to the download command. Sending APP&SHUT so the velto lets the file go."},
        {"zero",
         {"MCU&U&0"},
         true,
         DownloadOutcome::Kind::Empty,
         "STOP: the velto announced 0 bytes. Sending APP&SHUT so the velto lets the file go."},
        {"more than a card",
         {"MCU&U&64000000001"},
         true,
         DownloadOutcome::Kind::Failed,
         "STOP: the velto announced 64000000001 bytes, more than its card can hold: not believed. Sending APP&SHUT so "
         "the velto lets the file go."},
        {"a card's worth",
         {"MCU&U&64000000000"},
         true,
         DownloadOutcome::Kind::TooLarge,
         "STOP: the velto announced 64000000000 bytes, more than a recording velto imports can hold. Sending APP&SHUT "
         "so the velto lets the file go."},
        {"one byte more than a recording",
         {"MCU&U&" + std::to_string(kLargestRecordingCopy + 1)},
         true,
         DownloadOutcome::Kind::TooLarge,
         "STOP: the velto announced " + std::to_string(kLargestRecordingCopy + 1) +
             " bytes, more than a recording velto imports can hold. Sending APP&SHUT so the velto lets the file go."},
        {"the largest recording is believed",
         {"MCU&U&" + std::to_string(kLargestRecordingCopy)},
         true,
         DownloadOutcome::Kind::Failed,
         "STOP: no data (stall) after 0 of " + std::to_string(kLargestRecordingCopy) +
             " bytes. Sending APP&SHUT so the velto lets the file go."},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        Linked rig;
        // No chunks are scripted, so an accepted size is followed by silence.
        rig.port().answers[kDownload] = c.answers;
        EXPECT_EQ(rig.download().kind, c.kind);
        EXPECT_EQ(rig.lines.back(), c.line);
        EXPECT_EQ(rig.sent("APP&SHUT"), c.shut);
        EXPECT_FALSE(rig.port().file_data_open.load());
    }
}

TEST(RecorderDownload, StallLimitsLetGoAndDrops) {
    {
        // The first chunk may take up to 6 s; after it, a gap just under 15 s is taken.
        Linked rig;
        // Sends no data with the command; the zero size it announces is replaced on the next line.
        rig.serve("");
        rig.port().answers[kDownload] = {"MCU&U&" + std::to_string(rig.file.size())};
        // One millisecond inside the 6 s limit. The second chunk follows 14999 ms later, at 20998
        // ms, one millisecond inside the 15 s limit.
        rig.clock.at(5999ms, [&] { rig.port().send_chunk(rig.file.substr(0, 100)); });
        rig.clock.at(5999ms + 14999ms, [&] { rig.port().send_chunk(rig.file.substr(100)); });
        const auto out = rig.download();
        EXPECT_EQ(out.kind, DownloadOutcome::Kind::Fetched);
        EXPECT_TRUE(out.complete);
    }
    {
        Linked rig;
        rig.port().answers[kDownload] = {"MCU&U&" + std::to_string(rig.file.size())};
        rig.clock.at(1s, [&] { rig.port().send_chunk(rig.file.substr(0, 100)); });
        // Exactly 15 s after the first chunk, which already counts as a stall: the count stays at
        // 100.
        rig.clock.at(16s, [&] { rig.port().send_chunk(rig.file.substr(100)); });
        EXPECT_EQ(rig.download().kind, DownloadOutcome::Kind::Failed);
        EXPECT_EQ(rig.lines.back(), "STOP: no data (stall) after 100 of " + std::to_string(rig.file.size()) +
                                        " bytes. Sending APP&SHUT so the velto lets the file go.");
    }
    {
        // A let-go beside a waiting chunk wins; the chunk is not taken.
        Linked rig;
        rig.port().answers[kDownload] = {"MCU&U&" + std::to_string(rig.file.size())};
        rig.port().chunks[kDownload] = {rig.file.substr(0, 244)};
        // Both happen in one callback, so the waiting copy finds the chunk and the let-go
        // together. The chunk goes first, yet the count must stay at 244 and not reach 488.
        rig.clock.at(1s, [&] {
            rig.port().send_chunk(rig.file.substr(244, 244));
            rig.let_go.set(true);
        });
        EXPECT_EQ(rig.download().kind, DownloadOutcome::Kind::Failed);
        EXPECT_EQ(rig.lines.back(),
                  "STOP: the velto is being let go after 244 of " + std::to_string(rig.file.size()) +
                      " bytes: they are thrown away. Sending APP&SHUT so the velto lets the file go.");
    }
    {
        // The link drops half-way: the session gives the link up.
        Linked rig;
        rig.port().answers[kDownload] = {"MCU&U&" + std::to_string(rig.file.size())};
        rig.port().chunks[kDownload] = {rig.file.substr(0, 244)};
        rig.clock.at(1s, [&] { rig.port().lose(); });
        // Goes through the session, not the rig's download(), because it is the session that must
        // drop its link afterwards. No APP&SHUT is mentioned, as there is no link to send it on.
        EXPECT_EQ(rig.session.download(kPerson, kFile, rig.ctx.reporter).kind, DownloadOutcome::Kind::Failed);
        EXPECT_EQ(rig.lines.back(),
                  "STOP: the link dropped after 244 of " + std::to_string(rig.file.size()) + " bytes");
        EXPECT_EQ(rig.session.check_link(kPerson).kind, LinkCheck::Kind::Gone);
    }
}

}  // namespace
}  // namespace velto::core::recorder::listing_test
