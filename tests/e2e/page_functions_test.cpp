// The screens window's pages and the real velto: Ann's interface from the pack on this PC reaches
// the service only through velto (her session's token, the upload address the service handed out
// with just its headers, a 503 that marks velto offline, a refused session checked again), asks
// who is signed in, has its settings' notifications row answered by velto, and a sign-out pressed
// in the pages brings up velto's own sign-out question on the home. The pages' desktop functions
// answer the app's own pages only.
#include <gtest/gtest.h>

#include <chrono>
#include <thread>

#include "tests/support/signed_in_run.h"

namespace velto::test::page_functions_test {
namespace {

using nlohmann::json;
constexpr const char* kScreens = "velto-local";
constexpr const char* kOrigin = "http://velto.localhost";

class PageFunctionsTest : public SignedInRun {
protected:
    PageFunctionsTest() : SignedInRun("unused") { home.env["VELTO_LOCAL_SCREENS"] = "1"; }

    // A command of the screens window's page (its frame on the local origin); the answer, or the
    // failure text.
    json page(DevShellClient& shell, const std::string& name, const json& args, const json& raw = nullptr) {
        json sent{{"origin", kOrigin}, {"args", args}};
        if (!raw.is_null()) sent.update(raw);
        const auto r = shell.control("POST", std::string("/shell/window/") + kScreens + "/invoke/" + name, sent.dump());
        if (r.status == 200 && r.body.contains("ok")) return r.body["ok"];
        return r.body.value("error", json("<no answer>"));
    }
    json request(DevShellClient& shell, const json& req) { return page(shell, "api_bridge", {{"request", req}}); }
    // A request body as the pages send it: its bytes.
    static json body_bytes(const std::string& text) {
        json out = json::array();
        for (const unsigned char c : text) out.push_back(c);
        return out;
    }
    // The home page's status (in the home window, or laid over the screens window), asked at most
    // every 200 ms; an empty object when none came.
    json status(DevShellClient& shell) {
        std::this_thread::sleep_for(std::chrono::milliseconds(200));
        for (const char* label : {"home", "home-notice"}) {
            const auto r = shell.invoke(label, "status", json::object());
            if (r.status == 200 && r.body.contains("ok")) return r.body["ok"];
        }
        return json::object();
    }
};

TEST_F(PageFunctionsTest, AnnsPagesReachTheServiceOnlyThroughVelto) {
    ChildProcess velto(velto_binary(), {}, home.env);
    DevShellClient shell(velto);
    ready(shell);
    command(shell, "open_web", {{"path", "/settings"}});
    SignedInRun::arrives(shell, kScreens, std::string(kOrigin) + "/settings");
    const std::string api = service.base_url();

    // Her page asks who it is for and what the service says of her, with her session's token.
    const json identity = request(shell, {{"method", "GET"}, {"url", std::string(kOrigin) + "/session/identity"}});
    ASSERT_TRUE(identity.is_object()) << identity.dump();
    EXPECT_EQ(identity["status"], 200);
    EXPECT_EQ(json::parse(identity["text"].get<std::string>())["avatarUrl"], nullptr);
    EXPECT_FALSE(identity.contains("stream"));
    // velto asks /v1/me of its own at times; the page's request is the one with its mark.
    const auto pages_asks = [&] {
        std::vector<dev_service::RecordedRequest> out;
        for (auto& r : service.requests_to("GET", "/v1/me"))
            if (r.query.contains("asked-by") && r.query.at("asked-by") == "page") out.push_back(std::move(r));
        return out;
    };
    const json me = request(shell, {{"method", "get"}, {"url", api + "/v1/me?asked-by=page"}});
    ASSERT_TRUE(me.is_object()) << me.dump();
    EXPECT_EQ(me["status"], 200);
    const auto page_asked = pages_asks();
    ASSERT_EQ(page_asked.size(), 1u);
    EXPECT_EQ(page_asked.back().header("authorization"), "Bearer token-from-the-browser");

    // The recording's bytes go to the address the service handed out, with its headers only.
    service.on(
        "POST", "/v1/recordings/r1/upload-session",
        ScriptedResponse::json(
            201, json{{"upload",
                       {{"method", "PUT"}, {"url", api + "/storage/r1"}, {"headers", {{"x-upload-kind", "audio"}}}}}}
                     .dump()));
    service.on("PUT", "/storage/r1", ScriptedResponse::json(200, R"({"stored":true})"));
    const json session = request(shell, {{"method", "POST"}, {"url", api + "/v1/recordings/r1/upload-session"}});
    ASSERT_TRUE(session.is_object()) << session.dump();
    const std::size_t size = 300'000;
    const json pipe = page(shell, "api_bridge_body", {{"size", size}});
    ASSERT_TRUE(pipe.is_number_unsigned()) << pipe.dump();
    const json piece_headers = {{"x-velto-pipe", std::to_string(pipe.get<std::uint64_t>())}};
    json bytes = json::array();
    for (std::size_t i = 0; i < size; ++i) bytes.push_back(i % 251);
    EXPECT_EQ(page(shell, "api_bridge_write", json::object(), {{"raw", bytes}, {"headers", piece_headers}}), nullptr);
    EXPECT_EQ(page(shell, "api_bridge_write", json::object(), {{"raw", json::array()}, {"headers", piece_headers}}),
              nullptr);
    const json put = request(shell, {{"method", "put"},
                                     {"url", api + "/storage/r1"},
                                     {"headers", json::array({json::array({"authorization", "Bearer page"})})},
                                     {"bodyPipe", pipe}});
    ASSERT_TRUE(put.is_object()) << put.dump();
    EXPECT_EQ(put, json::parse(R"({"status":200,"headers":[],"text":null,"bytes":null,"offline":false})"));
    const auto stored = service.requests_to("PUT", "/storage/r1");
    ASSERT_EQ(stored.size(), 1u);
    ASSERT_EQ(stored[0].body.size(), size);
    EXPECT_EQ(static_cast<unsigned char>(stored[0].body[size - 1]), (size - 1) % 251);
    EXPECT_EQ(stored[0].header("x-upload-kind"), "audio");
    EXPECT_FALSE(stored[0].has_header("authorization"));
    // The address served once.
    EXPECT_EQ(request(shell, {{"method", "PUT"}, {"url", api + "/storage/r1"}}), "refused");

    // A live 503 marks velto offline; the next answer marks it online again. The notes sync's first
    // round (5 s after the start; it reports its outcome just after its log line) has ended first:
    // a round that ran while velto was offline would say so in its own words. A round that found
    // nobody signed in yet says nothing and comes again 60 s later.
    ASSERT_TRUE(eventually([&] { return log_has("notes sync: "); }, std::chrono::seconds(90))) << log();
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    service.on("GET", "/v1/notes/busy", ScriptedResponse::json(503, R"({"error":"busy"})"));
    EXPECT_EQ(request(shell, {{"method", "GET"}, {"url", api + "/v1/notes/busy"}})["status"], 503);
    EXPECT_TRUE(eventually([&] { return status(shell).value("offline", false); }));
    EXPECT_EQ(status(shell).value("offlineDetail", json()), "HTTP 503");
    EXPECT_EQ(request(shell, {{"method", "GET"}, {"url", api + "/v1/me"}})["status"], 200);
    EXPECT_TRUE(eventually([&] { return !status(shell).value("offline", true); }));

    // A refused session is checked again at the service (which still knows her: nothing else happens).
    service.on("GET", "/v1/notes/moved", ScriptedResponse::json(403, R"({"error":"account_homed_elsewhere"})"));
    const auto checks = service.requests_to("GET", "/v1/me").size();
    EXPECT_EQ(request(shell, {{"method", "GET"}, {"url", api + "/v1/notes/moved"}})["status"], 403);
    EXPECT_TRUE(eventually([&] { return service.requests_to("GET", "/v1/me").size() > checks; }));
    EXPECT_EQ(status(shell).value("signedIn", false), true);

    // Her desktop functions answer her pages.
    EXPECT_EQ(page(shell, "update_state_from_home", json::object()), (json{{"state", "none"}, {"version", nullptr}}));
    EXPECT_EQ(page(shell, "sync_velto_from_home", json::object()), (json{{"importing", 0}, {"current", 0}}));
    EXPECT_EQ(page(shell, "stop_recording_from_home", json::object()), nullptr);

    // Her settings page's notifications row: the setting turned off is kept, and the system's
    // notification settings open.
    const std::string row = std::string(kOrigin) + "/session/notifications";
    const json asked = request(shell, {{"method", "GET"}, {"url", row}});
    ASSERT_TRUE(asked.is_object()) << asked.dump();
    EXPECT_EQ(asked["text"], R"({"on":true,"system":"allowed"})");
    const json off = request(shell, {{"method", "POST"}, {"url", row}, {"body", body_bytes(R"({"on":false})")}});
    ASSERT_TRUE(off.is_object()) << off.dump();
    EXPECT_EQ(off["status"], 200) << off.dump();
    EXPECT_EQ(off["text"], R"({"on":false,"system":"allowed"})");
    EXPECT_EQ(json::parse(read_text(data() / "settings.json"))["notificationsOn"], false);
    EXPECT_EQ(request(shell, {{"method", "POST"}, {"url", row}, {"body", body_bytes("{}")}})["status"], 400);
    EXPECT_EQ(request(shell, {{"method", "POST"}, {"url", row + "/open-settings"}})["status"], 204);
    EXPECT_TRUE(eventually([&] {
        const json opened = shell.control("GET", "/shell/opened").body;
        for (const auto& url : opened["urls"])
            if (url == "ms-settings:notifications") return true;
        return false;
    }));

    // The pages sign out and go to their sign-in page: velto asks its own question on the home.
    const json signed_out = request(shell, {{"method", "POST"}, {"url", std::string(kOrigin) + "/sign-in/sign-out"}});
    EXPECT_EQ(signed_out["status"], 204);
    const auto verdict = shell.control("POST", std::string("/shell/window/") + kScreens + "/navigate",
                                       json{{"url", std::string(kOrigin) + "/sign-in"}}.dump());
    EXPECT_EQ(verdict.body.value("allowed", true), false) << verdict.body.dump();
    EXPECT_TRUE(eventually([&] { return status(shell).value("signOutQuestion", false); }));
    EXPECT_EQ(status(shell).value("signedIn", false), true);
    EXPECT_TRUE(log_has("web screens: signed out in the pages; the app asks on the home page"));

    quit(shell, velto);
}

TEST_F(PageFunctionsTest, NobodySignedInAndPagesOfOtherWindowsGetNothing) {
    ChildProcess velto(velto_binary(), {}, home.env);
    DevShellClient shell(velto);
    ASSERT_TRUE(shell.ok());
    ASSERT_TRUE(shell.open_window(kScreens, std::string(kOrigin) + "/"));
    const auto identity =
        shell.invoke(kScreens, "api_bridge",
                     {{"request", {{"method", "GET"}, {"url", std::string(kOrigin) + "/session/identity"}}}});
    ASSERT_EQ(identity.status, 200) << identity.body.dump();
    EXPECT_EQ(identity.body["ok"]["status"], 401);
    // The notifications row is this PC's setting: it answers whoever is signed in.
    const auto row =
        shell.invoke(kScreens, "api_bridge",
                     {{"request", {{"method", "GET"}, {"url", std::string(kOrigin) + "/session/notifications"}}}});
    ASSERT_EQ(row.status, 200) << row.body.dump();
    EXPECT_EQ(row.body["ok"]["text"], R"({"on":true,"system":"allowed"})");
    // A page of the shell's own that is no page of the app's gets nothing either.
    ASSERT_TRUE(shell.open_window("velto", "https://elsewhere.test/"));
    for (const char* name : {"microphone_access_state", "update_state_from_home", "stop_recording_from_home"}) {
        const auto r = shell.invoke("velto", name, json::object());
        EXPECT_FALSE(r.body.contains("ok")) << name << ": " << r.body.dump();
    }
    quit(shell, velto);
}

}  // namespace
}  // namespace velto::test::page_functions_test
