// The road of a recording from a recorder this PC owns, with the real pieces: the owner key filed
// in the Linux key store, a simulated recorder holding that key with three spoken recordings,
// connect (the claim check says mine), the listing, the copies opened with the stored key, and the
// frames decoded back to each WAV's length; then a second connect, and the recorder taken away.
#include <gtest/gtest.h>

#include <cstdlib>

#include "core/recorder/connect.h"
#include "core/recorder/listing.h"
#include "core/recorder_keys/item_name.h"
#include "core/recorder_keys/owner_key.h"
#ifndef _WIN32
#include "platform/linux/owner_key_store.h"
#include "platform/linux/sealer.h"
#else
#include "tests/support/memory_key_store.h"
#endif
#include "platform/sim/recorder.h"
#include "platform/wav.h"
#include "speech/sound/opus_frames.h"
#include "tests/support/eventually.h"
#include "tests/support/temp_dir.h"

namespace velto::speech::sound::recorder_road_test {
namespace {

using namespace std::chrono_literals;
namespace rec = core::recorder;
namespace rk = core::recorder_keys;

// The shell's "command -v" exits with 0 when it finds the tool; its output is thrown away.
bool have(const char* tool) {
    return std::system((std::string("command -v ") + tool + " >/dev/null 2>&1").c_str()) == 0;
}

// Answers "mine" for whichever recorder is asked about, so connect can go on to the stored key.
class Mine final : public rec::ClaimChecker {
public:
    rec::ClaimAnswer check(std::string_view) override { return rec::ClaimAnswer::mine(); }
};

// Gives the recorder its first owner as the set-up does: the key goes out, the recorder erases
// itself and keeps it.
void give_owner(const std::shared_ptr<platform::sim::SimRecorders>& recorders, const std::string& id,
                const std::string& key) {
    auto& clock = core::base::system_clock();
    rec::LinkMaker links(platform::sim::sim_port_maker(recorders), clock);
    // The first link may do no more than pair with the recorder; it is then closed and a new one
    // is made. If the second round also reports a first pairing, the helper fails the test.
    for (int attempt = 0; attempt < 2; ++attempt) {
        auto link = links.make_link(id);
        const auto report = link->connect();
        ASSERT_TRUE(report.has_value());
        if (report->paired_first) {
            link->close();
            continue;
        }
        auto answers = link->replies();
        const auto wait = link->request("APP&SK&" + key, "SK", 10s);
        ASSERT_TRUE(wait && *wait);
        // With WAIT the recorder has answered but is not done, so ownership is waited for, and the
        // link is closed only once it shows.
        EXPECT_EQ((*wait)->fields, (std::vector<std::string>{"SK", "WAIT"}));
        ASSERT_TRUE(test::eventually([&] { return recorders->find(id)->has_owner; }));
        link->close();
        return;
    }
    FAIL() << "the recorder never linked";
}

TEST(RecorderRoad, ConnectListCopyAndOpenWithTheStoredKey) {
    if (!opus_frames::available()) GTEST_SKIP() << "this build has no libopus";
    // A test program that cannot start espeak-ng (a Windows one under wine) reads the recordings made
    // beforehand with the same command (scripts/make-speech-fixtures) from the folder
    // VELTO_SPEECH_FIXTURES names.
    const char* made_before = std::getenv("VELTO_SPEECH_FIXTURES");
    const bool premade = made_before && *made_before;
    if (!premade && !have("espeak-ng")) GTEST_SKIP() << "espeak-ng makes the recordings (scripts/deps installs it)";
    test::TempDir dir("velto-recorder-road");
    // The simulator uses this hook to turn a WAV into a sealed recording, so its files come from
    // the real encoder. It is set before add_recording needs it and taken out at the end, because
    // it is not tied to this test's own objects.
    platform::sim::set_recording_maker(
        [](std::string_view key, std::string_view wav,
           std::chrono::milliseconds length) -> std::expected<platform::sim::MadeRecording, std::string> {
            auto made = opus_frames::sealed_recording(key, wav, length);
            if (!made) return std::unexpected(made.error());
            return platform::sim::MadeRecording{std::move(made->bytes), made->seconds};
        });

    // The key, filed for the person in the Linux key store.
    const std::string person = *rk::person_tag("road-test-user");
#ifndef _WIN32
    // The sealer's key and the stored keys both live in the temporary folder, so the user's own
    // key store is not touched.
    platform::KeyFileSealer sealer(dir / "sealer.key");
    auto store = std::make_shared<platform::SealedFileKeyStore>(dir / "keys", sealer);
#else
    auto store = std::make_shared<test::MemoryKeyStore>();
#endif
    auto key = rk::owner_key::generate_text();
    ASSERT_TRUE(key.has_value());
    // Kept as text because the recorder, the store and the search of the reported lines further
    // down all need the same key.
    const std::string key_text(key->view());

    auto recorders = std::make_shared<platform::sim::SimRecorders>(dir / "recorders");
    const auto placed = recorders->add(std::nullopt);
    ASSERT_TRUE(placed.has_value());
    const auto id = placed->id;
    give_owner(recorders, id, key_text);
    // The key the recorder now holds is filed under this person and this recorder, which is what
    // lets connect and the copies use it.
    ASSERT_TRUE(store->put(*rk::item_name::confirmed(person, id), key_text));

    // Three spoken recordings.
    const std::vector<std::string> sentences = {"Buy milk on the way home.", "The meeting moved to Thursday at ten.",
                                                "Call the plumber about the kitchen sink before the weekend."};
    // Seconds of each WAV, in the order the recordings are added; the decoded copies are later
    // compared by the same index.
    std::vector<double> lengths;
    for (std::size_t i = 0; i < sentences.size(); ++i) {
        const auto wav_path = premade ? std::filesystem::path(made_before) / ("road-" + std::to_string(i) + ".wav")
                                      : dir / ("s" + std::to_string(i) + ".wav");
        if (!premade) {
            // The sentence goes to the shell in single quotes, so one with an apostrophe in it
            // would break the command.
            ASSERT_EQ(std::system(
                          ("espeak-ng -w '" + wav_path.string() + "' '" + sentences[i] + "' >/dev/null 2>&1").c_str()),
                      0);
        }
        const auto wav = platform::read_wav(wav_path);
        ASSERT_TRUE(wav.has_value());
        lengths.push_back(double(wav->frame_count()) / wav->format.sample_rate);
        const auto bytes = test::read_text(wav_path);
        // The index becomes the last digit of the stamp in the name, so the names differ and sort
        // in the order added, for up to ten recordings.
        const auto made =
            recorders->add_recording(id, std::nullopt, "REC_2026121909300" + std::to_string(i) + ".opus", bytes);
        ASSERT_TRUE(made.has_value()) << made.error().text;
    }

    // Connect as the flow does.
    rk::KeyStoreHandle handle(store);
    // Both sets of marks work on the same store as the key. The context holds bare pointers to
    // them, so they have to live as long as it is used.
    rk::ConflictMarks conflicts(handle);
    rk::RefusalMarks refusals(handle);
    std::vector<std::string> lines;
    std::string advertised;
    for (const auto& s : recorders->sightings())
        if (s.id == id) advertised = s.name;
    ASSERT_FALSE(advertised.empty());
    rec::RecorderSession session;
    rec::ConnectContext ctx;
    ctx.picked = {"velto", advertised, id, false};
    ctx.seen = {{id, advertised}};
    // Each reported line is kept: the last one explains a failed copy, and all of them are
    // searched for the key below.
    ctx.reporter = [&](std::string_view l) { lines.emplace_back(l); };
    ctx.bluetooth = [&] { return platform::sim::sim_bluetooth_report(*recorders); };
    ctx.links = std::make_shared<rec::LinkMaker>(platform::sim::sim_port_maker(recorders), core::base::system_clock());
    ctx.signed_in_person = [&] { return std::optional<std::string>(person); };
    // A fixed stamp, so the test can check that connect set the recorder's clock to it.
    ctx.clock_stamp = [] { return std::string("20261219093000"); };
    ctx.claims = std::make_shared<Mine>();
    ctx.keys = store;
    ctx.conflicts = &conflicts;
    ctx.refusals = &refusals;
    const auto outcome = session.connect(person, ctx);
    ASSERT_EQ(outcome.kind, rec::ConnectOutcome::Kind::Connected) << outcome.text;
    EXPECT_EQ(recorders->find(id)->clock, "20261219093000");

    const auto files = session.list_files(person, ctx.reporter);
    ASSERT_TRUE(files.has_value());
    ASSERT_EQ(files->size(), 3u);
    for (std::size_t i = 0; i < files->size(); ++i) {
        const auto& file = (*files)[i];
        EXPECT_EQ(file.dir, "RECORD");
        const auto copied = session.download(person, file, ctx.reporter);
        ASSERT_EQ(copied.kind, rec::DownloadOutcome::Kind::Fetched) << lines.back();
        ASSERT_TRUE(copied.opened) << lines.back();
        EXPECT_TRUE(copied.complete);
        const auto decoded = opus_frames::decode(*copied.audio);
        ASSERT_TRUE(decoded.has_value());
        // The copy is decoded at 16,000 samples a second and may differ by one 20 ms frame.
        // Comparing by index relies on the listing keeping the order of adding.
        EXPECT_NEAR(double(decoded->size()) / 16000.0, lengths[i], 0.020) << file.name;
    }
    for (const auto& l : lines) EXPECT_EQ(l.find(key_text), std::string::npos) << l;

    rec::ConnectContext again = ctx;
    // A session that is connected refuses another connect until it is disconnected, even for the
    // same person and recorder.
    EXPECT_EQ(session.connect(person, again), rec::ConnectOutcome::stopped("already connected: disconnect first"));

    ASSERT_TRUE(recorders->set_nearby(id, false).has_value());
    // The loss may take a while to show, so it is polled for; the check after it wants Gone to be
    // a lasting answer and not a notice given once.
    EXPECT_TRUE(test::eventually([&] { return session.check_link(person).kind == rec::LinkCheck::Kind::Gone; }));
    EXPECT_EQ(session.check_link(person).kind, rec::LinkCheck::Kind::Gone);
    platform::sim::set_recording_maker({});
}

}  // namespace
}  // namespace velto::speech::sound::recorder_road_test
