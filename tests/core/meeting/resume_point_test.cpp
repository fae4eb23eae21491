/*
 * Saves upload resume points as small JSON files, loads them again, and checks the returned value
 * as well as the bytes and files left in the folder. The fixture supplies a temporary folder, one
 * valid point and a file-operations double that lets calls through until a test tells it to fail.
 * Points get to disk through save_resume_point or as text written by hand to the same path, so
 * load_resume_point is held both to what the writer produces and to literal forms. Where log lines
 * matter, the capture is opened after the set-up, so that it sees the calls under test.
 */
#include "core/meeting/resume_point.h"

#include <gtest/gtest.h>

#include "tests/support/faulty_file_ops.h"
#include "tests/support/log_capture.h"
#include "tests/support/temp_dir.h"

namespace velto::core::meeting::resume_point_test {
namespace {

namespace fs = std::filesystem;
using service::ResumePoint;
using Op = test::FaultyFileOps::Op;

class ResumePointTest : public ::testing::Test {
protected:
    test::TempDir dir{"velto-resume"};
    // Members are initialised in the order they are declared: dir has to stay above folder, and
    // folder above file, or a path is built from a member that does not exist yet.
    fs::path folder = dir.path();
    test::FaultyFileOps ops;
    ResumePoint point{"rec-1", "windows-1", "s1", 34'000'044, std::string(64, 'a')};
    fs::path file = folder / "windows-1.resume";
};

TEST_F(ResumePointTest, KeptCompactAndReadBackInEitherForm) {
    save_resume_point(folder, "windows-1", point, ops);
    // The literal pins the key order, the lack of white space and the absence of both completion
    // members while no completion has been sent.
    EXPECT_EQ(test::read_text(file), R"({"recordingId":"rec-1","clientRecordingId":"windows-1","sessionId":"s1",)"
                                     R"("byteSize":34000044,"checksum":")" +
                                         std::string(64, 'a') + "\"}");
    EXPECT_FALSE(fs::exists(folder / "windows-1.resume.tmp"));
    EXPECT_EQ(load_resume_point(folder, "windows-1", ops), point);

    // The five values as an array read too, with white space after them; unknown keys are skipped.
    test::write_text(file, R"(["rec-1","windows-1","s1",34000044,")" + std::string(64, 'a') + "\"]  \n");
    // The array has no keys, so position alone gives each value its meaning, in the same order as
    // the keys of the object form.
    EXPECT_EQ(load_resume_point(folder, "windows-1", ops), point);
    test::write_text(file, R"({"extra":[1],"recordingId":"r","clientRecordingId":"windows-1","sessionId":"s",)"
                           R"("byteSize":1,"checksum":"c"})");
    // The unknown key comes first and holds an array, so the reader must step over a nested value
    // before it meets a key it knows.
    EXPECT_EQ(load_resume_point(folder, "windows-1", ops), (ResumePoint{"r", "windows-1", "s", 1, "c"}));

    // Without a point the file goes; a missing file is no failure and is silent.
    save_resume_point(folder, "windows-1", std::nullopt, ops);
    EXPECT_FALSE(fs::exists(file));
    // Opened once the file is gone, so the empty record list speaks for a save without a point and
    // a load, both on a missing file.
    test::LogCapture log;
    save_resume_point(folder, "windows-1", std::nullopt, ops);
    EXPECT_EQ(load_resume_point(folder, "windows-1", ops), std::nullopt);
    EXPECT_TRUE(log.records().empty());
}

TEST_F(ResumePointTest, ASentCompletionIsKeptWithItsPartsAndOlderFilesReadWithout) {
    ResumePoint sent = point;
    sent.completionSent = true;
    sent.completedParts = std::vector<service::CompletedPart>{{1, "e1"}, {2, "e2"}};
    save_resume_point(folder, "windows-1", sent, ops);
    EXPECT_EQ(test::read_text(file), R"({"recordingId":"rec-1","clientRecordingId":"windows-1","sessionId":"s1",)"
                                     R"("byteSize":34000044,"checksum":")" +
                                         std::string(64, 'a') +
                                         R"(","completionSent":true,"completedParts":[{"partNumber":1,"etag":"e1"},)"
                                         R"({"partNumber":2,"etag":"e2"}]})");
    EXPECT_EQ(load_resume_point(folder, "windows-1", ops), sent);
    // A session in one piece has no parts.
    sent.completedParts.reset();
    // This shorter text replaces the longer one from before; if the old completedParts survived,
    // the loaded point would differ from the one saved.
    save_resume_point(folder, "windows-1", sent, ops);
    EXPECT_EQ(load_resume_point(folder, "windows-1", ops), sent);
    // A point written before completions were kept has none.
    test::write_text(file, R"({"recordingId":"r","clientRecordingId":"windows-1","sessionId":"s","byteSize":1,)"
                           R"("checksum":"c"})");
    // A missing completionSent reads as false and the point stays usable, unlike the member of the
    // wrong type further down.
    EXPECT_FALSE(load_resume_point(folder, "windows-1", ops)->completionSent);
    // A completion member that does not read makes the point unusable: it goes.
    test::LogCapture log;
    test::write_text(file, R"({"recordingId":"r","clientRecordingId":"windows-1","sessionId":"s","byteSize":1,)"
                           R"("checksum":"c","completionSent":"yes"})");
    EXPECT_EQ(load_resume_point(folder, "windows-1", ops), std::nullopt);
    EXPECT_FALSE(fs::exists(file));
}

TEST_F(ResumePointTest, APointThatDoesNotServeThisRecordingIsDroppedWithItsFile) {
    // The tail closes the object that four of the cases open, so those four differ in their ids
    // alone.
    const std::string tail = R"("sessionId":"s1","byteSize":1,"checksum":"c"})";
    // The fourth text has the right client id and all the required values, so the repeated key is
    // what rules it out. The fifth lacks the three members of the tail, and the last has a second
    // value after the first.
    for (const std::string& text : {
             std::string(R"({"recordingId":"rec-1",)") + tail,                                  // no client id
             std::string(R"({"recordingId":"rec-1","clientRecordingId":null,)") + tail,         // none
             std::string(R"({"recordingId":"rec-1","clientRecordingId":"windows-2",)") + tail,  // another's
             std::string(R"({"recordingId":"a","recordingId":"b","clientRecordingId":"windows-1",)") + tail,
             std::string(R"({"recordingId":"rec-1","clientRecordingId":"windows-1"})"),
             std::string("{} {}"),
         }) {
        SCOPED_TRACE(text);
        test::write_text(file, text);
        // A capture for each text, so that the message logged for an earlier one cannot satisfy
        // the check.
        test::LogCapture log;
        EXPECT_EQ(load_resume_point(folder, "windows-1", ops), std::nullopt);
        EXPECT_TRUE(log.contains("meeting windows-1: the kept upload point does not read; the upload starts afresh"));
        EXPECT_FALSE(fs::exists(file));
    }
}

TEST_F(ResumePointTest, AFailedWriteKeepsTheOldPointAndLeavesNoTemporaryFile) {
    save_resume_point(folder, "windows-1", point, ops);
    const auto before = test::read_text(file);
    test::LogCapture log;
    // The rename comes after the temporary file is written, so this failure leaves a finished
    // temporary file that the save itself has to clear away. The old point survives because the
    // final name is not touched before the rename.
    ops.fail(Op::Rename, "windows-1.resume.tmp");
    save_resume_point(folder, "windows-1", ResumePoint{"rec-1", "windows-1", "s2", 2, "d"}, ops);
    EXPECT_TRUE(log.contains("meeting windows-1: could not keep where its upload stands: "));
    EXPECT_EQ(test::read_text(file), before);
    EXPECT_FALSE(fs::exists(folder / "windows-1.resume.tmp"));
    // Disarms the rename failure, so that the next save has its write as the one thing that can go
    // wrong.
    ops.heal();
    ops.fail(Op::Write, "windows-1.resume.tmp");
    save_resume_point(folder, "windows-1", ResumePoint{"rec-1", "windows-1", "s2", 2, "d"}, ops);
    EXPECT_EQ(test::read_text(file), before);
    EXPECT_FALSE(fs::exists(folder / "windows-1.resume.tmp"));
}

}  // namespace
}  // namespace velto::core::meeting::resume_point_test
