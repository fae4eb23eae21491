#include "app/dictation/speech_step.h"

#include <gtest/gtest.h>

#include "core/base/log.h"
#include "tests/app/dictation/dictation_rig.h"
#include "tests/support/log_capture.h"
#include "tests/support/store_rig.h"

namespace velto::app::dictation {
namespace {

using core::service::ApiError;
using core::service::NetworkBlock;
using core::service::QuotaLimit;
using core::settings::SpeechMode;
using speech::engine::SpeechError;
using test_support::kAnn;
using test_support::kConsentPath;
using test_support::kTranscribePath;

TEST(ErrorKey, EveryTranscriptionErrorHasItsKey) {
    const std::vector<std::pair<ApiError, std::string_view>> service_cases = {
        {ApiError::unauthorized(), "error.signInFirst"},
        {ApiError::consent_required(), "error.consentRequired"},
        {ApiError::quota_exceeded(QuotaLimit::Monthly), "error.quota"},
        {ApiError::quota_exceeded(QuotaLimit::Once), "error.quota"},
        {ApiError::quota_exceeded(QuotaLimit::Daily), "error.quotaDaily"},
        {ApiError::quota_exceeded(QuotaLimit::Usage), "error.quotaUsage"},
        {ApiError::rate_limited(30), "error.busy"},
        {ApiError::http_status(403, "account_homed_elsewhere"), "signin.homed"},
        {ApiError::http_status(403, "forbidden"), "error.transcription"},
        {ApiError::http_status(403), "error.transcription"},
        {ApiError::http_status(500, "account_homed_elsewhere"), "error.transcription"},
        {ApiError::network("connection reset"), "error.offline"},
        {ApiError::blocked_by(NetworkBlock::Certificate), "network.certificate"},
        {ApiError::blocked_by(NetworkBlock::ProxyAuth), "network.proxyAuth"},
        {ApiError::blocked_by(NetworkBlock::Refused), "network.refused"},
        {ApiError::already_uploaded("done"), "error.transcription"},
        {ApiError::storage_blocked(NetworkBlock::Refused, "s3.example"), "error.transcription"},
        {ApiError::decode("bad"), "error.transcription"},
        {ApiError::payload_too_large(10, 5), "error.transcription"},
        {ApiError::upload("cut"), "error.transcription"},
    };
    for (const auto& [error, key] : service_cases) {
        EXPECT_EQ(error_key(error), key) << error.display();
        EXPECT_EQ(error_key(SpeechError::server(error)), key) << error.display();
    }
    EXPECT_EQ(error_key(SpeechError::server(std::string("only a text"))), "error.transcription");
    EXPECT_EQ(error_key(SpeechError::model_unavailable("no file")), "error.speechModel");
    EXPECT_EQ(error_key(SpeechError::unsupported_processor()), "error.speechProcessor");
    EXPECT_EQ(error_key(SpeechError::engine("boom")), "error.speechEngine");
    EXPECT_EQ(error_key(SpeechError::stopped()), "error.speechEngine");
}

class SpeechStepTest : public test_support::DictationRig {};

TEST_F(SpeechStepTest, OnThisPcTheSettingsAndTheDictionaryGoWithTheTake) {
    {
        std::lock_guard lk(state->settings->lock);
        state->settings->record.language = "en";
        state->settings->record.cleanup = core::text::CleanupLevel::Raw;
    }
    velto::test::StoreRig rig;
    rig.open_for(kAnn);
    core::dictionary::DictionaryCache cache{rig.store};
    core::dictionary::save(cache, kAnn, {{{"Velto", "default"}}, {{"this pc", "this PC", "default", false}}}, 1);
    core::base::Runtime runtime(1, 1);
    auto ctx = context();
    ctx.dictionary = &cache;
    ctx.runtime = &runtime;

    auto text = speech_step(ctx, {0.1f, 0.2f}, kAnn, std::nullopt);
    ASSERT_TRUE(text) << text.error().key;
    EXPECT_EQ(text->text, "hello from this PC");
    ASSERT_TRUE(engine.seen);
    EXPECT_EQ(engine.seen->audio, (std::vector<float>{0.1f, 0.2f}));
    EXPECT_EQ(engine.seen->language, "en");
    EXPECT_EQ(engine.seen->hints, std::vector<std::string>{"Velto"});
    EXPECT_TRUE(service.requests().empty());

    // A dictionary that cannot be read leaves the take without hints or replacements.
    rig.sealer.set_broken(true);
    core::dictionary::DictionaryCache unreadable{rig.store};
    ctx.dictionary = &unreadable;
    text = speech_step(ctx, {0.1f}, kAnn, std::nullopt);
    ASSERT_TRUE(text);
    EXPECT_EQ(text->text, "hello from this pc");
    EXPECT_TRUE(engine.seen->hints.empty());
}

TEST_F(SpeechStepTest, AFailingEngineIsLoggedAndReportedOnce) {
    velto::test::ScriptedEngine broken{std::unexpected(SpeechError::engine("the model broke"))};
    auto ctx = context();
    ctx.local_speech = &broken;
    velto::test::LogCapture log;
    auto failed = speech_step(ctx, {0.1f}, kAnn, std::nullopt);
    ASSERT_FALSE(failed);
    EXPECT_EQ(failed.error().key, "error.speechEngine");
    EXPECT_EQ(failed.error().error, SpeechError::engine("the model broke"));
    EXPECT_TRUE(log.contains("transcribe: "));
    EXPECT_EQ(ui.seen, std::vector<std::string>{"crash velto-error:speech-engine"});

    // Without an engine the take fails as with a stopped one, without a crash report.
    ui.seen.clear();
    ctx.local_speech = nullptr;
    failed = speech_step(ctx, {0.1f}, kAnn, std::nullopt);
    ASSERT_FALSE(failed);
    EXPECT_EQ(failed.error().key, "error.speechEngine");
    EXPECT_TRUE(ui.seen.empty());
}

TEST_F(SpeechStepTest, TheCloudNeedsTheSessionAndConsentFirst) {
    serve("active");
    auto text = speech_step(context(), {0.1f, -0.1f}, kAnn, std::nullopt);
    ASSERT_TRUE(text) << text.error().key;
    EXPECT_EQ(text->text, "Hello from the cloud");
    const auto consent = service.requests_to("GET", kConsentPath);
    ASSERT_EQ(consent.size(), 1u);
    EXPECT_EQ(consent[0].header("authorization"), "Bearer tok-ann");
    const auto uploads = service.requests_to("POST", kTranscribePath);
    ASSERT_EQ(uploads.size(), 1u);
    EXPECT_FALSE(engine.seen) << "the on-device engine is not used";

    // Another person's take: no token for them, no service call.
    service.clear_requests();
    auto other = speech_step(context(), {0.1f}, test_support::kBen, std::nullopt);
    ASSERT_FALSE(other);
    EXPECT_EQ(other.error().key, "error.signInFirst");
    EXPECT_FALSE(other.error().error);
    EXPECT_TRUE(service.requests().empty());

    // Consent not given: nothing is uploaded.
    serve("not_granted");
    service.clear_requests();
    auto refused = speech_step(context(), {0.1f}, kAnn, std::nullopt);
    ASSERT_FALSE(refused);
    EXPECT_EQ(refused.error().key, "error.consentRequired");
    EXPECT_TRUE(service.requests_to("POST", kTranscribePath).empty());
    EXPECT_TRUE(ui.seen.empty());
}

TEST_F(SpeechStepTest, ARefusedSessionStartsTheSessionCheck) {
    use(SpeechMode::Server);
    struct Case {
        int status;
        std::string body;
        std::string_view key;
        bool check;
    };
    const std::vector<Case> cases = {
        {403, R"({"error":"account_homed_elsewhere"})", "signin.homed", true},
        {401, R"({"error":"unauthorized"})", "error.signInFirst", true},
        {403, R"({"error":"forbidden"})", "error.transcription", false},
    };
    for (const auto& c : cases) {
        ui.seen.clear();
        service.on("GET", kConsentPath, velto::test::ScriptedResponse::json(c.status, c.body));
        velto::test::LogCapture log;
        auto failed = speech_step(context(), {0.1f}, kAnn, std::nullopt);
        ASSERT_FALSE(failed);
        EXPECT_EQ(failed.error().key, c.key) << c.body;
        EXPECT_EQ(ui.count("check tok-ann"), c.check ? 1u : 0u) << c.body;
        EXPECT_EQ(log.contains("transcribe: "), !c.check) << c.body;
    }
}

}  // namespace
}  // namespace velto::app::dictation
