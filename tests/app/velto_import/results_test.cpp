// What the end of an upload leaves on the disk while a step holds the rows: the account's answer is
// written at once, the record of what may leave the recorder before the row; a recording the
// account already held may leave too; a record that cannot be written keeps the row and its copy.
// The ledger takes the file's key once the account holds it.
#include "app/velto_import/results.h"

#include "app/velto_import/ledger.h"
#include "app/velto_import/rows.h"
#include "tests/app/velto_import/import_rig.h"
#include "tests/support/faulty_file_ops.h"

namespace velto::test::results_test {
namespace {

using namespace import_rig;
namespace vim = app::velto_import;
using S = vi::RowState;

class UploadEnds : public ImportRig {
protected:
    UploadEnds() { bind_recorder(); }
    ~UploadEnds() override { vim::set_import_file_ops(nullptr); }
};

TEST_F(UploadEnds, TheAnswerReachesTheDiskAtOnceAfterTheRecordOfWhatMayLeave) {
    struct Case {
        const char* name;
        std::optional<std::string> creation;  // none: the road's own upload
        bool leaving_fails;
        std::optional<S> on_disk;  // none: the row is gone
        bool copy;
        std::size_t leaving;
        bool done;  // the file's key is in the ledger: this PC is done with it
    };
    const Case cases[] = {
        {"saved", std::nullopt, false, S::Saved, false, 1, true},
        {"already held", R"({"id":"held-1","status":"ready","alreadyImported":true})", false, std::nullopt, false, 1,
         true},
        {"saved, the leaving list not written", std::nullopt, true, S::Queued, true, 0, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const auto r = queued_row("REC_20250314_091500.opus", 1);
        write_rows({r});
        write_waiting({});
        keep_copy(r, "some audio");
        if (c.creation) road.refuse_creation(200, *c.creation);
        FaultyFileOps faulty;
        if (c.leaving_fails) faulty.fail(FaultyFileOps::Op::Rename, "leaving.json");
        vim::set_import_file_ops(&faulty);
        vim::RowsStep step(app, *state, kAnn);
        vim::upload_one(app, *state, kAnn, "tok-1", r, {}, std::nullopt, core::service::ImportChannel::RecorderBle);
        // Read while the step still holds the rows: no later save of the step did it.
        const auto after = row(r.id);
        EXPECT_EQ(after ? std::optional(after->state) : std::nullopt, c.on_disk);
        EXPECT_EQ(has_copy(r), c.copy);
        EXPECT_EQ(waiting().size(), c.leaving);
        const auto ledger = vi::read_ledger(core::store::real_file_ops(), folder() / vi::kLedgerFile);
        ASSERT_TRUE(ledger.has_value());
        EXPECT_EQ(ledger->keys.contains(vim::ledger_key_of(r)), c.done);
        vim::set_import_file_ops(nullptr);
        std::filesystem::remove(folder() / vi::kLedgerFile);
    }
}

}  // namespace
}  // namespace velto::test::results_test
