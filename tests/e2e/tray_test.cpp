// The tray icon of the real velto as a person meets it: signed out it offers the sign-in and its
// icon brings up the home; signed in it lists Ann's recent notes (labels shown literally, malformed
// ids left out), opens one at its page, turns red with a tooltip that counts while a meeting records,
// offers its pause and its end by the words the README uses, and its Quit asks first while one does.
#include <gtest/gtest.h>

#include <map>

#include "app/ui/ui_words.h"
#include "core/meeting/pending_meeting.h"
#include "tests/support/signed_in_run.h"
#include "tests/support/temp_dir.h"

namespace velto::test::tray_e2e_test {
namespace {

namespace fs = std::filesystem;
using nlohmann::json;

std::string note_id(int n) { return fmt::format("{:08x}-7425-40de-944b-e07fc1f90ae7", n); }

// The menu as one line: ids, "|" for a separator, "-" after a greyed item, a submenu in brackets.
std::string outline(const json& menu) {
    std::string out;
    for (const auto& e : menu) {
        if (!out.empty()) out += ' ';
        if (e["kind"] == "separator") out += '|';
        if (e["kind"] == "item") out += e["id"].get<std::string>() + (e["enabled"].get<bool>() ? "" : "-");
        if (e["kind"] == "submenu") out += "[" + outline(e["entries"]) + "]";
    }
    return out;
}

std::vector<int> pixel(const json& icon, int x, int y) {
    const auto& px = icon["rgba"];
    const std::size_t at = (std::size_t(y) * icon["width"].get<std::size_t>() + x) * 4;
    return {px[at].get<int>(), px[at + 1].get<int>(), px[at + 2].get<int>(), px[at + 3].get<int>()};
}

class TrayTest : public SignedInRun {
protected:
    TrayTest() : SignedInRun("unused") {
        service.on("GET", "/v1/me/permissions", ScriptedResponse::json(200, R"({"permissions":["notes.create"]})"));
        service.on("GET", "/v1/me/preferences", ScriptedResponse::json(200, R"({"transcriptionLanguages":["en"]})"));
        json items = json::array();
        for (int i = 1; i <= 7; ++i) items.push_back({{"id", note_id(i)}, {"title", fmt::format("Note {}", i)}});
        items[0]["title"] = "A & B";
        items[1]["id"] = "not-a-note-id";
        service.on("GET", "/v1/recordings", ScriptedResponse::json(200, json{{"items", items}}.dump()));
        web.on("HEAD", "/", ScriptedResponse::json(200, ""));
        home.env["VELTO_WEB_URL"] = web.base_url();
        service.on("POST", "/v1/auth/web-session/app-codes", ScriptedResponse::json(200, R"({"code":"code-7"})"));
    }
    json tray(DevShellClient& shell) { return shell.control("GET", "/shell/tray").body; }
    bool has_window(DevShellClient& shell, const std::string& label, bool visible) {
        for (const auto& w : shell.windows())
            if (w.value("label", "") == label && w.value("visible", false) == visible) return true;
        return false;
    }
    fs::path folder() const { return data() / "meetings-pending" / core::meeting::owner_folder_name(kAnn); }
    std::size_t finished_recordings() const {
        std::size_t n = 0;
        std::error_code ec;
        for (const auto& e : fs::directory_iterator(folder(), ec)) {
            const auto name = e.path().filename().string();
            n += name.ends_with(".velto-audio") && !name.ends_with(".partial.velto-audio") ? 1 : 0;
        }
        return n;
    }

    FakeHttpService web;
};

TEST_F(TrayTest, SignedOutItOffersTheSignInAndItsIconBringsUpTheHome) {
    ChildProcess velto(velto_binary(), {}, home.env);
    DevShellClient shell(velto);
    ASSERT_TRUE(eventually([&] { return has_window(shell, "home", true); })) << log();
    const auto shown = tray(shell);
    EXPECT_EQ(shown["id"], "velto");
    EXPECT_EQ(shown["tooltip"], "velto");
    EXPECT_EQ(outline(shown["menu"]),
              "open home | meeting-start- paste-last- | settings check-updates- download-latest signin | quit");
    ASSERT_EQ(shown["icon"]["width"], 32);
    EXPECT_NE(pixel(shown["icon"], 22, 22), (std::vector<int>{229, 57, 53, 255})) << "no dot";
    EXPECT_EQ(shell.control("POST", "/shell/tray/menu/meeting-start").status, 404) << "a greyed item";
    EXPECT_EQ(shell.control("POST", "/shell/tray/menu/signout").status, 404) << "not in the menu";

    // This build names no update key: its check is greyed, as trying it could only fail, and no
    // "Try again" is ever said for it.
    EXPECT_EQ(shell.control("POST", "/shell/tray/menu/check-updates").status, 404) << "a greyed item";
    const auto opened = shell.control("GET", "/shell/opened").body;
    for (const auto& n : opened["notifications"])
        EXPECT_NE(n.value("body", ""), "Couldn't check for updates. Try again.");
    EXPECT_FALSE(log_has("update check: ")) << log();

    ASSERT_EQ(shell.control("POST", "/shell/window/home/close").status, 200);
    ASSERT_TRUE(eventually([&] { return !has_window(shell, "home", true); })) << log();
    ASSERT_EQ(shell.control("POST", "/shell/tray/click/left-up").status, 200);
    EXPECT_TRUE(eventually([&] { return has_window(shell, "home", true); })) << log();

    EXPECT_EQ(shell.control("POST", "/shell/tray/menu/quit").status, 200);
    EXPECT_EQ(velto.wait(), 0);
}

TEST_F(TrayTest, SignedInItListsRecentNotesShowsTheMeetingAndAsksBeforeQuittingIt) {
    settings(json{{"speechMode", "server"}, {"language", "en"}, {"meetingMicOnly", true}});
    ChildProcess velto(velto_binary(), {}, home.env);
    DevShellClient shell(velto);
    ready(shell);
    if (HasFatalFailure()) return;

    // The notes, fetched once a minute (the first pass found nobody signed in): five of the seven
    // (the malformed id left out), the ampersand shown literally.
    json recent;
    ASSERT_TRUE(eventually(
        [&] {
            const auto shown = tray(shell);
            for (const auto& e : shown["menu"])
                if (e["kind"] == "submenu") recent = e;
            return recent.is_object();
        },
        std::chrono::seconds(75)))
        << log();
    EXPECT_EQ(recent["label"], "Recent notes");
    ASSERT_EQ(recent["entries"].size(), 5u) << recent.dump();
    EXPECT_EQ(recent["entries"][0]["id"], "recent:" + note_id(1));
    EXPECT_EQ(recent["entries"][0]["label"], "A & B");
    EXPECT_EQ(recent["entries"][1]["id"], "recent:" + note_id(3));
    EXPECT_NE(outline(tray(shell)["menu"]).find("meeting-start paste-last |"), std::string::npos);
    std::string started_with;
    const auto before_start = tray(shell);
    for (const auto& e : before_start["menu"])
        if (e["kind"] == "item" && e["id"] == "meeting-start")
            started_with = e["label"].get<std::string>().substr(0, e["label"].get<std::string>().find('\t'));

    // A meeting from the tray: the red dot and the recording tooltip.
    ASSERT_EQ(shell.click_tray("meeting-start"), 200);
    const auto recording = app::ui::ui_words::menu_text("en", "tray.tipRecording");
    const auto before_time = recording.substr(0, recording.find("{time}"));
    ASSERT_TRUE(eventually([&] {
        const auto t = tray(shell);
        return t["tooltip"].get<std::string>().starts_with(before_time) &&
               pixel(t["icon"], 22, 22) == std::vector<int>{229, 57, 53, 255};
    })) << tray(shell)["tooltip"]
        << log();
    EXPECT_NE(outline(tray(shell)["menu"]).find("meeting-stop pause paste-last"), std::string::npos);

    // The README has a person choose these items by the words the menu shows them with.
    std::map<std::string, std::string> shown{{"meeting-start", started_with}};
    const auto take_labels = [&] {
        const auto now = tray(shell);
        for (const auto& e : now["menu"])
            if (e["kind"] == "item") {
                // The words before a tab; the shortcut's keys follow it.
                const auto label = e["label"].get<std::string>();
                shown[e["id"].get<std::string>()] = label.substr(0, label.find('\t'));
            }
    };
    take_labels();
    ASSERT_EQ(shell.click_tray("pause"), 200);
    ASSERT_TRUE(eventually([&] { return outline(tray(shell)["menu"]).find("resume") != std::string::npos; })) << log();
    take_labels();
    ASSERT_EQ(shell.click_tray("resume"), 200);
    ASSERT_TRUE(eventually([&] { return outline(tray(shell)["menu"]).find(" pause ") != std::string::npos; })) << log();
    const auto readme = read_text(fs::path(VELTO_SOURCE_DIR) / "README.md");
    for (const char* id : {"meeting-start", "meeting-stop", "pause", "resume"}) {
        ASSERT_TRUE(shown.contains(id)) << id;
        const auto at = readme.find(std::string("tray/menu/") + id);
        ASSERT_NE(at, std::string::npos) << id;
        const auto from = readme.rfind('\n', at) + 1;
        const auto line = readme.substr(from, readme.find('\n', at) - from);
        EXPECT_NE(line.find('"' + shown[id] + '"'), std::string::npos) << id << " is \"" << shown[id] << "\": " << line;
    }

    // Quit asks the home first; no keeps the meeting recording.
    // With the web application's window open, the home comes up as the layer over it.
    std::string asked;
    auto home_heard_quit = [&] {
        for (const char* label : {"home", "home-notice"}) {
            const auto events = shell.window_route(label, "GET", "events").body;
            if (!events.is_array()) continue;
            for (const auto& e : events)
                if (e.is_object() && e.value("event", "") == "quit-question") {
                    asked = label;
                    return true;
                }
        }
        return false;
    };
    auto home_command = [&](const std::string& name, const json& args = json::object()) {
        const auto reply = shell.invoke(asked, name, args);
        EXPECT_EQ(reply.status, 200) << name << ": " << reply.body.dump();
        return reply.body.is_object() ? reply.body.value("ok", json()) : json();
    };
    ASSERT_EQ(shell.control("POST", "/shell/tray/menu/quit").status, 200);
    ASSERT_TRUE(eventually(home_heard_quit)) << log();
    ASSERT_TRUE(eventually([&] {
        const auto status = home_command("status");
        return status.is_object() && status.value("quitQuestion", false);
    })) << log();
    (void)home_command("answer_quit", json{{"yes", false}});
    EXPECT_FALSE(velto.wait(std::chrono::seconds(2)).has_value()) << "velto keeps running";
    EXPECT_EQ(finished_recordings(), 0u);

    // A note opens her interface at its page: the web window (open since the sign-in's end, signed
    // in as her) goes to that path, or a new one is handed over for it.
    ASSERT_EQ(shell.control("POST", "/shell/tray/menu/recent:" + note_id(3)).status, 200);
    const std::string page = "/recordings/" + note_id(3);
    EXPECT_TRUE(eventually([&] {
        for (const auto& r : service.requests_to("POST", "/v1/auth/web-session/app-codes"))
            if (r.body.find(page) != std::string::npos) return true;
        return shell.control("GET", "/shell/window/velto/webview").body.value("url", "") == web.base_url() + page;
    })) << log();
    EXPECT_TRUE(eventually([&] {
        return shell.control("GET", "/shell/window/velto/webview").body.value("url", "").starts_with(web.base_url());
    })) << log();

    // Yes saves it and quits.
    quit(shell, velto);
    EXPECT_EQ(finished_recordings(), 1u) << log();
}

}  // namespace
}  // namespace velto::test::tray_e2e_test
