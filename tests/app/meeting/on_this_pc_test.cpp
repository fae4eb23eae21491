/*
 * Runs finish_recording with a scripted speech engine and a scripted service, to check when a
 * meeting is transcribed on this PC and what becomes of it. A test saves a sealed recording or
 * holds samples in memory, claims the recording and hands both over; plan and engine choice then
 * decide. Written here, it ends as an import request and two files under transcribed/. Meant for
 * the server, it shows up in the upload road. After a failure it stays in the folder. The hooks
 * read the fixture's fields when called, so a changed field counts from the next run.
 */
#include "app/meeting/on_this_pc.h"

#include <gtest/gtest.h>

#include <deque>

#include "core/meeting/lists.h"
#include "core/meeting/pending_meeting.h"
#include "tests/app/meeting/meeting_rig.h"
#include "tests/support/log_capture.h"
#include "tests/support/sealed_files.h"
#include "tests/support/upload_road.h"

namespace velto::app::meeting::on_this_pc_test {
namespace {

using signin::test_support::kUserId;
namespace fs = std::filesystem;
namespace cm = core::meeting;
namespace sm = speech::meeting;
using test::ScriptedResponse;

constexpr const char* kImport = "/v1/recordings/import-transcript";
constexpr const char* kUsage = "/v1/me/plan-usage";

// The capabilities are pasted in as raw JSON, so the caller passes the text of a whole array.
std::string me_with(std::string_view capabilities) {
    return std::string(R"({"user":{"id":")") + std::string(kUserId) +
           R"(","email":"ann@velto.test","name":"Ann"},"capabilities":)" + std::string(capabilities) + "}";
}

// The PC speech engine as the test scripts it: every piece is written down with its hint, and
// answered from the queue (the last answer repeats); `on_piece` runs before it answers.
struct ScriptedPieces final : sm::PieceTranscriber {
    // Never empty, since transcribe reads the front without asking. The default lets a test that
    // doesn't care about the text get a successful piece.
    std::deque<std::expected<sm::PieceText, sm::OnDeviceError>> answers{sm::PieceText{"hello", std::nullopt}};
    std::vector<std::pair<std::size_t, std::optional<std::string>>> seen;
    std::function<void()> on_piece;

    std::expected<sm::PieceText, sm::OnDeviceError> transcribe(std::vector<float> audio,
                                                               std::optional<std::string> language) override {
        // Noted before on_piece runs, so a piece during which the test marks a deletion still
        // counts as seen.
        seen.emplace_back(audio.size(), std::move(language));
        if (on_piece) on_piece();
        auto next = answers.front();
        // The last answer stays in the queue, which lets a test give one answer for however many
        // pieces the walk makes.
        if (answers.size() > 1) answers.pop_front();
        return next;
    }
};

// 16-bit samples as the bytes of a WAV image's data.
std::string pcm_bytes(const std::vector<std::int16_t>& samples) {
    std::string out(samples.size() * 2, '\0');
    for (std::size_t i = 0; i < samples.size(); ++i) {
        // Going through the unsigned type makes the shift bring in zeros for negative samples too.
        // The low byte comes first: 1000 is 0x03E8 and becomes E8 03, and -1 becomes FF FF.
        const auto v = static_cast<std::uint16_t>(samples[i]);
        out[2 * i] = static_cast<char>(v & 0xFF);
        out[2 * i + 1] = static_cast<char>(v >> 8);
    }
    return out;
}

class OnThisPcTest : public test_support::MeetingRig {
protected:
    OnThisPcTest() {
        sign_in_directly();
        // The deletion marks and the stored upload note outlive a fixture, so each test starts
        // with them emptied.
        cm::reset_lists_for_tests();
        // With the plan gate on and no entitlements, these defaults lead to a transcription on
        // this PC. Tests of other outcomes replace single answers.
        service.on("GET", "/v1/me", ScriptedResponse::json(200, me_with(R"(["transcription.planGate"])")));
        service.on("GET", kUsage, ScriptedResponse::json(200, R"({"entitlements":[]})"));
        service.on("POST", kImport, ScriptedResponse::json(201, R"({"recordingId":"note-7"})"));
        folder = state->meetings_pending_folder / cm::owner_folder_name(kUserId);
        cx.state = state.get();
        cx.ui = &ui;
        cx.clock = &clock;
        cx.sealer = &sealer;
        cx.hooks.local_switch = [this] { return local; };
        cx.hooks.pc_model = [this] { return model; };
        // The engine is shared with the fixture, so a test can script answers and read the pieces
        // seen after the context has been set up.
        cx.hooks.transcriber = engine;
        cx.hooks.watch_note = [this](const cm::PendingMeeting& m, const std::string& note) {
            watched.push_back(m.client_recording_id + " " + note);
        };
        set_engine("auto");
    }

    void set_engine(std::string_view name) { state->settings->record.extra["ondeviceEngine"] = std::string(name); }

    // A recording of Ann on disk with that many plain bytes (loud throughout).
    cm::PendingMeeting saved(const std::string& id, std::vector<std::size_t> records = {32'000},
                             std::optional<cm::Backoff> backoff = std::nullopt) {
        // The sizes are bytes of 16-bit samples at 16,000 a second: the default 32,000 bytes are
        // 16,000 samples, or one second.
        test::write_sealed(folder / (id + ".velto-audio"), sealer, kUserId, {std::move(records)});
        cm::PendingMeeting m;
        m.title = "Weekly";
        m.client_recording_id = id;
        m.owner_sub = kUserId;
        m.backoff = backoff;
        EXPECT_TRUE(cm::write_record(m, folder).has_value());
        return m;
    }
    bool finish(const cm::PendingMeeting& m, PassOrigin origin = PassOrigin::AfterStop) {
        // finish_recording takes the claim over, so it must be free here. Two runs for the same id
        // work only if the first has released it.
        auto claim = cm::claim_recording(m.client_recording_id);
        EXPECT_TRUE(claim.has_value());
        // The result is true in every test here, failed tries included, so it doesn't tell
        // success. The tests judge by files, requests and the log.
        return finish_recording(cx, m, origin, nullptr, std::move(*claim),
                                AudioSource(folder / (m.client_recording_id + ".velto-audio")));
    }
    // A stopped meeting whose samples are held in memory, finished from there.
    bool finish_held(const std::string& id, const std::vector<std::int16_t>& samples) {
        cm::PendingMeeting m;
        m.title = "Held";
        m.client_recording_id = id;
        m.owner_sub = kUserId;
        auto wav = sm::wrap_wav(pcm_bytes(samples));
        // The meeting is listed as still being saved and has no file yet. The same WAV image
        // serves as the audio source.
        state->saving.with([&](auto& list) { list.push_back({m, wav}); });
        auto claim = cm::claim_recording(id);
        return finish_recording(cx, m, PassOrigin::AfterStop, nullptr, std::move(*claim), AudioSource(wav));
    }
    std::vector<nlohmann::json> imports() const {
        std::vector<nlohmann::json> out;
        for (const auto& r : service.requests_to("POST", kImport)) out.push_back(nlohmann::json::parse(r.body));
        return out;
    }
    bool transcribed(const std::string& id) const {
        // Both halves have to arrive: the audio and the record that describes it.
        return fs::exists(folder / "transcribed" / (id + ".velto-audio")) &&
               fs::exists(folder / "transcribed" / (id + ".json"));
    }

    test::UploadRoad road{service};
    std::shared_ptr<ScriptedPieces> engine = std::make_shared<ScriptedPieces>();
    FinishContext cx;
    bool local = true;
    std::optional<std::uint64_t> model = 1;
    std::vector<std::string> watched;
};

TEST_F(OnThisPcTest, ThePlanDecidesWhetherThisPcWritesTheRecording) {
    struct Case {
        const char* name;
        bool local;
        ScriptedResponse me;
        ScriptedResponse usage;
        // The usage is asked for only when the local switch is on and /v1/me has answered with the
        // plan gate.
        bool usage_asked;
        bool here;
    };
    const auto gate = ScriptedResponse::json(200, me_with(R"(["transcription.planGate"])"));
    const auto none = ScriptedResponse::json(200, R"({"entitlements":[]})");
    // This PC writes the recording only when the usage answer is readable and lacks
    // transcription.server. A failed or unreadable answer sends it to the server instead of being
    // taken as an empty list.
    const std::vector<Case> cases = {
        {"switched off", false, gate, none, false, false},
        {"/v1/me fails", true, ScriptedResponse::json(500, "{}"), none, false, false},
        {"no plan gate", true, ScriptedResponse::json(200, me_with(R"(["notes.share"])")), none, false, false},
        {"no entitlements", true, gate, none, true, true},
        {"other entitlements", true, gate, ScriptedResponse::json(200, R"({"entitlements":["notes.ai"]})"), true, true},
        {"server transcription", true, gate,
         ScriptedResponse::json(200, R"({"entitlements":["notes.ai","transcription.server"]})"), true, false},
        {"usage unreadable", true, gate, ScriptedResponse::json(200, R"({"entitlements":"all"})"), true, false},
        {"usage fails", true, gate, ScriptedResponse::json(503, "{}"), true, false},
    };
    int n = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // A fresh id for each case, because the files of the earlier cases stay in the folder.
        const std::string id = "windows-" + std::to_string(++n);
        local = c.local;
        service.on("GET", "/v1/me", c.me);
        service.on("GET", kUsage, c.usage);
        // The counts below are for one case, so the requests of the case before must go.
        service.clear_requests();
        EXPECT_TRUE(finish(saved(id)));
        EXPECT_EQ(service.requests_to("GET", kUsage).size(), c.usage_asked ? 1u : 0u);
        EXPECT_EQ(imports().size(), c.here ? 1u : 0u);
        // Exactly one of the two roads is taken: either an import of the text or an upload of the
        // audio.
        EXPECT_EQ(road.for_client(id).has_value(), !c.here);
        EXPECT_EQ(transcribed(id), c.here);
    }
}

TEST_F(OnThisPcTest, TheEngineChoiceNeedsItsModelAndAMissingOneNeverCountsInTheWait) {
    struct Case {
        const char* engine;
        bool model;
        const char* failure;  // none: written here
    };
    // "model" fails even when the PC has a speech model, "pc" reports its own error without one,
    // and "auto" uses the PC's model if there is one and otherwise fails like "model".
    const std::vector<Case> cases = {
        {"model", true, "NeedsModel"}, {"model", false, "NeedsModel"}, {"pc", true, nullptr},
        {"pc", false, "NoPcModel"},    {"auto", true, nullptr},        {"auto", false, "NeedsModel"},
    };
    int n = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.engine) + (c.model ? " with a model" : " without one"));
        const std::string id = "windows-" + std::to_string(++n);
        set_engine(c.engine);
        model = c.model ? std::optional<std::uint64_t>(1) : std::nullopt;
        engine->seen.clear();
        test::LogCapture log;
        // Starts with two failures counted, so that both a raised count and a cleared wait would
        // show.
        EXPECT_TRUE(finish(saved(id, {32'000}, cm::Backoff{2, 5}), PassOrigin::Background));
        EXPECT_EQ(transcribed(id), c.failure == nullptr);
        if (c.failure) {
            // The choice is settled before any audio reaches the engine.
            EXPECT_TRUE(engine->seen.empty());
            EXPECT_TRUE(log.contains("meeting " + id + ": upload failed: OnDevice(" + c.failure));
            // Unlike an engine or import failure, a missing model in a background pass leaves the
            // count and the time as they were.
            EXPECT_EQ(cm::read_record(folder, id)->backoff, (cm::Backoff{2, 5}));
            EXPECT_TRUE(fs::exists(folder / (id + ".velto-audio")));
        }
    }
    // After a stop, a missing model takes the stored wait away rather than counting.
    set_engine("model");
    EXPECT_TRUE(finish(saved("windows-9", {32'000}, cm::Backoff{2, 5})));
    EXPECT_EQ(cm::read_record(folder, "windows-9")->backoff, std::nullopt);
}

TEST_F(OnThisPcTest, AWrittenMeetingBecomesANoteAndItsAudioStaysOnThisPc) {
    // 600,000 loud samples: pieces of at most 448,000, one after another, each transcribed.
    auto m = saved("windows-1", {400'000, 400'000, 400'000});
    m.language = "de-DE";
    // saved() has already written the record without a language, so it is written again to keep
    // the file in step with the copy handed over.
    ASSERT_TRUE(cm::write_record(m, folder).has_value());
    // The spaces around the first text are there to be trimmed. If there are more than two pieces,
    // the rest repeat the second answer.
    engine->answers = {sm::PieceText{" erster Teil ", std::string("de")}, sm::PieceText{"zweiter", std::nullopt}};
    test::LogCapture log;
    EXPECT_TRUE(finish(m));
    ASSERT_GE(engine->seen.size(), 2u);
    std::size_t covered = 0;
    for (const auto& [samples, language] : engine->seen) {
        EXPECT_LE(samples, 448'000u);
        // The recording's own language is passed on unchanged with each piece; the "de" the engine
        // names doesn't replace it.
        EXPECT_EQ(language, "de-DE");
        covered += samples;
    }
    // The pieces add up to the whole, so nothing is skipped or transcribed twice where they meet.
    EXPECT_EQ(covered, 600'000u);

    const auto sent = imports();
    ASSERT_EQ(sent.size(), 1u);
    const auto& body = sent[0];
    EXPECT_EQ(body["title"], "Weekly");
    // 600,000 samples at 16,000 a second are 37.5 seconds.
    EXPECT_EQ(body["durationMs"], 37'500);
    // The hint kept its capitals, but the import carries the code in lower case.
    EXPECT_EQ(body["languageCode"], "de-de");
    EXPECT_EQ(body["source"]["localRecordingId"], "windows-1");
    EXPECT_EQ(body["localModel"]["model"], "pc-speech-model-v1");
    const auto& segments = body["transcript"]["segments"];
    ASSERT_EQ(segments.size(), engine->seen.size());
    EXPECT_EQ(segments[0]["text"], "erster Teil");
    EXPECT_EQ(segments[0]["startMs"], 0);
    EXPECT_EQ(segments.back()["endMs"], 37'500);
    // Each segment starts where the one before ends, which leaves no gaps in the transcript's
    // times.
    for (std::size_t i = 1; i < segments.size(); ++i) EXPECT_EQ(segments[i]["startMs"], segments[i - 1]["endMs"]);
    EXPECT_EQ(service.requests_to("POST", kImport)[0].header("authorization"), "Bearer tok");

    EXPECT_TRUE(log.contains(
        "meeting windows-1: written on this PC, its text is note note-7; the audio stays in transcribed/"));
    EXPECT_TRUE(transcribed("windows-1"));
    // Audio and record have both left the pending folder, so a later pass finds nothing there to
    // send again.
    EXPECT_EQ(test::names_in(folder), std::vector<std::string>{"transcribed"});
    EXPECT_TRUE(road.recordings().empty());
    EXPECT_EQ(watched, std::vector<std::string>{"windows-1 note-7"});
    ASSERT_TRUE(cm::stored_upload_note().has_value());
    EXPECT_EQ(cm::stored_upload_note()->text, "note-7");
    EXPECT_TRUE(ui.saw("notice meeting.writing"));
    EXPECT_TRUE(ui.saw("notice meeting.uploaded"));
    EXPECT_TRUE(ui.saw("emit pending-changed"));
    // The claim was handed over in finish() and must be released once the meeting is done.
    EXPECT_TRUE(cm::claimed_recordings().empty());
}

TEST_F(OnThisPcTest, AHeldMeetingIsTimedFromItsSamplesAndFollowsTheFirstLanguageHeard) {
    // 2.2 s of silence, then 0.8 s of speech: the lead-in is skipped and the piece from sample
    // 32,000 holds the 16,000 samples to the end.
    std::vector<std::int16_t> samples(35'200, 0);
    samples.resize(48'000, 1000);
    engine->answers = {sm::PieceText{"hallo", std::string("de")}};
    EXPECT_TRUE(finish_held("windows-5", samples));
    const auto sent = imports();
    ASSERT_EQ(sent.size(), 1u);
    const auto& segment = sent[0]["transcript"]["segments"][0];
    // Times count from the start of the recording, not of the piece: sample 32,000 is at 2,000 ms,
    // which is 200 ms before the speech begins.
    EXPECT_EQ(segment["startMs"], 2'000);
    EXPECT_EQ(segment["endMs"], 3'000);
    EXPECT_EQ(sent[0]["languageCode"], "de");
    // Written from memory straight into "transcribed".
    EXPECT_TRUE(transcribed("windows-5"));
    EXPECT_TRUE(state->saving.copy().empty());

    // Without a language of its own, the first one the engine names is the hint from then on.
    engine->seen.clear();
    engine->answers = {sm::PieceText{"  ", std::string(" ")}, sm::PieceText{"eins", std::string("de")},
                       sm::PieceText{"zwei", std::string("fr")}};
    // 1,200,000 samples in pieces of at most 448,000 give at least three, enough to see the hint
    // change.
    EXPECT_TRUE(finish_held("windows-6", std::vector<std::int16_t>(1'200'000, 1000)));
    ASSERT_GE(engine->seen.size(), 3u);
    EXPECT_EQ(engine->seen[0].second, std::nullopt);
    // The first answer named only a blank as its language, which doesn't count. The second named
    // "de", so the third piece is the first to carry a hint.
    EXPECT_EQ(engine->seen[1].second, std::nullopt);
    EXPECT_EQ(engine->seen[2].second, "de");
}

TEST_F(OnThisPcTest, BlankPiecesMeanNothingWasSaid) {
    // Text of nothing but spaces, line breaks and tabs is as blank as an empty one, and a language
    // named beside it changes nothing.
    engine->answers = {sm::PieceText{" \n\t", std::nullopt}, sm::PieceText{"", std::string("en")}};
    test::LogCapture log;
    EXPECT_TRUE(finish(saved("windows-1", {400'000, 400'000, 400'000})));
    EXPECT_GE(engine->seen.size(), 2u);
    EXPECT_TRUE(imports().empty());
    EXPECT_TRUE(log.contains("meeting windows-1: nothing was said in it; no note, the audio stays in transcribed/"));
    // The audio is put away as after a successful note, so the silent meeting isn't tried again
    // from the pending folder.
    EXPECT_TRUE(transcribed("windows-1"));
    EXPECT_TRUE(ui.saw("notice meeting.nothingSaid"));
    EXPECT_FALSE(ui.saw("notice meeting.uploaded"));
    EXPECT_TRUE(watched.empty());
}

TEST_F(OnThisPcTest, ADeletionStopsTheWalkBeforeTheNextPiece) {
    // The owner deletes the recording while its first piece is being transcribed.
    engine->on_piece = [] { cm::mark_deleted_while_uploading("windows-1"); };
    test::LogCapture log;
    EXPECT_TRUE(finish(saved("windows-1", {400'000, 400'000, 400'000})));
    // The mark is looked at between pieces: the piece under way is finished, the next one is not
    // begun.
    EXPECT_EQ(engine->seen.size(), 1u);
    EXPECT_TRUE(imports().empty());
    EXPECT_TRUE(log.contains("meeting windows-1 deleted by its owner, now that its try is over"));
    EXPECT_TRUE(test::names_in(folder).empty());
    // The mark is used up with the deletion and doesn't linger for this id.
    EXPECT_FALSE(cm::deleted_while_uploading("windows-1"));
    EXPECT_FALSE(ui.saw("notify meeting.deletedButUploaded"));

    // Asked while the import was on its way: the note is there, the recording goes.
    engine->on_piece = nullptr;
    // The mark is set while the service answers, too late to stop the import. The owner is
    // therefore told that the note exists although the recording is gone.
    service.on("POST", kImport, [](const test::RecordedRequest&) {
        cm::mark_deleted_while_uploading("windows-2");
        return ScriptedResponse::json(201, R"({"recordingId":"note-8"})");
    });
    EXPECT_TRUE(finish(saved("windows-2")));
    EXPECT_TRUE(test::names_in(folder).empty());
    EXPECT_TRUE(ui.saw("notify meeting.deletedButUploaded"));
}

TEST_F(OnThisPcTest, EngineAndImportFailuresCountInTheWait) {
    struct Case {
        const char* name;
        std::expected<sm::PieceText, sm::OnDeviceError> answer;
        ScriptedResponse import;
        const char* logged;
    };
    // An answer of 201 without a recordingId counts as a failure too, because there is no note to
    // point to.
    const std::vector<Case> cases = {
        {"engine fails", std::unexpected(sm::OnDeviceError::engine_failed("out of memory")),
         ScriptedResponse::json(201, R"({"recordingId":"note-7"})"), "OnDevice(EngineFailed"},
        {"import refused", sm::PieceText{"hello", std::nullopt}, ScriptedResponse::json(500, R"({"error":"boom"})"),
         "Api(Http"},
        {"import unreadable", sm::PieceText{"hello", std::nullopt}, ScriptedResponse::json(201, R"({"id":1})"),
         "Api(Decode"},
    };
    int n = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string id = "windows-" + std::to_string(++n);
        // A single answer, so it holds for each piece of the recording.
        engine->answers = {c.answer};
        service.on("POST", kImport, c.import);
        test::LogCapture log;
        EXPECT_TRUE(finish(saved(id, {32'000}, cm::Backoff{2, 5}), PassOrigin::Background));
        EXPECT_TRUE(log.contains("meeting " + id + ": upload failed: " + c.logged));
        const auto kept = cm::read_record(folder, id);
        ASSERT_TRUE(kept.has_value());
        // The count goes from 2 to 3 and the next try is due 7,200,000 ms, or two hours, from now.
        // The comparison can be exact because the time comes from the test clock.
        EXPECT_EQ(kept->backoff, (cm::Backoff{3, wall_ms(clock) + 7'200'000}));
        EXPECT_FALSE(transcribed(id));
        EXPECT_TRUE(watched.empty());
    }
}

TEST(OnThisPcParts, SamplesComeFromBehindTheHeader) {
    // The header takes 44 bytes. One byte less is too short to hold it, and exactly 44 leaves no
    // samples; both give an empty list.
    EXPECT_TRUE(wav_samples(std::string(43, 'x')).empty());
    EXPECT_TRUE(wav_samples(std::string(44, 'x')).empty());
    // The length of 7 is given because the text contains zero bytes. It makes three samples, low
    // byte first (00 80 is 0x8000, or -32768), and the odd last byte 07 is dropped. The header is
    // all zeros here, so its contents are not checked.
    const auto samples = wav_samples(std::string(44, '\0') + std::string("\x01\x00\xff\xff\x00\x80\x07", 7));
    EXPECT_EQ(samples, (std::vector<std::int16_t>{1, -1, -32768}));
}

}  // namespace
}  // namespace velto::app::meeting::on_this_pc_test
