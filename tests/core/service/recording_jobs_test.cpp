/*
 * Checks how a recording's jobs and its hold reason are decoded, first from bare JSON text and
 * then through ApiClient against a fake HTTP service. The first test pins the shapes the decoder
 * accepts. The second pins paths and headers, then shows how a refusal and an unreadable answer
 * become different kinds of ApiError. It sets a catch-all answer first and adds specific routes
 * later for the failing ids.
 */
#include "core/service/recording_jobs.h"

#include <gtest/gtest.h>

#include "core/base/record.h"
#include "core/service/client.h"
#include "core/service/send.h"
#include "tests/support/fake_http_service.h"

namespace velto::core::service::recording_jobs_test {
namespace {

using test::FakeHttpService;
using test::ScriptedResponse;

TEST(RecordingJobsRead, ObjectAndArrayFormsReadTheSame) {
    // The unknown members `extra` and `more` are skipped, which is why this value can equal the
    // array form below, where they do not appear.
    const auto object = core::base::from_text<RecordingJobs>(
        R"({"recordingId":"r1","recordingStatus":"ready","extra":1,"jobs":[{"id":"j1","type":"summarization",
            "status":"succeeded","attempts":2,"lastError":{"code":"x"},"createdAt":"2026-01-01T00:00:00Z","more":[]}]})");
    ASSERT_TRUE(object) << object.error().display();
    ASSERT_EQ(object->jobs.size(), 1u);
    EXPECT_EQ(object->jobs[0].createdAt, "2026-01-01T00:00:00Z");
    EXPECT_EQ(object->jobs[0].lastError, nlohmann::ordered_json({{"code", "x"}}));
    // In the array form the outer values are read by position: id, status, then the list of jobs.
    const auto array = core::base::from_text<RecordingJobs>(
        R"(["r1","ready",[{"id":"j1","type":"summarization","status":"succeeded","attempts":2,
            "lastError":{"code":"x"},"createdAt":"2026-01-01T00:00:00Z"}]])");
    ASSERT_TRUE(array) << array.error().display();
    EXPECT_EQ(*array, *object);

    const auto no_jobs = core::base::from_text<RecordingJobs>(R"({"recordingId":"r1","recordingStatus":"stored"})");
    ASSERT_TRUE(no_jobs);
    EXPECT_TRUE(no_jobs->jobs.empty());
    // These lack a recording id, a job status and the third array element. The empty default for
    // missing jobs holds for the object form but not for the positional one.
    for (const char* bad : {R"({"recordingStatus":"stored"})", R"({"recordingId":"r1","recordingStatus":"stored",
            "jobs":[{"id":"j","type":"transcription"}]})",
                            R"(["r1","stored"])"})
        EXPECT_FALSE(core::base::from_text<RecordingJobs>(bad)) << bad;

    // An explicit null and an absent member give the same nullopt, so callers cannot tell them
    // apart.
    for (const auto& [text, reason] : std::vector<std::pair<const char*, std::optional<std::string>>>{
             {R"({"aiHoldReason":"over_minutes_left","id":"r1"})", "over_minutes_left"},
             {R"({"aiHoldReason":null})", std::nullopt},
             {R"({})", std::nullopt}}) {
        const auto held = core::base::from_text<Held>(text);
        ASSERT_TRUE(held) << text;
        EXPECT_EQ(held->aiHoldReason, reason) << text;
    }
}

TEST(RecordingJobsRead, BothRequestsCarryTheTokenTheWorkspaceAndTheIdAsOneSegment) {
    FakeHttpService api;
    api.otherwise([](const test::RecordedRequest& r) {
        if (r.target.ends_with("/jobs"))
            return ScriptedResponse::json(200, R"({"recordingId":"a b/c","recordingStatus":"stored"})");
        return ScriptedResponse::json(200, R"({"aiHoldReason":"plan_on_device_only"})");
    });
    const auto client = ApiClient::make(api.base_url()).with_workspace("w1");
    const auto jobs = client.recording_jobs("tok", "a b/c");
    ASSERT_TRUE(jobs) << jobs.error().display();
    EXPECT_EQ(jobs->recordingStatus, "stored");
    const auto held = client.recording_held("tok", "a b/c");
    ASSERT_TRUE(held) << held.error().display();
    EXPECT_EQ(held->aiHoldReason, "plan_on_device_only");
    const auto sent = api.requests();
    ASSERT_EQ(sent.size(), 2u);
    // Left unencoded, the slash in "a b/c" would address a different, longer path.
    EXPECT_EQ(sent[0].target, "/v1/recordings/a%20b%2Fc/jobs");
    EXPECT_EQ(sent[1].target, "/v1/recordings/a%20b%2Fc");
    for (const auto& r : sent) {
        EXPECT_EQ(r.header("authorization"), "Bearer tok");
        EXPECT_EQ(r.header("x-mirt-workspace-id"), "w1");
    }

    // The `error` member of the refusal's JSON body becomes the error's code, next to the HTTP
    // status.
    api.on("GET", "/v1/recordings/gone/jobs", ScriptedResponse::json(403, R"({"error":"not_a_member"})"));
    const auto refused = client.recording_jobs("tok", "gone");
    ASSERT_FALSE(refused);
    EXPECT_EQ(refused.error().kind, ApiError::Kind::Http);
    EXPECT_EQ(refused.error().status, 403);
    EXPECT_EQ(refused.error().code, "not_a_member");
    // The status is 200 but the body does not fit the record, so the kind is Decode, not Http.
    api.on("GET", "/v1/recordings/odd/jobs", ScriptedResponse::json(200, "[1]"));
    EXPECT_EQ(client.recording_jobs("tok", "odd").error().kind, ApiError::Kind::Decode);
}

}  // namespace
}  // namespace velto::core::service::recording_jobs_test
