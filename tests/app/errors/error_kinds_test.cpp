#include "app/errors/error_kinds.h"

#include <gtest/gtest.h>

namespace velto::app::errors {
namespace {

using K = MeetingError::Kind;

TEST(ErrorKinds, MeetingErrorSentences) {
    const std::pair<MeetingError, std::string> cases[] = {
        {MeetingError::plain(K::AlreadyRunning), "already recording"},
        {MeetingError::plain(K::MicPrivacy), "Windows keeps the microphone from velto"},
        {MeetingError::plain(K::RoleRefused), "the role in this workspace may not add notes"},
        {MeetingError::capture(CaptureError::no_device(speech::capture::CaptureSource::Microphone)),
         "no microphone found"},
        {MeetingError::capture(CaptureError::no_device(speech::capture::CaptureSource::SystemAudio)),
         "no speaker/headset output to record from"},
        {MeetingError::capture(CaptureError::device("busy")), "audio device error: busy"},
        {MeetingError::api(core::service::ApiError::http_status(500)), "HTTP 500"},
        {MeetingError::on_device(OnDeviceError::needs_model()), "waits for its text on this PC: no model on this PC"},
        {MeetingError::on_device(OnDeviceError::engine_failed("oom")),
         "waits for its text on this PC: the speech engine failed: oom"},
    };
    for (const auto& [e, text] : cases) EXPECT_EQ(e.sentence(), text);
}

TEST(ErrorKinds, DebuggingFormsOnOneLineAndSpread) {
    EXPECT_EQ(MeetingError::plain(K::OtherAccountRecording).debug(), "OtherAccountRecording");
    EXPECT_EQ(MeetingError::capture(CaptureError::no_device(speech::capture::CaptureSource::Microphone)).debug(),
              "Capture(NoMicrophone)");
    const auto od = MeetingError::on_device(OnDeviceError::engine_failed("x \"y\""));
    EXPECT_EQ(od.debug(), R"(OnDevice(EngineFailed("x \"y\"")))");
    EXPECT_EQ(od.debug(DebugLayout::Spread), "OnDevice(\n    EngineFailed(\n        \"x \\\"y\\\"\",\n    ),\n)");
    EXPECT_EQ(debug(SpeechError::engine("bad")), R"(Engine("bad"))");
    EXPECT_EQ(debug(SpeechError::stopped()), "Stopped");
    EXPECT_EQ(debug(SpeechError::server(core::service::ApiError::unauthorized())), "Server(Unauthorized)");
    // The debug form names a service code as the display does: an echoed token shows only its length.
    EXPECT_EQ(debug(SpeechError::server(core::service::ApiError::http_status(503, "other"))),
              R"(Server(Http(503 "other")))");
    EXPECT_EQ(debug(SpeechError::server(core::service::ApiError::http_status(400, "sekrit0123"))),
              R"(Server(Http(400 "an unknown code of 10 bytes")))");
    EXPECT_EQ(debug(CaptureError::device("a\\b")), R"(Device("a\\b"))");
    EXPECT_EQ(sentence(OnDeviceError::stopped()), "stopped");
    EXPECT_EQ(sentence(OnDeviceError::no_pc_model()), "the PC's speech model is missing");
    EXPECT_EQ(debug(BarPressFailure::LinkLost), "LinkLost");
    EXPECT_EQ(debug(ImportSkip::DestinationUnknown), "DestinationUnknown");
    EXPECT_EQ(debug(CopyFault::NoClosingBlock), "NoClosingBlock");
    EXPECT_EQ(debug(DeleteOutcome::NotInStandby), "NotInStandby");
    EXPECT_EQ(debug(EditEngine::Local), "Local");
    EXPECT_EQ(debug(core::service::QuotaLimit::Daily), "Daily");
}

}  // namespace
}  // namespace velto::app::errors
