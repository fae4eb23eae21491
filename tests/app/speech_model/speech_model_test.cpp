/*
 * Runs SpeechModelSource on real files in a temporary folder, where a shipped model.bin lies
 * beside an update folder with a description, its signature and the weights. install_update()
 * signs with the key the source was built with, so the update is one it accepts. The tests then
 * check which candidates are offered, in which order, what a rejection leaves on disk and which
 * version counts as present.
 */
#include "app/speech_model/speech_model.h"

#include <gtest/gtest.h>

#include "core/base/encoding.h"
#include "core/base/log.h"
#include "tests/support/log_capture.h"
#include "tests/support/minisign_key.h"
#include "tests/support/temp_dir.h"

namespace velto::app::speech_model {
namespace {

namespace fs = std::filesystem;
using test::write_text;

class SpeechModelSourceTest : public ::testing::Test {
protected:
    test::MinisignKey key;
    test::TempDir dir;
    fs::path folder = dir / "speech-model";
    // Its initialiser reads key and folder, so it has to be declared after them. The digest is
    // that of the text "shipped", which is why the tests write exactly that text as the shipped
    // model.
    SpeechModelSource source{folder / "model.bin", key.public_key(), core::base::sha256_hex("shipped")};

    // Digest and size are taken from bin itself, and the signature covers the same text that is
    // written, so the three files agree. install_update(3) with the default weights describes
    // version 3 with 14 bytes.
    void install_update(std::uint64_t version, const std::string& bin = "update weights") {
        const auto meta = fmt::format(R"({{"modelVersion": {}, "speechApi": 1, "sha256": "{}", "bytes": {}}})", version,
                                      core::base::sha256_hex(bin), bin.size());
        write_text(folder / "update" / "model.json", meta);
        write_text(folder / "update" / "model.json.sig", key.sign(meta));
        write_text(folder / "update" / "model.bin", bin);
    }
};

TEST_F(SpeechModelSourceTest, OffersTheUpdateBeforeTheShippedModel) {
    write_text(folder / "model.bin", "shipped");
    const core::update::ModelCandidate shipped{folder / "model.bin", core::base::sha256_hex("shipped"), 1};
    // With no update folder the shipped model is the only candidate, and it counts as version 1.
    EXPECT_EQ(source.candidates(), std::vector<core::update::ModelCandidate>{shipped});
    install_update(3);
    const core::update::ModelCandidate update{folder / "update" / "model.bin", core::base::sha256_hex("update weights"),
                                              3};
    EXPECT_EQ(source.candidates(), (std::vector<core::update::ModelCandidate>{update, shipped}));
}

TEST_F(SpeechModelSourceTest, RejectDropsAnUpdateButNeverTheShippedModel) {
    write_text(folder / "model.bin", "shipped");
    install_update(3);
    // Names the shipped file with a digest that is not its own; the update stays and no rejected
    // version is written down.
    source.reject({folder / "model.bin", "x", 1});
    EXPECT_TRUE(fs::exists(folder / "update"));
    EXPECT_FALSE(fs::exists(folder / "rejected"));

    velto::test::LogCapture logs;
    // The update is offered first, so front() is the update and not the shipped model.
    source.reject(source.candidates().front());
    EXPECT_TRUE(logs.contains("speech model version 3, dropped; the one from the installer is used"));
    EXPECT_FALSE(fs::exists(folder / "update"));
    // The rejected version stays behind as plain digits, outside the update folder that was
    // removed.
    EXPECT_EQ(test::read_text(folder / "rejected"), "3");
}

TEST_F(SpeechModelSourceTest, ModelPresentNamesTheVersionInUse) {
    EXPECT_EQ(app::speech_model::model_present(source), std::nullopt);  // nothing at all
    write_text(folder / "model.bin", "");
    EXPECT_EQ(app::speech_model::model_present(source), std::nullopt);  // an empty shipped file
    install_update(4);
    fs::remove(folder / "model.bin");
    EXPECT_EQ(app::speech_model::model_present(source), 4u);  // the update, even without a shipped file
    fs::remove_all(folder / "update");
    write_text(folder / "model.bin", "shipped");
    EXPECT_EQ(app::speech_model::model_present(source), 1u);
    // A bare file name has an empty parent path; the folder then comes back as ".", which can
    // still be joined and opened.
    EXPECT_EQ(SpeechModelSource("model.bin", "").model_folder(), fs::path("."));
}

TEST_F(SpeechModelSourceTest, WithoutAShippedDigestOnlyAnUpdateIsOffered) {
    // The build compiles in the digest of the model file it ships, or nothing when it ships none;
    // never a placeholder that would refuse every file.
    EXPECT_TRUE(kShippedModelSha256.empty() ||
                (kShippedModelSha256.size() == 64 &&
                 kShippedModelSha256.find_first_not_of("0123456789abcdef") == std::string_view::npos))
        << kShippedModelSha256;
    EXPECT_NE(kShippedModelSha256, std::string(64, '0'));

    // Folder and key are those of the fixture's source and only the digest differs, so a different
    // answer can come from nothing else.
    SpeechModelSource none{folder / "model.bin", key.public_key(), ""};
    write_text(folder / "model.bin", "shipped");
    EXPECT_TRUE(none.candidates().empty());
    EXPECT_EQ(app::speech_model::model_present(none), std::nullopt);
    install_update(5);
    // Stops the test on an empty list, since front() on it would be undefined.
    ASSERT_EQ(none.candidates().size(), 1u);
    EXPECT_EQ(none.candidates().front().version, 5u);
    EXPECT_EQ(app::speech_model::model_present(none), 5u);
}

}  // namespace
}  // namespace velto::app::speech_model
