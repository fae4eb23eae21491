// The development service refuses strangers and keeps its world safe: only the sessions it issued are
// the person (kept across restarts, dropped at sign-out), bodies and world files nested deeper than
// velto's limit are refused without a crash, a world file that does not read is set aside whole (a
// planted audio path is never served), an idle service spends nothing on its world, its files are the
// person's alone, --fresh never removes a running service's world, a velto it starts for a link
// hears SIGTERM, and the end-to-end tests' sign-in finds its sign-in however long the record is.
#include <gtest/gtest.h>
#include <httplib.h>
#include <nlohmann/json.hpp>

#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <optional>
#include <thread>

#include "core/service/client.h"
#include "core/service/upload.h"
#include "dev_service/dev_service.h"
#include "tests/support/child_process.h"
#include "tests/support/dev_service_sign_in.h"
#include "tests/support/dev_shell_client.h"
#include "tests/support/eventually.h"
#include "tests/support/temp_dir.h"
#include "tests/support/velto_home.h"

namespace velto::test::dev_service_guard_test {
namespace {

using dev_service::DevService;
using dev_service::DevServiceOptions;
using nlohmann::json;
namespace fs = std::filesystem;
using namespace std::chrono_literals;

DevServiceOptions in(const TempDir& dir, bool world = true) {
    DevServiceOptions options;
    options.folder = dir.path();
    options.processing_time = 200ms;
    if (world) options.world_file = dir / "world.json";
    return options;
}

int status_of(const httplib::Result& r) { return r ? r->status : 0; }

int get_as(const DevService& service, const std::string& token, const std::string& path) {
    httplib::Client client(service.base_url());
    return status_of(client.Get(path, {{"Authorization", "Bearer " + token}}));
}

// The browser sign-in as velto and the person go it, by hand: the begin, the click on the service's
// page, the code exchanged for a session.
std::string sign_in_by_hand(const DevService& service) {
    httplib::Client client(service.base_url());
    const std::string road = std::string("/v1/auth/oidc/") + dev_service::kConnection;
    const auto begun = client.Post(road + "/begin", R"({"redirectUri":"velto://auth/callback"})", "application/json");
    if (!begun || begun->status != 200) return {};
    const json b = json::parse(begun->body);
    const std::string url = b["authorizationUrl"];
    const auto clicked =
        client.Post("/sign-in", "attempt=" + url.substr(url.find("attempt=") + 8), "application/x-www-form-urlencoded");
    if (!clicked || clicked->status != 200) return {};
    const auto code_at = clicked->body.find("code=") + 5;
    const std::string code = clicked->body.substr(code_at, clicked->body.find("&amp;", code_at) - code_at);
    const auto exchanged = client.Post(
        road + "/callback", json{{"code", code}, {"state", b["state"]}, {"requestState", b["requestState"]}}.dump(),
        "application/json");
    if (!exchanged || exchanged->status != 200) return {};
    return json::parse(exchanged->body).value("sessionToken", "");
}

std::string nested(std::size_t depth) { return std::string(depth, '[') + std::string(depth, ']'); }

TEST(DevServiceStrangers, ASandboxedPageChangesNothingAndThePageShowsBodiesOnlyToItsOwner) {
    TempDir dir;
    DevService service(in(dir));
    httplib::Client client(service.base_url());
    // A sandboxed frame of another local page sends "Origin: null", a local program no origin, or
    // the service's own: none of the controls takes them without the service's own token, nor
    // with it from a sandboxed frame.
    for (const httplib::Headers& stranger :
         {httplib::Headers{{"Origin", "null"}}, httplib::Headers{}, httplib::Headers{{"Origin", service.base_url()}},
          httplib::Headers{{"Origin", "null"}, {dev_service::kTokenHeader, service.own_token()}},
          httplib::Headers{{dev_service::kTokenHeader, "0123456789abcdef0123456789abcdef"}}})
        for (const auto& [path, body] :
             {std::pair{"/dev/preferences", R"({"language":"de"})"},
              std::pair{"/dev/account", R"({"deletionRequested":true})"},
              std::pair{"/dev/said", R"({"text":"STRANGER typed this"})"},
              std::pair{"/dev/recent-notes", R"({"items":[]})"}, std::pair{"/dev/calendar", R"({"calendar":{}})"},
              std::pair{"/dev/consent", R"({"state":"active"})"},
              std::pair{"/dev/recorders", R"({"serial":"A1B2C3D4E5F6","account":"ann"})"}}) {
            const auto answer = client.Post(path, stranger, body, "application/json");
            ASSERT_TRUE(answer) << path;
            EXPECT_NE(answer->status, 200) << path << ": " << answer->body;
        }
    const std::string token = service.issue_session();
    EXPECT_EQ(get_as(service, token, "/v1/me"), 200) << "the account went into deletion";
    // The service's own token, as the dev shell and a developer's curl (-H @file) send it.
    const auto header_file = service.token_header_file();
    EXPECT_EQ(read_text(header_file), std::string(dev_service::kTokenHeader) + ": " + service.own_token() + "\n");
    EXPECT_EQ(fs::status(header_file).permissions() & fs::perms::all, fs::perms::owner_read | fs::perms::owner_write);
    const auto [said, status] =
        curl({"-s", "-H", "@" + header_file.string(), "-d", R"({"text":"mine"})", service.base_url() + "/dev/said"});
    EXPECT_EQ(status, 200) << said;
    // The page shows anyone here how many requests came, and the requests with their bodies only
    // when opened with the service's own token; another host's name (a rebinding) gets no page at all.
    ASSERT_TRUE(client.Post("/v1/events", {{"Authorization", "Bearer " + token}},
                            R"({"selected":"my bank PIN is 4711"})", "application/json"));
    const auto page = client.Get("/");
    ASSERT_TRUE(page);
    EXPECT_EQ(page->body.find("4711"), std::string::npos);
    EXPECT_EQ(page->body.find("/v1/events"), std::string::npos);
    EXPECT_NE(page->body.find("requests in the last ones kept"), std::string::npos);
    const auto owners = client.Get("/?token=" + service.own_token());
    ASSERT_TRUE(owners);
    EXPECT_NE(owners->body.find("4711"), std::string::npos);
    const auto rebound = client.Get("/?token=" + service.own_token(), {{"Host", "rebind.example:4000"}});
    ASSERT_TRUE(rebound);
    EXPECT_EQ(rebound->status, 403);
}

TEST(DevServiceStrangers, ADeveloperHeaderMakesNobodyAnnWithoutTheServicesOwnToken) {
    TempDir dir;
    DevService service(in(dir));
    httplib::Client client(service.base_url());
    const auto status = [&](const std::string& path, httplib::Headers headers) {
        return status_of(client.Get(path, headers));
    };
    const std::string ann = dev_service::kPersonEmail;
    for (const auto* path : {"/v1/me/devices", "/v1/key-handover/links/x"}) {
        EXPECT_EQ(status(path, {{"x-mirt-dev-user", ann}}), 401) << path;
        EXPECT_EQ(status(path, {{"x-mirt-dev-user", ann}, {"x-mirt-dev-session", "guessed"}}), 401) << path;
        // After a rebinding the browser names another host: the token does not come along, and the
        // host alone is refused.
        EXPECT_EQ(
            status(path,
                   {{"x-mirt-dev-user", ann}, {"x-mirt-dev-session", service.own_token()}, {"Host", "rebind.example"}}),
            403)
            << path;
    }
    EXPECT_EQ(status("/v1/me/devices", {{"x-mirt-dev-user", ann}, {"x-mirt-dev-session", service.own_token()}}), 200);
}

TEST(DevServiceWorld, WhateverItKeepsItReadsBack) {
    // Preferences nested right at velto's limit are kept a level deeper in the world: they are
    // refused, so the next start reads the world whole (its sessions too).
    TempDir dir;
    std::string token;
    {
        DevService service(in(dir));
        token = service.issue_session();
        httplib::Client client(service.base_url());
        client.set_default_headers({{dev_service::kTokenHeader, service.own_token()}});
        for (const std::size_t depth : {127u, 128u}) {
            const auto answer =
                client.Post("/dev/preferences", "{\"deep\":" + nested(depth - 1) + "}", "application/json");
            ASSERT_TRUE(answer);
            EXPECT_EQ(answer->status, 400) << depth;
        }
        const auto fine = client.Post("/dev/preferences", "{\"deep\":" + nested(100) + "}", "application/json");
        ASSERT_TRUE(fine);
        EXPECT_EQ(fine->status, 200);
    }
    DevService again(in(dir));
    EXPECT_EQ(get_as(again, token, "/v1/me"), 200);
    EXPECT_TRUE(fs::exists(dir / "world.json"));
    for (const auto& entry : fs::directory_iterator(dir.path()))
        EXPECT_EQ(entry.path().filename().string().find("unreadable"), std::string::npos) << entry.path();
}

TEST(DevServiceSessions, OnlyTheSessionsItIssuedAreThePersonAcrossRestartsUntilTheySignOut) {
    TempDir dir;
    std::string kept, gone;
    {
        DevService service(in(dir));
        // Made-up tokens, the bare prefix among them, get nothing: not the person, their notes or
        // their audio, nor a change.
        for (const std::string made_up : {"dev-session-", "dev-session-any", "dev-session-web-0", "x"}) {
            for (const char* path : {"/v1/me", "/v1/recordings?limit=5", "/v1/me/preferences"})
                EXPECT_EQ(get_as(service, made_up, path), 401) << made_up << " " << path;
            httplib::Client client(service.base_url());
            EXPECT_EQ(status_of(client.Patch("/v1/me/preferences", {{"Authorization", "Bearer " + made_up}},
                                             R"({"appLanguage":"de"})", "application/json")),
                      401);
        }
        kept = sign_in_by_hand(service);
        gone = sign_in_by_hand(service);
        ASSERT_FALSE(kept.empty());
        ASSERT_NE(kept, gone);
        EXPECT_EQ(get_as(service, kept, "/v1/me"), 200);
        EXPECT_EQ(get_as(service, gone, "/v1/me"), 200);
        httplib::Client client(service.base_url());
        EXPECT_EQ(status_of(client.Post("/v1/me/sessions/current/sign-out", {{"Authorization", "Bearer " + gone}}, "",
                                        "application/json")),
                  204);
        EXPECT_EQ(get_as(service, gone, "/v1/me"), 401);
        EXPECT_EQ(get_as(service, kept, "/v1/me"), 200);
        // Usage events come only with a session, as the real service takes them.
        const std::string events = R"({"events":[{"event_name":"app_opened"}]})";
        EXPECT_EQ(status_of(client.Post("/v1/events", events, "text/plain")), 401);
        EXPECT_EQ(status_of(client.Post("/v1/events", {{"Authorization", "Bearer dev-session-any"}}, events,
                                        "application/json")),
                  401);
        EXPECT_EQ(
            status_of(client.Post("/v1/events", {{"Authorization", "Bearer " + kept}}, events, "application/json")),
            200);
    }
    // The next run knows the session that stayed, and not the one that signed out.
    DevService again(in(dir));
    EXPECT_EQ(get_as(again, kept, "/v1/me"), 200);
    EXPECT_EQ(get_as(again, gone, "/v1/me"), 401);
}

TEST(DevServiceLimits, ABodyNestedDeeperThanVeltosLimitIsRefusedAndTheServiceGoesOn) {
    TempDir dir;
    DevService service(in(dir));
    const std::string token = service.issue_session();
    httplib::Client client(service.base_url());
    const httplib::Headers auth{{"Authorization", "Bearer " + token}};
    const std::string deep = nested(10000);
    const std::string deep_event = R"({"events":[)" + deep + "]}";
    const std::string deep_object = R"({"a":)" + deep + "}";
    // Each refused as no JSON (those that need a body) or answered as one without it, never a crash.
    const struct {
        const char* method;
        const char* path;
        std::string body;
        bool refused;
    } cases[] = {
        {"POST", "/v1/events", deep_event, true},       {"PATCH", "/v1/me/preferences", deep_object, true},
        {"PATCH", "/v1/me/profile", deep_object, true}, {"POST", "/dev/preferences", deep_object, true},
        {"POST", "/dev/recorders", deep_object, true},  {"POST", "/v1/recordings", deep_object, true},
        {"POST", "/v1/ask", deep_object, false},        {"POST", "/v1/key-handover/links", deep_object, false},
    };
    for (const auto& c : cases) {
        httplib::Request req;
        req.method = c.method;
        req.path = c.path;
        req.headers = auth;
        req.body = c.body;
        req.set_header("Content-Type", "text/plain");
        req.set_header(dev_service::kTokenHeader, service.own_token());
        const auto r = client.send(req);
        ASSERT_TRUE(r) << c.method << " " << c.path << ": the service ended";
        if (c.refused) {
            EXPECT_EQ(r->status, 400) << c.path;
        }
        EXPECT_LT(r->status, 500) << c.path;
    }
    // What nests within the limit is kept as ever.
    const std::string within = R"({"a":)" + nested(100) + "}";
    EXPECT_EQ(status_of(client.Patch("/v1/me/preferences", auth, within, "application/json")), 200);
    EXPECT_EQ(get_as(service, token, "/v1/me/preferences"), 200);
}

// A world that reads, with one recording (its audio kept) and a recorder in the register.
json written_world(const TempDir& dir, std::string& id) {
    {
        DevService service(in(dir));
        httplib::Client client(service.base_url());
        client.set_default_headers({{dev_service::kTokenHeader, service.own_token()}});
        EXPECT_EQ(status_of(client.Post("/dev/recorders", R"({"serial":"A1B2C3D4E5F6","account":"other"})",
                                        "application/json")),
                  200);
        core::service::RecordingUpload u;
        u.audio = core::service::AudioSource::from_bytes("RIFF kept audio");
        u.contentType = "audio/wav";
        u.title = "Kept";
        u.clientRecordingId = "kept-1";
        u.source = core::service::RecordingSource::DesktopWindows;
        core::service::NoopObserver observer;
        const auto up =
            core::service::ApiClient::make(service.base_url()).upload_recording(service.issue_session(), u, observer);
        EXPECT_TRUE(up);
        if (up) id = up->recordingId;
    }
    return json::parse(read_text(dir / "world.json"));
}

TEST(DevServiceWorld, AWorldFileThatDoesNotReadIsSetAsideWholeAndAPlantedAudioPathIsNeverServed) {
    TempDir dir;
    std::string id;
    const json world = written_world(dir, id);
    ASSERT_FALSE(id.empty());
    ASSERT_EQ(world["recordings"].size(), 1u);
    const auto set_aside = [&] {
        std::vector<fs::path> out;
        for (const auto& e : fs::directory_iterator(dir.path()))
            if (e.path().filename().string().starts_with("world.json.unreadable-")) out.push_back(e.path());
        return out;
    };
    json planted = world;
    planted["recordings"][0]["audio"] = "/etc/passwd";
    json unparsed = world;
    unparsed["recordings"][0].erase("clientId");
    json escaping = world;
    escaping["recordings"][0]["id"] = "../../x";
    json deep = world;
    deep["preferences"] = json::object();
    const std::string deep_text =
        deep.dump().replace(deep.dump().find(R"("preferences":{})"), 16, R"("preferences":{"a":)" + nested(5000) + "}");
    const struct {
        const char* what;
        std::string text;
    } cases[] = {
        {"a recording's audio outside its folder", planted.dump()},
        {"a recording that does not parse, beside a register that does", unparsed.dump()},
        {"a recording's id that leaves the folder", escaping.dump()},
        {"preferences nested deeper than the limit", deep_text},
        {"a cut text", R"({"world": 1, "sessions": )"},
        {"another kind of world", R"({"world": 7})"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        for (const auto& f : set_aside()) fs::remove(f);
        write_text(dir / "world.json", c.text);
        {
            DevService service(in(dir));
            httplib::Client client(service.base_url());
            const auto page = client.Get("/");
            ASSERT_TRUE(page);
            EXPECT_NE(page->body.find("could not be read and is set aside"), std::string::npos) << page->body;
            // A recorder set up before meets "new" now: the page says so, and how to register it again.
            EXPECT_NE(page->body.find("Its recorder register is empty"), std::string::npos);
            EXPECT_NE(page->body.find("Register it again with POST /dev/recorders"), std::string::npos);
            // Nothing of it: no recorder in the register, no note, no audio.
            EXPECT_EQ(page->body.find("A1B2C3D4E5F6"), std::string::npos);
            const std::string token = service.issue_session();
            EXPECT_EQ(get_as(service, token, "/v1/recordings/" + id + "/audio"), 404);
        }
        const auto aside = set_aside();
        ASSERT_EQ(aside.size(), 1u);
        EXPECT_EQ(read_text(aside[0]), c.text);
        EXPECT_EQ(json::parse(read_text(dir / "world.json"), nullptr, false).value("world", 0), 1);
    }
    // A recording's audio named in another folder is its own folder's file: served from there only.
    json moved = world;
    moved["recordings"][0]["audio"] = "/elsewhere/recordings/" + id + "/audio.wav";
    write_text(dir / "world.json", moved.dump());
    DevService service(in(dir));
    httplib::Client client(service.base_url());
    const auto audio =
        client.Get("/v1/recordings/" + id + "/audio", {{"Authorization", "Bearer " + service.issue_session()}});
    ASSERT_TRUE(audio);
    EXPECT_EQ(audio->status, 200);
    EXPECT_EQ(audio->body, "RIFF kept audio");
    EXPECT_NE(client.Get("/?token=" + service.own_token())->body.find("A1B2C3D4E5F6"), std::string::npos);
}

// Processor time of this program so far.
std::chrono::microseconds cpu_time() {
    rusage used{};
    ::getrusage(RUSAGE_SELF, &used);
    return std::chrono::seconds(used.ru_utime.tv_sec + used.ru_stime.tv_sec) +
           std::chrono::microseconds(used.ru_utime.tv_usec + used.ru_stime.tv_usec);
}

TEST(DevServiceWorld, AnIdleServiceSpendsNoTimeOnItsWorld) {
    TempDir dir;
    DevService service(in(dir));
    // A large world: preferences of 100,000 entries.
    json prefs = json::object();
    for (int i = 0; i < 100000; ++i) prefs["k" + std::to_string(i)] = i;
    prefs["last"] = "written";
    httplib::Client client(service.base_url());
    ASSERT_EQ(status_of(client.Patch("/v1/me/preferences", {{"Authorization", "Bearer " + service.issue_session()}},
                                     prefs.dump(), "application/json")),
              200);
    ASSERT_TRUE(eventually([&] {
        return fs::exists(dir / "world.json") && read_text(dir / "world.json").find("\"written\"") != std::string::npos;
    }));
    // Idle for two seconds: the world was looked at four times there before, each a whole
    // serialisation of it.
    const auto before = cpu_time();
    std::this_thread::sleep_for(2s);
    const auto spent = cpu_time() - before;
    EXPECT_LT(spent, 60ms) << spent.count() << " µs of processor time while idle";
}

mode_t mode_of(const fs::path& path) {
    struct stat st {};
    return ::stat(path.c_str(), &st) == 0 ? (st.st_mode & 0777) : 0;
}

TEST(DevServiceFiles, ItsFolderAndWhatItKeepsAreThePersonsAlone) {
    TempDir dir;
    // What an earlier run left, readable by every local user.
    fs::create_directories(dir / "recordings" / "old");
    write_text(dir / "recordings" / "old" / "audio.wav", "old");
    fs::permissions(dir / "recordings", fs::perms(0755));
    fs::permissions(dir / "recordings" / "old", fs::perms(0755));
    fs::permissions(dir / "recordings" / "old" / "audio.wav", fs::perms(0644));
    const mode_t umask_before = ::umask(022);
    std::string id;
    (void)written_world(dir, id);
    ::umask(umask_before);
    ASSERT_FALSE(id.empty());
    ASSERT_TRUE(fs::exists(dir / "recordings" / id / "audio.wav"));
    EXPECT_EQ(mode_of(dir.path()), 0700u);
    std::size_t files = 0;
    for (const auto& e : fs::recursive_directory_iterator(dir.path())) {
        EXPECT_EQ(mode_of(e.path()), e.is_directory() ? 0700u : 0600u) << e.path();
        files += e.is_regular_file() ? 1 : 0;
    }
    EXPECT_GE(files, 3u);
}

TEST(DevServicePorts, AFreshStartOnATakenPortLeavesTheRunningServicesWorld) {
    TempDir dir;
    DevServiceOptions options = in(dir, false);
    DevService running(options);
    const auto world = dir / ("world-" + std::to_string(running.port()) + ".json");
    write_text(world, R"({"world": 1, "kept": true})");
    const std::string program = std::string(VELTO_BINARY_DIR) + "/dev_service/velto_dev_service";
    EXPECT_EQ(run_to_end(program, {"--port", std::to_string(running.port()), "--web-port", "0", "--folder",
                                   dir.path().string(), "--fresh"}),
              1);
    EXPECT_EQ(read_text(world), R"({"world": 1, "kept": true})");
}

// The pids of this program's children that run the program of that file name.
std::vector<int> children_running(const std::string& name) {
    std::vector<int> out;
    for (const auto& task : fs::directory_iterator("/proc/self/task")) {
        std::ifstream in(task.path() / "children");
        for (int pid; in >> pid;) {
            std::error_code ec;
            if (fs::read_symlink("/proc/" + std::to_string(pid) + "/exe", ec).filename() == name) out.push_back(pid);
        }
    }
    return out;
}

TEST(DevServiceSpawn, AVeltoTheServiceStartedForALinkSavesAndQuitsOnSigterm) {
    TempDir dir;
    VeltoHome home;
    // The service's program waits for its stop signals with them blocked; its threads, and so the
    // programs they start, begin with that mask.
    sigset_t stop, before;
    sigemptyset(&stop);
    sigaddset(&stop, SIGINT);
    sigaddset(&stop, SIGTERM);
    ::pthread_sigmask(SIG_BLOCK, &stop, &before);
    DevServiceOptions options = in(dir, false);
    options.velto = velto_binary();
    std::optional<DevService> service;
    service.emplace(options);
    ::pthread_sigmask(SIG_SETMASK, &before, nullptr);
    on_dev_service(home, *service);
    // The sign-in begins in a program named velto with the home's environment (the velto that began
    // it has quit since), so the link starts a velto of that home, which runs on.
    fs::create_directories(dir / "pc");
    fs::copy_file("/usr/bin/curl", dir / "pc" / "velto");
    auto env = home.env;
    env["no_proxy"] = "*";
    const auto [begun, status] = curl_at((dir / "pc" / "velto").string(),
                                         {"-s", "-d", R"({"redirectUri":"com.velto.dictation://signin/sso-callback/"})",
                                          "-H", "Content-Type: application/json",
                                          service->base_url() + "/v1/auth/oidc/" + dev_service::kConnection + "/begin"},
                                         env);
    ASSERT_EQ(status, 200) << begun;
    const std::string url = json::parse(begun).value("authorizationUrl", "");
    httplib::Client page(service->base_url());
    const auto clicked =
        page.Post("/sign-in", "attempt=" + url.substr(url.find("attempt=") + 8), "application/x-www-form-urlencoded");
    ASSERT_EQ(status_of(clicked), 200);
    ASSERT_NE(clicked->body.find("id=\"handed\""), std::string::npos) << clicked->body;
    std::vector<int> started;
    ASSERT_TRUE(eventually([&] { return (started = children_running("velto")).size() == 1; }));
    const int pid = started[0];
    ASSERT_TRUE(eventually([&] { return home.log_has("start: dev shell at "); }, 60s)) << home.log();
    ASSERT_EQ(::kill(pid, SIGTERM), 0);
    // The service's waiter reaps it once it ended.
    const bool ended = eventually([&] { return !fs::exists("/proc/" + std::to_string(pid)); }, 60s);
    if (!ended) ::kill(pid, SIGKILL);
    EXPECT_TRUE(ended) << "the velto the service started did not hear SIGTERM";
    EXPECT_TRUE(home.log_has("quit: the session is ending; velto saves its work")) << home.log();
}

TEST(DevServiceSignInHelper, ASignInIsFoundAfterTheServicesRecordMovedPastItsBegin) {
    TempDir dir;
    DevService service(in(dir, false));
    VeltoHome home;
    on_dev_service(home, service);
    ChildProcess velto(velto_binary(), {}, home.env);
    DevShellClient shell(velto);
    ASSERT_TRUE(shell.ok());
    ASSERT_TRUE(eventually([&] { return opened_sign_in(service, shell).has_value(); }));
    // More requests than the record keeps come after the begin.
    httplib::Client client(service.base_url());
    for (int i = 0; i < 600; ++i) ASSERT_TRUE(client.Get("/dev/service"));
    ASSERT_TRUE(up_and_signed_in(service, home, shell));
    EXPECT_EQ(shell.control("POST", "/shell/exit-request", R"({"code": 0})").status, 200);
    EXPECT_EQ(velto.wait(), 0);
}

}  // namespace
}  // namespace velto::test::dev_service_guard_test
