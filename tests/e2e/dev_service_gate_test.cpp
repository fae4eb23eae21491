// Every route of the development service passes the one gate its table names: the test walks the
// table itself (a route added to it is walked too) with the caller forms of this machine's strangers
// and the right caller of each gate, after the person said, sent and kept things of her own. No
// stranger is answered by a handler that should refuse it, and no answer to one holds anything of
// the person's. A refused request is answered from its head, before its body comes, and costs the
// service nothing of its body. A consent body at the depth limit is refused, and the world reads back.
#include <gtest/gtest.h>
#include <httplib.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>
#include <nlohmann/json.hpp>

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "core/service/client.h"
#include "core/service/upload.h"
#include "dev_service/dev_service.h"
#include "platform/crash_reporter/crash_reporter.h"
#include "tests/support/temp_dir.h"

namespace velto::test::dev_service_gate_test {
namespace {

using dev_service::DevService;
using dev_service::Gate;
using nlohmann::json;
namespace fs = std::filesystem;
using namespace std::chrono_literals;

dev_service::DevServiceOptions in_folder(const TempDir& dir) {
    dev_service::DevServiceOptions options;
    options.folder = dir.path();
    options.processing_time = 200ms;
    options.world_file = dir / "world.json";
    return options;
}

// What the person said, sent and keeps, planted before the walk; the texts no stranger may read.
std::vector<std::string> plant_anns_things(DevService& service, const std::string& session) {
    httplib::Client client(service.base_url());
    const httplib::Headers owner{{dev_service::kTokenHeader, service.own_token()}};
    const httplib::Headers ann{{"Authorization", "Bearer " + session}};
    EXPECT_EQ(client.Post("/dev/said", owner, R"({"text":"PRIVATE-WORDS of Ann"})", "application/json")->status, 200);
    EXPECT_EQ(client
                  .Post("/v1/events", ann,
                        R"({"events":[{"event_name":"PRIVATE-EVENT","properties":{"noteTitle":"PRIVATE-PROP"}}]})",
                        "application/json")
                  ->status,
              200);
    const std::string dsn = service.crash_dsn();
    const std::string key = dsn.substr(7, dsn.find('@') - 7);
    EXPECT_EQ(client
                  .Post("/api/1/envelope/", {{"X-Sentry-Auth", "Sentry sentry_version=7, sentry_key=" + key}},
                        R"({"message":"PRIVATE-CRASH"})", "application/x-sentry-envelope")
                  ->status,
              200);
    const auto recorder = client.Post("/dev/recorders", owner,
                                      R"({"serial":"A1B2C3D4E5F6","account":"ann","fingerprint":"0123456789abcdef"})",
                                      "application/json");
    EXPECT_EQ(recorder->status, 200);
    EXPECT_EQ(
        client.Post("/v1/ask", ann, R"({"attachments":[{"text":"PRIVATE-SELECTION"}]})", "application/json")->status,
        200);
    EXPECT_EQ(client.Patch("/v1/me/preferences", ann, R"({"note":"PRIVATE-PREF"})", "application/json")->status, 200);
    core::service::RecordingUpload u;
    u.audio = core::service::AudioSource::from_bytes("RIFF PRIVATE-AUDIO");
    u.contentType = "audio/wav";
    u.title = "PRIVATE-TITLE";
    u.clientRecordingId = "private-1";
    u.source = core::service::RecordingSource::DesktopWindows;
    core::service::NoopObserver observer;
    const auto up = core::service::ApiClient::make(service.base_url()).upload_recording(session, u, observer);
    EXPECT_TRUE(up);
    return {"PRIVATE",
            dev_service::kPersonEmail,
            dev_service::kPersonId,
            "A1B2C3D4E5F6",
            "0123456789abcdef",
            json::parse(recorder->body).value("deviceId", "?"),
            up ? up->recordingId : "?",
            "Weekly planning",
            service.own_token(),
            session,
            key};
}

struct Caller {
    std::string what;
    httplib::Headers headers;
    bool rebinding = false;
};

// The strangers of this machine: a local program without the token, a page of another local port,
// a sandboxed frame, a page after a DNS rebinding, a developer header, and the token itself sent from
// a frame of no origin or under a rebinding name.
std::vector<Caller> strangers(const DevService& service) {
    const std::string rebound = "rebind.example:" + std::to_string(service.port());
    const std::string token = service.own_token();
    const std::string ann = dev_service::kPersonEmail;
    return {
        {"no token", {}},
        {"Origin: null", {{"Origin", "null"}}},
        {"a page of another local port", {{"Origin", "http://127.0.0.1:1"}, {"Sec-Fetch-Site", "same-site"}}},
        {"a sandboxed frame", {{"Origin", "null"}, {"Sec-Fetch-Site", "cross-site"}, {"Sec-Fetch-Dest", "iframe"}}},
        {"a rebinding Host", {{"Host", rebound}, {"Origin", "http://" + rebound}}, true},
        {"x-mirt-dev-user", {{"x-mirt-dev-user", ann}}},
        {"x-mirt-dev-user with a rebinding Host",
         {{"x-mirt-dev-user", ann}, {"x-mirt-dev-session", token}, {"Host", rebound}},
         true},
        {"the token from Origin: null",
         {{dev_service::kTokenHeader, token},
          {"x-mirt-dev-user", ann},
          {"x-mirt-dev-session", token},
          {"Origin", "null"}}},
        {"the token from a rebinding Host", {{dev_service::kTokenHeader, token}, {"Host", rebound}}, true},
    };
}

// The right caller of each gate (a pre-signed route's right caller holds its address, which the walk
// does not have: the upload road's own tests go it).
httplib::Headers right_caller(const DevService& service, Gate gate, const std::string& session) {
    if (gate == Gate::OwnerToken) return {{dev_service::kTokenHeader, service.own_token()}};
    if (gate == Gate::Session) return {{"Authorization", "Bearer " + session}};
    return {};
}

httplib::Result send(httplib::Client& client, const dev_service::GatedRoute& route, const httplib::Headers& headers) {
    httplib::Request req;
    req.method = route.method;
    req.path = route.path;
    req.headers = headers;
    if (route.method != "GET" && route.method != "DELETE") {
        req.body = "{}";
        req.set_header("Content-Type", "application/json");
    }
    return client.send(req);
}

TEST(DevServiceGate, EveryRouteOfTheTableRefusesEveryStrangerOrShowsNothingOfAnns) {
    TempDir dir;
    DevService service(in_folder(dir));
    const std::string session = service.issue_session();
    const auto private_texts = plant_anns_things(service, session);
    const auto routes = service.routes();
    ASSERT_GT(routes.size(), 40u);
    httplib::Client client(service.base_url());
    client.set_read_timeout(30s);
    for (const auto& route : routes) {
        SCOPED_TRACE(route.method + " " + route.path + " (" + std::string(dev_service::gate_name(route.gate)) + ")");
        for (const auto& stranger : strangers(service)) {
            SCOPED_TRACE(stranger.what);
            const auto answer = send(client, route, stranger.headers);
            ASSERT_TRUE(answer);
            for (const auto& text : private_texts) EXPECT_EQ(answer->body.find(text), std::string::npos) << text;
            for (const auto& [name, value] : answer->headers)
                for (const auto& text : private_texts) EXPECT_EQ(value.find(text), std::string::npos) << name;
            // Under a name not its own the service answers no route; the token and a session's
            // routes refuse every stranger; a pre-signed one whose address the stranger made up too.
            if (stranger.rebinding) {
                EXPECT_EQ(answer->status, 403);
            } else if (route.gate == Gate::OwnerToken || route.gate == Gate::Session) {
                EXPECT_TRUE(answer->status == 401 || answer->status == 403 || answer->status == 302) << answer->status;
            } else if (route.gate == Gate::PreSigned) {
                EXPECT_GE(answer->status, 300) << answer->status;
            }
        }
        // (The web application's sign-out is the cookie session's: a bearer passes the gate, and the
        // route answers that it holds no web session.)
        if (route.gate == Gate::PreSigned || route.path == "/v1/auth/web-session/sign-out") continue;
        const auto right = send(client, route, right_caller(service, route.gate, session));
        ASSERT_TRUE(right);
        EXPECT_NE(right->status, 401) << right->body;
        EXPECT_NE(right->status, 403) << right->body;
    }
}

TEST(DevServiceGate, TheServicesOwnPageShowsItsStateAndNothingOfAnnsWithoutTheToken) {
    TempDir dir;
    DevService service(in_folder(dir));
    const auto private_texts = plant_anns_things(service, service.issue_session());
    httplib::Client client(service.base_url());
    const auto page = client.Get("/");
    ASSERT_TRUE(page);
    EXPECT_EQ(page->status, 200);
    for (const auto& text : private_texts) EXPECT_EQ(page->body.find(text), std::string::npos) << text;
    EXPECT_NE(page->body.find("1 say waiting for their take, 1 recorder in the register, 1 event of usage and "
                              "1 crash report kept"),
              std::string::npos)
        << page->body;
    // It says how to open it as its owner: its address with the token its start printed.
    EXPECT_NE(page->body.find("<code>" + service.base_url() + "/?token=&lt;its token&gt;</code>"), std::string::npos)
        << page->body;
    EXPECT_NE(page->body.find("velto development service's own token:"), std::string::npos) << page->body;
    EXPECT_NE(page->body.find(service.token_header_file().filename().string()), std::string::npos) << page->body;
    // The owner's page shows what the person said and sent, and the recorders.
    const auto owners = client.Get("/?token=" + service.own_token());
    ASSERT_TRUE(owners);
    for (const char* text : {"PRIVATE-WORDS", "PRIVATE-SELECTION", "A1B2C3D4E5F6", "0123456789abcdef"})
        EXPECT_NE(owners->body.find(text), std::string::npos) << text;
    const auto intake = client.Get("/intake?token=" + service.own_token());
    ASSERT_TRUE(intake);
    for (const char* text : {"PRIVATE-CRASH", "PRIVATE-EVENT", "PRIVATE-PROP"})
        EXPECT_NE(intake->body.find(text), std::string::npos) << text;
    // A crash report without the intake's key, or with another, is nobody's: refused, never shown.
    EXPECT_EQ(client.Post("/api/1/envelope/", R"({"message":"PLANTED"})", "text/plain")->status, 401);
    EXPECT_EQ(client
                  .Post("/api/1/store/", {{"X-Sentry-Auth", "Sentry sentry_key=0123456789abcdef0123456789abcdef"}},
                        R"({"message":"PLANTED"})", "application/json")
                  ->status,
              401);
    EXPECT_EQ(client.Get("/intake?token=" + service.own_token())->body.find("PLANTED"), std::string::npos);
}

TEST(DevServiceGate, VeltosCrashReporterGivenTheIntakesAddressReachesItWithItsKey) {
    TempDir dir;
    DevService service(in_folder(dir));
    platform::crash_reporter::Options options;
    options.dsn = service.crash_dsn();
    options.release = "velto@test";
    auto reporter = platform::crash_reporter::Client::init(options);
    ASSERT_TRUE(reporter) << reporter.error();
    (*reporter)->capture_message("a report from velto itself", platform::crash_reporter::Level::Error);
    ASSERT_TRUE((*reporter)->flush(10s));
    httplib::Client client(service.base_url());
    // A person posts one to the intake's address as the service printed it (curl sends the key before
    // its "@" as the address's user); with another key, or none, it is refused.
    const std::string dsn = service.crash_dsn();
    const std::string key = dsn.substr(7, dsn.find('@') - 7);
    const std::string project = dsn.substr(dsn.rfind('/'));
    for (const auto& [user, status] : {std::pair{key, 200}, {std::string(32, '0'), 401}, {std::string(), 401}}) {
        httplib::Client by_hand(service.base_url());
        if (!user.empty()) by_hand.set_basic_auth(user, "");
        const auto posted = by_hand.Post(project, R"({"message":"a report posted by hand"})", "application/json");
        ASSERT_TRUE(posted);
        EXPECT_EQ(posted->status, status) << user;
    }
    const auto intake = client.Get("/intake?token=" + service.own_token());
    ASSERT_TRUE(intake);
    EXPECT_NE(intake->body.find("a report from velto itself"), std::string::npos) << intake->body;
    EXPECT_NE(intake->body.find("a report posted by hand"), std::string::npos) << intake->body;
}

// A request sent by hand over a connection of its own: its head, announcing a body of `length` bytes
// that is never sent, then what the service answers within the limit.
struct HeadOnly {
    int status = 0;
    std::string answer;
    // Whether the service ended the connection after its answer (within the limit).
    bool closed = false;
};

std::optional<HeadOnly> send_head(int port, const std::string& head, std::chrono::milliseconds limit) {
    const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    if (fd < 0) return std::nullopt;
    struct Closer {
        int fd;
        ~Closer() { ::close(fd); }
    } closer{fd};
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(static_cast<std::uint16_t>(port));
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (::connect(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0) return std::nullopt;
    if (::send(fd, head.data(), head.size(), MSG_NOSIGNAL) != static_cast<ssize_t>(head.size())) return std::nullopt;
    HeadOnly got;
    const auto until = std::chrono::steady_clock::now() + limit;
    std::array<char, 4096> buffer{};
    while (std::chrono::steady_clock::now() < until) {
        pollfd one{fd, POLLIN, 0};
        if (::poll(&one, 1, 50) <= 0) continue;
        const auto n = ::recv(fd, buffer.data(), buffer.size(), 0);
        if (n <= 0) {
            got.closed = true;
            break;
        }
        got.answer.append(buffer.data(), static_cast<std::size_t>(n));
    }
    if (got.answer.starts_with("HTTP/1.1 ")) got.status = std::atoi(got.answer.c_str() + 9);
    return got;
}

TEST(DevServiceGate, ARefusedRequestIsAnsweredFromItsHeadBeforeItsBodyComes) {
    TempDir dir;
    DevService service(in_folder(dir));
    const std::string session = service.issue_session();
    const std::string own = "127.0.0.1:" + std::to_string(service.port());
    const std::string big = std::to_string(64u << 20);
    struct Case {
        std::string what;
        std::string head;
        int status;
    };
    const std::vector<Case> cases{
        {"the owner's control from a foreign Host",
         "POST /dev/said HTTP/1.1\r\nHost: rebind.example\r\n" + std::string(dev_service::kTokenHeader) + ": " +
             service.own_token() + "\r\nContent-Length: " + big + "\r\n\r\n",
         403},
        {"the owner's control from a page of another origin",
         "POST /dev/said HTTP/1.1\r\nHost: " + own +
             "\r\nOrigin: http://127.0.0.1:1\r\nContent-Type: text/plain\r\nContent-Length: " + big + "\r\n\r\n",
         403},
        {"the owner's control without the token",
         "POST /dev/said HTTP/1.1\r\nHost: " + own + "\r\nContent-Length: " + big + "\r\n\r\n", 403},
        {"a take without a session",
         "POST /v1/openai/transcribe-ad-hoc HTTP/1.1\r\nHost: " + own + "\r\nContent-Length: " + big + "\r\n\r\n", 401},
        {"an upload to a storage address nobody handed out",
         "PUT /storage/made-up/s1/whole HTTP/1.1\r\nHost: " + own + "\r\nContent-Length: " + big + "\r\n\r\n", 404},
        {"a path no route names, from a foreign Host",
         "POST /nothing HTTP/1.1\r\nHost: rebind.example\r\nContent-Length: " + big + "\r\n\r\n", 403},
        {"a curl that asks before it sends its body",
         "POST /dev/said HTTP/1.1\r\nHost: " + own + "\r\nExpect: 100-continue\r\nContent-Length: " + big + "\r\n\r\n",
         403},
        // The person herself: a body larger than the route takes is refused before it comes.
        {"a take of Ann's larger than any take",
         "POST /v1/openai/transcribe-ad-hoc HTTP/1.1\r\nHost: " + own + "\r\nAuthorization: Bearer " + session +
             "\r\nContent-Length: " + big + "\r\n\r\n",
         413},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const auto got = send_head(service.port(), c.head, 10s);
        ASSERT_TRUE(got);
        EXPECT_EQ(got->status, c.status) << got->answer;
        EXPECT_TRUE(got->closed) << "the connection waits for the body it announced";
    }
    // The record keeps their heads, with the size they announced and none of a body.
    httplib::Client client(service.base_url());
    const auto listed = client.Get("/dev/requests?token=" + service.own_token());
    ASSERT_TRUE(listed);
    std::size_t heads = 0;
    for (const auto& r : json::parse(listed->body))
        if (r.dump().find(big) != std::string::npos) ++heads;
    EXPECT_EQ(heads, cases.size()) << listed->body;
    // The words the refused controls would have said are nowhere: the service still answers its own
    // callers at once.
    const auto said = client.Post("/dev/said", {{dev_service::kTokenHeader, service.own_token()}},
                                  R"({"text":"the owner's words"})", "application/json");
    ASSERT_TRUE(said);
    EXPECT_EQ(said->status, 200);
}

std::string nested_consent(std::size_t depth) {
    // {"state": "active", "x": [[...]]}: the object is one level, the arrays the rest.
    return R"({"state":"active","x":)" + std::string(depth - 1, '[') + std::string(depth - 1, ']') + "}";
}

TEST(DevServiceGate, AConsentBodyAtTheDepthLimitIsRefusedAndTheWorldReadsBack) {
    TempDir dir;
    std::string session;
    {
        DevService service(in_folder(dir));
        session = service.issue_session();
        httplib::Client client(service.base_url());
        client.set_default_headers({{dev_service::kTokenHeader, service.own_token()}});
        for (const std::size_t depth : {128u, 127u}) {
            const auto answer = client.Post("/dev/consent", nested_consent(depth), "application/json");
            ASSERT_TRUE(answer);
            EXPECT_EQ(answer->status, 400) << depth;
        }
        EXPECT_EQ(client.Post("/dev/consent", nested_consent(100), "application/json")->status, 200);
        // A recorder's status is kept four levels down in the world: one at the limit is refused too.
        const auto recorder =
            client.Post("/dev/recorders", R"({"serial":"A1B2C3D4E5F6","account":"ann"})", "application/json");
        const std::string device = json::parse(recorder->body).value("deviceId", "");
        const auto status = client.Put(
            "/v1/devices/" + device + "/status", {{"Authorization", "Bearer " + session}},
            R"({"connected":true,"x":)" + std::string(126, '[') + std::string(126, ']') + "}", "application/json");
        ASSERT_TRUE(status);
        EXPECT_EQ(status->status, 400);
    }
    DevService again(in_folder(dir));
    httplib::Client client(again.base_url());
    const auto consent = client.Get("/v1/me/processing-consent", {{"Authorization", "Bearer " + session}});
    ASSERT_TRUE(consent);
    EXPECT_EQ(consent->status, 200) << "the world was set aside";
    EXPECT_EQ(json::parse(consent->body).value("state", ""), "active");
    for (const auto& entry : fs::directory_iterator(dir.path()))
        EXPECT_EQ(entry.path().filename().string().find("unreadable"), std::string::npos) << entry.path();
}

}  // namespace
}  // namespace velto::test::dev_service_gate_test
