/*
 * Exercises recording uploads from creation through consent, language, session, storage PUTs and
 * completion to processing. The first tests check request bodies, plan arithmetic and time-outs as
 * plain functions. The UploadRoad fixture then drives ApiClient against a fake service and
 * compares the recorded calls in order. What links one attempt to the next is the client's list of
 * resume points: a point is kept once a session exists, marked when completion goes out, and gone
 * after success. It is matched on client recording id and audio, so the retry tests reuse both.
 */
#include "core/service/upload.h"

#include <gtest/gtest.h>

#include <atomic>
#include <fstream>
#include <set>

#include "core/base/encoding.h"
#include "core/base/log.h"
#include "core/meeting/resume_point.h"
#include "core/service/send.h"
#include "tests/support/dropping_proxy.h"
#include "tests/support/fake_http_service.h"
#include "tests/support/log_capture.h"
#include "tests/support/temp_dir.h"
#include "tests/support/test_tls.h"

namespace velto::core::service {

// googletest finds PrintTo by argument-dependent lookup, which does not enter the anonymous
// namespace below. Moved in there, these printers would no longer be picked up for failure
// messages.
void PrintTo(const ApiError& e, std::ostream* os) { *os << e.display(); }
void PrintTo(const UploadedRecording& r, std::ostream* os) {
    *os << r.recordingId << (r.alreadyImported ? " (imported)" : "");
}

namespace {

using test::FakeHttpService;
using test::RecordedRequest;
using test::ScriptedResponse;
using Json = nlohmann::ordered_json;

// Bodies are compared as dumped text, so key order counts as well as content; the expected keys
// are in alphabetical order.
TEST(UploadBodies, Creation) {
    RecordingUpload u;
    // Members that were not set are left out entirely, not sent as null or empty.
    EXPECT_EQ(creation_body(u).dump(), "{}");
    u.title = "  Weekly  ";
    u.titleFromFileName = true;
    u.recordedAt = " 2024-01-01T10:00:00Z ";
    u.clientRecordingId = "c-1";
    u.source = RecordingSource::DesktopWindows;
    EXPECT_EQ(
        creation_body(u).dump(),
        R"({"clientRecordingId":"c-1","recordedAt":"2024-01-01T10:00:00Z","source":"desktop_windows","title":"Weekly","titleSource":"file_name"})");
    RecordingUpload d;
    // A title of nothing but spaces counts as absent, and `titleSource` goes with it even though
    // the flag is set.
    d.title = "   ";
    d.titleFromFileName = true;
    d.source = RecordingSource::PhoneApp;
    // A source device overrides the source chosen above: `phone_app` does not appear and
    // `mirt_device` is sent. The file ids are the first take followed by the further ones, t1, t2
    // and t3, which gives a take count of 3.
    d.sourceDevice = SourceDevice{"SN1", "t1", {{"t2"}, {"t3"}}};
    d.importChannel = ImportChannel::RecorderBle;
    EXPECT_EQ(
        creation_body(d).dump(),
        R"({"importChannel":"recorder_ble","source":"mirt_device","sourceDeviceFileIds":["t1","t2","t3"],"sourceDeviceSerial":"SN1","sourceDeviceTakeCount":3,"sourceRecordingId":"t1"})");
    // The import channel stands on its own and does not need a source device.
    RecordingUpload c;
    c.importChannel = ImportChannel::RecorderUsb;
    EXPECT_EQ(creation_body(c).dump(), R"({"importChannel":"recorder_usb"})");
}

TEST(UploadBodies, ConsentSessionCompletionProcessing) {
    EXPECT_EQ(
        consent_body({1'700'000'000'000, "en", true, ConfirmationSource::UploadAudioConfirmation}).dump(),
        R"({"clientConfirmedAt":"2023-11-14T22:13:20.000Z","confirmationSource":"upload_audio_confirmation","confirmed":true,"jurisdictionContext":"app","languageCode":"en","reconfirmAfterWithdrawal":true})");
    // The same true flag is passed as before, but with RecordingPreflight the body says false:
    // reconfirming after a withdrawal depends on the confirmation source too. The time is the
    // first millisecond of year 10000, which cannot be formatted, so `clientConfirmedAt` is left
    // out and the consent is still sent.
    EXPECT_EQ(
        consent_body({253402300800000, "de", true, ConfirmationSource::RecordingPreflight}).dump(),
        R"({"confirmationSource":"recording_preflight","confirmed":true,"jurisdictionContext":"app","languageCode":"de","reconfirmAfterWithdrawal":false})");

    EXPECT_EQ(
        upload_session_body("audio/wav", 10, std::nullopt, std::nullopt, std::string(" de "), std::nullopt).dump(),
        R"({"byteSize":10,"contentType":"audio/wav","processingOptions":{"language":"de"}})");
    // Blank languages are dropped, including the full-width space U+3000, and with both gone
    // `processingOptions` disappears. An empty checksum or content type is passed through as
    // given, so callers must use nullopt to leave the checksum out.
    EXPECT_EQ(upload_session_body("", 10, std::string(""), 5, std::string("  "), std::string("\u3000")).dump(),
              R"({"byteSize":10,"checksumSha256":"","contentType":"","partSizeBytes":5})");

    EXPECT_EQ(completion_body(7, std::nullopt, std::nullopt).dump(), R"({"byteSize":7})");
    // An empty list of parts is treated like no list, so a one-piece upload does not send `parts`.
    EXPECT_EQ(completion_body(7, std::nullopt, std::vector<CompletedPart>{}).dump(), R"({"byteSize":7})");
    // Parts keep the order they are given in, here 2, 1, 3. Sorting them is up to whoever builds
    // the list.
    EXPECT_EQ(
        completion_body(7, std::string("ab"), std::vector<CompletedPart>{{2, "\"b\""}, {1, "a"}, {3, "c"}}).dump(),
        R"({"byteSize":7,"checksumSha256":"ab","parts":[{"etag":"\"b\"","partNumber":2},{"etag":"a","partNumber":1},{"etag":"c","partNumber":3}]})");

    EXPECT_EQ(processing_body(std::nullopt, std::nullopt).dump(), "{}");
    EXPECT_EQ(processing_body(std::string(" "), std::string("fr")).dump(), R"({"summaryLanguage":"fr"})");
}

TEST(UploadBodies, PlanFitAndTimeOuts) {
    // 10,000,001 bytes in parts of 5,000,000 need exactly three: two leave one byte over and a
    // fourth would be empty. A single part larger than the recording does not count as a fitting
    // plan either, and a zero part size or an empty recording is refused.
    EXPECT_TRUE(plan_fits({5'000'000, 3, {}, {}}, 10'000'001));
    EXPECT_FALSE(plan_fits({5'000'000, 2, {}, {}}, 10'000'001));
    EXPECT_FALSE(plan_fits({5'000'000, 4, {}, {}}, 10'000'001));
    EXPECT_FALSE(plan_fits({20'000'000, 1, {}, {}}, 10'000'001));
    EXPECT_FALSE(plan_fits({0, 2, {}, {}}, 10));
    EXPECT_FALSE(plan_fits({5, 2, {}, {}}, 0));
    // The time-out is 60 seconds plus one for each full 32,768 bytes: 1 MiB adds 32 and gives 92,
    // 32,767 bytes add nothing, and 8 MiB adds 256 and gives 316.
    EXPECT_EQ(storage_timeout(1 << 20), std::chrono::seconds(92));
    EXPECT_EQ(storage_timeout(32'767), std::chrono::seconds(60));
    EXPECT_EQ(storage_timeout(8 << 20), std::chrono::seconds(316));
}

// Counts how often the upload reports a change to its resume point. The tests read the count after
// the call has returned.
class CountingObserver : public UploadObserver {
public:
    void notify() override { ++count; }
    int count = 0;
};

// A fake service that is both the API and the storage; storage PUTs land under /store/.
class UploadRoad : public ::testing::Test {
protected:
    // The client identity is shared by the whole process, so it is reset before and after each
    // test. The routes set here are the ones that succeed for every test. No upload-session route
    // is among them: a test has to supply its own, and setting a route again replaces the one from
    // here.
    void SetUp() override {
        core::net::detail::reset_identity();
        core::net::set_identity("1.0.0", std::string("windows-00000000000000000000000000000000"));
        svc.on("POST", "/v1/recordings", ScriptedResponse::json(201, R"({"id":"rec 1","status":"created"})"));
        svc.on("POST", "/v1/recordings/rec 1/processing-consent", ScriptedResponse::json(200, "{}"));
        svc.on("PATCH", "/v1/recordings/rec 1", ScriptedResponse::json(200, "{}"));
        svc.on("POST", "/v1/recordings/rec 1/upload-session/s1/complete", ScriptedResponse::json(200, "{}"));
        svc.on("POST", "/v1/recordings/rec 1/process", ScriptedResponse::json(200, R"({"recordingId":"rec 1"})"));
        svc.otherwise([this](const RecordedRequest& r) {
            if (r.method == "PUT" && r.path.starts_with("/store/")) {
                // Lets a test break one storage path and mend it later by clearing the string,
                // without replacing the route.
                if (fail_put_path == r.path) return ScriptedResponse::json(500, "{}");
                ScriptedResponse ok{200, ""};
                // "/store/" is seven characters, so a PUT to /store/p1 gets the ETag "etag-p1" in
                // quotes. The completion bodies expect it without them.
                ok.headers.push_back({"ETag", "\"etag-" + r.path.substr(7) + "\""});
                return ok;
            }
            // A call that a test did not foresee gets a 404 and so tends to surface as a failed
            // upload.
            return ScriptedResponse::json(404, R"({"error":"not_found"})");
        });
    }
    void TearDown() override { core::net::detail::reset_identity(); }

    // Builds the session answer. The one-piece target is present even when parts are offered, so a
    // test with parts can prove that /store/whole was left alone.
    std::string session(const std::string& parts_json = "null") {
        return R"({"sessionId":"s1","upload":{"method":"PUT","url":")" + svc.base_url() +
               R"(/store/whole","headers":{"x-amz-acl":"private"}},"parts":)" + parts_json + "}";
    }
    // With no expiry given, `expiresAt` is left out of the target.
    std::string part_target(int n, const std::string& expires = "") {
        return R"({"partNumber":)" + std::to_string(n) + R"(,"method":"PUT","url":")" + svc.base_url() + "/store/p" +
               std::to_string(n) + "\"" + (expires.empty() ? "" : R"(,"expiresAt":")" + expires + "\"") + "}";
    }
    // The fixed client id is what lets a second upload in the same test find the first one's
    // resume point.
    RecordingUpload upload_of(std::string bytes) {
        RecordingUpload u;
        u.audio = AudioSource::from_bytes(std::move(bytes));
        u.contentType = "audio/wav";
        u.clientRecordingId = "client-1";
        return u;
    }
    // Uses the decoded path, which is why the lists show "rec 1" with a space; `target` holds the
    // encoded form that was sent.
    std::vector<std::string> calls() const {
        std::vector<std::string> out;
        for (const auto& r : svc.requests()) out.push_back(r.method + " " + r.path);
        return out;
    }

    // Declaration order matters: `client` is built from the service's address and keeps a pointer
    // to `clock`, so both must be declared before it.
    FakeHttpService svc;
    core::base::ManualClock clock{std::chrono::system_clock::time_point(std::chrono::seconds(1'700'000'000))};
    ApiClient client = ApiClient::make(svc.base_url(), {.clock = &clock});
    std::string fail_put_path;
};

TEST_F(UploadRoad, OnePieceWithExactBodies) {
    svc.on("POST", "/v1/recordings/rec 1/upload-session", ScriptedResponse::json(201, session()));
    auto u = upload_of("hello audio");
    // No confirmation time is given, so the consent body expected below has no
    // `clientConfirmedAt`.
    u.consent = ConsentConfirmation{std::nullopt, "en", false, ConfirmationSource::FileUpload};
    u.language = " de ";
    u.workspaceId = "ws-1";
    u.title = "Standup";
    auto r = client.upload_recording_for_workspace("tok", u);
    ASSERT_TRUE(r) << r.error().display();
    EXPECT_EQ(*r, (UploadedRecording{"rec 1", false}));
    // Consent and language are settled before a session is asked for, so no audio leaves before
    // the consent has been posted.
    EXPECT_EQ(calls(),
              (std::vector<std::string>{"POST /v1/recordings", "POST /v1/recordings/rec 1/processing-consent",
                                        "PATCH /v1/recordings/rec 1", "POST /v1/recordings/rec 1/upload-session",
                                        "PUT /store/whole", "POST /v1/recordings/rec 1/upload-session/s1/complete",
                                        "POST /v1/recordings/rec 1/process"}));
    const auto reqs = svc.requests();
    EXPECT_EQ(reqs[1].target, "/v1/recordings/rec%201/processing-consent");  // the id is one encoded segment
    // The checksum covers the entire recording and is sent twice: when the session is opened and
    // again at completion.
    const std::string sum = base::sha256_hex("hello audio");
    EXPECT_EQ(reqs[0].body, R"({"clientRecordingId":"client-1","title":"Standup"})");
    EXPECT_EQ(
        reqs[1].body,
        R"({"confirmationSource":"file_upload","confirmed":true,"jurisdictionContext":"app","languageCode":"en","reconfirmAfterWithdrawal":false})");
    // The language is trimmed once and then used in three bodies: this one, the session's
    // processing options and the processing request. The creation body does not carry it.
    EXPECT_EQ(reqs[2].body, R"({"transcriptLanguage":"de"})");
    EXPECT_EQ(reqs[3].body, R"({"byteSize":11,"checksumSha256":")" + sum +
                                R"(","contentType":"audio/wav","processingOptions":{"language":"de"}})");
    EXPECT_EQ(reqs[4].body, "hello audio");
    EXPECT_EQ(reqs[5].body, R"({"byteSize":11,"checksumSha256":")" + sum + "\"}");
    EXPECT_EQ(reqs[6].body, R"({"language":"de"})");
    for (const auto& req : reqs) {
        if (req.method == "PUT") {
            // Storage gets the target's headers and nothing that identifies the person or this PC.
            EXPECT_EQ(req.header("x-amz-acl"), "private");
            EXPECT_FALSE(req.has_header("authorization"));
            EXPECT_FALSE(req.has_header("x-mirt-client-device-id"));
            EXPECT_FALSE(req.has_header("x-mirt-workspace-id"));
        } else {
            EXPECT_EQ(req.header("x-mirt-workspace-id"), "ws-1") << req.path;
            EXPECT_EQ(req.header("authorization"), "Bearer tok");
        }
    }
}

TEST_F(UploadRoad, PartsAreStreamedFromAFileAndTheObserverIsTold) {
    test::TempDir dir;
    const std::string bytes = "0123456789abcdefghijKLMNO";  // 25 bytes: parts of 10, 10 and 5
    { std::ofstream(dir / "take.wav", std::ios::binary) << bytes; }
    // Three targets for 25 bytes in parts of 10: the plan has to fit the size, or the upload is
    // refused before a PUT is made.
    svc.on("POST", "/v1/recordings/rec 1/upload-session",
           ScriptedResponse::json(201, session(R"({"partSizeBytes":10,"partCount":3,"targets":[)" + part_target(1) +
                                               "," + part_target(2) + "," + part_target(3) + "]}")));
    RecordingUpload u = upload_of("");
    u.audio = *AudioSource::from_file(dir / "take.wav");
    CountingObserver observer;
    auto r = client.upload_recording("tok", u, observer);
    ASSERT_TRUE(r) << r.error().display();
    EXPECT_EQ(svc.requests_to("PUT", "/store/p1").at(0).body, "0123456789");
    EXPECT_EQ(svc.requests_to("PUT", "/store/p2").at(0).body, "abcdefghij");
    EXPECT_EQ(svc.requests_to("PUT", "/store/p3").at(0).body, "KLMNO");
    // Once the session offers parts, the one-piece target in the same answer must not be used as
    // well.
    EXPECT_TRUE(svc.requests_to("PUT", "/store/whole").empty());
    // Even in parts, the checksum is that of all 25 bytes. The ETags returned by storage are tied
    // to their part numbers here.
    EXPECT_EQ(
        svc.requests_to("POST", "/v1/recordings/rec 1/upload-session/s1/complete").at(0).body,
        R"({"byteSize":25,"checksumSha256":")" + base::sha256_hex(bytes) +
            R"(","parts":[{"etag":"etag-p1","partNumber":1},{"etag":"etag-p2","partNumber":2},{"etag":"etag-p3","partNumber":3}]})");
    EXPECT_EQ(observer.count, 5);  // remembered, one per part, then the completion noted as sent
    EXPECT_TRUE(client.lock_resume_points()->empty());
}

// Each TCP connection has its own client port, so a single distinct port over all PUTs means the
// connection was reused. The 10 bytes split into 4, 4 and 2, which leaves "89" for the last part.
TEST_F(UploadRoad, ThePartsOfOneUploadGoOverOneConnection) {
    svc.on("POST", "/v1/recordings/rec 1/upload-session",
           ScriptedResponse::json(201, session(R"({"partSizeBytes":4,"partCount":3,"targets":[)" + part_target(1) +
                                               "," + part_target(2) + "," + part_target(3) + "]}")));
    CountingObserver observer;
    ASSERT_TRUE(client.upload_recording("tok", upload_of("0123456789"), observer));
    std::set<int> ports;
    for (const auto& r : svc.requests())
        if (r.method == "PUT") ports.insert(r.remote_port);
    EXPECT_EQ(svc.requests_to("PUT", "/store/p3").at(0).body, "89");
    EXPECT_EQ(ports.size(), 1u);
}

TEST_F(UploadRoad, ACutOffUploadResumesAndSkipsReceivedParts) {
    const std::string plan = R"({"partSizeBytes":10,"partCount":3,"targets":[)" + part_target(1) + "," +
                             part_target(2) + "," + part_target(3) + "]}";
    svc.on("POST", "/v1/recordings/rec 1/upload-session", ScriptedResponse::json(201, session(plan)));
    // Part 1 is stored and part 2 fails, so the first run ends with a session that is half filled.
    fail_put_path = "/store/p2";
    CountingObserver observer;
    // The second run must send identical bytes, because a resume point is used only if it matches
    // the audio.
    const std::string bytes(25, 'a');
    auto first = client.upload_recording("tok", upload_of(bytes), observer);
    ASSERT_FALSE(first);
    EXPECT_EQ(first.error(), ApiError::http_status(500));
    ASSERT_TRUE(client.resume_point_for_client_id("client-1"));
    EXPECT_EQ(client.resume_point_for_client_id("client-1")->sessionId, "s1");

    svc.clear_requests();
    fail_put_path.clear();
    // The second run asks the service what has arrived instead of relying on its own memory. The
    // answer lists part 1 as received and offers targets for the other two.
    svc.on("GET", "/v1/recordings/rec 1/upload-session/s1/parts",
           ScriptedResponse::json(
               200, R"({"partSizeBytes":10,"partCount":3,"received":[{"partNumber":1,"etag":"old-1"}],"targets":[)" +
                        part_target(2) + "," + part_target(3) + "]}"));
    CountingObserver second_observer;
    auto second = client.upload_recording("tok", upload_of(bytes), second_observer);
    ASSERT_TRUE(second) << second.error().display();
    // The creation call is repeated, but no second upload session is opened, and part 1 is not
    // sent again.
    EXPECT_EQ(calls(), (std::vector<std::string>{
                           "POST /v1/recordings", "GET /v1/recordings/rec 1/upload-session/s1/parts", "PUT /store/p2",
                           "PUT /store/p3", "POST /v1/recordings/rec 1/upload-session/s1/complete",
                           "POST /v1/recordings/rec 1/process"}));
    // For the skipped part, completion uses the ETag the service reported, "old-1", and not the
    // "etag-p1" that the first run was given.
    EXPECT_NE(svc.requests_to("POST", "/v1/recordings/rec 1/upload-session/s1/complete")
                  .at(0)
                  .body.find(R"({"etag":"old-1","partNumber":1})"),
              std::string::npos);
    EXPECT_EQ(second_observer.count, 4);  // resumed, one per part sent, the completion noted
    EXPECT_FALSE(client.resume_point_for_client_id("client-1"));
}

TEST_F(UploadRoad, KeptPointThatNoLongerFitsIsDropped) {
    // This point matches in recording, client id and size, but not in checksum; the next one names
    // another recording. Neither may be resumed, and both must be gone afterwards, or they would
    // be considered again in later runs.
    client.remember_resume_point({"rec 1", "client-1", "old-session", 3, "not-the-checksum"});
    client.remember_resume_point({"rec 0", "client-1", "stale", 3, "x"});
    svc.on("POST", "/v1/recordings/rec 1/upload-session", ScriptedResponse::json(201, session()));
    CountingObserver observer;
    auto kept = client.upload_recording("tok", upload_of("abc"), observer);
    ASSERT_TRUE(kept) << kept.error().display();
    EXPECT_TRUE(svc.requests_to("GET", "/v1/recordings/rec 1/upload-session/old-session/parts").empty());
    EXPECT_TRUE(client.lock_resume_points()->empty());
}

TEST_F(UploadRoad, TargetsAreRenewedWhenExpiringOrRefusedOnce) {
    // The clock stands at 1,700,000,000 seconds and a target is renewed when less than a minute is
    // left: 59 seconds is too close, 61 is enough.
    const auto soon = *utc_millis_text(1'700'000'000'000 + 59'000);
    const auto later = *utc_millis_text(1'700'000'000'000 + 61'000);
    std::atomic<int> p2_puts{0};
    svc.on("GET", "/v1/recordings/r/upload-session/s/parts",
           ScriptedResponse::json(
               200, R"({"partSizeBytes":2,"partCount":2,"targets":[)" + part_target(1) + "," + part_target(2) + "]}"));
    // The first PUT gets an XML refusal such as storage itself sends, which is taken as a stale
    // target and worth one renewal. Later PUTs succeed.
    svc.on("PUT", "/store/p2", [&](const RecordedRequest&) {
        if (p2_puts++ == 0) {
            ScriptedResponse denied{403, "<?xml version=\"1.0\"?><Error><Code>AccessDenied</Code></Error>",
                                    "application/xml"};
            return denied;
        }
        ScriptedResponse ok{200, ""};
        // A weak ETag loses its quotes but keeps the W/ prefix, so it is reported as W/x.
        ok.headers.push_back({"ETag", "W/\"x\""});
        return ok;
    });
    // Renewed targets come without an expiry, so after the renewal for part 1 time alone does not
    // cause another.
    PartsPlan plan = *core::base::from_text<PartsPlan>(R"({"partSizeBytes":2,"partCount":2,"targets":[)" +
                                                       part_target(1, soon) + "," + part_target(2, later) + "]}");
    CountingObserver observer;
    auto parts = client.upload_parts("tok", "r", "s", *AudioSource::from_bytes("abcd"), plan, observer);
    ASSERT_TRUE(parts) << parts.error().display();
    EXPECT_EQ(*parts, (std::vector<CompletedPart>{{1, "etag-p1"}, {2, "W/x"}}));
    // Part 1 expired within a minute: one renewal; part 2 refused once: a second renewal and a second PUT.
    EXPECT_EQ(svc.requests_to("GET", "/v1/recordings/r/upload-session/s/parts").size(), 2u);
    EXPECT_EQ(p2_puts.load(), 2);

    // A second refusal fails the part.
    p2_puts = 0;
    svc.on("PUT", "/store/p2", ScriptedResponse{403, "<Error/>", "application/xml"});
    parts = client.upload_parts("tok", "r", "s", *AudioSource::from_bytes("abcd"), plan, observer);
    ASSERT_FALSE(parts);
    EXPECT_EQ(parts.error(), ApiError::http_status(403));

    // A refusal by something in between (an HTML page) fails at once.
    svc.clear_requests();
    // The same 403 status is read differently because of its HTML answer: it is reported as a
    // network block with the host's name, and the target is not renewed for this part.
    svc.on("PUT", "/store/p2", ScriptedResponse{403, "<html>blocked</html>", "text/html"});
    parts = client.upload_parts("tok", "r", "s", *AudioSource::from_bytes("abcd"), plan, observer);
    ASSERT_FALSE(parts);
    EXPECT_EQ(parts.error(), ApiError::storage_blocked(NetworkBlock::Refused, "127.0.0.1"));
    EXPECT_EQ(svc.requests_to("PUT", "/store/p2").size(), 1u);
}

TEST_F(UploadRoad, ReceivedPlanSendsNothing) {
    // The received list needs cleaning up. Numbers 0 and 3 lie outside a plan of two parts and are
    // dropped, the later entry for part 1 replaces the earlier, and the result is put in part
    // order.
    PartsPlan plan = *core::base::from_text<PartsPlan>(
        R"({"partSizeBytes":2,"partCount":2,"received":[{"partNumber":2,"etag":"b"},{"partNumber":0,"etag":"z"},{"partNumber":1,"etag":"a0"},{"partNumber":1,"etag":"a"},{"partNumber":3,"etag":"c"}]})");
    CountingObserver observer;
    auto parts = client.upload_parts("tok", "r", "s", *AudioSource::from_bytes("abc"), plan, observer);
    ASSERT_TRUE(parts);
    EXPECT_EQ(*parts, (std::vector<CompletedPart>{{1, "a"}, {2, "b"}}));
    EXPECT_EQ(observer.count, 0);
    EXPECT_TRUE(svc.requests().empty());
    // Three bytes in parts of 2 make two parts, so a count of 3 is refused even though a part 3 is
    // listed as received.
    plan.partCount = 3;
    EXPECT_EQ(client.upload_parts("tok", "r", "s", *AudioSource::from_bytes("abc"), plan, observer).error(),
              ApiError::upload("the upload plan does not fit the recording"));
}

TEST_F(UploadRoad, StoragePutRules) {
    auto body = AudioSource::from_bytes("x")->range(0, 1);
    // The method is compared without regard to case, so "put" is accepted.
    EXPECT_TRUE(client.put_to_storage(body, "put", svc.base_url() + "/store/a", {}));
    EXPECT_EQ(client.put_to_storage(body, "POST", svc.base_url() + "/store/a", {}).error(),
              ApiError::upload("unsupported upload method POST"));
    // The URL comes from an answer of the service, so anything but a full http or https address is
    // turned down with an error of its own.
    EXPECT_EQ(client.put_to_storage(body, "PUT", "ftp://127.0.0.1/a", {}).error(),
              ApiError::upload("invalid upload URL"));
    EXPECT_EQ(client.put_to_storage(body, "PUT", "/relative", {}).error(), ApiError::upload("invalid upload URL"));
    svc.on("PUT", "/store/odd", [](const RecordedRequest&) {
        ScriptedResponse r{200, ""};
        // An ETag with bytes outside ASCII is treated as if none had come. The part then fails,
        // since completion has to name an ETag for each part.
        r.headers.push_back({"ETag", "\"caf\xc3\xa9\""});
        return r;
    });
    auto odd = client.put_part(body, {7, "PUT", svc.base_url() + "/store/odd", {}, {}});
    ASSERT_FALSE(odd);
    EXPECT_EQ(odd.error(), ApiError::upload("part 7 returned no ETag")) << odd.error().display();
    // The block state is shared by the process. It is set to a value other than 0 first, so that
    // either setting or clearing it during the storage call would show.
    set_network_block_state(2);
    svc.on("PUT", "/store/proxy", ScriptedResponse{407, ""});
    auto proxy = client.put_to_storage(body, "PUT", svc.base_url() + "/store/proxy", {});
    ASSERT_FALSE(proxy);
    EXPECT_EQ(proxy.error(), ApiError::storage_blocked(NetworkBlock::ProxyAuth, "127.0.0.1"))
        << proxy.error().display();
    EXPECT_EQ(network_block_state(), 2);  // storage never touches the state
    // Puts the shared state back for the tests that follow.
    set_network_block_state(0);
}

// The https storage answers with a redirect to a plain http address. A 307 keeps method and body,
// so following it would send the audio unencrypted; the client must fail instead, and the plain
// service must see no request.
TEST(StorageRedirects, NoDowngradeFromHttps) {
    test::TestAuthority authority;
    FakeHttpService tls(authority.server_files());
    FakeHttpService plain;
    ScriptedResponse redirect{307, ""};
    redirect.headers.push_back({"Location", plain.base_url() + "/store/x"});
    tls.on("PUT", "/store/x", redirect);
    // The client is given the test authority's certificate so that it accepts the https service
    // and gets as far as the redirect.
    auto client = ApiClient::make(tls.base_url(), {.ca_file = authority.ca_pem_path()});
    auto r = client.put_to_storage(AudioSource::from_bytes("x")->range(0, 1), "PUT", tls.base_url() + "/store/x", {});
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error().kind, ApiError::Kind::Network);
    EXPECT_TRUE(plain.requests().empty());
}

TEST_F(UploadRoad, SizeLimits) {
    EXPECT_EQ(client.upload_recording_for_workspace("tok", upload_of("")).error(),
              ApiError::upload("recording is empty"));
    test::TempDir dir;
    // resize_file gives the file its length without writing the content, which keeps tests at the
    // size limit quick.
    auto sparse = [&](const char* name, std::uint64_t size) {
        std::filesystem::path p = dir / name;
        { std::ofstream(p, std::ios::binary); }
        std::filesystem::resize_file(p, size);
        RecordingUpload u = upload_of("");
        u.audio = *AudioSource::from_file(p);
        return u;
    };
    // One byte over the limit is refused from the size alone, before a recording is created on the
    // service.
    EXPECT_EQ(client.upload_recording_for_workspace("tok", sparse("big", kMaxRecordingBytes + 1)).error(),
              ApiError::payload_too_large(kMaxRecordingBytes + 1, kMaxRecordingBytes));
    EXPECT_TRUE(svc.requests().empty());

    // Reporting the recording as already imported ends the upload after creation. That lets a file
    // of exactly the maximum size be accepted here without its bytes being sent.
    svc.on("POST", "/v1/recordings",
           ScriptedResponse::json(201, R"({"id":"rec 1","status":"s","alreadyImported":true})"));
    EXPECT_EQ(*client.upload_recording_for_workspace("tok", sparse("max", kMaxRecordingBytes)),
              (UploadedRecording{"rec 1", true}));
    EXPECT_EQ(calls(), std::vector<std::string>{"POST /v1/recordings"});

    // At the threshold no parts are asked for; one byte more asks for parts of 16 MiB.
    svc.on("POST", "/v1/recordings", ScriptedResponse::json(201, R"({"id":"rec 1","status":"s"})"));
    // A 409 saying the audio is there already counts as success. The session body can thus be
    // checked for both sizes without a transfer, and with the status `processing` no processing
    // request follows.
    svc.on("POST", "/v1/recordings/rec 1/upload-session",
           ScriptedResponse::json(409, R"({"error":"recording_audio_already_uploaded","status":"processing"})"));
    for (std::uint64_t size : {33'554'432ull, 33'554'433ull}) {
        svc.clear_requests();
        EXPECT_EQ(*client.upload_recording_for_workspace("tok", sparse("mid", size)),
                  (UploadedRecording{"rec 1", false}));
        const auto body =
            nlohmann::json::parse(svc.requests_to("POST", "/v1/recordings/rec 1/upload-session").at(0).body);
        EXPECT_EQ(body.contains("partSizeBytes"), size > 33'554'432) << size;
        if (body.contains("partSizeBytes")) {
            EXPECT_EQ(body["partSizeBytes"], 16'777'216);
        }
        EXPECT_TRUE(svc.requests_to("POST", "/v1/recordings/rec 1/process").empty());
    }
}

TEST_F(UploadRoad, CompletionOutcomes) {
    const std::string plan =
        R"({"partSizeBytes":2,"partCount":2,"targets":[)" + part_target(1) + "," + part_target(2) + "]}";
    svc.on("POST", "/v1/recordings/rec 1/upload-session", ScriptedResponse::json(201, session(plan)));
    struct Case {
        ScriptedResponse completion;
        bool ok;
        bool processed;
    };
    // A conflict saying that the audio is already uploaded is a success. Processing is then
    // requested unless the status shows it has begun; a missing status is treated like `uploaded`.
    // A 404 for the session is final, so the upload fails and its point is dropped.
    const std::vector<Case> cases = {
        {ScriptedResponse::json(409, R"({"error":"recording_audio_already_uploaded","status":"uploaded"})"), true,
         true},
        {ScriptedResponse::json(409, R"({"error":"recording_audio_already_uploaded"})"), true, true},
        {ScriptedResponse::json(409, R"({"error":"recording_audio_already_uploaded","status":"processing"})"), true,
         false},
        {ScriptedResponse::json(404, R"({"error":"session_gone"})"), false, false},
    };
    for (const auto& c : cases) {
        svc.clear_requests();
        svc.on("POST", "/v1/recordings/rec 1/upload-session/s1/complete", c.completion);
        CountingObserver observer;
        auto r = client.upload_recording("tok", upload_of("abcd"), observer);
        EXPECT_EQ(r.has_value(), c.ok) << c.completion.body;
        EXPECT_EQ(svc.requests_to("POST", "/v1/recordings/rec 1/process").size(), c.processed ? 1u : 0u)
            << c.completion.body;
        // This also protects the next row: a point left behind would make the next upload resume
        // instead of starting afresh.
        EXPECT_TRUE(client.lock_resume_points()->empty()) << c.completion.body;
    }
    // A server error keeps the point for the next run.
    svc.on("POST", "/v1/recordings/rec 1/upload-session/s1/complete", ScriptedResponse::json(500, "{}"));
    CountingObserver observer;
    EXPECT_FALSE(client.upload_recording("tok", upload_of("abcd"), observer));
    EXPECT_EQ(client.lock_resume_points()->size(), 1u);
}

// The completion or the processing request reaches the service and its answer is lost: the next
// try completes and processes the same recording and session, and sends no audio.
TEST_F(UploadRoad, ALostCompletionOrProcessingAnswerIsSentAgainNeverANewRecording) {
    // The proxy stands in front of the API alone. The session and part targets carry the service's
    // own address, so storage PUTs go past the proxy and are not cut.
    velto::test::DroppingProxy proxy(svc.port());
    ApiClient through = ApiClient::make(proxy.base_url(), {.clock = &clock});
    const std::string plan =
        R"({"partSizeBytes":2,"partCount":2,"targets":[)" + part_target(1) + "," + part_target(2) + "]}";
    const std::string complete = "/v1/recordings/rec 1/upload-session/s1/complete";
    const std::string process = "/v1/recordings/rec 1/process";
    struct Case {
        std::string session;
        std::string cut;
    };
    // The rows cut the completion of a one-piece upload, the completion of an upload in parts, and
    // the processing request.
    const Case cases[] = {{session(), complete}, {session(plan), complete}, {session(), process}};
    for (const auto& c : cases) {
        svc.clear_requests();
        svc.on("POST", "/v1/recordings/rec 1/upload-session", ScriptedResponse::json(201, c.session));
        proxy.cut_answers_to("POST", c.cut);
        CountingObserver observer;
        auto first = through.upload_recording("tok", upload_of("abcd"), observer);
        ASSERT_FALSE(first) << c.cut;
        EXPECT_EQ(first.error().kind, ApiError::Kind::Network) << first.error().display();
        // The count runs on over the rows, and one answer is cut in each, so it equals the row's
        // position plus one.
        EXPECT_EQ(proxy.cut(), static_cast<int>(&c - cases) + 1);
        const auto kept = through.resume_point_for_client_id("client-1");
        ASSERT_TRUE(kept) << c.cut;
        EXPECT_TRUE(kept->completionSent);
        // Completed parts are kept with the point when there were parts, because a repeated
        // completion has to list their ETags again without asking storage.
        EXPECT_EQ(kept->completedParts.has_value(), c.session == session(plan));

        svc.clear_requests();
        auto again = through.upload_recording("tok", upload_of("abcd"), observer);
        ASSERT_TRUE(again) << again.error().display();
        EXPECT_EQ(*again, (UploadedRecording{"rec 1", false}));
        // The two calls are the same in all rows. Even when only the processing answer was lost,
        // the completion is repeated first, so the service has to put up with receiving it twice.
        EXPECT_EQ(calls(), (std::vector<std::string>{"POST " + complete, "POST " + process})) << c.cut;
        if (kept->completedParts) {
            EXPECT_NE(svc.requests_to("POST", complete).at(0).body.find(R"("parts":[{"etag":"etag-p1")"),
                      std::string::npos);
        }
        EXPECT_FALSE(through.resume_point_for_client_id("client-1"));
    }
}

// velto ends after the completion went out (the point was on disk before it) and before the
// processing request: the next run, with only the file's point, completes and processes it.
TEST_F(UploadRoad, AfterAnEndBetweenCompletionAndProcessingTheFilesPointFinishesTheSameRecording) {
    svc.on("POST", "/v1/recordings/rec 1/upload-session", ScriptedResponse::json(201, session()));
    // The first processing request fails with 503, which ends the first run just after its
    // completion was accepted.
    svc.on("POST", "/v1/recordings/rec 1/process",
           std::vector<ScriptedResponse>{ScriptedResponse::json(503, "{}"),
                                         ScriptedResponse::json(200, R"({"recordingId":"rec 1"})")});
    // Plays the part of an app that writes the resume point to disk at each notification. If the
    // client no longer holds a point, the last text is kept, so `file` ends up with the newest
    // state that was announced.
    struct KeepOnDisk : UploadObserver {
        const ApiClient* api = nullptr;
        std::string file;
        void notify() override {
            if (auto p = api->resume_point_for_client_id("client-1")) file = core::meeting::resume_point_json(*p);
        }
    } disk;
    disk.api = &client;
    ASSERT_FALSE(client.upload_recording("tok", upload_of("abcd"), disk));
    ASSERT_EQ(svc.requests_to("POST", "/v1/recordings/rec 1/upload-session/s1/complete").size(), 1u);
    auto point = core::meeting::parse_resume_point(disk.file);
    // The completion mark has to survive the trip through JSON, since the next run decides by it
    // whether to skip straight to completion.
    ASSERT_TRUE(point && point->completionSent) << disk.file;

    // A new run: a fresh client that knows only the file.
    ApiClient next = ApiClient::make(svc.base_url(), {.clock = &clock});
    // A client starts without resume points, so the caller has to hand over what it read before it
    // uploads.
    next.remember_resume_point(*point);
    svc.clear_requests();
    NoopObserver quiet;
    ASSERT_TRUE(next.upload_recording("tok", upload_of("abcd"), quiet));
    EXPECT_EQ(calls(), (std::vector<std::string>{"POST /v1/recordings/rec 1/upload-session/s1/complete",
                                                 "POST /v1/recordings/rec 1/process"}));
    // Other audio under the same client id is not that recording: it is uploaded as it comes.
    next.remember_resume_point(*point);
    svc.clear_requests();
    ASSERT_TRUE(next.upload_recording("tok", upload_of("other audio"), quiet));
    // The checksum no longer matches, so the kept point is passed over and the upload begins with
    // creation and sends its audio.
    EXPECT_EQ(calls().front(), "POST /v1/recordings");
    EXPECT_EQ(svc.requests_to("PUT", "/store/whole").size(), 1u);
}

TEST_F(UploadRoad, LanguageFailureIsOnlyAWarningAndAlreadyImportedStopsEarly) {
    svc.on("PATCH", "/v1/recordings/rec 1", ScriptedResponse::json(500, "{}"));
    svc.on("POST", "/v1/recordings/rec 1/upload-session", ScriptedResponse::json(201, session()));
    auto u = upload_of("abc");
    u.language = "fr";
    // The capture has to exist before the upload starts, because the warning is logged during it.
    velto::test::LogCapture capture;
    ASSERT_TRUE(client.upload_recording_for_workspace("tok", u));
    EXPECT_TRUE(capture.contains("recording rec 1: its language could not be set (HTTP 500); the server detects it"));

    svc.clear_requests();
    // A blank language is the same as none: there is no PATCH, and the processing body is empty.
    u.language = "   ";
    ASSERT_TRUE(client.upload_recording_for_workspace("tok", u));
    EXPECT_TRUE(svc.requests_to("PATCH", "/v1/recordings/rec 1").empty());
    EXPECT_EQ(svc.requests_to("POST", "/v1/recordings/rec 1/process").at(0).body, "{}");

    // The answer has status 200 but no `recordingId`, and an unreadable processing answer fails
    // the upload although the audio has been stored.
    svc.on("POST", "/v1/recordings/rec 1/process", ScriptedResponse::json(200, R"({"jobs":{}})"));
    auto bad = client.upload_recording_for_workspace("tok", u);
    ASSERT_FALSE(bad);
    EXPECT_EQ(bad.error().kind, ApiError::Kind::Decode);

    svc.clear_requests();
    svc.on("POST", "/v1/recordings",
           ScriptedResponse::json(201, R"({"id":"rec 1","status":"s","alreadyImported":true})"));
    // Consent is filled in so that the call list below can show it is not posted once creation
    // reports the recording as imported.
    u.consent = ConsentConfirmation{};
    // (Another recording: the unreadable processing answer above left that one's completion owed.)
    u.clientRecordingId = "client-2";
    EXPECT_EQ(*client.upload_recording_for_workspace("tok", u), (UploadedRecording{"rec 1", true}));
    EXPECT_EQ(calls(), std::vector<std::string>{"POST /v1/recordings"});
}

}  // namespace
}  // namespace velto::core::service
