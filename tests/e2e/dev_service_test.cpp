// The development service as velto's upload client and the people using it meet it: one service per
// port, requests of any bytes shown without breaking a route, the meeting upload road with velto's
// own client (one note per meeting whatever is retried, parts resumed, the audio kept and served),
// the meeting start's routes, its web application's entry, and a sign-in's link handed back to the
// program that began the sign-in.
#include "dev_service/dev_service.h"

#include <fmt/format.h>
#include <gtest/gtest.h>
#include <httplib.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>
#include <nlohmann/json.hpp>

#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <thread>
#include <tuple>

#include "app/meeting/account_check.h"
#include "app/tray/tray_recent.h"
#include "core/base/encoding.h"
#include "core/base/utf8.h"
#include "core/service/client.h"
#include "core/service/error.h"
#include "core/service/recording_jobs.h"
#include "core/service/upload.h"
#include "dev_service/peer_process.h"
#include "platform/dev_shell/said_loudness.h"
#include "platform/local_time.h"
#include "platform/wav.h"
#include "tests/support/child_process.h"
#include "tests/support/dropping_proxy.h"
#include "tests/support/temp_dir.h"
#include "tests/support/tiny_whisper_model.h"
#include "tests/support/velto_home.h"

namespace velto::test::dev_service_test {
namespace {

using dev_service::DevService;
using dev_service::DevServiceOptions;
using dev_service::PortInUse;
using nlohmann::json;
namespace service = core::service;

// Polls until the condition holds (at most 20 s).
template <class F>
bool eventually(F condition) {
    for (int i = 0; i < 400; ++i) {
        if (condition()) return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    return condition();
}

httplib::Headers bearer(const std::string& token) { return {{"Authorization", "Bearer " + token}}; }

// A GET as the person of the session (none: without one).
json get_json_as(const std::string& token, const std::string& base, const std::string& path) {
    httplib::Client client(base);
    auto r = token.empty() ? client.Get(path) : client.Get(path, bearer(token));
    if (!r || r->status != 200) return json();
    return json::parse(r->body, nullptr, false);
}
json get_json(const std::string& base, const std::string& path) { return get_json_as("", base, path); }

DevServiceOptions quick(const TempDir& dir) {
    DevServiceOptions options;
    options.folder = dir.path();
    options.processing_time = std::chrono::milliseconds(200);
    return options;
}

// The program's own words when it cannot start, and its exit status.
std::pair<int, std::string> run_program_with(const std::string& env, const std::string& args) {
    const std::string program = std::string(VELTO_BINARY_DIR) + "/dev_service/velto_dev_service";
    FILE* out = ::popen(("env " + env + " timeout 20 '" + program + "' " + args + " 2>&1").c_str(), "r");
    if (!out) return {-1, ""};
    std::string text;
    char buf[256];
    while (std::fgets(buf, sizeof buf, out)) text += buf;
    const int status = ::pclose(out);
    return {WIFEXITED(status) ? WEXITSTATUS(status) : -1, text};
}
std::pair<int, std::string> run_program(const std::string& args) { return run_program_with("", args); }

// curl run as a program named velto: the service takes a begin only from a velto as the asker.
std::pair<std::string, int> curl_as(const std::filesystem::path& program, const std::vector<std::string>& args,
                                    const std::map<std::string, std::string>& env) {
    return curl_at(program.string(), args, env);
}

TEST(DevServiceSignIn, ASignInsLinkGoesBackToTheVeltoThatBeganIt) {
    // Simulated PCs begin a sign-in each; the "velto" the service starts with a link writes which
    // PC's environment it was started with. Two ask as velto does; the third through another
    // program, which gets nothing of its own: its link goes out with the service's environment, and
    // the service says so.
    TempDir dir;
    const auto program = dir.path() / "velto";
    write_text(program,
               "#!/bin/sh\nread -r link\nprintf '%s %s %s %s %s %s' \"$*\" \"${SIM_PC:-service}\" \"$link\" "
               "\"$(readlink /proc/$$/fd/1)\" "
               "\"$(readlink /proc/$$/fd/2)\" \"$(ls -l /proc/$$/fd | grep -c socket:)\" > \"$HANDED_TO.tmp\" "
               "&& mv \"$HANDED_TO.tmp\" \"$HANDED_TO\"\n");
    std::filesystem::permissions(program, std::filesystem::perms::owner_all);
    std::filesystem::create_directories(dir.path() / "pc");
    const auto asker = dir.path() / "pc" / "velto";
    std::filesystem::copy_file("/usr/bin/curl", asker);
    const auto handed_to = (dir.path() / "service.txt").string();
    // The service's own environment, for a link without an asker.
    ::setenv("HANDED_TO", handed_to.c_str(), 1);
    DevServiceOptions options = quick(dir);
    options.velto = program;
    DevService service(options);
    const std::string base = service.base_url();
    const std::string connection = json::parse(curl({base + "/v1/auth/mode"}).first)["oidc"]["defaultConnectionId"];
    auto begin = [&](const std::string& pc, const std::filesystem::path& as) {
        const auto [body, status] =
            curl_as(as,
                    {"-d", R"({"redirectUri":"com.velto.dictation://signin/sso-callback/x"})", "-H",
                     "Content-Type: application/json", base + "/v1/auth/oidc/" + connection + "/begin"},
                    {{"no_proxy", "*"}, {"SIM_PC", pc}, {"HANDED_TO", (dir.path() / (pc + ".txt")).string()}});
        EXPECT_EQ(status, 200) << body;
        const std::string url = json::parse(body, nullptr, false).value("authorizationUrl", "");
        return url.substr(url.find("attempt=") + 8);
    };
    const auto a = begin("pc-a", asker);
    const auto b = begin("pc-b", asker);
    const auto c = begin("pc-c", "/usr/bin/curl");
    httplib::Client page(base);
    const auto home = page.Get("/?token=" + service.own_token());
    ASSERT_TRUE(home);
    EXPECT_NE(home->body.find("sign-in 3: no velto holds the connection that began it"), std::string::npos);
    EXPECT_EQ(home->body.find("sign-in 1: no velto"), std::string::npos);

    for (const auto& [attempt, pc, file] : {std::tuple{b, "pc-b", "pc-b.txt"}, std::tuple{a, "pc-a", "pc-a.txt"},
                                            std::tuple{c, "service", "service.txt"}}) {
        const auto clicked = page.Post("/sign-in", "attempt=" + attempt, "application/x-www-form-urlencoded");
        ASSERT_TRUE(clicked);
        EXPECT_EQ(clicked->status, 200) << clicked->body;
        const auto handed = dir.path() / file;
        ASSERT_TRUE(eventually([&] { return std::filesystem::exists(handed); })) << clicked->body;
        // The link comes on its standard input: its command line holds no code.
        EXPECT_TRUE(read_text(handed).starts_with("--link-from-stdin " + std::string(pc) +
                                                  " com.velto.dictation://signin/sso-callback/x?code="))
            << read_text(handed);
        // Its output is nobody's: a second start would print the running velto's dev shell token.
        // Nor does it hold the service's log or a socket the service accepted.
        EXPECT_TRUE(read_text(handed).ends_with(" /dev/null /dev/null 0")) << read_text(handed);
        // The first click's link reached its own program only.
        if (std::string(pc) == "pc-b") {
            EXPECT_FALSE(std::filesystem::exists(dir.path() / "pc-a.txt"));
        }
    }
    EXPECT_FALSE(std::filesystem::exists(dir.path() / "pc-c.txt"));
    // A begin that names another address than velto's own sign-in: the click starts no program
    // with it (it would be that program's first argument).
    const auto [foreign, begun] =
        curl({"-d", R"({"redirectUri":"--inject=1 /tmp/x"})", "-H", "Content-Type: application/json",
              base + "/v1/auth/oidc/" + connection + "/begin"});
    ASSERT_EQ(begun, 200) << foreign;
    const std::string url = json::parse(foreign).value("authorizationUrl", "");
    std::filesystem::remove(dir.path() / "service.txt");
    const auto clicked =
        page.Post("/sign-in", "attempt=" + url.substr(url.find("attempt=") + 8), "application/x-www-form-urlencoded");
    ASSERT_TRUE(clicked);
    EXPECT_NE(clicked->body.find("not velto's own sign-in"), std::string::npos) << clicked->body;
    EXPECT_FALSE(std::filesystem::exists(dir.path() / "service.txt"));
    ::unsetenv("HANDED_TO");
}

TEST(DevServiceSignIn, TheAskersSocketIsTheLineWithBothAddressesAndBothPorts) {
    // The client 127.0.0.1:50000 of the service at 127.0.0.1:4000 (C350 and 0FA0), among sockets
    // that share some of it.
    TempDir dir;
    const auto table = dir.path() / "tcp";
    const auto line = [](const char* local, const char* remote, const char* inode) {
        return fmt::format(
            "   0: {} {} 01 00000000:00000000 00:00000000 00000000  1000        0 {} 1 0 20 4 30 10 -1\n", local,
            remote, inode);
    };
    const std::string heading =
        "  sl  local_address rem_address   st tx_queue rx_queue tr tm->when retrnsmt   uid  timeout inode\n";
    const struct {
        const char* what;
        std::string lines;
        std::optional<std::string> inode;
    } cases[] = {
        {"the client's end", line("0100007F:C350", "0100007F:0FA0", "111"), "111"},
        {"the service's end only", line("0100007F:0FA0", "0100007F:C350", "222"), std::nullopt},
        {"a client of another loopback address", line("0200007F:C350", "0100007F:0FA0", "333"), std::nullopt},
        {"a peer at another address", line("0100007F:C350", "0200007F:0FA0", "444"), std::nullopt},
        {"another port", line("0100007F:C351", "0100007F:0FA0", "555"), std::nullopt},
        {"a socket without an inode", line("0100007F:C350", "0100007F:0FA0", "0"), std::nullopt},
        {"the first of them after one with the same ports",
         line("0200007F:C350", "0100007F:0FA0", "666") + line("0100007F:C350", "0100007F:0FA0", "777"), "777"},
        {"an IPv6 socket of the mapped address",
         line("0000000000000000FFFF00000100007F:C350", "0000000000000000FFFF00000100007F:0FA0", "888"), "888"},
        {"an IPv6 socket of another address",
         line("00000000000000000000000001000000:C350", "0000000000000000FFFF00000100007F:0FA0", "999"), std::nullopt},
    };
    for (const auto& c : cases) {
        write_text(table, heading + c.lines);
        EXPECT_EQ(dev_service::client_socket_inode(table, {"127.0.0.1", 50000, "127.0.0.1", 4000}), c.inode) << c.what;
    }
}

TEST(DevServiceSignIn, OnlyTheServicesOwnPagesFinishASignInOrListItsRequests) {
    TempDir dir;
    DevService service(quick(dir));
    const std::string base = service.base_url();
    const std::string port = base.substr(base.rfind(':') + 1);
    const std::string connection = json::parse(curl({base + "/v1/auth/mode"}).first)["oidc"]["defaultConnectionId"];
    const auto begun =
        json::parse(curl({"-d", R"({"redirectUri":"velto://auth/callback"})", "-H", "Content-Type: application/json",
                          base + "/v1/auth/oidc/" + connection + "/begin"})
                        .first,
                    nullptr, false);
    const std::string url = begun.value("authorizationUrl", "");
    const std::string attempt = url.substr(url.find("attempt=") + 8);
    httplib::Client client(base);
    const struct {
        const char* what;
        httplib::Headers headers;
    } strangers[] = {
        {"a sandboxed page", {{"Origin", "null"}}},
        {"another site's page", {{"Origin", "http://evil.test"}}},
        {"another port's page", {{"Origin", "http://127.0.0.1:1"}}},
        {"another host name", {{"Host", "evil.test:" + port}}},
    };
    for (const auto& c : strangers) {
        const auto clicked =
            client.Post("/sign-in", c.headers, "attempt=" + attempt, "application/x-www-form-urlencoded");
        ASSERT_TRUE(clicked) << c.what;
        EXPECT_EQ(clicked->status, 403) << c.what;
        EXPECT_EQ(clicked->body.find("code="), std::string::npos) << c.what;
        for (const char* route : {"/dev/requests", "/dev/sessions"}) {
            const std::string own_token = std::string(route) + "?token=" + service.own_token();
            const auto listed = std::string(route) == "/dev/requests" ? client.Get(own_token, c.headers)
                                                                      : client.Post(own_token, c.headers, "", "");
            ASSERT_TRUE(listed) << c.what;
            EXPECT_EQ(listed->status, 403) << c.what << " " << route;
        }
    }
    // The service's own page finishes it; the request list and a session stay for the service's own
    // callers, who carry its own token.
    const auto own =
        client.Post("/sign-in", {{"Origin", base}}, "attempt=" + attempt, "application/x-www-form-urlencoded");
    ASSERT_TRUE(own);
    EXPECT_EQ(own->status, 200) << own->body;
    for (const std::string& query :
         {std::string(), std::string("?token="), std::string("?token=") + std::string(32, '0'),
          "?token=" + service.own_token().substr(1)}) {
        const auto listed = client.Get("/dev/requests" + query);
        ASSERT_TRUE(listed);
        EXPECT_EQ(listed->status, 403) << query;
        EXPECT_EQ(listed->body.find("redirectUri"), std::string::npos) << query;
        const auto session = client.Post("/dev/sessions" + query, "", "");
        ASSERT_TRUE(session);
        EXPECT_EQ(session->status, 403) << query;
    }
    const auto session = client.Post("/dev/sessions?token=" + service.own_token(), "", "");
    // The page anyone here can open names no request; opened with the token it names the sign-in's
    // requests without their bodies, and the service's own requests without their token.
    const std::string page = client.Get("/")->body;
    EXPECT_EQ(page.find("/dev/sessions"), std::string::npos);
    EXPECT_EQ(page.find(service.own_token()), std::string::npos);
    const std::string owners = client.Get("/?token=" + service.own_token())->body;
    EXPECT_EQ(owners.find("redirectUri"), std::string::npos);
    EXPECT_NE(owners.find("/dev/sessions (with the token)"), std::string::npos);
    const auto listed = client.Get("/dev/requests?token=" + service.own_token());
    ASSERT_TRUE(listed);
    EXPECT_EQ(listed->status, 200);
    EXPECT_NE(listed->body.find("redirectUri"), std::string::npos);
    ASSERT_TRUE(session);
    ASSERT_EQ(session->status, 200);
    const std::string token = json::parse(session->body, nullptr, false).value("sessionToken", "");
    EXPECT_EQ(get_json_as(token, base, "/v1/me")["user"]["name"], "Ann Example");
}

TEST(DevServicePorts, ASecondServiceOnATakenPortFailsAtOnceWithTheReason) {
    TempDir dir;
    DevService first(quick(dir));
    const std::string taken = "127.0.0.1:" + std::to_string(first.port()) + " is in use by another program";
    // The same port for the API, then for the web application: neither is shared.
    for (const bool web : {false, true}) {
        DevServiceOptions second = quick(dir);
        const std::string port = first.web_base_url().substr(first.web_base_url().rfind(':') + 1);
        (web ? second.web_port : second.port) = web ? std::stoi(port) : first.port();
        try {
            DevService again(second);
            ADD_FAILURE() << "a second service listened on a taken port";
        } catch (const PortInUse& e) {
            EXPECT_EQ(e.what(), web ? "127.0.0.1:" + port + " is in use by another program" : taken);
        }
    }
    // The program says so and ends.
    const auto [status, said] = run_program("--port " + std::to_string(first.port()) + " --web-port 0");
    EXPECT_EQ(status, 1);
    EXPECT_EQ(said, "velto_dev_service: " + taken + "\n");
    // A test's fake service cannot share it either: the tests that want that port see it taken and go
    // to a free one (and those that need the port skip).
    EXPECT_THROW(FakeHttpService fake(first.port()), PortInUse);
    VeltoHome home;
    EXPECT_NE(home.serve_sign_in(first.port()).port(), first.port());
    // The first service still answers everything, and says what it is.
    const json about = get_json(first.base_url(), "/dev/service");
    EXPECT_EQ(
        about,
        json({{"service", "velto development service"}, {"api", first.base_url()}, {"web", first.web_base_url()}}));
}

// A port that nothing listens on but a socket still holds (as a connection that ended a moment ago
// holds it while it waits out its close): the service waits for it a little and gets it once it is
// free; still held, it says so, and never that another program listens.
TEST(DevServicePorts, APortHeldWithoutAListenerIsWaitedForAndNeverCalledAnotherProgramsOwn) {
    for (const bool freed : {true, false}) {
        SCOPED_TRACE(freed ? "freed after a moment" : "held all along");
        const int holder = ::socket(AF_INET, SOCK_STREAM, 0);
        ASSERT_GE(holder, 0);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        ASSERT_EQ(::bind(holder, reinterpret_cast<const sockaddr*>(&address), sizeof address), 0);
        socklen_t length = sizeof address;
        ASSERT_EQ(::getsockname(holder, reinterpret_cast<sockaddr*>(&address), &length), 0);
        const int port = ntohs(address.sin_port);
        std::thread freeing;
        if (freed)
            freeing = std::thread([holder] {
                std::this_thread::sleep_for(std::chrono::milliseconds(500));
                ::close(holder);
            });
        try {
            dev_service::LoopbackService service(port);
            EXPECT_TRUE(freed) << "the service listened on a port another socket held";
            EXPECT_EQ(service.port(), port);
        } catch (const PortInUse& e) {
            EXPECT_FALSE(freed) << e.what();
            EXPECT_EQ(std::string(e.what()), "127.0.0.1:" + std::to_string(port) +
                                                 " is held by a connection that has not closed yet (nothing listens "
                                                 "on it); try again in a minute");
        }
        if (freeing.joinable())
            freeing.join();
        else
            ::close(holder);
    }
}

TEST(DevServiceRequests, BodiesAndPathsOfAnyBytesAreShownWithoutBreakingARoute) {
    TempDir dir;
    DevService svc(quick(dir));
    httplib::Client client(svc.base_url());
    // Bodies that pass their route's gate (a refused request's record keeps its head alone).
    const httplib::Headers ann{{"Authorization", "Bearer " + svc.issue_session()}};
    std::string binary = "RIFF\xff\xfe";
    binary += std::string("\0\x01\x80", 3);
    binary += std::string(5000, '\x90');
    ASSERT_TRUE(client.Post("/v1/events", ann, binary, "application/octet-stream"));
    const std::string text = "ü" + std::string(5000, 'a');  // long text: shown cut on a character
    ASSERT_TRUE(client.Post("/v1/events", ann, text, "application/json"));
    ASSERT_TRUE(client.Get("/v1/%FF%FEnot-text"));

    auto listed = client.Get("/dev/requests?token=" + svc.own_token());
    ASSERT_TRUE(listed);
    ASSERT_EQ(listed->status, 200) << listed->body;
    const json requests = json::parse(listed->body);
    ASSERT_GE(requests.size(), 3u);
    EXPECT_EQ(requests[0]["body"],
              "5009 bytes, not UTF-8; starts 52 49 46 46 ff fe 00 01 80 90 90 90 90 90 90 90 90 90 "
              "90 90 90 90 90 90 90 90 90 90 90 90 90 90 ...");
    const std::string shown = requests[1]["body"];
    EXPECT_TRUE(shown.starts_with("üaaa")) << shown.substr(0, 20);
    EXPECT_TRUE(shown.ends_with("... (5002 bytes)")) << shown.substr(shown.size() - 30);
    // The service's own page shows them too, as text that stays UTF-8 where it cuts a body short.
    ASSERT_TRUE(client.Post("/v1/events", ann, std::string(299, 'a') + "üü", "application/json"));
    auto home = client.Get("/?token=" + svc.own_token());
    ASSERT_TRUE(home);
    EXPECT_EQ(home->status, 200);
    EXPECT_NE(home->body.find("5009 bytes, not UTF-8"), std::string::npos);
    EXPECT_TRUE(core::base::is_valid_utf8(home->body));
}

// A take of 16 kHz mono sound: `seconds` of a tone whose loudness goes from `from` to `to` (0 to 1),
// so that takes that rise and takes that fall hold words of different shapes.
std::vector<std::uint8_t> take_wav(double seconds, double from, double to) {
    platform::Wav wav;
    wav.format = {16000, 1, platform::SampleFormat::I16};
    const auto frames = static_cast<std::size_t>(seconds * 16000);
    for (std::size_t i = 0; i < frames; ++i) {
        const double t = static_cast<double>(i) / 16000.0;
        const double level = from + (to - from) * t / seconds;
        wav.i16.push_back(static_cast<std::int16_t>(20000.0 * level * std::sin(2.0 * M_PI * 300.0 * t)));
    }
    return platform::encode_wav(wav);
}

// The text the service answers for the take, as velto's cloud transcription asks for it.
std::string transcribed(const DevService& service, const std::string& session, const std::vector<std::uint8_t>& wav) {
    httplib::Client client(service.base_url());
    const httplib::MultipartFormDataItems items{{"file", std::string(wav.begin(), wav.end()), "take.wav", "audio/wav"},
                                                {"language", "en", "", ""}};
    const auto answer = client.Post("/v1/openai/transcribe-ad-hoc", bearer(session), items);
    if (!answer || answer->status != 200) return "(no answer)";
    return json::parse(answer->body, nullptr, false).value("text", "(no text)");
}

TEST(DevServiceWorld, WordsWaitingForTheirTakeOutliveTheServicesRestart) {
    TempDir dir;
    DevServiceOptions options = quick(dir);
    options.world_file = dir / "world.json";
    const auto first_take = take_wav(2.0, 0.1, 1.0);
    const auto second_take = take_wav(3.0, 1.0, 0.1);
    std::string session;
    {
        DevService service(options);
        session = service.issue_session();
        httplib::Client client(service.base_url());
        const httplib::Headers owner{{dev_service::kTokenHeader, service.own_token()}};
        // Two says whose takes wait on the PC (velto is offline), and words handed without their sound.
        for (const auto& [text, wav] :
             {std::pair{"The first take.", &first_take}, {"The second take.", &second_take}}) {
            const auto loudness = platform::dev_shell::wav_loudness(*platform::parse_wav(*wav));
            ASSERT_FALSE(loudness.empty());
            const auto said = client.Post("/dev/said", owner, json{{"text", text}, {"loudness", loudness}}.dump(),
                                          "application/json");
            ASSERT_TRUE(said);
            ASSERT_EQ(said->status, 200) << said->body;
        }
        ASSERT_EQ(client.Post("/dev/said", owner, R"({"text":"Typed by hand."})", "application/json")->status, 200);
    }
    // A new start reads them back: each take still gets its own words, the second one first, and
    // the words without their sound go to the next take that holds none of the others.
    DevService again(options);
    EXPECT_EQ(transcribed(again, session, second_take), "The second take.");
    EXPECT_EQ(transcribed(again, session, first_take), "The first take.");
    EXPECT_EQ(transcribed(again, session, take_wav(1.0, 0.5, 0.5)), "Typed by hand.");
    EXPECT_EQ(transcribed(again, session, first_take), "");
}

class DevServiceUploads : public ::testing::Test {
protected:
    TempDir dir;
    DevService svc{quick(dir)};
    // A session the service issued, as a sign-in hands velto one.
    const std::string token = svc.issue_session();
    service::ApiClient client = service::ApiClient::make(svc.base_url());

    static service::RecordingUpload meeting(std::string bytes) {
        service::RecordingUpload u;
        u.audio = service::AudioSource::from_bytes(std::move(bytes));
        u.contentType = "audio/wav";
        u.title = "Design review";
        u.clientRecordingId = "meeting-1";
        u.source = service::RecordingSource::DesktopWindows;
        return u;
    }
    json notes() const { return get_json_as(token, svc.base_url(), "/v1/recordings?limit=100")["items"]; }
    std::size_t uploaded_notes() const {
        std::size_t n = 0;
        for (const auto& item : notes()) n += item.value("hasAudio", false) ? 1 : 0;
        return n;
    }
};

TEST_F(DevServiceUploads, AMeetingWhoseCompletionAnswerIsLostMakesOneNote) {
    const std::string audio = "RIFF-not-really-a-wav " + std::string(3000, 'x');
    // The note made when the meeting started is the one its upload fills.
    const auto started = client.create_recording(token, meeting(""));
    ASSERT_TRUE(started) << started.error().display();

    // The service completes the first upload, but the connection drops before its answer arrives.
    DroppingProxy proxy(svc.port());
    service::ApiClient through = service::ApiClient::make(proxy.base_url());
    const std::string complete = "/v1/recordings/" + started->id + "/upload-session/s1/complete";
    proxy.cut_answers_to("POST", complete);
    service::NoopObserver observer;
    const auto lost = through.upload_recording(token, meeting(audio), observer);
    ASSERT_FALSE(lost);
    EXPECT_EQ(proxy.cut(), 1);
    // velto tries again later: the whole road, from the creation on. The completion it noted before
    // sending is sent again; the audio is not.
    const auto again = through.upload_recording(token, meeting(audio), observer);
    ASSERT_TRUE(again) << again.error().display();
    EXPECT_EQ(again->recordingId, started->id);
    EXPECT_EQ(uploaded_notes(), 1u);
    EXPECT_EQ(notes().size(), 4u);  // the meeting's note and the three sample notes
    std::map<std::string, int> sent;
    for (const auto& r : svc.loopback().requests())
        ++sent[r.method + " " + (r.path.starts_with("/storage/") ? "/storage/" : r.path)];
    EXPECT_EQ(sent["PUT /storage/"], 1);
    EXPECT_EQ(sent["POST /v1/recordings/" + started->id + "/upload-session"], 1);
    EXPECT_EQ(sent["POST " + complete], 2);
    EXPECT_EQ(sent["POST /v1/recordings/" + started->id + "/process"], 1);
    // A third run (a lost processing answer, say) changes nothing either.
    ASSERT_TRUE(client.upload_recording(token, meeting(audio), observer));
    EXPECT_EQ(uploaded_notes(), 1u);
    // The same id from a recorder's import: the account holds its audio already and says so.
    auto from_recorder = meeting(audio);
    from_recorder.importChannel = service::ImportChannel::RecorderBle;
    const auto held = client.upload_recording(token, from_recorder, observer);
    ASSERT_TRUE(held) << held.error().display();
    EXPECT_TRUE(held->alreadyImported);
    EXPECT_EQ(held->recordingId, started->id);
    EXPECT_EQ(uploaded_notes(), 1u);

    // The note: processing, then ready without a transcript (no speech model here), its audio kept on
    // disk and served as it was uploaded.
    const std::string id = started->id;
    // An id velto's tray lists among the recent notes.
    EXPECT_TRUE(app::tray::tray_recent::is_canonical_id(id)) << id;
    ASSERT_TRUE(
        eventually([&] { return get_json_as(token, svc.base_url(), "/v1/recordings/" + id)["status"] == "ready"; }));
    const json note = get_json_as(token, svc.base_url(), "/v1/recordings/" + id);
    EXPECT_EQ(note["title"], "Design review");
    EXPECT_TRUE(note["transcript"].is_null());
    EXPECT_EQ(
        note["noTranscript"],
        "No transcript was made: this development service has no speech model (VELTO_DEV_SPEECH_MODEL names one).");
    EXPECT_EQ(test::read_text(dir / "recordings" / id / "audio.wav"), audio);
    httplib::Client http(svc.base_url());
    auto served = http.Get("/v1/recordings/" + id + "/audio", bearer(token));
    ASSERT_TRUE(served);
    EXPECT_EQ(served->status, 200);
    EXPECT_EQ(served->body, audio);
    EXPECT_EQ(served->get_header_value("Content-Type"), "audio/wav");
    // velto's notes watch reads it as ready.
    const auto jobs = client.recording_jobs(token, id);
    ASSERT_TRUE(jobs) << jobs.error().display();
    EXPECT_EQ(jobs->recordingStatus, "ready");
    ASSERT_EQ(jobs->jobs.size(), 2u);
    EXPECT_EQ(jobs->jobs[1].type, "summarization");
    EXPECT_EQ(jobs->jobs[1].status, "succeeded");
}

TEST_F(DevServiceUploads, ARecorderFileTheAccountHoldsIsNeverASecondNoteWhateverItsIdOrPc) {
    service::NoopObserver observer;
    const auto take = [](std::string id, std::string first, std::uint64_t size, std::string digest) {
        service::RecordingUpload u;
        u.audio = service::AudioSource::from_bytes("OggS" + std::string(600, 'a'));
        u.contentType = "audio/ogg";
        u.clientRecordingId = std::move(id);
        u.importChannel = service::ImportChannel::RecorderBle;
        u.sourceDevice =
            service::SourceDevice{"A1B2C3D4E5F6", std::move(first), {}, service::SourceBytes{size, digest}};
        return u;
    };
    // PC A sends a paused recording of two takes as one note.
    auto joined = take("key-a", "RECORD/a.opus", 100, std::string(64, 'a'));
    joined.sourceDevice->furtherTakes.push_back({"RECORD/b.opus", service::SourceBytes{200, std::string(64, 'b')}});
    const auto made = client.upload_recording(token, joined, observer);
    ASSERT_TRUE(made) << made.error().display();
    ASSERT_FALSE(made->alreadyImported);
    // PC B, with no take group, sends each take alone under its own key: the account holds both.
    for (const auto& [key, file, size, digest] :
         {std::tuple{"key-a", "RECORD/a.opus", 100, 'a'}, std::tuple{"key-b", "RECORD/b.opus", 200, 'b'}}) {
        const auto again = client.upload_recording(token, take(key, file, size, std::string(64, digest)), observer);
        ASSERT_TRUE(again) << again.error().display();
        EXPECT_TRUE(again->alreadyImported) << file;
        EXPECT_EQ(again->recordingId, made->recordingId) << file;
    }
    EXPECT_EQ(uploaded_notes(), 1u);
    // Another file of the same name (the recorder's bytes differ), even under a key the account
    // knows, is a recording of its own.
    for (const auto& [key, size, digest] : {std::tuple{"key-c", 300, 'c'}, std::tuple{"key-a", 400, 'd'}}) {
        const auto other =
            client.upload_recording(token, take(key, "RECORD/a.opus", size, std::string(64, digest)), observer);
        ASSERT_TRUE(other) << other.error().display();
        EXPECT_FALSE(other->alreadyImported) << key;
        EXPECT_NE(other->recordingId, made->recordingId) << key;
    }
}

TEST_F(DevServiceUploads, APartsUploadCutOffGoesOnInItsSessionWithTheReceivedParts) {
    const std::string audio = "0123456789abcdefghijKLMNO";  // parts of 10, 10 and 5 bytes
    const std::string digest = core::base::sha256_hex(audio);
    const auto made = client.create_recording(token, meeting(""));
    ASSERT_TRUE(made);
    const auto first = client.create_upload_session(token, made->id, "audio/wav", audio.size(), digest, 10, "en", {});
    ASSERT_TRUE(first) << first.error().display();
    ASSERT_TRUE(first->parts);
    EXPECT_EQ(first->parts->partCount, 3u);
    ASSERT_EQ(first->parts->targets.size(), 3u);
    // Part 1 arrives, then the upload is cut off.
    const auto one = client.put_part(service::AudioSource::from_bytes(audio)->range(0, 10), first->parts->targets[0]);
    ASSERT_TRUE(one) << one.error().display();

    // Taken up again: the same session, with part 1 received.
    const auto resumed = client.create_upload_session(token, made->id, "audio/wav", audio.size(), digest, 10, "en", {});
    ASSERT_TRUE(resumed);
    EXPECT_EQ(resumed->sessionId, first->sessionId);
    const auto plan = client.resume_parts_plan(token, made->id, first->sessionId, audio.size());
    ASSERT_TRUE(plan && *plan);
    ASSERT_EQ((*plan)->received.size(), 1u);
    EXPECT_EQ((*plan)->received[0].etag, *one);
    service::NoopObserver observer;
    const auto source = service::AudioSource::from_bytes(audio);
    const auto parts = client.upload_parts(token, made->id, first->sessionId, *source, **plan, observer);
    ASSERT_TRUE(parts) << parts.error().display();
    ASSERT_EQ(parts->size(), 3u);
    // Only parts 2 and 3 were sent again.
    std::size_t puts = 0;
    for (const auto& r : svc.loopback().requests()) puts += r.method == "PUT" ? 1 : 0;
    EXPECT_EQ(puts, 3u);
    // A wrong checksum is refused; the right one completes, and a second completion answers the same.
    EXPECT_FALSE(client.complete_upload_session(token, made->id, first->sessionId, audio.size(),
                                                core::base::sha256_hex("other"), *parts));
    const auto done = client.complete_upload_session(token, made->id, first->sessionId, audio.size(), digest, *parts);
    ASSERT_TRUE(done) << done.error().display();
    const auto twice = client.complete_upload_session(token, made->id, first->sessionId, audio.size(), digest, *parts);
    ASSERT_TRUE(twice);
    EXPECT_EQ(twice->audioObjectId, done->audioObjectId);
    EXPECT_EQ(test::read_text(dir / "recordings" / made->id / "audio.wav"), audio);
    // A new session for uploaded audio is refused as velto's road expects, so it only starts processing.
    const auto late = client.create_upload_session(token, made->id, "audio/wav", audio.size(), digest, 10, {}, {});
    ASSERT_FALSE(late);
    EXPECT_EQ(late.error().kind, service::ApiError::Kind::AlreadyUploaded);
}

TEST_F(DevServiceUploads, ANoteWhoseTitleVeltoLeftToTheServiceIsNamedForItsTime) {
    auto generated = meeting("");
    generated.title.reset();
    generated.titleGenerated = true;
    generated.recordedAt = "2026-12-19T08:35:12Z";
    const auto made = client.create_recording(token, generated);
    ASSERT_TRUE(made) << made.error().display();
    // Named as velto names a meeting, in this machine's local time.
    const auto local = platform::local_civil_time(std::chrono::system_clock::time_point(
        std::chrono::seconds(platform::seconds_as_utc({2026, 12, 19, 8, 35, 12}))));
    ASSERT_TRUE(local);
    static constexpr const char* kMonths[] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                              "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
    EXPECT_EQ(get_json_as(token, svc.base_url(), "/v1/recordings/" + made->id)["title"],
              fmt::format("Meeting on {} {}, {}, {:02}:{:02}", kMonths[local->month - 1], local->day, local->year,
                          local->hour, local->minute));
    // In the account's language, as velto's own titles in it read.
    httplib::Client http(svc.base_url());
    auto german = http.Patch("/v1/me/preferences", bearer(token), R"({"appLanguage":"de"})", "application/json");
    ASSERT_TRUE(german);
    ASSERT_EQ(german->status, 200);
    generated.clientRecordingId = "meeting-de";
    const auto in_german = client.create_recording(token, generated);
    ASSERT_TRUE(in_german) << in_german.error().display();
    EXPECT_EQ(get_json_as(token, svc.base_url(), "/v1/recordings/" + in_german->id)["title"],
              fmt::format("Meeting am {:02}.{:02}.{}, {:02}:{:02}", local->day, local->month, local->year, local->hour,
                          local->minute));
    // A title velto gave is kept as it is; without one and without the mark the note stays untitled.
    auto plain = meeting("");
    plain.clientRecordingId = "meeting-2";
    plain.title.reset();
    const auto untitled = client.create_recording(token, plain);
    ASSERT_TRUE(untitled) << untitled.error().display();
    EXPECT_TRUE(get_json_as(token, svc.base_url(), "/v1/recordings/" + untitled->id)["title"].is_null());
}

TEST_F(DevServiceUploads, TheMeetingStartIsAnswered) {
    EXPECT_EQ(get_json_as(token, svc.base_url(), "/v1/me/recording-notice"),
              json({{"acknowledgementRequired", false}}));
    EXPECT_EQ(get_json_as(token, svc.base_url(), "/v1/me/permissions")["permissions"][0], "notes.create");
    httplib::Client http(svc.base_url());
    auto reported = http.Post("/v1/me/recording-notice/start", bearer(token),
                              R"({"acknowledged":true,"surface":"windows"})", "application/json");
    ASSERT_TRUE(reported);
    EXPECT_EQ(reported->status, 200);
    // Without a session: refused, as every person's route is.
    auto refused = http.Get("/v1/me/permissions");
    ASSERT_TRUE(refused);
    EXPECT_EQ(refused->status, 401);
}

TEST_F(DevServiceUploads, TheNotesOfflineCopyAndTheAccountCheckAreAnswered) {
    // The offline copy keeps a note once it read its detail and its organisation.
    const auto made = client.create_recording(token, meeting(""));
    ASSERT_TRUE(made);
    for (const std::string& id : {made->id, std::string("3f2b8c1e-5d4a-4e7b-9c6d-1a2b3c4d5e6f")}) {
        EXPECT_TRUE(get_json_as(token, svc.base_url(), "/v1/recordings/" + id + "/detail").is_object()) << id;
        EXPECT_EQ(get_json_as(token, svc.base_url(), "/v1/recordings/" + id + "/organization")["recordingId"], id);
    }
    // While the account waits for its deletion, the meeting's account check reads it so.
    httplib::Client http(svc.base_url());
    const auto blocking = [&] {
        auto r = http.Get("/v1/deletion-requests/blocking-state", bearer(token));
        return r && r->status == 200 ? r->body : std::string();
    };
    EXPECT_FALSE(app::meeting::deletion_in_progress(blocking()));
    svc.request_deletion(true);
    auto me = http.Get("/v1/me", bearer(token));
    ASSERT_TRUE(me);
    EXPECT_EQ(me->status, 401);
    EXPECT_EQ(core::service::error_code(me->body), "account_deletion_in_progress");
    EXPECT_TRUE(app::meeting::deletion_in_progress(blocking())) << blocking();
}

// With a speech model (VELTO_DEV_SPEECH_MODEL for the program), a meeting's note gets the text
// velto's own engine made of its audio; a take that is no WAV says why it has none.
TEST(DevServiceSpeech, AMeetingIsTranscribedWithVeltosEngine) {
    TempDir dir;
    write_text(dir / "model.bin", tiny_whisper_model());
    DevServiceOptions options = quick(dir);
    options.speech_model = dir / "model.bin";
    // One thread: the library's threads wait for each other by spinning, and on a machine running
    // more tests than it has cores two of them took over 100 s for what takes 3 s alone.
    options.speech_processors = 1;
    DevService svc(options);
    const std::string token = svc.issue_session();
    service::ApiClient client = service::ApiClient::make(svc.base_url());
    // 1.5 s of a tone between two stretches of silence, 16 kHz mono as velto's meetings are.
    platform::Wav tone;
    tone.format = {16000, 1, platform::SampleFormat::I16};
    tone.i16.assign(6400, 0);
    for (int i = 0; i < 24000; ++i)
        tone.i16.push_back(static_cast<std::int16_t>(8000 * std::sin(2 * 3.14159265 * 300 * i / 16000.0)));
    tone.i16.insert(tone.i16.end(), 6400, 0);
    const auto bytes = platform::encode_wav(tone);
    struct Case {
        std::string audio;
        std::string id;
    };
    Case cases[] = {{std::string(bytes.begin(), bytes.end()), "meeting-wav"}, {"not a wav at all", "meeting-odd"}};
    service::NoopObserver observer;
    for (auto& c : cases) {
        service::RecordingUpload u;
        u.audio = service::AudioSource::from_bytes(c.audio);
        u.contentType = "audio/wav";
        u.clientRecordingId = c.id;
        const auto up = client.upload_recording(token, std::move(u), observer);
        ASSERT_TRUE(up) << up.error().display();
        c.id = up->recordingId;
    }
    for (const auto& c : cases)
        ASSERT_TRUE(eventually([&] {
            return get_json_as(token, svc.base_url(), "/v1/recordings/" + c.id)["status"] == "ready";
        })) << get_json_as(token, svc.base_url(), "/v1/recordings/" + c.id).dump();
    const json heard = get_json_as(token, svc.base_url(), "/v1/recordings/" + cases[0].id);
    ASSERT_TRUE(heard["transcript"].is_string()) << heard.dump();
    EXPECT_FALSE(heard["transcript"].get<std::string>().empty());
    EXPECT_TRUE(heard["noTranscript"].is_null());
    const json odd = get_json_as(token, svc.base_url(), "/v1/recordings/" + cases[1].id);
    EXPECT_TRUE(odd["transcript"].is_null());
    EXPECT_TRUE(
        odd["noTranscript"].get<std::string>().starts_with("No transcript was made: the take is not a WAV file"))
        << odd.dump();
    // The program takes its model from VELTO_DEV_SPEECH_MODEL and refuses one that is not a file.
    const auto [status, said] = run_program_with("VELTO_DEV_SPEECH_MODEL=" + (dir / "none.bin").string(), "--port 0");
    EXPECT_EQ(status, 2);
    EXPECT_EQ(said, "velto_dev_service: VELTO_DEV_SPEECH_MODEL=" + (dir / "none.bin").string() + " is not a file\n");
}

TEST_F(DevServiceUploads, TheWebApplicationOpensOnlyThroughTheHandOver) {
    httplib::Client web(svc.web_base_url());
    auto root = web.Get("/");
    ASSERT_TRUE(root);
    EXPECT_EQ(root->status, 302);
    EXPECT_EQ(root->get_header_value("Location"), "/notes");
    auto notes_page = web.Get("/notes");
    ASSERT_TRUE(notes_page);
    EXPECT_EQ(notes_page->status, 302);
    EXPECT_EQ(notes_page->get_header_value("Location"), svc.web_base_url() + "/sign-in");
    // The API on the web origin refuses a request that carries no session.
    auto listed = web.Get("/v1/recordings");
    ASSERT_TRUE(listed);
    EXPECT_EQ(listed->status, 401);
    // velto asks for a code for the web origin; the code and the binding cookie open a web session.
    // The origin alone is an address there too (velto's window opens on the home); another
    // site's is not.
    httplib::Client api(svc.base_url());
    const std::string binding = "binding-value";
    for (const auto& [back, status] : {std::pair{svc.web_base_url(), 200}, std::pair{svc.web_base_url() + "0", 400},
                                       std::pair{std::string("http://evil.test/"), 400}}) {
        const json home = {{"bindingHash", core::base::sha256_hex(binding)}, {"returnTo", back}};
        auto asked = api.Post("/v1/auth/web-session/app-codes", bearer(token), home.dump(), "application/json");
        ASSERT_TRUE(asked);
        EXPECT_EQ(asked->status, status) << back;
    }
    const json ask = {{"bindingHash", core::base::sha256_hex(binding)}, {"returnTo", svc.web_base_url() + "/notes"}};
    auto minted = api.Post("/v1/auth/web-session/app-codes", bearer(token), ask.dump(), "application/json");
    ASSERT_TRUE(minted);
    ASSERT_EQ(minted->status, 200) << minted->body;
    const std::string code = json::parse(minted->body)["code"];
    auto handed = web.Get("/sign-in/app-handover?code=" + code, {{"Cookie", "velto_app_bind=" + binding}});
    ASSERT_TRUE(handed);
    EXPECT_EQ(handed->status, 302);
    EXPECT_EQ(handed->get_header_value("Location"), svc.web_base_url() + "/notes");
    const std::string cookie = handed->get_header_value("Set-Cookie");
    const std::string session = cookie.substr(0, cookie.find(';'));
    auto page = web.Get("/notes", {{"Cookie", session}});
    ASSERT_TRUE(page);
    EXPECT_EQ(page->status, 200);
    EXPECT_NE(page->body.find("Signed in as Ann Example"), std::string::npos);
    auto mine = web.Get("/v1/recordings", {{"Cookie", session}});
    ASSERT_TRUE(mine);
    EXPECT_EQ(mine->status, 200);
    // A change sent with the cookie from another site is refused; from the web application it goes.
    const std::string change = R"({"appLanguage":"de"})";
    auto foreign = web.Patch("/v1/me/preferences", {{"Cookie", session}, {"Origin", "http://evil.test"}}, change,
                             "application/json");
    ASSERT_TRUE(foreign);
    EXPECT_EQ(foreign->status, 401);
    auto own = web.Patch("/v1/me/preferences", {{"Cookie", session}, {"Origin", svc.web_base_url()}}, change,
                         "application/json");
    ASSERT_TRUE(own);
    EXPECT_EQ(own->status, 200);
    // Signing out in the web application ends its session only.
    auto out = web.Post("/v1/auth/web-session/sign-out", {{"Cookie", session}, {"Origin", svc.web_base_url()}}, "",
                        "application/json");
    ASSERT_TRUE(out);
    EXPECT_EQ(out->status, 204);
    auto after = web.Get("/v1/recordings", {{"Cookie", session}});
    ASSERT_TRUE(after);
    EXPECT_EQ(after->status, 401);
    EXPECT_EQ(get_json_as(token, svc.base_url(), "/v1/me")["user"]["name"], "Ann Example");
}

}  // namespace
}  // namespace velto::test::dev_service_test
