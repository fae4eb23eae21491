#include "speech/cloud/cloud_speech.h"

#include <gtest/gtest.h>

#include <sys/socket.h>

#include <algorithm>
#include <atomic>
#include <boost/asio/ip/tcp.hpp>
#include <chrono>
#include <cmath>
#include <cstring>
#include <limits>
#include <thread>

#include "tests/support/fake_http_service.h"

namespace velto::speech::cloud {
namespace {

using core::service::ApiClient;
using core::service::ApiError;

std::uint32_t u32_at(const std::vector<std::uint8_t>& b, std::size_t at) {
    return b[at] | (b[at + 1] << 8) | (b[at + 2] << 16) | (static_cast<std::uint32_t>(b[at + 3]) << 24);
}
std::int16_t i16_at(const std::vector<std::uint8_t>& b, std::size_t at) {
    return static_cast<std::int16_t>(b[at] | (b[at + 1] << 8));
}

TEST(WavBytes, HeaderAndClampedSamples) {
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const std::vector<float> samples = {1.0f, -1.0f, 0.5f, 0.99999f, 3.0f, -7.5f, nan, -0.25f};
    const auto wav = speech::cloud::wav_bytes(samples, 16'000);
    ASSERT_EQ(wav.size(), 44u + 16u);
    EXPECT_EQ(std::string(wav.begin(), wav.begin() + 4), "RIFF");
    EXPECT_EQ(u32_at(wav, 4), 16u + 36u);
    EXPECT_EQ(std::string(wav.begin() + 8, wav.begin() + 16), "WAVEfmt ");
    EXPECT_EQ(u32_at(wav, 16), 16u);
    EXPECT_EQ(u32_at(wav, 20), 1u | (1u << 16));  // PCM, one channel
    EXPECT_EQ(u32_at(wav, 24), 16'000u);
    EXPECT_EQ(u32_at(wav, 28), 32'000u);
    EXPECT_EQ(u32_at(wav, 32), 2u | (16u << 16));  // block align, bits
    EXPECT_EQ(std::string(wav.begin() + 36, wav.begin() + 40), "data");
    EXPECT_EQ(u32_at(wav, 40), 16u);
    const std::vector<std::int16_t> want = {32767, -32767, 16383, 32766, 32767, -32767, 0, -8191};
    for (std::size_t i = 0; i < want.size(); ++i) EXPECT_EQ(i16_at(wav, 44 + 2 * i), want[i]) << i;
}

TEST(WavBytes, ThreeSamplesAndEmptyTake) {
    const auto three = speech::cloud::wav_bytes(std::vector<float>{1.0f, -1.0f, 0.5f}, 16'000);
    ASSERT_EQ(three.size(), 50u);
    EXPECT_EQ(u32_at(three, 4), 42u);
    EXPECT_EQ(u32_at(three, 40), 6u);
    const auto empty = speech::cloud::wav_bytes({}, 16'000);
    ASSERT_EQ(empty.size(), 44u);
    EXPECT_EQ(u32_at(empty, 4), 36u);
    EXPECT_EQ(u32_at(empty, 40), 0u);
}

TEST(WavBytes, SizesOfVeryLongTakes) {
    struct Case {
        std::uint64_t samples;
        std::uint32_t riff;
        std::uint32_t data;
    };
    const Case cases[] = {
        {0, 36, 0},
        {2'147'483'629, 4'294'967'294u, 4'294'967'258u},  // the last take whose RIFF size fits
        {2'147'483'630, 4'294'967'295u, 4'294'967'260u},  // RIFF size saturates
        {2'147'483'648, 4'294'967'295u, 0},               // data size keeps its low 32 bits
    };
    for (const auto& c : cases) {
        const auto header = speech::cloud::wav_header(c.samples, 16'000);
        const std::vector<std::uint8_t> bytes(header.begin(), header.end());
        EXPECT_EQ(u32_at(bytes, 4), c.riff) << c.samples;
        EXPECT_EQ(u32_at(bytes, 40), c.data) << c.samples;
    }
    const std::vector<float> take = {0.25f, -0.5f};
    const auto whole = speech::cloud::wav_bytes(take, 16'000);
    const auto header = speech::cloud::wav_header(take.size(), 16'000);
    EXPECT_TRUE(std::equal(header.begin(), header.end(), whole.begin()));
}

TEST(CloudForm, LanguageFieldRule) {
    struct Case {
        std::optional<std::string> language;
        std::optional<std::string> sent;
    };
    const Case cases[] = {
        {"de", "de"},
        {"  en \t\n", "en"},
        {std::string(80, 'x'), std::string(80, 'x')},
        {std::string(81, 'x'), std::nullopt},
        {" x" + std::string(80, 'y') + " ", std::nullopt},
        {"", std::nullopt},
        {"   ", std::nullopt},
        {std::nullopt, std::nullopt},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(form_language(c.language ? std::optional<std::string_view>(*c.language) : std::nullopt), c.sent)
            << (c.language ? *c.language : "<none>");
    }
}

TEST(CloudForm, FilePartComesLast) {
    const std::string body =
        multipart_body("B", {{"language", "en", {}, {}}, {"file", "RIFF", "dictation.wav", "audio/wav"}});
    EXPECT_EQ(body,
              "--B\r\nContent-Disposition: form-data; name=\"language\"\r\n\r\nen\r\n"
              "--B\r\nContent-Disposition: form-data; name=\"file\"; filename=\"dictation.wav\"\r\n"
              "Content-Type: audio/wav\r\n\r\nRIFF\r\n--B--\r\n");
}

class CloudSpeechTest : public ::testing::Test {
protected:
    test::FakeHttpService service;
    ApiClient client = ApiClient::make(service.base_url());
};

TEST_F(CloudSpeechTest, UploadsTheTakeAndReturnsTheAnswerUnchanged) {
    service.on("POST", "/v1/openai/transcribe-ad-hoc",
               test::ScriptedResponse::json(200, R"({"text":"  hello there ","language":"en","extra":1})"));
    CloudSpeech engine(client, "tok-1");
    EXPECT_FALSE(engine.is_local());
    auto result = engine.transcribe({{1.0f, -1.0f, 0.5f}, {"Velto", "Kubernetes"}, std::string(" en ")}).get();
    ASSERT_TRUE(result.has_value()) << result.error().display();
    EXPECT_EQ(*result, (speech::engine::Transcription{"  hello there ", "en", {}}));

    const auto reqs = service.requests_to("POST", "/v1/openai/transcribe-ad-hoc");
    ASSERT_EQ(reqs.size(), 1u);
    const auto& req = reqs[0];
    EXPECT_EQ(req.header("authorization"), "Bearer tok-1");
    EXPECT_TRUE(req.header("content-type").value_or("").starts_with("multipart/form-data; boundary="));
    ASSERT_EQ(req.form.size(), 2u);
    const test::FormField* file = nullptr;
    const test::FormField* language = nullptr;
    for (const auto& f : req.form) (f.name == "file" ? file : language) = &f;
    ASSERT_TRUE(file && language);
    EXPECT_EQ(language->content, "en");
    EXPECT_EQ(file->filename, "dictation.wav");
    EXPECT_EQ(file->content_type, "audio/wav");
    const auto wav = speech::cloud::wav_bytes(std::vector<float>{1.0f, -1.0f, 0.5f}, 16'000);
    EXPECT_EQ(file->content, std::string(wav.begin(), wav.end()));
    // The dictionary's hints never reach the service.
    for (const auto& f : req.form) EXPECT_EQ(f.content.find("Kubernetes"), std::string::npos);
}

TEST_F(CloudSpeechTest, EmptyTakeWithoutLanguageSendsOnlyTheFile) {
    service.on("POST", "/v1/openai/transcribe-ad-hoc", test::ScriptedResponse::json(200, R"({"text":""})"));
    CloudSpeech engine(client, "t");
    auto result = engine.transcribe({{}, {}, std::nullopt}).get();
    ASSERT_TRUE(result.has_value());
    const auto req = service.requests_to("POST", "/v1/openai/transcribe-ad-hoc").at(0);
    ASSERT_EQ(req.form.size(), 1u);
    EXPECT_EQ(req.form[0].name, "file");
    EXPECT_EQ(req.form[0].content.size(), 44u);
}

TEST_F(CloudSpeechTest, ServiceFailuresBecomeServerErrors) {
    struct Case {
        int status;
        std::string body;
        std::vector<std::pair<std::string, std::string>> headers;
        std::optional<std::uint64_t> retry_after;
        ApiError::Kind kind;
    };
    const Case cases[] = {
        {409, R"({"error":"recording_consent_required"})", {}, std::nullopt, ApiError::Kind::ConsentRequired},
        {401, R"({})", {}, std::nullopt, ApiError::Kind::Unauthorized},
        {429, R"({})", {{"Retry-After", "7"}}, 7, ApiError::Kind::RateLimited},
        {500, R"({"error":"boom"})", {}, std::nullopt, ApiError::Kind::Http},
    };
    for (const auto& c : cases) {
        auto response = test::ScriptedResponse::json(c.status, c.body);
        response.headers = c.headers;
        service.on("POST", "/v1/openai/transcribe-ad-hoc", response);
        CloudSpeech engine(client, "t");
        auto result = engine.transcribe({{0.1f}, {}, std::nullopt}).get();
        ASSERT_FALSE(result.has_value());
        const ApiError mapped =
            core::service::error_from_response(static_cast<std::uint16_t>(c.status), c.retry_after, c.body);
        EXPECT_EQ(mapped.kind, c.kind) << c.status;
        EXPECT_EQ(result.error(), speech::engine::SpeechError::server(mapped)) << c.status;
        ASSERT_TRUE(result.error().service_error().has_value());
        EXPECT_EQ(result.error().service_error()->retry_after_s, c.retry_after) << c.status;
    }
    service.on("POST", "/v1/openai/transcribe-ad-hoc", test::ScriptedResponse::json(200, R"({"language":"en"})"));
    CloudSpeech engine(client, "t");
    auto bad = engine.transcribe({{0.1f}, {}, std::nullopt}).get();
    ASSERT_FALSE(bad.has_value());
    ASSERT_TRUE(bad.error().service_error().has_value());
    EXPECT_EQ(bad.error().service_error()->kind, ApiError::Kind::Decode);
    EXPECT_TRUE(bad.error().payload().find("error at line") != std::string::npos) << bad.error().payload();
}

TEST_F(CloudSpeechTest, WorkspaceHeaderGoesWithTheUpload) {
    service.on("POST", "/v1/openai/transcribe-ad-hoc", test::ScriptedResponse::json(200, R"({"text":"ok"})"));
    CloudSpeech engine(client.with_workspace("ws-9"), "tok-2");
    ASSERT_TRUE(engine.transcribe({{0.1f}, {}, std::nullopt}).get().has_value());
    const auto req = service.requests_to("POST", "/v1/openai/transcribe-ad-hoc").at(0);
    EXPECT_EQ(req.header("x-mirt-workspace-id"), "ws-9");
    EXPECT_EQ(req.header("authorization"), "Bearer tok-2");
}

// The whole body of a request whose body is a source, read in pieces of `step` bytes.
std::string read_body(const core::net::Request& request, std::size_t step = 4096) {
    auto& source = *request.body_source();
    EXPECT_TRUE(source.rewind());
    std::string body;
    std::string piece(step, '\0');
    for (;;) {
        auto n = source.read(piece.data(), piece.size());
        EXPECT_TRUE(n);
        if (!n || *n == 0) break;
        body.append(piece, 0, *n);
    }
    EXPECT_EQ(body.size(), source.size());
    return body;
}

std::string boundary_of(const core::net::Request& request) {
    const std::string type = request.header_value("content-type").value_or("");
    const std::string prefix = "multipart/form-data; boundary=";
    EXPECT_TRUE(type.starts_with(prefix)) << type;
    return type.substr(std::min(prefix.size(), type.size()));
}

TEST_F(CloudSpeechTest, PreparedFormPutsTheFileLast) {
    const auto request = transcribe_request(client, "t", {}, " de ");
    const std::string boundary = boundary_of(request);
    const std::string body = read_body(request);
    const auto language =
        body.find("--" + boundary + "\r\nContent-Disposition: form-data; name=\"language\"\r\n\r\nde\r\n");
    const auto file = body.find("--" + boundary +
                                "\r\nContent-Disposition: form-data; name=\"file\"; filename=\"dictation.wav\"\r\n"
                                "Content-Type: audio/wav\r\n\r\nRIFF");
    ASSERT_NE(language, std::string::npos) << body;
    ASSERT_NE(file, std::string::npos) << body;
    EXPECT_LT(language, file);
    EXPECT_TRUE(body.ends_with("\r\n--" + boundary + "--\r\n"));
}

TEST_F(CloudSpeechTest, TheFormIsStreamedFromTheSamplesByteForByte) {
    // Samples that need clamping and rounding, and read sizes that split samples between reads.
    std::vector<float> take;
    for (int i = 0; i < 5'001; ++i) take.push_back(std::sin(static_cast<float>(i)) * 1.3f);
    for (const auto& language : {std::optional<std::string>("en"), std::optional<std::string>()}) {
        const auto request = transcribe_request(client, "t", take, language);
        ASSERT_FALSE(request.body_bytes().has_value());  // no copy of the form in memory
        const std::string boundary = boundary_of(request);
        const auto wav = wav_bytes(take, 16'000);
        std::vector<FormPart> parts;
        if (language) parts.push_back({"language", *language, {}, {}});
        parts.push_back({"file", std::string(wav.begin(), wav.end()), "dictation.wav", "audio/wav"});
        const std::string whole = multipart_body(boundary, parts);
        EXPECT_EQ(request.body_source()->size(), whole.size());
        for (std::size_t step : {1u, 3u, 7u, 4'096u, 1'000'000u}) EXPECT_EQ(read_body(request, step), whole) << step;
    }
}

TEST_F(CloudSpeechTest, RequestWaitsUpToThreeMinutes) {
    const auto request = transcribe_request(client, "t", {}, "en");
    EXPECT_EQ(request.timeout(), std::chrono::milliseconds(180'000));
    EXPECT_EQ(request.url(), service.base_url() + "/v1/openai/transcribe-ad-hoc");
}

// A service that reads the upload and never answers; it notes when the client hangs up.
class SilentService {
public:
    SilentService() {
        thread_ = std::thread([this] { serve(); });
    }
    ~SilentService() {
        // Unblocks the accept or the read when the client never hangs up.
        ::shutdown(acceptor_.native_handle(), SHUT_RDWR);
        if (const int fd = client_fd_.load(); fd >= 0) ::shutdown(fd, SHUT_RDWR);
        thread_.join();
    }
    std::string base_url() const { return "http://127.0.0.1:" + std::to_string(acceptor_.local_endpoint().port()); }
    std::size_t received() const { return received_.load(); }
    bool hung_up() const { return hung_up_.load(); }

private:
    void serve() {
        boost::asio::ip::tcp::socket socket(io_);
        boost::system::error_code ec;
        acceptor_.accept(socket, ec);
        if (ec) return;
        client_fd_ = socket.native_handle();
        std::array<char, 65'536> buffer{};
        for (;;) {
            const std::size_t n = socket.read_some(boost::asio::buffer(buffer), ec);
            if (ec) break;
            received_ += n;
        }
        hung_up_ = ec == boost::asio::error::eof || ec == boost::asio::error::connection_reset;
        client_fd_ = -1;
    }

    boost::asio::io_context io_;
    boost::asio::ip::tcp::acceptor acceptor_{io_, {boost::asio::ip::make_address("127.0.0.1"), 0}};
    std::atomic<int> client_fd_{-1};
    std::atomic<std::size_t> received_{0};
    std::atomic<bool> hung_up_{false};
    std::thread thread_;
};

template <class Pred>
bool within(std::chrono::milliseconds limit, Pred pred) {
    const auto until = std::chrono::steady_clock::now() + limit;
    while (std::chrono::steady_clock::now() < until) {
        if (pred()) return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return pred();
}

TEST(CloudSpeechAbandon, ADroppedAnswerHangsUpOnTheService) {
    using namespace std::chrono_literals;
    SilentService service;
    CloudSpeech engine(ApiClient::make(service.base_url()), "t");
    const std::vector<float> second(16'000, 0.1f);
    {
        auto pending = engine.transcribe({second, {}, std::string("en")});
        // The whole upload arrived; the service keeps the client waiting.
        ASSERT_TRUE(within(10s, [&] { return service.received() > 2 * second.size() + 44; }));
        EXPECT_EQ(pending.wait_for(0ms), std::future_status::timeout);
    }
    const auto dropped = std::chrono::steady_clock::now();
    ASSERT_TRUE(within(5s, [&] { return service.hung_up(); })) << "the client still holds the connection";
    EXPECT_LT(std::chrono::steady_clock::now() - dropped, 3s);
}

}  // namespace
}  // namespace velto::speech::cloud
