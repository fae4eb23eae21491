// velto.exe under wine, driven from Linux through its dev shell: it starts signed out and begins the
// browser sign-in against a loopback fake of the service, the sign-in callback link reaches it
// through a second start (the named pipe of its single instance), a take dictated on the wine
// desktop (the shortcut through SendInput and the keyboard hook, the text through the Windows
// clipboard) lands in Notepad, and Ctrl+C at its console quits it. Afterwards the Credential
// Manager holds no session (the run talked to another server than velto's) and the dictation
// history is sealed with DPAPI. A sign-in of velto's own server kept in the Credential Manager is
// read back at two starts and goes with the sign-out. The release velto.exe in its own window keeps a
// meeting whole when the person logs off during it, and uploads it after the next start.
//
// scripts/test-windows runs it (VELTO_WINDOWS_EXE, VELTO_WINDOWS_HELPER and WINEPREFIX set, under a
// virtual display); elsewhere it is skipped.
#include <gtest/gtest.h>
#include <pwd.h>
#include <signal.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <regex>
#include <thread>

#include <fmt/format.h>
#include <httplib.h>
#include <boost/url/parse.hpp>
#include <nlohmann/json.hpp>

#include "core/base/ascii.h"
#include "core/history/history.h"
#include "core/meeting/pending_meeting.h"
#include "core/recorder_keys/item_name.h"
#include "core/sealed_audio/sealed_audio.h"
#include "core/store/data_folder.h"
#include "dev_service/dev_service.h"
#include "tests/support/child_process.h"
#include "tests/support/dev_shell_client.h"
#include "tests/support/fake_http_service.h"
#include "tests/support/temp_dir.h"
#include "tests/support/upload_road.h"
#include "tests/support/velto_home.h"

namespace velto::test::velto_exe_smoke_test {
namespace {

using nlohmann::json;
namespace fs = std::filesystem;

constexpr const char* kAnn = "7c9e6679-7425-40de-944b-e07fc1f90ae7";
constexpr const char* kToken = "tok-wine-ann";
constexpr const char* kTranscript = "hello from wine";
constexpr std::uint16_t kLeftCtrl = 162, kLeftWin = 91;
constexpr const char* kWine = "/usr/lib/wine/wine64";

std::string env_or_empty(const char* name) {
    const char* v = std::getenv(name);
    return v ? v : "";
}

// Where the stable WebView2 runtime's installer records it for this person.
constexpr const char* kRuntimeClientState =
    R"(HKCU\Software\Microsoft\EdgeUpdate\ClientState\{F3017226-FE2A-4295-8BDF-00C3A9A7E4C5})";

class VeltoExeSmoke : public ::testing::Test {
protected:
    void SetUp() override {
        exe = env_or_empty("VELTO_WINDOWS_EXE");
        helper = env_or_empty("VELTO_WINDOWS_HELPER");
        prefix = env_or_empty("WINEPREFIX");
        if (exe.empty() || helper.empty() || prefix.empty())
            GTEST_SKIP() << "velto.exe is tested under wine by scripts/test-windows";
        env["WINEPREFIX"] = prefix;
        env["WINEDEBUG"] = "-all";
        env["VELTO_API_BASE_URL"] = service.base_url();
        serve_browser_sign_in(service);
        service.on("POST", std::string("/v1/auth/oidc/") + kSignInConnection + "/callback",
                   ScriptedResponse::json(200, json{{"sessionToken", kToken}}.dump()));
        service.on("GET", "/v1/me",
                   ScriptedResponse::json(
                       200, json{{"user", {{"id", kAnn}, {"email", "ann@velto.test"}, {"name", "Ann"}}}}.dump()));
        service.on("GET", "/v1/me/processing-consent", ScriptedResponse::json(200, R"({"state":"active"})"));
        service.on("POST", "/v1/openai/transcribe-ad-hoc",
                   ScriptedResponse::json(200, json{{"text", kTranscript}}.dump()));
        // The data folder of this service inside the prefix, fresh, with the cloud engine chosen.
        const std::string base = service.base_url();  // the view below reads it
        const auto url = boost::urls::parse_absolute_uri(base);
        const auto folder = core::store::server_folder(*url);
        ASSERT_TRUE(folder);
        folder_name = folder->filename().string();
        // Wine names the prefix's user folder after the account, whatever $USER says.
        const passwd* account = getpwuid(getuid());
        ASSERT_NE(account, nullptr);
        data = fs::path(prefix) / "drive_c/users" / account->pw_name / "AppData/Local/com.velto.windows" / *folder;
        forget_velto();
        fs::remove_all(data);
        fs::create_directories(data);
        std::ofstream(data / "settings.json")
            << json{{"speechMode", "server"}, {"shortcut", "Ctrl+Win"}, {"language", "en"}}.dump();
    }

    void TearDown() override {
        if (!prefix.empty()) forget_velto();
    }

    // velto puts itself in the prefix's start-up list at its first start, and wine's boot starts
    // what is there: the entry goes, and a copy started that way ends, so that each run starts its own.
    // The test double's record as the runtime goes too: a run killed while it was recorded would
    // point the later runs without a runtime at its folder.
    void forget_velto() {
        run_to_end(kWine,
                   {"reg.exe", "delete", R"(HKCU\Software\Microsoft\Windows\CurrentVersion\Run)", "/v", "velto", "/f"},
                   env);
        run_to_end(kWine, {"reg.exe", "delete", kRuntimeClientState, "/f"}, env);
        run_to_end(kWine, {"taskkill.exe", "/im", "velto.exe", "/f"}, env);
    }

    // The browser velto opens (the signed-out start's sign-in page, the notice's link) is a script
    // that notes each address in `browsed`: wine's winebrowser is told to run it (its list of
    // browsers in the prefix, put back when the result goes).
    struct NotedBrowser {
        fs::path browsed;
        std::function<void()> put_back;
        ~NotedBrowser() { put_back(); }
    };
    std::unique_ptr<NotedBrowser> note_browsed() {
        const fs::path browser = dir.path() / "browser.sh";
        auto noted = std::make_unique<NotedBrowser>();
        noted->browsed = dir.path() / "browsed.txt";
        std::ofstream(browser) << "#!/bin/sh\necho \"$1\" >> '" << noted->browsed.string() << "'\n";
        fs::permissions(browser, fs::perms::owner_all);
        const std::string browsers = R"(HKCU\Software\Wine\WineBrowser)";
        run_to_end(kWine, {"reg.exe", "add", browsers, "/v", "Browsers", "/d", browser.string(), "/f"}, env);
        noted->put_back = [this, browsers] {
            run_to_end(kWine, {"reg.exe", "delete", browsers, "/v", "Browsers", "/f"}, env);
        };
        return noted;
    }

    std::string log() const {
        std::ifstream in(data / "velto.log");
        return std::string(std::istreambuf_iterator<char>(in), {});
    }
    bool log_has(const std::string& text) const { return log().find(text) != std::string::npos; }

    // A Windows program of the test build run under wine to its end; its standard output.
    std::string windows_output(const std::vector<std::string>& args, int expected_exit = 0) {
        std::vector<std::string> all{helper, "--child"};
        all.insert(all.end(), args.begin(), args.end());
        ChildProcess child(kWine, all, env);
        std::string out;
        // A Windows program's text output ends its lines with CR LF.
        while (auto line = child.read_line(std::chrono::seconds(60))) {
            if (line->ends_with('\r')) line->pop_back();
            out += *line + "\n";
        }
        EXPECT_EQ(child.wait(std::chrono::seconds(60)), expected_exit) << out;
        return out;
    }

    json app_with_exe(DevShellClient& shell, const std::string& exe_name) {
        const json view = shell.control("GET", "/shell/desktop").body;
        for (const auto& a : view["apps"])
            if (a.value("exe", "") == exe_name) return a;
        return json();
    }

    std::vector<std::string> release_check_failures(const std::string& program);

    std::string exe, helper, prefix, folder_name;
    fs::path data;
    std::map<std::string, std::string> env;
    FakeHttpService service;
    TempDir dir;
};

TEST_F(VeltoExeSmoke, StartsSignsInDictatesIntoNotepadAndQuits) {
    // Started from a console program, as a developer starts it from a command prompt: the dev shell's
    // form joins that console.
    ChildProcess velto(kWine, {helper, "--child", "console-parent", exe, "--dev-shell"}, env);
    DevShellClient shell(velto);
    ASSERT_TRUE(shell.ok()) << "velto.exe printed no dev shell address";
    ASSERT_TRUE(eventually([&] { return log_has("start: velto is starting"); }, std::chrono::seconds(60))) << log();

    // Signed out, it begins the browser sign-in: the service's sign-in page is opened.
    ASSERT_TRUE(eventually(
        [&] {
            const auto urls = shell.control("GET", "/shell/opened").body["urls"];
            return urls.is_array() && !urls.empty() && urls.back() == service.base_url() + "/login";
        },
        std::chrono::seconds(60)))
        << shell.control("GET", "/shell/opened").body.dump() << log();

    // The browser's callback link starts velto.exe again; the second start hands it over and ends.
    const std::string link =
        std::string("com.velto.dictation://signin/sso-callback/") + kSignInConnection + "?code=c1&state=st-1";
    EXPECT_EQ(run_to_end(kWine, {exe, "--dev-shell", link}, env, std::chrono::seconds(90)), 0);
    ASSERT_TRUE(eventually([&] { return !service.requests_to("GET", "/v1/me").empty(); }, std::chrono::seconds(60)))
        << log();
    ASSERT_TRUE(eventually([&] { return shell.window_address("home").has_value(); }, std::chrono::seconds(60)));

    // Notepad on the wine desktop, in front.
    ChildProcess notepad(kWine, {"notepad.exe"}, env);
    ASSERT_TRUE(eventually([&] { return !app_with_exe(shell, "notepad.exe").is_null(); }, std::chrono::seconds(60)))
        << shell.control("GET", "/shell/desktop").body.dump();
    const auto window = app_with_exe(shell, "notepad.exe")["window"];
    EXPECT_EQ(shell.control("POST", "/shell/desktop/front", json{{"window", window}}.dump()).status, 200);

    // The take: the sentence into the simulated microphone while Ctrl + Win are held.
    const fs::path wav = dir.path() / "said.wav";
    ASSERT_EQ(run_to_end("/usr/bin/espeak-ng", {"-w", wav.string(), "hello from wine"}), 0);
    std::ifstream in(wav, std::ios::binary);
    const std::string bytes((std::istreambuf_iterator<char>(in)), {});
    const auto said = shell.control("POST", "/shell/microphone/wav", bytes);
    ASSERT_EQ(said.status, 200) << said.body.dump();
    const double seconds = said.body.value("seconds", 0.0);
    EXPECT_EQ(shell.control("POST", "/shell/desktop/key", json{{"vk", kLeftCtrl}, {"down", true}}.dump()).status, 200);
    EXPECT_EQ(shell.control("POST", "/shell/desktop/key", json{{"vk", kLeftWin}, {"down", true}}.dump()).status, 200);
    ASSERT_TRUE(eventually([&] { return log_has("indicator: listening"); }, std::chrono::seconds(30))) << log();
    std::this_thread::sleep_for(std::chrono::milliseconds(static_cast<int>(seconds * 1000) + 500));
    EXPECT_EQ(shell.control("POST", "/shell/desktop/key", json{{"vk", kLeftWin}, {"down", false}}.dump()).status, 200);
    EXPECT_EQ(shell.control("POST", "/shell/desktop/key", json{{"vk", kLeftCtrl}, {"down", false}}.dump()).status, 200);

    // The text reaches Notepad's field.
    ASSERT_TRUE(eventually(
        [&] {
            return app_with_exe(shell, "notepad.exe").value("text", "").find("Hello from wine") != std::string::npos;
        },
        std::chrono::seconds(60)))
        << shell.control("GET", "/shell/desktop").body.dump() << log();
    EXPECT_EQ(service.requests_to("POST", "/v1/openai/transcribe-ad-hoc").size(), 1u);
    // The take is kept in the history just after its paste: the history file is there before the quit.
    const auto history_files = [&] {
        std::error_code ec;
        auto it = fs::directory_iterator(data / "dictations", ec);
        return ec ? 0 : std::distance(it, fs::directory_iterator());
    };
    ASSERT_TRUE(eventually([&] { return history_files() > 0; }, std::chrono::seconds(30))) << log();

    // A simulated recorder placed beside the PC through the dev shell is listed back.
    const ShellReply placed = shell.control("POST", "/shell/recorders", R"({"name":"Wine desk"})");
    ASSERT_EQ(placed.status, 201) << placed.body.dump();
    const auto listed = shell.control("GET", "/shell/recorders").body;
    bool seen = false;
    for (const auto& r : listed["recorders"]) seen = seen || r["id"] == placed.body["id"];
    EXPECT_TRUE(seen) << listed.dump();

    // Ctrl+C in that console (wine hands the console program a SIGINT as one, and it passes it on to
    // its console's programs): velto quits through its quit, as the tray's Quit does.
    ASSERT_EQ(kill(velto.pid(), SIGINT), 0);
    EXPECT_EQ(velto.wait(std::chrono::seconds(60)), 0);
    EXPECT_TRUE(log_has("quit: Ctrl+C: velto saves its work and quits")) << log();
    run_to_end(kWine, {"taskkill.exe", "/im", "notepad.exe", "/f"}, env);

    // A run against another server than velto's keeps no session in the Credential Manager (the
    // helper answers 3: no such item); the history is sealed with DPAPI under its label.
    EXPECT_EQ(windows_output({"read-credential", "session.com.velto.windows/" + folder_name}, 3), "");
    std::string label(core::history::kHistoryLabel);
    label += kAnn;
    std::string label_hex;
    for (unsigned char c : label) label_hex += fmt::format("{:02x}", c);
    bool opened = false;
    for (const auto& file : fs::directory_iterator(data / "dictations")) {
        std::ifstream sealed(file.path(), std::ios::binary);
        const std::string plain_bytes((std::istreambuf_iterator<char>(sealed)), {});
        EXPECT_EQ(plain_bytes.find("Hello from wine"), std::string::npos) << "the history is not in the clear";
        const std::string windows_path = "Z:" + file.path().string();
        if (windows_output({"open-sealed", windows_path, label_hex}).find("Hello from wine") != std::string::npos)
            opened = true;
    }
    EXPECT_TRUE(opened) << "no history file opened with DPAPI under the history's label";
}

// velto.exe with its own shell, as a person starts it, on a PC without the WebView2 runtime (wine
// has none): the start says so in one log line, the tray works, and Quit chosen from the tray's
// menu with the keys ends the process without waiting on the shell, nothing cut short.
TEST_F(VeltoExeSmoke, WithoutTheWebViewRuntimeItSaysSoOnceAndQuitsFromTheRealTrayAtOnce) {
    auto own = env;
    // The person reads velto in German: the notice speaks it too.
    std::ofstream(data / "settings.json")
        << json{{"speechMode", "server"}, {"shortcut", "Ctrl+Win"}, {"language", "en"}, {"uiLanguage", "de"}}.dump();
    const auto browser = note_browsed();
    const auto browsed_to = [&](const std::string& address) {
        std::ifstream in(browser->browsed);
        for (std::string line; std::getline(in, line);)
            if (line == address) return true;
        return false;
    };
    ChildProcess velto(kWine, {exe}, own);
    ASSERT_TRUE(eventually([&] { return log_has("start: velto is starting"); }, std::chrono::seconds(60))) << log();
    const std::string missing = "webview: velto's windows cannot show their pages: ";
    ASSERT_TRUE(eventually([&] { return log_has(missing); }, std::chrono::seconds(60))) << log();
    EXPECT_TRUE(log_has("WebView2Loader.dll")) << log();
    EXPECT_TRUE(log_has("https://developer.microsoft.com/microsoft-edge/webview2/")) << log();
    // The person reads why in a small window of its own: what to do, and the runtime's download
    // page as a link. "Open velto" from the tray brings it back (trying again would not help).
    const auto notice = windows_output({"notice-window", "click-link"});
    long width = 0, height = 0;
    ASSERT_EQ(std::sscanf(notice.c_str(), "%ldx%ld|", &width, &height), 2) << notice;
    EXPECT_LT(width, 700) << notice;
    EXPECT_LT(height, 400) << notice;
    EXPECT_NE(notice.find("|velto braucht die Microsoft Edge WebView2 Runtime, um seine Fenster zu zeigen, und sie ist "
                          "auf diesem PC nicht installiert."),
              std::string::npos)
        << notice;
    EXPECT_NE(notice.find("|https://developer.microsoft.com/microsoft-edge/webview2/|Adresse kopieren|Schließen"),
              std::string::npos)
        << notice;
    EXPECT_TRUE(eventually([&] { return browsed_to("https://developer.microsoft.com/microsoft-edge/webview2/"); },
                           std::chrono::seconds(30)))
        << "the link opens the browser";
    ChildProcess opener(kWine, {helper, "--child", "tray-choose-first"}, env);
    EXPECT_EQ(opener.wait(std::chrono::seconds(90)), 0);
    EXPECT_EQ(windows_output({"notice-window"}), notice) << "the same notice again";
    // Settled: the tray is there and the start's own work is done.
    std::this_thread::sleep_for(std::chrono::seconds(3));

    ChildProcess chooser(kWine, {helper, "--child", "tray-choose-last"}, env);
    EXPECT_EQ(chooser.wait(std::chrono::seconds(90)), 0);
    const auto chosen = std::chrono::steady_clock::now();
    EXPECT_EQ(velto.wait(std::chrono::seconds(60)), 0) << log();
    const auto took = std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - chosen);
    std::printf("velto.exe ended %lld ms after Quit was chosen from its tray\n", static_cast<long long>(took.count()));
    // Measured here: 3.8 to 4.0 s, nothing waiting on the shell or cut short; of that, wine on a
    // display without a window manager spends about 2 s removing the notification-area icon and
    // 2 s destroying the windows (the dev shell has neither). The quits that waited on the shell's
    // answer time took 5.9 and 7.8 s and cut work short.
    EXPECT_LT(took, std::chrono::milliseconds(5500)) << log();
    EXPECT_FALSE(log_has("is cut short")) << log();
    EXPECT_TRUE(log_has("quit: Quit chosen in the tray; velto saves its work and quits")) << log();
    const std::string text = log();
    std::size_t lines = 0;
    for (auto at = text.find(missing); at != std::string::npos; at = text.find(missing, at + 1)) ++lines;
    EXPECT_EQ(lines, 1u) << "one log line says the runtime is missing";
}

// velto.exe with its own shell when the person logs off: Windows asks its windows
// (WM_QUERYENDSESSION), velto lets the session end, and once told that it ends (WM_ENDSESSION) it
// has done its quit before it answers (Windows ends the process then). The end-to-end tests against
// the dev shell's form (tests/e2e/session_end_test.cpp) do the same during a meeting and a dictation,
// and the release's own window during a meeting (further below).
TEST_F(VeltoExeSmoke, ItsOwnShellQuitsWhenThePersonLogsOff) {
    const auto browser = note_browsed();
    ChildProcess velto(kWine, {exe}, env);
    ASSERT_TRUE(eventually([&] { return log_has("webview: velto's windows cannot show their pages: "); },
                           std::chrono::seconds(60)))
        << log();
    // Its manifest makes it aware of each monitor's dots per inch, so Windows stretches none of its
    // windows. Wine 8 answers per monitor but not whether v2 (measured: "awareness 2 v2 0"); the
    // manifest's words are checked below.
    const std::string awareness = windows_output({"dpi-awareness"});
    EXPECT_TRUE(awareness.starts_with("awareness 2 ")) << awareness;
    EXPECT_EQ(windows_output({"end-session", "logoff"}), "query 1|end 1\n");
    EXPECT_EQ(velto.wait(std::chrono::seconds(60)), 0) << log();
    EXPECT_TRUE(log_has("quit: the session is ending; velto saves its work")) << log();
    EXPECT_FALSE(log_has("is cut short")) << log();
    // The test build's log says that it is one (the release build's: the test below).
    EXPECT_TRUE(
        log_has("start: development switches: recorder test page on, test-server setting on, development starts on"))
        << log();
}

// A field of a program's PE headers, `size` bytes at `at` past the PE signature (the file header
// follows it, then the optional header at 20); nullopt when the file is no PE image.
std::optional<std::uint32_t> pe_field(const std::string& path, std::uint32_t at, std::size_t size) {
    std::ifstream in(path, std::ios::binary);
    const auto read = [&](std::streamoff from, std::size_t n) {
        std::string bytes(n, '\0');
        in.seekg(from);
        in.read(bytes.data(), static_cast<std::streamsize>(n));
        return in ? bytes : std::string();
    };
    const auto number = [](const std::string& bytes) {
        std::uint32_t value = 0;
        for (std::size_t i = bytes.size(); i-- > 0;) value = value << 8 | static_cast<unsigned char>(bytes[i]);
        return value;
    };
    if (read(0, 2) != "MZ") return std::nullopt;
    const std::uint32_t pe = number(read(0x3c, 4));
    if (read(pe, 4) != std::string("PE\0\0", 4)) return std::nullopt;
    return number(read(pe + 4 + at, size));
}

// The Subsystem field of a program's PE optional header (2: the Windows GUI, 3: the console); 0 when
// the file is no PE image. It is at 68 in both the 32-bit and the 64-bit form.
int pe_subsystem(const std::string& path) { return static_cast<int>(pe_field(path, 20 + 68, 2).value_or(0)); }

// The number of entries of a program's COFF symbol table (the file header's NumberOfSymbols): 0 for
// a stripped program.
std::uint32_t pe_symbols(const std::string& path) { return pe_field(path, 12, 4).value_or(0); }

std::string file_bytes(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

// The text of a program's bytes around `at`: its printable characters, the others as dots.
std::string text_around(const std::string& bytes, std::size_t at) {
    const std::size_t from = at > 40 ? at - 40 : 0;
    std::string out = bytes.substr(from, 120);
    for (char& c : out)
        if (c < 32 || c > 126) c = '.';
    return out;
}

// What Windows reads of velto.exe's file before it runs a line of it, in both programs: the
// manifest (per-monitor dots per inch, common controls 6, Windows 10 and 11, the person's own
// rights), the application icon of six sizes that the window classes and Explorer show, and the
// version that Explorer shows.
TEST_F(VeltoExeSmoke, BothProgramsCarryTheManifestTheIconAndTheVersion) {
    std::vector<std::string> programs{exe};
    if (const auto release = env_or_empty("VELTO_WINDOWS_RELEASE_EXE"); !release.empty()) programs.push_back(release);
    for (const auto& program : programs) {
        SCOPED_TRACE(program);
        const std::string out = windows_output({"pe-resources", "Z:" + program});
        const auto manifest_at = out.find("manifest\n");
        ASSERT_NE(manifest_at, std::string::npos) << out;
        const std::string head = out.substr(0, manifest_at), manifest = out.substr(manifest_at);
        // The release says velto and nothing more; the test build says what it is, where Explorer
        // shows it, so that a person handed it can tell.
        const bool is_release = program != exe;
        EXPECT_NE(head.find(is_release ? "version 1.0.4.0|1.0.4|velto.exe|velto\n"
                                       : "version 1.0.4.0|1.0.4|velto.exe|velto test build\n"),
                  std::string::npos)
            << head;
        const std::string copyright = "\\|Copyright 20[0-9]{2} velto\\. All rights reserved\\.\\|";
        EXPECT_TRUE(std::regex_search(
            head, std::regex(is_release ? "\nabout flags\\|velto" + copyright + "\n"
                                        : "\nabout prerelease private flags\\|velto" + copyright +
                                              "test build: development switches on, not for handing out\n")))
            << head;
        // The group's sizes, each image a PNG whose size the group states rightly.
        EXPECT_NE(head.find("icons 6\n"), std::string::npos) << head;
        for (const char* size : {"16x16", "24x24", "32x32", "48x48", "64x64", "256x256"})
            EXPECT_TRUE(std::regex_search(head, std::regex(std::string("\n") + size + " [0-9]+ png same\n"))) << size;
        EXPECT_NE(head.find("icon 32 32x32\n"), std::string::npos) << head;
        const auto has = [&](const std::string& pattern) { return std::regex_search(manifest, std::regex(pattern)); };
        EXPECT_TRUE(
            has(R"(<dpiAwareness xmlns="http://schemas.microsoft.com/SMI/2016/WindowsSettings">PerMonitorV2[,<])"))
            << manifest;
        EXPECT_TRUE(has(R"(<dpiAware xmlns="http://schemas.microsoft.com/SMI/2005/WindowsSettings">true/pm<)"));
        EXPECT_TRUE(has(R"(name="Microsoft.Windows.Common-Controls" version="6\.0\.0\.0")"));
        EXPECT_TRUE(has(R"(<supportedOS Id="\{8e0f7a12-bfb3-4fe8-b9a5-48fd50a15a9a\}"/>)"));
        EXPECT_TRUE(has(R"(<requestedExecutionLevel level="asInvoker" uiAccess="false"/>)"));
    }
}

// velto.exe is a windowed program: no console window comes with a start, the start at sign-in or a
// sign-in link (its dev shell's form started from a console joins it: the test above).
TEST_F(VeltoExeSmoke, IsAWindowedProgram) {
    EXPECT_EQ(pe_subsystem(exe), 2) << "velto.exe is built for the Windows GUI subsystem";
    EXPECT_EQ(pe_subsystem(helper), 3) << "the test helper, a console program, reads as one";
}

// The runtime's test double installed in the prefix as the stable runtime's installer records it
// for this person (tests/windows/webview2_double/: its version folder in the registry, the double as
// the client library inside), until the result goes; nothing when the double is not named.
struct RuntimeInstalled {
    std::map<std::string, std::string> env;
    ~RuntimeInstalled() { run_to_end(kWine, {"reg.exe", "delete", kRuntimeClientState, "/f"}, env); }
};
std::unique_ptr<RuntimeInstalled> install_runtime_double(const std::map<std::string, std::string>& env,
                                                         const fs::path& folder) {
    const std::string webview_double = env_or_empty("VELTO_WINDOWS_WEBVIEW2_DOUBLE");
    if (webview_double.empty()) return nullptr;
    const fs::path version = folder / "EdgeWebView" / "Application" / "120.0.2210.91";
    fs::create_directories(version / "EBWebView" / "x64");
    fs::copy_file(webview_double, version / "EBWebView" / "x64" / "EmbeddedBrowserWebView.dll",
                  fs::copy_options::overwrite_existing);
    std::string windows_version = "Z:" + version.string();
    std::replace(windows_version.begin(), windows_version.end(), '/', '\\');
    if (run_to_end(kWine, {"reg.exe", "add", kRuntimeClientState, "/v", "EBWebView", "/d", windows_version, "/f"},
                   env) != 0)
        return nullptr;
    return std::unique_ptr<RuntimeInstalled>(new RuntimeInstalled{env});
}

// The release velto.exe is stripped (no symbol table: the test build keeps its own) and names no
// folder of the machine that built it: not the checkout, the build tree, the home folder, the
// libraries' cache or any folder their builds ran in, in single-byte or UTF-16 text. On Windows a
// path that begins with "/" is a folder on the current drive, one any local user may create.
TEST_F(VeltoExeSmoke, TheReleaseBuildIsStrippedAndNamesNoFolderOfTheBuildMachine) {
    const std::string release = env_or_empty("VELTO_WINDOWS_RELEASE_EXE");
    ASSERT_FALSE(release.empty()) << "scripts/test-windows names the release velto.exe";
    EXPECT_EQ(pe_symbols(release), 0u) << "the release velto.exe carries a symbol table";
    EXPECT_GT(pe_symbols(exe), 0u) << "the test build keeps its symbols";
    EXPECT_LT(fs::file_size(release), fs::file_size(exe));
    const std::string bytes = file_bytes(release);
    ASSERT_GT(bytes.size(), 1'000'000u);
    // (velto's crash reports name the standard library's headers by their folder: not the build's.)
    std::vector<std::string> folders{"/root/",    "/home/",       "/tmp/",      "/work/",
                                     "/.cache/",  "velto-deps",   "/usr/lib/",  "/usr/share/",
                                     "/usr/src/", "/usr/x86_64-", "/usr/local/"};
    if (const auto home = env_or_empty("HOME"); !home.empty()) folders.push_back(home + "/");
    // The build tree and the checkout around it: every folder the program was made in.
    for (fs::path up = fs::absolute(release).parent_path(); up.has_relative_path(); up = up.parent_path())
        folders.push_back(up.string() + "/");
    std::string found;
    for (const auto& folder : folders) {
        std::string wide;
        for (char c : folder) wide += std::string{c, '\0'};
        for (const auto& needle : {folder, wide})
            for (auto at = bytes.find(needle); at != std::string::npos && found.size() < 4000;
                 at = bytes.find(needle, at + 1))
                found += folder + ": " + text_around(bytes, at) + "\n";
    }
    EXPECT_EQ(found, "");
}

// Neither velto.exe reads an OpenSSL configuration or loads a library one names: a configuration at
// the folder compiled into the program (an administrator's folder of Windows' own program folder,
// as each of OpenSSL's compiled-in folders is) and one named by OPENSSL_CONF, each naming copies of
// a library that marks its loading (tests/windows/planted_library/) as providers (by path, and by
// name from the modules' folder) and as an engine, leave every copy unloaded through a start and a
// Quit. The same library loaded by the test helper marks itself.
TEST_F(VeltoExeSmoke, NeitherProgramReadsAnOpenSslConfigurationOrLoadsALibraryItNames) {
    const std::string release = env_or_empty("VELTO_WINDOWS_RELEASE_EXE");
    const std::string planted = env_or_empty("VELTO_WINDOWS_PLANTED_LIBRARY");
    ASSERT_FALSE(release.empty() || planted.empty()) << "scripts/test-windows names both";
    const std::string bytes = file_bytes(release);
    const auto compiled_in = [&](const std::string& name) {
        const std::string key = name + ": \"";
        const auto at = bytes.find(key);
        if (at == std::string::npos) return std::string();
        const auto begin = at + key.size();
        return bytes.substr(begin, bytes.find('"', begin) - begin);
    };
    const std::string conf_dir = compiled_in("OPENSSLDIR"), modules_dir = compiled_in("MODULESDIR");
    for (const auto& folder : {conf_dir, modules_dir, compiled_in("ENGINESDIR")})
        EXPECT_TRUE(folder.starts_with("C:/Program Files/")) << "compiled in: " << folder;
    // Planted where those name a folder of the prefix's C: drive (another place fails above).
    const auto in_prefix = [&](const std::string& folder) -> std::optional<fs::path> {
        if (!folder.starts_with("C:/")) return std::nullopt;
        return fs::path(prefix) / "drive_c" / folder.substr(3);
    };
    const auto windows_path = [](const fs::path& path) { return "Z:" + path.generic_string(); };
    const fs::path plants = dir.path() / "plants";
    fs::create_directories(plants);
    std::vector<fs::path> copies;
    const auto copy = [&](const fs::path& to) {
        fs::copy_file(planted, to, fs::copy_options::overwrite_existing);
        copies.push_back(to);
        return windows_path(to);
    };
    const auto configuration = [&](const std::string& name) {
        return fmt::format(
            "openssl_conf = velto_test\n[velto_test]\nproviders = velto_test_providers\nengines = velto_test_engines\n"
            "[velto_test_providers]\nby_path = velto_test_by_path\nvelto_planted = velto_test_by_name\n"
            "[velto_test_by_path]\nmodule = {}\nactivate = 1\n[velto_test_by_name]\nactivate = 1\n"
            "[velto_test_engines]\nplanted = velto_test_engine\n[velto_test_engine]\ndynamic_path = {}\n"
            "init = 1\n",
            copy(plants / (name + "-provider.dll")), copy(plants / (name + "-engine.dll")));
    };
    struct Removed {
        std::vector<fs::path> paths;
        ~Removed() {
            std::error_code ignored;
            for (const auto& p : paths) fs::remove(p, ignored);
        }
    } removed;
    if (const auto folder = in_prefix(conf_dir)) {
        fs::create_directories(*folder);
        std::ofstream(*folder / "openssl.cnf") << configuration("compiled-in");
        removed.paths.push_back(*folder / "openssl.cnf");
    }
    if (const auto folder = in_prefix(modules_dir)) {
        fs::create_directories(*folder);
        copy(*folder / "velto_planted.dll");
        removed.paths.push_back(*folder / "velto_planted.dll");
        removed.paths.push_back(*folder / "velto_planted.dll.loaded");
    }
    std::ofstream(plants / "named.cnf") << configuration("named");

    // The library marks its loading: a load by its full path does.
    const fs::path control = plants / "control.dll";
    fs::copy_file(planted, control);
    EXPECT_EQ(windows_output({"load-library", windows_path(control)}), "loaded\n");
    EXPECT_TRUE(fs::exists(control.string() + ".loaded"));

    const auto browser = note_browsed();
    for (const auto& program : {exe, release}) {
        SCOPED_TRACE(program);
        std::error_code ignored;
        fs::remove(data / "velto.log", ignored);
        auto own = env;
        own["OPENSSL_CONF"] = windows_path(plants / "named.cnf");
        ChildProcess velto(kWine, {program}, own);
        ASSERT_TRUE(eventually([&] { return log_has("webview: velto's windows cannot show their pages: "); },
                               std::chrono::seconds(60)))
            << log();
        ChildProcess quitter(kWine, {helper, "--child", "tray-choose-last"}, env);
        EXPECT_EQ(quitter.wait(std::chrono::seconds(90)), 0);
        EXPECT_EQ(velto.wait(std::chrono::seconds(60)), 0) << log();
        for (const auto& c : copies) EXPECT_FALSE(fs::exists(c.string() + ".loaded")) << c << " was loaded";
    }
}

// The release velto.exe, the build to ship (VELTO_WINDOWS_RELEASE_EXE), with the WebView2 runtime's
// double installed: its windows open in it, and each of these checks holds, each one the test build
// fails (run against it below: a check the test build passed would tell the two apart in nothing):
// - a start with --dev-shell ends at once with a line that says why;
// - a start with the recorder test page's variable, the test server's variables, the simulated
//   recorders' folder and the local model's address logs every development switch off,
// - its tray has no recorder test page above Quit (the test build's opens the page from there),
// - a command of that page, invoked as the page would, is refused,
// - and its web runtime starts without the switches and profile folder the environment names (a
//   switch could write the web windows' TLS secrets to a file), and its log says it took them out.
// Neither start makes the simulated recorders' folder or asks the test server. The switches' own
// checks against the release objects: tests/release/.
std::vector<std::string> VeltoExeSmoke::release_check_failures(const std::string& program) {
    std::vector<std::string> failed;
    FakeHttpService test_server;
    const fs::path sim = dir.path() / "sim-recorders";
    std::error_code ignored;
    fs::remove_all(sim, ignored);
    auto own = env;
    own["VELTO_RECORDER_TEST"] = "1";
    own["VELTO_TEST_API_BASE_URL"] = test_server.base_url();
    own["VELTO_TEST_DEV_USER"] = "ann@velto.test";
    own["VELTO_TEST_DEV_SESSION"] = "dev-session";
    own["VELTO_LOCAL_MODEL_URL"] = test_server.base_url();
    own["VELTO_SIM_RECORDERS"] = "Z:" + sim.string();
    own["WEBVIEW2_ADDITIONAL_BROWSER_ARGUMENTS"] = "--ssl-key-log-file=C:\\keys.log";
    own["WEBVIEW2_USER_DATA_FOLDER"] = "C:\\elsewhere";

    fs::remove(data / "velto.log", ignored);
    const std::string refused = "--dev-shell is a development start, and this build of velto has none";
    {
        ChildProcess velto(kWine, {program, "--dev-shell"}, own);
        (void)eventually([&] { return log_has(refused) || log_has("start: velto is starting"); },
                         std::chrono::seconds(90));
        const bool started = log_has("start: velto is starting");
        const auto ended = started ? std::nullopt : velto.wait(std::chrono::seconds(30));
        if (started || ended != 2 || !log_has(refused))
            failed.push_back(fmt::format("a start with --dev-shell was not refused (it ended with {}): {}",
                                         ended ? std::to_string(*ended) : "nothing", log()));
        run_to_end(kWine, {"taskkill.exe", "/im", "velto.exe", "/f"}, env);
    }

    fs::remove(data / "velto.log", ignored);
    const auto browser = note_browsed();
    const fs::path calls = dir.path() / ("webview2-calls-" + std::to_string(failed.size()) + ".jsonl");
    fs::remove(calls, ignored);
    const std::string pipe = "\\\\.\\pipe\\velto-release-webview2-" + std::to_string(getpid());
    own["VELTO_WEBVIEW2_DOUBLE_LOG"] = "Z:" + calls.string();
    own["VELTO_WEBVIEW2_DOUBLE_PIPE"] = pipe;
    const auto called = [&](const std::string& call, const std::string& part) {
        std::ifstream in(calls);
        for (std::string line; std::getline(in, line);) {
            const auto c = json::parse(line, nullptr, false);
            if (c.is_object() && c.value("call", "") == call && line.find(part) != std::string::npos) return true;
        }
        return false;
    };
    ChildProcess velto(kWine, {program}, own);
    const std::string switches = "start: development switches: ";
    const std::string all_off = switches + "recorder test page off, test-server setting off, development starts off";
    EXPECT_TRUE(eventually([&] { return log_has(switches); }, std::chrono::seconds(60))) << log();
    if (!log_has(all_off)) failed.push_back("its log names a development switch on");
    // Its windows open in the runtime's double, at velto's own pages.
    EXPECT_TRUE(eventually([&] { return called("Navigate", "https://velto.localhost/"); }, std::chrono::seconds(60)))
        << log();
    EXPECT_FALSE(log_has("webview: velto's windows cannot show their pages")) << log();
    if (!called("CreateWebViewEnvironmentWithOptionsInternal", "\"environment\":{}") ||
        !log_has("start: WEBVIEW2_ADDITIONAL_BROWSER_ARGUMENTS was set; velto took it out of its environment") ||
        !log_has("start: WEBVIEW2_USER_DATA_FOLDER was set; velto took it out of its environment"))
        failed.push_back("its web runtime took switches from the environment");
    // Settled: the tray is there and the start's own work is done.
    std::this_thread::sleep_for(std::chrono::seconds(3));
    // Above Quit: the test build's recorder test page, the release's sign-in (it opens the browser).
    // (A signed-out start has begun a sign-in already: the one the tray begins comes after it.)
    const auto browsed = [&] {
        std::ifstream in(browser->browsed);
        std::size_t n = 0;
        for (std::string line; std::getline(in, line);) ++n;
        return n;
    };
    const std::size_t browsed_before = browsed();
    const auto page_opened = [&] { return called("Navigate", "recorder-test.html"); };
    ChildProcess chooser(kWine, {helper, "--child", "tray-choose-above-last"}, env);
    EXPECT_EQ(chooser.wait(std::chrono::seconds(90)), 0);
    EXPECT_TRUE(eventually([&] { return browsed() > browsed_before || page_opened(); }, std::chrono::seconds(60)))
        << log();
    if (page_opened()) failed.push_back("its tray opened the recorder test page");
    // A command of the page, as the page would invoke it: the release has no handler and no grant.
    EXPECT_EQ(windows_output({"page-invoke", pipe, "recorder-test.html", "recorder_test_info"}), "{\"ok\":true}\n");
    const auto answer = [&](const std::string& kind) { return called("PostWebMessageAsJson", "\\\"" + kind + "\\\""); };
    EXPECT_TRUE(eventually([&] { return answer("ok") || answer("error"); }, std::chrono::seconds(30))) << log();
    if (answer("ok")) failed.push_back("a command of the recorder test page was answered");
    ChildProcess quitter(kWine, {helper, "--child", "tray-choose-last"}, env);
    EXPECT_EQ(quitter.wait(std::chrono::seconds(90)), 0);
    EXPECT_EQ(velto.wait(std::chrono::seconds(60)), 0) << log();
    run_to_end(kWine, {"taskkill.exe", "/im", "velto.exe", "/f"}, env);
    if (program != exe) {
        EXPECT_FALSE(fs::exists(sim));
        EXPECT_TRUE(test_server.requests().empty()) << "the test server was asked";
    }
    return failed;
}

TEST_F(VeltoExeSmoke, TheReleaseBuildRefusesTheDevShellTheTestPageAndTheTestServer) {
    const std::string release = env_or_empty("VELTO_WINDOWS_RELEASE_EXE");
    ASSERT_FALSE(release.empty()) << "scripts/test-windows names the release velto.exe";
    const auto runtime = install_runtime_double(env, dir.path());
    ASSERT_TRUE(runtime) << "scripts/test-windows names the WebView2 test double";
    EXPECT_EQ(release_check_failures(release), std::vector<std::string>{});
    // The test build fails every one of them.
    EXPECT_EQ(release_check_failures(exe).size(), 5u);
}

// The release velto.exe, signed in, its window thread held for 25 s (as a busy start held it): the
// questions other threads asked it meanwhile (the idle bar asks every second while she is signed
// in) are given up after their answer time and never run on their askers' frames once the thread
// turns again. velto lives on, its log names what it gave up and what held the thread, and it quits
// from its tray.
TEST_F(VeltoExeSmoke, TheShippedWindowLivesOnAfterItsWindowThreadWasHeldPastTheAnswerTime) {
    const std::string release = env_or_empty("VELTO_WINDOWS_RELEASE_EXE");
    ASSERT_FALSE(release.empty()) << "scripts/test-windows names the release velto.exe";
    const auto runtime = install_runtime_double(env, dir.path());
    ASSERT_TRUE(runtime) << "scripts/test-windows names the WebView2 test double";
    service.on("GET", "/v1/me/permissions", ScriptedResponse::json(200, R"({"permissions":["notes.create"]})"));
    service.on("GET", "/v1/me/preferences", ScriptedResponse::json(200, R"({"transcriptionLanguages":["en"]})"));
    service.on("POST", "/v1/auth/web-session/app-codes", ScriptedResponse::json(200, R"({"code":"code-wine"})"));
    FakeHttpService web;
    web.on("HEAD", "/", ScriptedResponse::json(200, ""));
    auto own = env;
    own["VELTO_WEB_URL"] = web.base_url();
    own["VELTO_WEBVIEW2_DOUBLE_LOG"] = "Z:" + (dir.path() / "webview2-held.jsonl").string();
    own["VELTO_WEBVIEW2_DOUBLE_PIPE"] = "\\\\.\\pipe\\velto-held-webview2-" + std::to_string(getpid());
    const auto browser = note_browsed();
    ChildProcess velto(kWine, {release}, own);
    const std::string begin = std::string("/v1/auth/oidc/") + kSignInConnection + "/begin";
    ASSERT_TRUE(eventually([&] { return service.requests_to("POST", begin).size() == 1; }, std::chrono::seconds(90)))
        << log();
    const std::string link =
        std::string("com.velto.dictation://signin/sso-callback/") + kSignInConnection + "?code=c1&state=st-1";
    EXPECT_EQ(run_to_end(kWine, {release, link}, own, std::chrono::seconds(90)), 0);
    ASSERT_TRUE(eventually([&] { return !service.requests_to("GET", "/v1/me").empty(); }, std::chrono::seconds(60)))
        << log();

    EXPECT_EQ(windows_output({"hold-window-thread", "25"}), "held\n");
    ASSERT_TRUE(eventually([&] { return log_has("is given up"); }, std::chrono::seconds(60))) << log();
    // The thread turned again and dropped what its askers gave up, unrun.
    ASSERT_TRUE(eventually([&] { return log_has("was given up by its asker before the window thread came to it"); },
                           std::chrono::seconds(60)))
        << log();
    ChildProcess quitter(kWine, {helper, "--child", "tray-choose-last"}, env);
    EXPECT_EQ(quitter.wait(std::chrono::seconds(90)), 0);
    EXPECT_EQ(velto.wait(std::chrono::seconds(60)), 0) << log();
}

// The release velto.exe as shipped, in its own window, with the WebView2 runtime's double installed:
// Ann signs in, records a meeting from the tray and logs off while it records. Windows asks velto's
// window (WM_QUERYENDSESSION) and tells it that the session ends (WM_ENDSESSION): velto seals the
// meeting whole, keeps it for upload and quits (its note, made at its start, has none of its audio
// yet). At the next start she signs in again (a run against another server keeps no session) and
// asks for the uploads from the home page: the meeting goes up whole. The microphone is the one
// Windows offers here: wine's ALSA driver on ALSA's null device, which records silence.
TEST_F(VeltoExeSmoke, TheShippedWindowKeepsAMeetingWholeAtALogOffAndUploadsItAfterTheNextStart) {
    const std::string release = env_or_empty("VELTO_WINDOWS_RELEASE_EXE");
    ASSERT_FALSE(release.empty()) << "scripts/test-windows names the release velto.exe";
    const auto runtime = install_runtime_double(env, dir.path());
    ASSERT_TRUE(runtime) << "scripts/test-windows names the WebView2 test double";
    std::ofstream(data / "settings.json") << json{
        {"speechMode", "server"},
        {"shortcut", "Ctrl+Win"},
        {"language", "en"},
        {"meetingMicOnly", true}}.dump();
    service.on("GET", "/v1/me/permissions", ScriptedResponse::json(200, R"({"permissions":["notes.create"]})"));
    service.on("GET", "/v1/me/preferences", ScriptedResponse::json(200, R"({"transcriptionLanguages":["en"]})"));
    service.on("POST", "/v1/auth/web-session/app-codes", ScriptedResponse::json(200, R"({"code":"code-wine"})"));
    UploadRoad road(service);
    FakeHttpService web;
    web.on("HEAD", "/", ScriptedResponse::json(200, ""));
    const fs::path alsa = dir.path() / "alsa.conf";
    std::ofstream(alsa) << "</usr/share/alsa/alsa.conf>\npcm.!default { type null }\n";
    auto own = env;
    own["ALSA_CONFIG_PATH"] = alsa.string();
    own["VELTO_WEB_URL"] = web.base_url();
    const fs::path calls = dir.path() / "webview2-calls.jsonl";
    own["VELTO_WEBVIEW2_DOUBLE_LOG"] = "Z:" + calls.string();
    const std::string pipe = "\\\\.\\pipe\\velto-log-off-webview2-" + std::to_string(getpid());
    own["VELTO_WEBVIEW2_DOUBLE_PIPE"] = pipe;
    const auto browser = note_browsed();
    const fs::path meetings = data / "meetings-pending" / core::meeting::owner_folder_name(kAnn);
    const auto named = [&](std::string_view suffix) {
        std::vector<std::string> out;
        std::error_code ec;
        for (const auto& e : fs::directory_iterator(meetings, ec))
            if (const auto name = e.path().filename().string(); name.ends_with(suffix))
                out.push_back(name.substr(0, name.size() - suffix.size()));
        return out;
    };
    const auto scan = [&](const std::string& name) {
        const auto s = core::sealed_audio::scan_path(meetings / name);
        return s ? *s : core::sealed_audio::SealedAudioScan{};
    };
    // A start signed out begins the browser sign-in; the browser's link comes back by a second start.
    const std::string begin = std::string("/v1/auth/oidc/") + kSignInConnection + "/begin";
    const std::string link =
        std::string("com.velto.dictation://signin/sso-callback/") + kSignInConnection + "?code=c1&state=st-1";
    const auto signs_in = [&](std::size_t nth) {
        ASSERT_TRUE(
            eventually([&] { return service.requests_to("POST", begin).size() == nth; }, std::chrono::seconds(90)))
            << log();
        EXPECT_EQ(run_to_end(kWine, {release, link}, own, std::chrono::seconds(90)), 0);
        ASSERT_TRUE(
            eventually([&] { return service.requests_to("GET", "/v1/me").size() >= nth; }, std::chrono::seconds(60)))
            << log();
    };

    std::string id;
    {
        ChildProcess velto(kWine, {release}, own);
        signs_in(1);
        if (HasFatalFailure()) return;
        EXPECT_FALSE(log_has("webview: velto's windows cannot show their pages")) << log();
        // "Start recording", the tray menu's third item below "Open velto" and "Home" (it does
        // nothing until the tray has heard of her sign-in).
        ASSERT_TRUE(eventually(
            [&] {
                windows_output({"tray-choose-nth", "3"});
                return eventually([&] { return !named(".partial.velto-audio").empty(); }, std::chrono::seconds(10));
            },
            std::chrono::seconds(90)))
            << log();
        ASSERT_TRUE(eventually(
            [&] {
                const auto ids = named(".partial.velto-audio");
                if (ids.empty()) return false;
                id = ids.front();
                return scan(id + ".partial.velto-audio").records >= 2;
            },
            std::chrono::seconds(60)))
            << log();
        EXPECT_EQ(windows_output({"end-session", "logoff"}), "query 1|end 1\n");
        EXPECT_EQ(velto.wait(std::chrono::seconds(60)), 0) << log();
    }
    EXPECT_TRUE(log_has("quit: the session is ending; velto saves its work")) << log();
    EXPECT_TRUE(log_has("meeting " + id + " kept for upload as " + id + ".velto-audio")) << log();
    EXPECT_TRUE(named(".partial.velto-audio").empty());
    const auto kept = scan(id + ".velto-audio");
    EXPECT_TRUE(kept.closed_cleanly());
    EXPECT_GE(kept.records, 2u);
    // Its note was made at its start; none of its audio went up before the session ended.
    EXPECT_EQ(road.stored_puts(), 0u);
    EXPECT_EQ(road.recordings().size(), 1u);

    ChildProcess velto(kWine, {release}, own);
    signs_in(2);
    if (HasFatalFailure()) return;
    // "Upload now" on the home page (the double shows no page: its command, as the page sends it).
    ASSERT_TRUE(eventually(
        [&] {
            return windows_output({"page-invoke", pipe, "", "retry_uploads"}) != "";
        },
        std::chrono::seconds(60)));
    const auto answered = [&] {
        std::ifstream in(calls);
        for (std::string line; std::getline(in, line);)
            if (line.find("PostWebMessageAsJson") != std::string::npos && line.find("\\\"ok\\\"") != std::string::npos)
                return true;
        return false;
    };
    EXPECT_TRUE(eventually(answered, std::chrono::seconds(90))) << "the home page's command is answered";
    ASSERT_TRUE(eventually([&] { return log_has("meeting " + id + " uploaded as "); }, std::chrono::seconds(90)))
        << log();
    const auto up = road.for_client(id);
    ASSERT_TRUE(up.has_value());
    EXPECT_TRUE(up->completed);
    EXPECT_EQ(up->byte_size, kept.plain_bytes + 44) << "the meeting as it was sealed at the log-off";
    EXPECT_EQ(road.recordings().size(), 1u) << "into the note made at its start";
    EXPECT_TRUE(named(".velto-audio").empty());
    ChildProcess quitter(kWine, {helper, "--child", "tray-choose-last"}, env);
    EXPECT_EQ(quitter.wait(std::chrono::seconds(90)), 0);
    EXPECT_EQ(velto.wait(std::chrono::seconds(60)), 0) << log();
}

// velto.exe with its own shell, no WebView2Loader.dll beside it, and the WebView2 test double
// installed in the prefix as a runtime is (tests/windows/webview2_double/: its version folder
// recorded in the registry, the double as the client library inside): velto finds it itself; the
// end of the sign-in and the tray's "Open velto" each open the web window at the web application's
// origin of this run, through the hand-over, in the profile folder of this run's server (inside its
// data folder); what velto asked of the webviews is read from the double's log.
TEST_F(VeltoExeSmoke, OpenVeltoOpensTheWebWindowAtTheWebApplicationInTheServersProfile) {
    const std::string webview_double = env_or_empty("VELTO_WINDOWS_WEBVIEW2_DOUBLE");
    if (webview_double.empty()) GTEST_SKIP() << "scripts/test-windows names the WebView2 test double";
    // velto.exe in a folder of its own with nothing beside it but its pages; the runtime installed
    // for this person of the prefix, as its installer records it, and gone again at the end.
    const fs::path folder = dir.path() / "with-runtime";
    fs::create_directories(folder);
    fs::copy_file(exe, folder / "velto.exe");
    const fs::path version = dir.path() / "EdgeWebView" / "Application" / "120.0.2210.91";
    fs::create_directories(version / "EBWebView" / "x64");
    fs::copy_file(webview_double, version / "EBWebView" / "x64" / "EmbeddedBrowserWebView.dll");
    std::string windows_version = "Z:" + version.string();
    std::replace(windows_version.begin(), windows_version.end(), '/', '\\');
    const std::string client_state = kRuntimeClientState;
    ASSERT_EQ(run_to_end(kWine, {"reg.exe", "add", client_state, "/v", "EBWebView", "/d", windows_version, "/f"}, env),
              0);
    struct Uninstall {
        std::function<void()> fn;
        ~Uninstall() { fn(); }
    } uninstall{[&] { run_to_end(kWine, {"reg.exe", "delete", client_state, "/f"}, env); }};
    std::error_code ignored;
    fs::copy(fs::path(exe).parent_path() / "web-export", folder / "web-export", fs::copy_options::recursive, ignored);
    const std::string own_exe = (folder / "velto.exe").string();
    FakeHttpService web;
    web.on("HEAD", "/", ScriptedResponse::json(200, ""));
    const std::string codes = "/v1/auth/web-session/app-codes";
    service.on("POST", codes, ScriptedResponse::json(200, R"({"code":"code-wine"})"));
    const fs::path calls = dir.path() / "webview2-calls.jsonl";
    auto own = env;
    // The sign-in page goes to a browser that opens nothing: wine's winebrowser is told to run
    // `true` (its list of browsers in the prefix, put back below), and the attempt stands, as when a
    // person's browser opened it.
    const std::string browsers = R"(HKCU\Software\Wine\WineBrowser)";
    run_to_end(kWine, {"reg.exe", "add", browsers, "/v", "Browsers", "/d", "true", "/f"}, env);
    struct PutBack {
        std::function<void()> fn;
        ~PutBack() { fn(); }
    } put_back{[&] { run_to_end(kWine, {"reg.exe", "delete", browsers, "/v", "Browsers", "/f"}, env); }};
    own["VELTO_WEB_URL"] = web.base_url();
    own["VELTO_WEBVIEW2_DOUBLE_LOG"] = "Z:" + calls.string();
    const std::string pipe = "\\\\.\\pipe\\velto-smoke-webview2-" + std::to_string(getpid());
    own["VELTO_WEBVIEW2_DOUBLE_PIPE"] = pipe;
    const auto logged = [&] {
        std::vector<json> out;
        std::ifstream in(calls);
        for (std::string line; std::getline(in, line);) {
            auto j = json::parse(line, nullptr, false);
            if (j.is_object()) out.push_back(std::move(j));
        }
        return out;
    };
    const std::string handover = web.base_url() + "/sign-in/app-handover?code=code-wine";
    const auto navigations_to_handover = [&] {
        std::size_t n = 0;
        for (const auto& c : logged())
            if (c.value("call", "") == "Navigate" && c.value("uri", "") == handover) ++n;
        return n;
    };

    ChildProcess velto(kWine, {own_exe}, own);
    ASSERT_TRUE(eventually([&] { return log_has("start: velto is starting"); }, std::chrono::seconds(60))) << log();
    EXPECT_FALSE(log_has("webview: velto's windows cannot show their pages")) << log();
    // Signed out, it begins the browser sign-in; the callback link comes by a second start.
    const std::string link =
        std::string("com.velto.dictation://signin/sso-callback/") + kSignInConnection + "?code=c1&state=st-1";
    // Settled: the tray is there and the sign-in has begun.
    std::this_thread::sleep_for(std::chrono::seconds(3));
    EXPECT_EQ(run_to_end(kWine, {own_exe, link}, own, std::chrono::seconds(90)), 0);
    ASSERT_TRUE(eventually([&] { return !service.requests_to("GET", "/v1/me").empty(); }, std::chrono::seconds(60)))
        << log();

    // The end of the sign-in: the web window at the hand-over, in the server's profile folder.
    ASSERT_TRUE(eventually([&] { return navigations_to_handover() == 1; }, std::chrono::seconds(60)))
        << logged().size() << " calls; " << log();
    const passwd* account = getpwuid(getuid());
    ASSERT_NE(account, nullptr);
    // The profile of this run's server, inside its data folder: never velto's own.
    const std::string profile = std::string("C:\\users\\") + account->pw_name +
                                "\\AppData\\Local\\com.velto.windows\\other-server\\" + folder_name + "\\EBWebView";
    std::vector<std::string> folders;
    for (const auto& c : logged())
        if (c.value("call", "") == "CreateWebViewEnvironmentWithOptionsInternal") {
            folders.push_back(c.value("user_data_folder", ""));
            EXPECT_EQ(c.value("target_version", ""), "86.0.616.0") << "velto's one declared target";
            EXPECT_EQ(c.value("runtime_kind", -1), 0);
        }
    ASSERT_EQ(folders.size(), 1u) << "one environment for every window of the run";
    EXPECT_TRUE(log_has("webview: velto's windows run on the WebView2 runtime 120.0.2210.91 of the stable channel"))
        << log();
    EXPECT_EQ(core::base::ascii_lower(folders[0]), core::base::ascii_lower(profile));
    EXPECT_EQ(service.requests_to("POST", codes).size(), 1u);

    // velto's own windows keep their pages: a link to another site is not followed in them.
    const std::string answers = windows_output({"navigate-own-pages", pipe, "https://evil.example/"});
    EXPECT_NE(answers.find("|{\"navigated\":false}"), std::string::npos) << answers;
    EXPECT_EQ(answers.find("\"navigated\":true"), std::string::npos) << answers;

    // The person closes the web window: it hides, as velto's own windows do. "Open velto", the
    // tray menu's first item, then opens it anew (the double shows no page, so velto cannot tell
    // whose the hidden one is): a new webview at a new hand-over, shown, in the same environment.
    const auto web_view_of = [&](std::size_t nth) {
        std::size_t seen = 0;
        for (const auto& c : logged())
            if (c.value("call", "") == "Navigate" && c.value("uri", "") == handover && ++seen == nth)
                return c.value("webview", 0);
        return 0;
    };
    const auto last_visibility = [&](int web_view) -> std::optional<bool> {
        std::optional<bool> seen;
        for (const auto& c : logged())
            if (c.value("call", "") == "put_IsVisible" && c.value("webview", 0) == web_view)
                seen = c.value("visible", false);
        return seen;
    };
    const int first_view = web_view_of(1);
    json parent;
    for (const auto& c : logged())
        if (c.value("call", "") == "CreateCoreWebView2Controller" && c.value("webview", 0) == first_view) parent = c;
    ASSERT_TRUE(parent.is_object()) << "no controller for the web window";
    ASSERT_TRUE(eventually([&] { return last_visibility(first_view) == true; }, std::chrono::seconds(30))) << log();
    EXPECT_EQ(windows_output({"close-window", parent.value("class", ""), parent.value("parent", "")}), "");
    ASSERT_TRUE(eventually([&] { return last_visibility(first_view) == false; }, std::chrono::seconds(30))) << log();
    ChildProcess chooser(kWine, {helper, "--child", "tray-choose-first"}, env);
    EXPECT_EQ(chooser.wait(std::chrono::seconds(90)), 0);
    ASSERT_TRUE(eventually([&] { return navigations_to_handover() == 2; }, std::chrono::seconds(60))) << log();
    const int second_view = web_view_of(2);
    EXPECT_NE(second_view, first_view);
    EXPECT_TRUE(eventually([&] { return last_visibility(second_view) == true; }, std::chrono::seconds(30))) << log();
    EXPECT_EQ(service.requests_to("POST", codes).size(), 2u);
    std::size_t environments = 0;
    for (const auto& c : logged()) environments += c.value("call", "") == "CreateWebViewEnvironmentWithOptionsInternal";
    EXPECT_EQ(environments, 1u) << "the web window opened anew in the same profile";

    // The runtime's browser process ends: velto makes its environment and webviews anew; a second
    // end within the hour gives its windows' pages up, the log says why and the person reads it.
    EXPECT_NE(windows_output({"end-browser", pipe}).find("{\"ok\":true}"), std::string::npos);
    ASSERT_TRUE(eventually([&] { return log_has("the environment and every webview are made again"); },
                           std::chrono::seconds(30)))
        << log();
    ASSERT_TRUE(eventually(
        [&] {
            std::size_t n = 0;
            for (const auto& c : logged()) n += c.value("call", "") == "CreateWebViewEnvironmentWithOptionsInternal";
            return n == 2;
        },
        std::chrono::seconds(30)));
    // The web window comes back signed in: a new hand-over, with a new code from the service, in
    // its new webview (it showed the hand-over's page, so the web application's start is its page).
    ASSERT_TRUE(eventually([&] { return navigations_to_handover() == 3; }, std::chrono::seconds(60))) << log();
    EXPECT_EQ(service.requests_to("POST", codes).size(), 3u);
    EXPECT_NE(web_view_of(3), second_view);
    EXPECT_TRUE(eventually([&] { return log_has("web window: signed in again after its webview was made again"); },
                           std::chrono::seconds(30)))
        << log();
    EXPECT_NE(windows_output({"end-browser", pipe}).find("{\"ok\":true}"), std::string::npos);
    const auto notice = windows_output({"notice-window"});
    EXPECT_NE(notice.find("WebView2 Runtime stopped working"), std::string::npos) << notice;
    EXPECT_EQ(notice.find("kind"), std::string::npos) << notice;
    EXPECT_TRUE(log_has("webview: velto's windows cannot show their pages: the WebView2 browser process ended"))
        << log();

    ChildProcess quitter(kWine, {helper, "--child", "tray-choose-last"}, env);
    EXPECT_EQ(quitter.wait(std::chrono::seconds(90)), 0);
    EXPECT_EQ(velto.wait(std::chrono::seconds(60)), 0) << log();
}

// Against velto's own server (the only one whose sign-in is kept, under the one item
// "session.com.velto.windows"; no call reaches it from here): a sign-in kept in the Credential
// Manager is read back at the start, is still there after a quit and a second start, and a
// sign-out deletes it.
TEST_F(VeltoExeSmoke, ASignInKeptInTheCredentialManagerOutlivesARestartAndGoesWithTheSignOut) {
    const std::string item = "session.com.velto.windows";
    const std::string kept =
        json{{"token", "tok-kept-in-wine"}, {"user", {{"id", kAnn}, {"email", "ann@velto.test"}, {"name", "Ann"}}}}
            .dump();
    std::string kept_hex;
    for (unsigned char c : kept) kept_hex += fmt::format("{:02x}", c);
    auto own = env;
    own.erase("VELTO_API_BASE_URL");
    const fs::path own_data = data.parent_path().parent_path();  // above other-server/<this service>
    ASSERT_EQ(own_data.filename(), "com.velto.windows") << own_data;
    std::ofstream(own_data / "settings.json")
        << json{{"speechMode", "server"}, {"shortcut", "Ctrl+Win"}, {"language", "en"}}.dump();
    std::error_code ignored;
    fs::remove(own_data / "velto.log", ignored);
    fs::remove(own_data / "sign-out-pending", ignored);
    ASSERT_EQ(windows_output({"write-credential", item, kept_hex}), "");
    const auto own_log = [&] {
        std::ifstream in(own_data / "velto.log");
        return std::string(std::istreambuf_iterator<char>(in), {});
    };
    const auto signed_in = [&](DevShellClient& shell) {
        const auto answer = shell.invoke("home", "status", json::object());
        return answer.body.contains("ok") && answer.body["ok"].value("signedIn", false);
    };

    for (int start = 1; start <= 2; ++start) {
        SCOPED_TRACE(start);
        ChildProcess velto(kWine, {helper, "--child", "console-parent", exe, "--dev-shell"}, own);
        DevShellClient shell(velto);
        ASSERT_TRUE(shell.ok()) << "velto.exe printed no dev shell address";
        ASSERT_TRUE(eventually([&] { return shell.window_address("home").has_value(); }, std::chrono::seconds(60)))
            << own_log();
        EXPECT_TRUE(eventually([&] { return signed_in(shell); }, std::chrono::seconds(30)))
            << "the kept sign-in is read back" << own_log();
        if (start == 2) {
            const auto done = shell.invoke("home", "sign_out", json::object());
            EXPECT_EQ(done.status, 200) << done.body.dump();
            EXPECT_TRUE(eventually([&] { return !signed_in(shell); }, std::chrono::seconds(30))) << own_log();
        }
        ASSERT_EQ(kill(velto.pid(), SIGINT), 0);
        EXPECT_EQ(velto.wait(std::chrono::seconds(60)), 0);
        if (start == 1) {
            std::string read = windows_output({"read-credential", item});
            std::erase(read, '\r');  // wine's console ends its lines with both
            EXPECT_EQ(read, kept + "\n") << "kept across the quit";
        }
    }
    // The sign-out deleted the item (the helper answers 3: no such item); the token never reached the log.
    EXPECT_EQ(windows_output({"read-credential", item}, 3), "");
    EXPECT_EQ(own_log().find("tok-kept-in-wine"), std::string::npos);
    windows_output({"delete-credential", item});
}

// The whole recorder road on Windows through the recorder test page of velto.exe --dev-shell with
// VELTO_RECORDER_TEST=1, invoked as its window `recorder-test`: scan, set up, connect, list and
// fetch on the simulated recorder, with the development service as the test server and the
// recorder's key kept in the Credential Manager (never in the log).
TEST_F(VeltoExeSmoke, TheRecorderTestPageScansSetsUpConnectsListsAndFetches) {
    const std::string session_item = "session.com.velto.windows";
    const std::string kept =
        json{{"token", "tok-recorder-road"}, {"user", {{"id", kAnn}, {"email", "ann@velto.test"}, {"name", "Ann"}}}}
            .dump();
    std::string kept_hex;
    for (unsigned char c : kept) kept_hex += fmt::format("{:02x}", c);
    dev_service::DevServiceOptions options;
    options.folder = dir.path() / "dev-service";
    dev_service::DevService register_service(options);
    auto own = env;
    own.erase("VELTO_API_BASE_URL");
    own["VELTO_RECORDER_TEST"] = "1";
    own["VELTO_TEST_API_BASE_URL"] = register_service.base_url();
    own["VELTO_TEST_DEV_USER"] = "ann@velto.test";
    own["VELTO_TEST_DEV_SESSION"] = register_service.own_token();
    const fs::path own_data = data.parent_path().parent_path();
    std::ofstream(own_data / "settings.json")
        << json{{"speechMode", "server"}, {"shortcut", "Ctrl+Win"}, {"language", "en"}}.dump();
    std::error_code ignored;
    fs::remove(own_data / "velto.log", ignored);
    ASSERT_EQ(windows_output({"write-credential", session_item, kept_hex}), "");
    const auto own_log = [&] {
        std::ifstream in(own_data / "velto.log");
        return std::string(std::istreambuf_iterator<char>(in), {});
    };

    ChildProcess velto(kWine, {helper, "--child", "console-parent", exe, "--dev-shell"}, own);
    DevShellClient shell(velto);
    ASSERT_TRUE(shell.ok()) << "velto.exe printed no dev shell address";
    ASSERT_TRUE(eventually([&] { return shell.window_address("home").has_value(); }, std::chrono::seconds(60)))
        << own_log();
    const ShellReply placed = shell.control("POST", "/shell/recorders", R"({"name":"Desk"})");
    ASSERT_EQ(placed.status, 201) << placed.body.dump();
    const std::string id = placed.body["id"].get<std::string>();
    ASSERT_EQ(shell.control("POST", "/shell/tray/menu/recorder-test", "").status, 200);
    ASSERT_TRUE(eventually([&] { return shell.window_address("recorder-test").has_value(); }, std::chrono::seconds(30)))
        << own_log();
    const auto call = [&](const std::string& command, const json& args) {
        const auto r = shell.invoke("recorder-test", command, args);
        EXPECT_TRUE(r.body.contains("ok")) << command << ": " << r.body.dump() << own_log();
        return r.body.contains("ok") ? r.body["ok"] : json::object();
    };
    const auto info = call("recorder_test_info", json::object());
    EXPECT_EQ(info["server"]["line"], "Test server " + register_service.base_url() + " as ann@velto.test");
    // The prefix's simulated recorders may hold others of earlier runs: this one is among the rows.
    const auto rows = call("recorder_test_scan", json::object());
    ASSERT_TRUE(std::any_of(rows.begin(), rows.end(), [&](const json& r) { return r.value("address", "") == id; }))
        << rows.dump();
    // A set-up whose link Windows had just paired stops before the key and is asked again.
    json set_up = json::object();
    for (int press = 0; press < 2 && set_up.value("result", "") != "ok"; ++press) {
        const auto asked = call("recorder_test_new_velto_prepare", {{"handle", id}});
        ASSERT_EQ(asked.value("result", ""), "confirm") << asked.dump();
        set_up = call("recorder_test_new_velto_finish",
                      {{"handle", asked["confirm"]["handle"]}, {"typed", asked["confirm"]["word"]}});
    }
    ASSERT_EQ(set_up.value("result", ""), "ok") << set_up.dump();
    ASSERT_EQ(shell.control("POST", "/shell/recorders/" + id + "/button", R"({"press":"short"})").status, 200);
    std::this_thread::sleep_for(std::chrono::milliseconds(1200));
    ASSERT_EQ(shell.control("POST", "/shell/recorders/" + id + "/button", R"({"press":"short"})").status, 200);
    // The first connect may only pair (Windows keeps the pairing); the second sends the key.
    auto connected = call("recorder_test_connect", {{"handle", id}});
    if (connected.value("result", "") != "ok") connected = call("recorder_test_connect", {{"handle", id}});
    ASSERT_EQ(connected.value("result", ""), "ok") << connected.dump();
    const auto listed = call("recorder_test_list", json::object());
    ASSERT_EQ(listed["files"].size(), 1u) << listed.dump();
    const auto fetched =
        call("recorder_test_fetch", {{"dir", listed["files"][0]["dir"]}, {"name", listed["files"][0]["name"]}});
    EXPECT_TRUE(std::regex_match(fetched.value("summary", ""), std::regex("opened: \\d+ audio bytes, complete: true")))
        << fetched.dump();
    call("recorder_test_disconnect", json::object());
    ASSERT_EQ(kill(velto.pid(), SIGINT), 0);
    EXPECT_EQ(velto.wait(std::chrono::seconds(60)), 0);

    // The key is a generic credential of the user; the log holds no 32-digit run.
    const auto person = core::recorder_keys::person_tag(kAnn);
    ASSERT_TRUE(person);
    const std::string key_item = "k2." + *person + "." + id + ".com.velto.recorder-owner-key";
    // Read back (exit 0), never printed here.
    EXPECT_GT(windows_output({"read-credential", key_item}).size(), 1u);
    EXPECT_FALSE(std::regex_search(own_log(), std::regex("[0-9a-fA-F]{32}")));
    windows_output({"delete-credential", key_item});
    windows_output({"delete-credential", session_item});
}

// The Your velto page of velto.exe --dev-shell against the development service: Ann signs in,
// opens the page from the web application, picks a fresh simulated recorder and types its ID
// ending; it is set up and linked, and its owner key is a generic credential of the user.
TEST_F(VeltoExeSmoke, TheYourVeltoPageSetsUpAFreshRecorderWithItsKeyInTheCredentialManager) {
    dev_service::DevServiceOptions options;
    options.folder = dir.path() / "dev-service-flow";
    dev_service::DevService dev(options);
    auto own = env;
    own["VELTO_API_BASE_URL"] = dev.base_url();
    own["VELTO_WEB_URL"] = dev.web_base_url();
    ChildProcess velto(kWine, {helper, "--child", "console-parent", exe, "--dev-shell"}, own);
    DevShellClient shell(velto);
    ASSERT_TRUE(shell.ok()) << "velto.exe printed no dev shell address";
    ASSERT_TRUE(eventually([&] { return shell.window_address("home").has_value(); }, std::chrono::seconds(60)));

    // The browser sign-in: Ann clicks on the service's page and its link reaches velto by a second start.
    ASSERT_TRUE(eventually(
        [&] {
            return !dev.loopback()
                        .requests_to("POST", std::string("/v1/auth/oidc/") + dev_service::kConnection + "/begin")
                        .empty();
        },
        std::chrono::seconds(60)));
    httplib::Client http(dev.base_url());
    const auto clicked = http.Post("/sign-in", "attempt=1", "application/x-www-form-urlencoded");
    ASSERT_TRUE(clicked && clicked->status == 200);
    const std::string marker = "id=\"deep-link\" href=\"";
    const auto at = clicked->body.find(marker);
    ASSERT_NE(at, std::string::npos);
    std::string link = clicked->body.substr(at + marker.size());
    link = link.substr(0, link.find('"'));
    for (std::size_t amp; (amp = link.find("&amp;")) != std::string::npos;) link.replace(amp, 5, "&");
    EXPECT_EQ(run_to_end(kWine, {exe, link}, own, std::chrono::seconds(90)), 0);
    ASSERT_TRUE(eventually(
        [&] {
            const auto status = shell.invoke("home", "status", json::object()).body;
            return status.contains("ok") && status["ok"].is_object() && status["ok"].value("signedIn", false);
        },
        std::chrono::seconds(60)));

    const ShellReply placed = shell.control("POST", "/shell/recorders", R"({"name":"VELTO_wine"})");
    ASSERT_EQ(placed.status, 201) << placed.body.dump();
    const std::string id = placed.body["id"].get<std::string>();
    ASSERT_TRUE(eventually(
        [&] {
            return shell.control("GET", "/shell/window/velto/webview")
                .body.value("url", "")
                .starts_with(dev.web_base_url());
        },
        std::chrono::seconds(60)));
    const json from_web = {{"origin", dev.web_base_url()}, {"args", json::object()}};
    ASSERT_EQ(shell.control("POST", "/shell/window/velto/invoke/open_your_velto_from_settings", from_web.dump()).status,
              200);
    ASSERT_TRUE(eventually([&] { return shell.window_address("your-velto").has_value(); }, std::chrono::seconds(30)));
    ASSERT_EQ(shell.invoke("your-velto", "velto_view", json::object()).body, json({{"ok", {{"shown", true}}}}));
    ASSERT_EQ(shell.invoke("your-velto", "velto_scan", json::object()).status, 200);
    const auto picked = shell.invoke("your-velto", "velto_flow_pick", {{"address", id}}).body;
    ASSERT_TRUE(picked.contains("ok")) << picked.dump();
    ASSERT_EQ(picked["ok"]["screen"], "confirm") << picked.dump();
    const auto confirmed =
        shell.invoke("your-velto", "velto_flow_confirm", {{"address", id}, {"typed", picked["ok"]["confirm"]["word"]}})
            .body;
    ASSERT_TRUE(confirmed.contains("ok")) << confirmed.dump();
    EXPECT_EQ(confirmed["ok"]["screen"], "connected") << confirmed.dump();
    ASSERT_EQ(kill(velto.pid(), SIGINT), 0);
    EXPECT_EQ(velto.wait(std::chrono::seconds(60)), 0);

    const auto person = core::recorder_keys::person_tag(dev_service::kPersonId);
    ASSERT_TRUE(person);
    const std::string key_item = "k2." + *person + "." + id + ".com.velto.recorder-owner-key";
    EXPECT_GT(windows_output({"read-credential", key_item}).size(), 1u);
    windows_output({"delete-credential", key_item});
}

}  // namespace
}  // namespace velto::test::velto_exe_smoke_test
