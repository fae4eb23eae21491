// The webview shell's road through WebView2 under wine, with the test double standing in for the
// runtime (tests/windows/webview2_double/): installed as a runtime for this run (its folder recorded
// in the registry as the runtime's installer does, the double as its client library), and built as
// WebView2Loader.dll beside this program, the way velto takes when no runtime is recorded. What the
// shell asks of the runtime is read back from the double's log, and the runtime's events (page
// messages, navigations, new-window requests, downloads) are driven through the double's pipe from
// a thread of the test while the shell's loop runs on the main thread, as velto's does.
#include <windows.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <fstream>
#include <functional>
#include <future>
#include <mutex>
#include <thread>

#include <fmt/format.h>
#include <fmt/ranges.h>
#include <nlohmann/json.hpp>

#include "platform/app_shell.h"
#include "platform/json_limits.h"
#include "platform/random.h"
#include "platform/windows/runtime_notice_window.h"
#include "platform/windows/wide_text.h"

namespace velto::platform {
namespace {

using Json = nlohmann::json;
using namespace std::chrono_literals;

std::string fresh(std::string_view prefix) {
    std::byte bytes[6];
    EXPECT_TRUE(system_random().fill(bytes));
    std::string out(prefix);
    for (auto b : bytes) out += fmt::format("{:02x}", static_cast<unsigned>(b));
    return out;
}

// The double's log and pipe, one of each for the whole program (the double reads their names once).
struct DoubleFiles {
    std::filesystem::path log;
    std::string pipe;
};
const DoubleFiles& double_files() {
    static const DoubleFiles files = [] {
        DoubleFiles f{std::filesystem::temp_directory_path() / (fresh("velto-webview2-double-") + ".log"),
                      "\\\\.\\pipe\\" + fresh("velto-webview2-double-")};
        SetEnvironmentVariableW(L"VELTO_WEBVIEW2_DOUBLE_LOG", f.log.wstring().c_str());
        SetEnvironmentVariableW(L"VELTO_WEBVIEW2_DOUBLE_PIPE", to_wide(f.pipe).c_str());
        return f;
    }();
    return files;
}

std::vector<Json> log_entries() {
    std::vector<Json> out;
    std::ifstream in(double_files().log, std::ios::binary);
    std::string line;
    while (std::getline(in, line))
        if (auto entry = Json::parse(line, nullptr, false); !entry.is_discarded()) out.push_back(std::move(entry));
    return out;
}

// The first log entry from `after` on that the predicate takes; none when none came in time.
std::optional<Json> wait_for_entry(std::size_t after, const std::function<bool(const Json&)>& wanted,
                                   std::chrono::milliseconds limit = 20s) {
    const auto end = std::chrono::steady_clock::now() + limit;
    for (;;) {
        const auto entries = log_entries();
        for (std::size_t i = after; i < entries.size(); ++i)
            if (wanted(entries[i])) return entries[i];
        if (std::chrono::steady_clock::now() > end) return std::nullopt;
        std::this_thread::sleep_for(20ms);
    }
}

// The test's end of the double's pipe: a command a line, its answer a line.
class Pipe {
public:
    Pipe() {
        const auto end = std::chrono::steady_clock::now() + 20s;
        const std::wstring name = to_wide(double_files().pipe);
        while (std::chrono::steady_clock::now() < end) {
            handle_ = CreateFileW(name.c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr, OPEN_EXISTING, 0, nullptr);
            if (handle_ != INVALID_HANDLE_VALUE) return;
            std::this_thread::sleep_for(20ms);
        }
    }
    ~Pipe() {
        if (handle_ != INVALID_HANDLE_VALUE) CloseHandle(handle_);
    }
    bool open() const { return handle_ != INVALID_HANDLE_VALUE; }
    Json ask(const Json& command) {
        const std::string text = command.dump() + "\n";
        DWORD n = 0;
        if (!WriteFile(handle_, text.data(), static_cast<DWORD>(text.size()), &n, nullptr)) return Json();
        std::string line;
        char c = 0;
        while (ReadFile(handle_, &c, 1, &n, nullptr) && n == 1 && c != '\n') line += c;
        return Json::parse(line, nullptr, false);
    }
    // The webview shown in the window with that title, once it has one.
    int webview_in(const std::string& title) {
        const auto end = std::chrono::steady_clock::now() + 20s;
        while (std::chrono::steady_clock::now() < end) {
            const auto answer = ask({{"do", "webviews"}});
            if (answer.contains("webviews"))
                for (const auto& w : answer["webviews"])
                    if (w["parent"] == title && !w["closed"].get<bool>() && !w["source"].get<std::string>().empty())
                        return w["id"].get<int>();
            std::this_thread::sleep_for(20ms);
        }
        return 0;
    }
    Json webview(int id) {
        const auto answer = ask({{"do", "webviews"}});
        if (answer.contains("webviews"))
            for (const auto& w : answer["webviews"])
                if (w["id"] == id) return w;
        return Json::object();
    }

private:
    HANDLE handle_ = INVALID_HANDLE_VALUE;
};

// Runs the shell on this thread until `drive` (on a thread of its own) has done its part.
void run_with(Shell& shell, const std::function<void()>& drive) {
    App& app = shell.app();
    std::thread driver([&] {
        drive();
        app.exit(0);
    });
    const int code = shell.run([](App&, RunEvent&) {});
    driver.join();
    EXPECT_EQ(code, 0);
}

std::string reply_of(const Json& entry) { return entry.value("json", ""); }

// The double installed as the stable runtime for this person: its version folder recorded where
// the runtime's installer records it, the double as the client library inside; gone at the end.
constexpr const wchar_t* kStableClientState =
    L"Software\\Microsoft\\EdgeUpdate\\ClientState\\{F3017226-FE2A-4295-8BDF-00C3A9A7E4C5}";
constexpr const char* kInstalledVersion = "120.0.2210.91";

std::filesystem::path& installed_folder() {
    static std::filesystem::path folder;
    return folder;
}

bool record_runtime(bool on) {
    if (!on) return RegDeleteKeyValueW(HKEY_CURRENT_USER, kStableClientState, L"EBWebView") == ERROR_SUCCESS;
    const std::wstring folder = installed_folder().wstring();
    return RegSetKeyValueW(HKEY_CURRENT_USER, kStableClientState, L"EBWebView", REG_SZ, folder.c_str(),
                           static_cast<DWORD>((folder.size() + 1) * sizeof(wchar_t))) == ERROR_SUCCESS;
}

std::filesystem::path runtime_library(const std::filesystem::path& version_folder) {
    return version_folder / "EBWebView" / "x64" / "EmbeddedBrowserWebView.dll";
}

bool install_runtime() {
    wchar_t program[MAX_PATH] = {};
    GetModuleFileNameW(nullptr, program, MAX_PATH);
    const auto loader = std::filesystem::path(program).parent_path() / "WebView2Loader.dll";
    installed_folder() = std::filesystem::temp_directory_path() / fresh("velto-webview2-runtime-") / kInstalledVersion;
    const auto library = runtime_library(installed_folder());
    std::error_code failed;
    std::filesystem::create_directories(library.parent_path(), failed);
    std::filesystem::copy_file(loader, library, failed);
    return !failed && record_runtime(true);
}

// The shell's log lines about its pages, as velto's log gets them.
struct TroubleLines {
    std::mutex mu;
    std::vector<std::string> lines;
    void hear(const std::string& line) {
        std::lock_guard lk(mu);
        lines.push_back(line);
    }
    bool has(std::string_view part) {
        std::lock_guard lk(mu);
        return std::any_of(lines.begin(), lines.end(),
                           [&](const auto& l) { return l.find(part) != std::string::npos; });
    }
    bool wait_for(std::string_view part) {
        const auto end = std::chrono::steady_clock::now() + 20s;
        while (!has(part))
            if (std::chrono::steady_clock::now() > end)
                return false;
            else
                std::this_thread::sleep_for(20ms);
        return true;
    }
};

// The browser and mail program of the prefix while it lives: a command that notes each address it
// is given in a file of its scheme (what the system opens a web or mail address with, as the classes
// record it; wine reads the machine's), put back at the end. A run that was killed left its own behind: the
// prefix's own browser takes its place.
class NotingBrowser {
public:
    NotingBrowser() : folder_(std::filesystem::temp_directory_path() / fresh("velto-browsed-")) {
        std::filesystem::create_directories(folder_);
        wchar_t system[MAX_PATH] = {};
        GetSystemDirectoryW(system, MAX_PATH);
        for (const auto* scheme : kSchemes) {
            const std::wstring command =
                L"\"" + std::wstring(system) + L"\\cmd.exe\" /c echo %1>>\"" + (folder_ / scheme).wstring() + L"\"";
            const std::wstring key = command_key(scheme);
            wchar_t value[1024] = {};
            DWORD size = sizeof value;
            std::wstring kept = std::wstring(L"\"") + system + L"\\winebrowser.exe\" \"%1\"";
            if (RegGetValueW(HKEY_LOCAL_MACHINE, key.c_str(), nullptr, RRF_RT_REG_SZ, nullptr, value, &size) ==
                    ERROR_SUCCESS &&
                std::wstring_view(value).find(L"velto-browsed-") == std::wstring_view::npos)
                kept = value;
            kept_.push_back(kept);
            set(key, command);
        }
    }
    ~NotingBrowser() {
        for (std::size_t i = 0; i < kept_.size(); ++i) set(command_key(kSchemes[i]), kept_[i]);
        std::error_code ignored;
        std::filesystem::remove_all(folder_, ignored);
    }
    // The addresses it was given, once there are `count` (or what there is after 20 s), sorted.
    std::vector<std::string> wait_for(std::size_t count) const {
        const auto end = std::chrono::steady_clock::now() + 20s;
        for (;;) {
            std::vector<std::string> out;
            for (const auto* scheme : kSchemes) {
                std::ifstream in(folder_ / scheme);
                for (std::string line; std::getline(in, line);) {
                    while (!line.empty() && (line.back() == '\r' || line.back() == ' ')) line.pop_back();
                    if (!line.empty()) out.push_back(line);
                }
            }
            if (out.size() >= count || std::chrono::steady_clock::now() > end) {
                std::sort(out.begin(), out.end());
                return out;
            }
            std::this_thread::sleep_for(50ms);
        }
    }

private:
    static std::wstring command_key(const wchar_t* scheme) {
        return std::wstring(L"Software\\Classes\\") + scheme + L"\\shell\\open\\command";
    }
    static void set(const std::wstring& key, const std::wstring& value) {
        RegSetKeyValueW(HKEY_LOCAL_MACHINE, key.c_str(), nullptr, REG_SZ, value.c_str(),
                        static_cast<DWORD>((value.size() + 1) * sizeof(wchar_t)));
    }
    static constexpr const wchar_t* kSchemes[] = {L"http", L"https", L"mailto"};
    std::filesystem::path folder_;
    std::vector<std::wstring> kept_;
};

// The builder's home window (titled `title`, shown or not), with the pages' trouble lines heard.
Builder& with_home_window(Builder& builder, TroubleLines& trouble, std::string title, bool shown) {
    return builder.on_pages_trouble([&trouble](App&, const std::string& line) { trouble.hear(line); })
        .setup([title = std::move(title), shown](App& app) -> std::expected<void, std::string> {
            if (!app.create_window({"home", "velto://localhost/index.html", title, shown}))
                return std::unexpected(std::string("no home window"));
            return {};
        });
}

// The notice window, once it is shown (or none in time).
HWND shown_notice() {
    const auto end = std::chrono::steady_clock::now() + 20s;
    while (std::chrono::steady_clock::now() < end) {
        HWND notice = FindWindowW(kNoticeWindowClass, nullptr);
        if (notice && IsWindowVisible(notice)) return notice;
        std::this_thread::sleep_for(20ms);
    }
    return nullptr;
}

std::string notice_text(HWND notice) {
    wchar_t text[2048] = {};
    GetWindowTextW(GetDlgItem(notice, 101), text, 2048);
    return to_utf8(text);
}

TEST(WebviewRoad, TheHomeWindowLoadsItsOwnPageInItsProfileAndOnlyItsOwnPagesMayCallCommands) {
    const std::string identifier = fresh("com.velto.test-");
    TroubleLines trouble;
    NotingBrowser browser;
    std::mutex mu;
    std::vector<std::string> calls;  // command, page kind, origin
    Builder builder({"velto.exe"});
    builder
        .own_pages([](std::string_view path) {
            return SchemeResponse{200, "text/html", "<html>velto " + std::string(path) + "</html>", {}};
        })
        // As velto's permission table: the application's own pages may call commands, no other page.
        .access_check([](const InvokeRequest& call) { return call.page == PageKind::Local; })
        .invoke_handler([&](App&, InvokeRequest call, Responder reply) {
            {
                std::lock_guard lk(mu);
                calls.push_back(fmt::format("{} {} {}", call.command, call.page == PageKind::Local ? "local" : "remote",
                                            call.origin.value_or("-")));
            }
            reply(Json{{"pong", call.args}});
            return true;
        })
        .on_pages_trouble([&trouble](App&, const std::string& line) { trouble.hear(line); })
        .setup([](App& app) -> std::expected<void, std::string> {
            if (!app.create_window({"home", "velto://localhost/index.html", "velto home", false}))
                return std::unexpected(std::string("no home window"));
            return {};
        });
    const std::size_t before = log_entries().size();
    auto built = builder.build({identifier, {}});
    ASSERT_TRUE(built.has_value()) << built.error();

    run_with(**built, [&] {
        Pipe pipe;
        ASSERT_TRUE(pipe.open()) << "the double's pipe";
        const int home = pipe.webview_in("velto home");
        ASSERT_NE(home, 0) << "the home window got no webview";

        // The runtime recorded in the registry, through its own entry point, with the options it
        // asks for; the profile folder: EBWebView in velto's folder of the local application data.
        const auto environment = wait_for_entry(
            before, [](const Json& e) { return e.value("call", "") == "CreateWebViewEnvironmentWithOptionsInternal"; });
        ASSERT_TRUE(environment);
        EXPECT_EQ((*environment)["check_running"], true);
        EXPECT_EQ((*environment)["runtime_kind"], 0) << "an installed runtime";
        EXPECT_EQ((*environment)["target_version"], "86.0.616.0") << "velto's one declared target";
        EXPECT_EQ((*environment)["unset"], (Json{"Language", "AdditionalBrowserArguments"}))
            << "left to the runtime: no text, not an empty one";
        EXPECT_EQ((*environment)["library"],
                  (installed_folder() / "EBWebView" / "x64" / "EmbeddedBrowserWebView.dll").string());
        const std::string profile = (*environment)["user_data_folder"];
        EXPECT_TRUE(profile.ends_with("\\" + identifier + "\\EBWebView")) << profile;
        EXPECT_NE(profile.find("AppData\\Local"), std::string::npos) << profile;

        // The page, at the application's own https origin, served by the shell.
        const auto served = wait_for_entry(
            before, [&](const Json& e) { return e.value("event", "") == "Served" && e.value("webview", 0) == home; });
        ASSERT_TRUE(served);
        EXPECT_EQ((*served)["uri"], "https://velto.localhost/index.html");
        EXPECT_EQ((*served)["status"], 200);
        EXPECT_EQ(pipe.webview(home)["source"], "https://velto.localhost/index.html");
        // The bridge script comes first in every document.
        const auto script = wait_for_entry(before, [&](const Json& e) {
            return e.value("call", "") == "AddScriptToExecuteOnDocumentCreated" && e.value("webview", 0) == home;
        });
        ASSERT_TRUE(script);
        EXPECT_NE((*script)["script"].get<std::string>().find("window.__VELTO__"), std::string::npos);

        // The home window stays on velto's own pages and the empty page: a web or mail address is
        // refused in the window and handed to the browser (here a command that notes each address
        // it is given), anything else goes nowhere.
        const struct {
            const char* uri;
            bool stays;
            bool to_browser;
        } addresses[] = {
            {"https://evil.example/", false, true},
            {"http://plain.example/page", false, true},
            {"mailto:ann@example.com", false, true},
            {"file:///C:/windows/win.ini", false, false},
            {"javascript:alert(1)", false, false},
            {"about:blank", true, false},
            {"https://velto.localhost/index.html", true, false},
        };
        for (const auto& a : addresses)
            EXPECT_EQ(pipe.ask({{"do", "navigate"}, {"webview", home}, {"uri", a.uri}}), (Json{{"navigated", a.stays}}))
                << a.uri;
        std::vector<std::string> expected;
        for (const auto& a : addresses)
            if (a.to_browser) expected.push_back(a.uri);
        std::sort(expected.begin(), expected.end());
        EXPECT_EQ(browser.wait_for(expected.size()), expected) << fmt::format("{}", fmt::join(trouble.lines, "\n"));
        // Nor does a page of it open a window of the runtime's own (window.open, a link to a new tab).
        for (const auto* uri : {"https://evil.example/", "https://velto.localhost/index.html"})
            EXPECT_EQ(pipe.ask({{"do", "new_window"}, {"webview", home}, {"uri", uri}}), (Json{{"handled", true}}))
                << uri;

        // A command from the home page runs; the same from a foreign page is refused.
        const std::size_t mark = log_entries().size();
        pipe.ask({{"do", "message"},
                  {"webview", home},
                  {"source", "https://velto.localhost/index.html"},
                  {"json", R"({"id":1,"cmd":"ping","args":{"n":1}})"}});
        pipe.ask({{"do", "message"},
                  {"webview", home},
                  {"source", "https://velto.localhost.evil.example/"},
                  {"json", R"({"id":2,"cmd":"ping","args":{"n":2}})"}});
        // Too deep and too large: dropped before anything reads them. Then one more that runs, so
        // that its answer shows the two before it were heard and dropped.
        pipe.ask({{"do", "message"},
                  {"webview", home},
                  {"source", "https://velto.localhost/"},
                  {"id", 3},
                  {"deep", 100'000}});
        pipe.ask({{"do", "message"},
                  {"webview", home},
                  {"source", "https://velto.localhost/"},
                  {"id", 4},
                  {"bytes", 64u * 1024 * 1024}});
        pipe.ask({{"do", "message"},
                  {"webview", home},
                  {"source", "https://velto.localhost/"},
                  {"id", 5},
                  {"deep", kJsonDepthLimit - 4}});
        const auto reply = [&](int id) {
            return wait_for_entry(mark, [&](const Json& e) {
                return e.value("call", "") == "PostWebMessageAsJson" && e.value("webview", 0) == home &&
                       Json::parse(reply_of(e), nullptr, false).value("id", 0) == id;
            });
        };
        const auto first = reply(1);
        ASSERT_TRUE(first);
        EXPECT_EQ(Json::parse(reply_of(*first))["ok"], (Json{{"pong", {{"n", 1}}}}));
        const auto second = reply(2);
        ASSERT_TRUE(second);
        EXPECT_EQ(Json::parse(reply_of(*second))["error"], not_allowed_text("ping"));
        ASSERT_TRUE(reply(5)) << "a message within the limits runs";
        for (const int dropped : {3, 4})
            EXPECT_FALSE(wait_for_entry(
                mark,
                [&](const Json& e) {
                    return e.value("call", "") == "PostWebMessageAsJson" &&
                           Json::parse(reply_of(e), nullptr, false).value("id", 0) == dropped;
                },
                0ms))
                << "message " << dropped << " was answered";
    });
    std::lock_guard lk(mu);
    EXPECT_EQ(calls,
              (std::vector<std::string>{"ping local https://velto.localhost", "ping local https://velto.localhost"}))
        << "only the home page's calls within the limits reach the handler";
}

// A run whose data folder is another server's names its profile folder: every webview (a window's,
// a web window's) is made in it, never in velto's own profile; a web window that asks for another
// browser data folder is refused rather than put into this one.
TEST(WebviewRoad, EveryWebviewOfARunIsMadeInTheProfileFolderTheRunNames) {
    const std::filesystem::path profile = std::filesystem::temp_directory_path() / fresh("velto-data-") /
                                          "other-server" / "http-dev.test-4000" / "EBWebView";
    std::mutex mu;
    std::optional<std::string> refused;
    Builder builder({"velto.exe"});
    builder.setup([&](App& app) -> std::expected<void, std::string> {
        if (!app.create_window({"home", "velto://localhost/index.html", "velto profile home", false}))
            return std::unexpected(std::string("no home window"));
        WebWindowSpec described;
        described.label = "velto";
        described.url = "https://app.dev.test/";
        described.title = "velto profile web";
        described.data_folder = profile.parent_path() / "." / "EBWebView\\";  // the same folder, written otherwise
        described.handlers.navigation = [](App&, const std::string&) { return true; };
        if (auto made = app.create_web_window(described); !made) return made;
        described.label = "elsewhere";
        described.title = "velto profile elsewhere";
        described.data_folder = profile.parent_path().parent_path() / "EBWebView";
        const auto other = app.create_web_window(described);
        std::lock_guard lk(mu);
        refused = other ? std::string("made") : other.error();
        return {};
    });
    const std::size_t before = log_entries().size();
    auto built = builder.build({fresh("com.velto.test-"), {}, {}, {}, profile});
    ASSERT_TRUE(built.has_value()) << built.error();
    run_with(**built, [&] {
        Pipe pipe;
        ASSERT_TRUE(pipe.open());
        ASSERT_NE(pipe.webview_in("velto profile web"), 0);
        const auto environment = wait_for_entry(
            before, [](const Json& e) { return e.value("call", "") == "CreateWebViewEnvironmentWithOptionsInternal"; });
        ASSERT_TRUE(environment);
        EXPECT_EQ((*environment)["user_data_folder"], profile.string()) << "the run's own profile";
        EXPECT_FALSE(wait_for_entry(
            before,
            [](const Json& e) {
                return e.value("call", "") == "CreateCoreWebView2Controller" &&
                       e.value("parent", "") == "velto profile elsewhere";
            },
            0ms));
    });
    std::lock_guard lk(mu);
    ASSERT_TRUE(refused);
    EXPECT_NE(refused->find("is not this run's profile"), std::string::npos) << *refused;
    std::error_code ignored;
    std::filesystem::remove_all(profile.parent_path().parent_path().parent_path(), ignored);
}

TEST(WebviewRoad, AWebWindowAsksItsHandlersAboutNavigationsNewWindowsAndDownloads) {
    const auto downloads = std::filesystem::temp_directory_path() / fresh("velto-downloads-");
    std::filesystem::create_directories(downloads);
    std::mutex mu;
    std::vector<std::string> heard;
    const auto note = [&](std::string what) {
        std::lock_guard lk(mu);
        heard.push_back(std::move(what));
    };
    Builder builder({"velto.exe"});
    builder.setup([&](App& app) -> std::expected<void, std::string> {
        WebWindowSpec described;
        described.label = "velto";
        described.url = "https://app.velto.test/home";
        described.title = "velto web";
        described.handlers.navigation = [&](App&, const std::string& url) {
            const bool ours = url.starts_with("https://app.velto.test/");
            if (!ours) note("browser " + url);
            return ours;
        };
        described.handlers.new_window = [&](App&, const std::string& url) { note("new window " + url); };
        // The application's download rule stands in: its own origin only, into a name it chooses.
        described.handlers.download_requested = [&, downloads](App&, const std::string& url,
                                                               std::filesystem::path& path) {
            note("download " + url + " as " + path.filename().string());
            if (!url.starts_with("https://app.velto.test/")) return false;
            path = downloads / "report (2).pdf";
            return true;
        };
        described.handlers.download_finished = [&](App&, const std::string& url, const std::filesystem::path& path,
                                                   bool ok) {
            note(fmt::format("finished {} {} {}", url, path.filename().string(), ok));
        };
        return app.create_web_window(described);
    });
    auto built = builder.build({fresh("com.velto.test-"), {}});
    ASSERT_TRUE(built.has_value()) << built.error();

    run_with(**built, [&] {
        Pipe pipe;
        ASSERT_TRUE(pipe.open());
        const int web = pipe.webview_in("velto web");
        ASSERT_NE(web, 0) << "the web window got no webview";
        EXPECT_EQ(pipe.webview(web)["source"], "https://app.velto.test/home") << "at the web application's origin";

        EXPECT_EQ(pipe.ask({{"do", "navigate"}, {"webview", web}, {"uri", "https://app.velto.test/notes"}}),
                  (Json{{"navigated", true}}));
        EXPECT_EQ(pipe.ask({{"do", "navigate"}, {"webview", web}, {"uri", "https://elsewhere.example/x"}}),
                  (Json{{"navigated", false}}))
            << "a foreign page goes to the browser, not into the window";
        EXPECT_EQ(pipe.webview(web)["source"], "https://app.velto.test/notes");
        EXPECT_EQ(pipe.ask({{"do", "new_window"}, {"webview", web}, {"uri", "https://app.velto.test/pop"}}),
                  (Json{{"handled", true}}))
            << "no window of the runtime's own is ever made";

        const auto saved = pipe.ask({{"do", "download"},
                                     {"webview", web},
                                     {"uri", "https://app.velto.test/f/report.pdf"},
                                     {"name", "report.pdf"},
                                     {"folder", downloads.string()},
                                     {"end", "completed"}});
        EXPECT_EQ(saved["cancelled"], false);
        EXPECT_EQ(saved["handled"], true) << "the runtime's own download dialog stays away";
        EXPECT_EQ(saved["path"], (downloads / "report (2).pdf").string());
        EXPECT_TRUE(std::filesystem::exists(downloads / "report (2).pdf"));
        const auto failed = pipe.ask({{"do", "download"},
                                      {"webview", web},
                                      {"uri", "https://app.velto.test/f/broken.pdf"},
                                      {"name", "broken.pdf"},
                                      {"folder", downloads.string()},
                                      {"end", "interrupted"}});
        EXPECT_EQ(failed["cancelled"], false);
        const auto refused = pipe.ask({{"do", "download"},
                                       {"webview", web},
                                       {"uri", "https://elsewhere.example/x.exe"},
                                       {"name", "x.exe"},
                                       {"folder", downloads.string()}});
        EXPECT_EQ(refused["cancelled"], true);
    });
    std::error_code ignored;
    std::filesystem::remove_all(downloads, ignored);
    std::lock_guard lk(mu);
    EXPECT_EQ(heard, (std::vector<std::string>{
                         "browser https://elsewhere.example/x",
                         "new window https://app.velto.test/pop",
                         "download https://app.velto.test/f/report.pdf as report.pdf",
                         "finished https://app.velto.test/f/report.pdf report (2).pdf true",
                         "download https://app.velto.test/f/broken.pdf as broken.pdf",
                         "finished https://app.velto.test/f/broken.pdf report (2).pdf false",
                         "download https://elsewhere.example/x.exe as x.exe",
                     }));
}

TEST(WebviewRoad, ThePillIsShownWithoutTakingTheFrontLetsTheMouseThroughAndKeepsOutOfCaptures) {
    Builder builder({"velto.exe"});
    builder.own_pages([](std::string_view) {
               return SchemeResponse{200, "text/html", "<html>pill</html>", {}};
           })
        .setup([](App& app) -> std::expected<void, std::string> {
            WindowSpec pill{"indicator", "velto://localhost/indicator.html", "velto pill", false};
            pill.floating = FloatingLook{480, 180};
            if (!app.create_window(pill)) return std::unexpected(std::string("no floating window"));
            return {};
        });
    auto built = builder.build({fresh("com.velto.test-"), {}});
    ASSERT_TRUE(built.has_value()) << built.error();
    App& app = (*built)->app();
    run_with(**built, [&] {
        Pipe pipe;
        ASSERT_TRUE(pipe.open());
        const int pill = pipe.webview_in("velto pill");
        ASSERT_NE(pill, 0);
        const HWND front = GetForegroundWindow();
        EXPECT_TRUE(app.show_window("indicator"));
        HWND window = FindWindowExW(nullptr, nullptr, L"VeltoFloatingWindow", L"velto pill");
        ASSERT_NE(window, nullptr);
        EXPECT_TRUE(IsWindowVisible(window));
        EXPECT_EQ(GetForegroundWindow(), front) << "shown without taking the front";
        auto control = app.window_control("indicator");
        ASSERT_NE(control, nullptr);
        ASSERT_TRUE(control->set_ignore_cursor_events(true));
        const auto kept_out = control->set_capture_protection(CaptureProtection::Excluded);
        const auto shown = pipe.webview(pill);
        EXPECT_EQ(shown["ex_style"].get<std::int64_t>() & WS_EX_TRANSPARENT, WS_EX_TRANSPARENT) << "click-through";
        // A system that refuses the affinity says so (as wine may); one that takes it reports it.
        if (kept_out)
            EXPECT_NE(shown["display_affinity"].get<std::int64_t>(), 0) << "kept out of screen captures";
        else
            std::printf("capture protection refused here: %s\n", kept_out.error().text.c_str());
        EXPECT_EQ(shown["source"], "https://velto.localhost/indicator.html");
        EXPECT_EQ(app.pages_unavailable(), std::nullopt) << "the runtime (the double) is there";
        EXPECT_TRUE(app.hide_window("indicator"));
    });
}

// A renderer that ended or stopped answering: the page is loaded again in its webview and served
// anew. A browser process that ended takes every webview with it: the environment and the webviews
// are made again, each at the page it showed; a second end within the hour gives the windows' pages
// up, the log says why, and the person gets the notice in words (again whenever a window is asked
// for, behind the window in front unless the person asked).
TEST(WebviewRoad, ARendererIsReloadedAndAnEndedBrowserIsStartedAgainAtItsPageThenTheNoticeSaysSo) {
    TroubleLines trouble;
    Builder builder({"velto.exe"});
    builder.own_pages([](std::string_view path) {
        return SchemeResponse{200, "text/html", "<html>" + std::string(path) + "</html>", {}};
    });
    with_home_window(builder, trouble, "velto renderer", false);
    auto built = builder.build({fresh("com.velto.test-"), {}});
    ASSERT_TRUE(built.has_value()) << built.error();
    App& app = (*built)->app();
    const std::size_t before = log_entries().size();
    run_with(**built, [&] {
        Pipe pipe;
        ASSERT_TRUE(pipe.open());
        const int home = pipe.webview_in("velto renderer");
        ASSERT_NE(home, 0);
        const auto served = [&](std::size_t after, int webview) {
            return wait_for_entry(after, [&](const Json& e) {
                return e.value("event", "") == "Served" && e.value("webview", 0) == webview &&
                       e.value("uri", "") == "https://velto.localhost/index.html";
            });
        };
        ASSERT_TRUE(served(before, home));
        for (const int kind : {1, 2}) {
            const std::size_t mark = log_entries().size();
            pipe.ask({{"do", "process_failed"}, {"webview", home}, {"kind", kind}});
            EXPECT_TRUE(served(mark, home)) << "kind " << kind << ": the page is served again";
        }
        EXPECT_TRUE(trouble.has("renderer ended"));
        // A frame's renderer or the GPU process ended: said in the log, and the page stays as it is.
        const std::size_t helpers = log_entries().size();
        for (const int kind : {3, 6}) {
            pipe.ask({{"do", "process_failed"}, {"webview", home}, {"kind", kind}});
            EXPECT_TRUE(trouble.wait_for(fmt::format("helper process of the WebView2 runtime ended (kind {})", kind)));
        }
        EXPECT_FALSE(wait_for_entry(
            helpers,
            [](const Json& e) {
                return e.value("call", "") == "CreateWebViewEnvironmentWithOptionsInternal" ||
                       e.value("call", "") == "Reload";
            },
            0ms))
            << "no new environment, no reload";

        // The person went on to another of velto's pages; then the browser process ends: a new
        // environment, a new webview in the same window, at that page.
        ASSERT_EQ(pipe.ask({{"do", "navigate"}, {"webview", home}, {"uri", "https://velto.localhost/settings.html"}}),
                  (Json{{"navigated", true}}));
        std::size_t mark = log_entries().size();
        pipe.ask({{"do", "process_failed"}, {"webview", home}, {"kind", 0}});
        ASSERT_TRUE(wait_for_entry(mark, [](const Json& e) {
            return e.value("call", "") == "CreateWebViewEnvironmentWithOptionsInternal";
        })) << "no new environment";
        const auto again = wait_for_entry(mark, [](const Json& e) {
            return e.value("call", "") == "CreateCoreWebView2Controller" && e.value("parent", "") == "velto renderer";
        });
        ASSERT_TRUE(again);
        const int second = (*again)["webview"];
        EXPECT_NE(second, home);
        EXPECT_TRUE(wait_for_entry(mark, [&](const Json& e) {
            return e.value("event", "") == "Served" && e.value("webview", 0) == second &&
                   e.value("uri", "") == "https://velto.localhost/settings.html";
        })) << "the page it showed, in the new webview";
        EXPECT_EQ(pipe.webview(second)["source"], "https://velto.localhost/settings.html");
        EXPECT_TRUE(pipe.webview(home)["closed"].get<bool>()) << "the old webview is let go";
        EXPECT_TRUE(trouble.has("the WebView2 browser process ended; the environment and every webview"));
        EXPECT_TRUE(trouble.wait_for("velto's windows run on the WebView2 runtime 120.0.2210.91 of the stable channel"))
            << "each start of the runtime is logged";
        EXPECT_EQ(app.pages_unavailable(), std::nullopt);

        // Once more: the windows give up their pages, and the person hears why.
        mark = log_entries().size();
        pipe.ask({{"do", "process_failed"}, {"webview", second}, {"kind", 0}});
        HWND notice = shown_notice();
        ASSERT_NE(notice, nullptr) << "no notice";
        EXPECT_NE(GetForegroundWindow(), notice) << "the window in front keeps the keyboard";
        EXPECT_NE(notice_text(notice).find("WebView2 Runtime stopped working"), std::string::npos)
            << notice_text(notice);
        EXPECT_EQ(notice_text(notice).find("kind"), std::string::npos) << notice_text(notice);
        EXPECT_TRUE(trouble.wait_for("velto's windows cannot show their pages"));
        const auto why = app.pages_unavailable();
        ASSERT_TRUE(why);
        EXPECT_NE(why->find("twice within the hour"), std::string::npos) << *why;
        EXPECT_FALSE(wait_for_entry(
            mark, [](const Json& e) { return e.value("call", "") == "CreateWebViewEnvironmentWithOptionsInternal"; },
            0ms))
            << "no third environment";
        // The person closes the notice with Escape; the window is asked for again: the notice again,
        // the empty window stays hidden.
        PostMessageW(notice, WM_KEYDOWN, VK_ESCAPE, 0);
        for (int i = 0; i < 1000 && IsWindowVisible(notice); ++i) std::this_thread::sleep_for(10ms);
        ASSERT_FALSE(IsWindowVisible(notice)) << "Escape closes it";
        EXPECT_TRUE(app.show_window("home"));
        EXPECT_TRUE(IsWindowVisible(notice));
        EXPECT_FALSE(IsWindowVisible(FindWindowExW(nullptr, nullptr, L"VeltoWebWindow", L"velto renderer")));
    });
}

// A web window after the browser process ended: its new webview starts empty, and once it is there
// the window's handler is asked to bring back the page it showed (the application signs it in
// again there); the window keeps its place behind.
TEST(WebviewRoad, AWebWindowIsBroughtBackToItsPageByItsHandlerAfterTheBrowserEnded) {
    std::mutex mu;
    std::vector<std::string> brought;
    Builder builder({"velto.exe"});
    builder.setup([&](App& app) -> std::expected<void, std::string> {
        WebWindowSpec described;
        described.label = "velto";
        described.url = "https://app.velto.test/home";
        described.title = "velto web again";
        described.handlers.navigation = [](App&, const std::string&) { return true; };
        described.handlers.made_again = [&](App& a, const std::string& url) {
            {
                std::lock_guard lk(mu);
                brought.push_back(url + " " + a.current_url("velto").value_or("none"));
            }
            (void)a.navigate("velto", url);  // as the hand-over's last step does
        };
        return app.create_web_window(described);
    });
    auto built = builder.build({fresh("com.velto.test-"), {}});
    ASSERT_TRUE(built.has_value()) << built.error();
    run_with(**built, [&] {
        Pipe pipe;
        ASSERT_TRUE(pipe.open());
        const int web = pipe.webview_in("velto web again");
        ASSERT_NE(web, 0);
        ASSERT_EQ(pipe.ask({{"do", "navigate"}, {"webview", web}, {"uri", "https://app.velto.test/notes/7"}}),
                  (Json{{"navigated", true}}));
        const std::size_t mark = log_entries().size();
        pipe.ask({{"do", "process_failed"}, {"webview", web}, {"kind", 0}});
        const auto made = wait_for_entry(mark, [](const Json& e) {
            return e.value("call", "") == "CreateCoreWebView2Controller" && e.value("parent", "") == "velto web again";
        });
        ASSERT_TRUE(made);
        const int second = (*made)["webview"];
        EXPECT_TRUE(wait_for_entry(mark, [&](const Json& e) {
            return e.value("call", "") == "Navigate" && e.value("webview", 0) == second &&
                   e.value("uri", "") == "about:blank";
        })) << "the new webview starts empty";
        EXPECT_TRUE(wait_for_entry(mark, [&](const Json& e) {
            return e.value("call", "") == "Navigate" && e.value("webview", 0) == second &&
                   e.value("uri", "") == "https://app.velto.test/notes/7";
        })) << "then the handler takes it to its page";
        EXPECT_EQ(pipe.webview(second)["source"], "https://app.velto.test/notes/7");
    });
    std::lock_guard lk(mu);
    EXPECT_EQ(brought, (std::vector<std::string>{"https://app.velto.test/notes/7 about:blank"}))
        << "asked once, with the page it showed, once the new webview was there";
}

// An environment whose completion fails is asked for once more on the same way, then on the next
// (the loader beside this program); when that fails too the log has each with its HRESULT and the
// notice says the runtime did not start. A window's webview that cannot be made is made once more
// (that window only); failing again, it is said with its HRESULT and the notice follows. A browser
// that starts at the second asking, or a webview made at the second, shows the window's page.
TEST(WebviewRoad, AFailedEnvironmentOrWebviewIsLoggedAndTheNoticeNamesIt) {
    const auto calls_since = [](std::size_t mark, std::string_view call) {
        const auto entries = log_entries();
        return std::count_if(entries.begin() + static_cast<std::ptrdiff_t>(std::min(mark, entries.size())),
                             entries.end(), [&](const Json& e) { return e.value("call", "") == call; });
    };
    struct Case {
        const wchar_t* variable;
        const wchar_t* times;  // how many environments or controllers fail; all when none
        std::string logged;
        std::optional<std::string> notice;  // what the notice says; none: the page is shown
        std::string unavailable;            // what the application hears, beside the HRESULT
        long internal_calls;                // the runtime's own entry point, asked so often
        long loader_calls;                  // the loader's
        long controllers;                   // webviews asked for
    };
    const Case cases[] = {
        {L"VELTO_WEBVIEW2_DOUBLE_FAIL_ENVIRONMENT", nullptr, "the environment did not start",
         "Runtime 120.0.2210.91 is installed on this PC but did not start", "did not start", 2, 2, 0},
        {L"VELTO_WEBVIEW2_DOUBLE_FAIL_CONTROLLER", nullptr, "the webview of a window could not be made",
         "WebView2 Runtime stopped working", "could not be made", 1, 0, 2},
        {L"VELTO_WEBVIEW2_DOUBLE_FAIL_ENVIRONMENT", L"1", "the environment did not start", std::nullopt, "", 2, 0, 1},
        {L"VELTO_WEBVIEW2_DOUBLE_FAIL_CONTROLLER", L"1", "(0x80004005)); it is made once more", std::nullopt, "", 1, 0,
         2},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(to_utf8(c.variable) + (c.times ? " once" : ""));
        SetEnvironmentVariableW(c.variable, L"80004005");
        SetEnvironmentVariableW(L"VELTO_WEBVIEW2_DOUBLE_FAIL_ENVIRONMENT_TIMES", c.times);
        SetEnvironmentVariableW(L"VELTO_WEBVIEW2_DOUBLE_FAIL_CONTROLLER_TIMES", c.times);
        TroubleLines trouble;
        Builder builder({"velto.exe"});
        with_home_window(builder, trouble, "velto failing", true);
        const std::size_t mark = log_entries().size();
        auto built = builder.build({fresh("com.velto.test-"), {}});
        ASSERT_TRUE(built.has_value()) << built.error();
        App& app = (*built)->app();
        run_with(**built, [&] {
            EXPECT_TRUE(trouble.wait_for(c.logged)) << fmt::format("{}", fmt::join(trouble.lines, "\n"));
            EXPECT_TRUE(trouble.has("0x80004005"));
            if (!c.notice) {
                EXPECT_TRUE(wait_for_entry(mark, [](const Json& e) {
                    return e.value("event", "") == "Served" &&
                           e.value("uri", "") == "https://velto.localhost/index.html";
                })) << "the page, once the browser started";
                EXPECT_EQ(app.pages_unavailable(), std::nullopt);
                EXPECT_FALSE(IsWindowVisible(FindWindowW(kNoticeWindowClass, nullptr)));
            } else {
                HWND notice = shown_notice();
                ASSERT_NE(notice, nullptr);
                EXPECT_NE(notice_text(notice).find(*c.notice), std::string::npos) << notice_text(notice);
                EXPECT_EQ(notice_text(notice).find("0x"), std::string::npos) << notice_text(notice);
                const auto why = app.pages_unavailable();
                ASSERT_TRUE(why);
                EXPECT_NE(why->find("0x80004005"), std::string::npos) << *why;
                EXPECT_NE(why->find(c.unavailable), std::string::npos) << *why;
            }
            EXPECT_EQ(calls_since(mark, "CreateWebViewEnvironmentWithOptionsInternal"), c.internal_calls);
            EXPECT_EQ(calls_since(mark, "CreateCoreWebView2EnvironmentWithOptions"), c.loader_calls);
            EXPECT_EQ(calls_since(mark, "CreateCoreWebView2Controller"), c.controllers);
        });
        SetEnvironmentVariableW(c.variable, nullptr);
    }
    SetEnvironmentVariableW(L"VELTO_WEBVIEW2_DOUBLE_FAIL_ENVIRONMENT_TIMES", nullptr);
    SetEnvironmentVariableW(L"VELTO_WEBVIEW2_DOUBLE_FAIL_CONTROLLER_TIMES", nullptr);
}

// Two windows, and the first one's webview cannot be made twice (the double fails the first three
// controllers: the first window's two and the second window's first): that window gives up its page
// alone, hides, and the notice says what happened to it and that opening it again mends it; the second
// keeps its page, and the pages stay available. Asked for again, the first window gets a new webview
// at its page and the notice goes.
TEST(WebviewRoad, AWindowWhoseWebviewFailsTwiceGivesUpAloneAndIsMadeAgainWhenAskedFor) {
    SetEnvironmentVariableW(L"VELTO_WEBVIEW2_DOUBLE_FAIL_CONTROLLER", L"80004005");
    SetEnvironmentVariableW(L"VELTO_WEBVIEW2_DOUBLE_FAIL_CONTROLLER_TIMES", L"3 one-window");
    TroubleLines trouble;
    Builder builder({"velto.exe"});
    builder.own_pages([](std::string_view path) {
        return SchemeResponse{200, "text/html", "<html>" + std::string(path) + "</html>", {}};
    });
    builder.on_pages_trouble([&trouble](App&, const std::string& line) { trouble.hear(line); })
        .setup([](App& app) -> std::expected<void, std::string> {
            if (!app.create_window({"home", "velto://localhost/index.html", "velto one A", true}) ||
                !app.create_window({"other", "velto://localhost/other.html", "velto one B", true}))
                return std::unexpected(std::string("no windows"));
            return {};
        });
    const std::size_t before = log_entries().size();
    auto built = builder.build({fresh("com.velto.test-"), {}});
    ASSERT_TRUE(built.has_value()) << built.error();
    App& app = (*built)->app();
    const auto served = [&](std::size_t after, const std::string& uri) {
        return wait_for_entry(
            after, [&](const Json& e) { return e.value("event", "") == "Served" && e.value("uri", "") == uri; });
    };
    run_with(**built, [&] {
        ASSERT_TRUE(trouble.wait_for("the webview of \"home\" is given up"))
            << fmt::format("{}", fmt::join(trouble.lines, "\n"));
        EXPECT_TRUE(served(before, "https://velto.localhost/other.html")) << "the second window keeps its page";
        EXPECT_FALSE(wait_for_entry(
            before,
            [](const Json& e) {
                return e.value("event", "") == "Served" && e.value("uri", "") == "https://velto.localhost/index.html";
            },
            0ms))
            << "the first window showed nothing";
        EXPECT_EQ(app.pages_unavailable(), std::nullopt) << "the pages are there: one window gave up";
        EXPECT_FALSE(trouble.has("velto's windows cannot show their pages"));
        HWND notice = shown_notice();
        ASSERT_NE(notice, nullptr) << "the person hears why the window did not come";
        // What happened to that window and what mends it; the runtime runs and is not to blame.
        EXPECT_NE(notice_text(notice).find("One of velto's windows could not show its page"), std::string::npos)
            << notice_text(notice);
        EXPECT_NE(notice_text(notice).find("Open it again"), std::string::npos) << notice_text(notice);
        EXPECT_EQ(notice_text(notice).find("WebView2"), std::string::npos) << notice_text(notice);
        EXPECT_FALSE(IsWindowVisible(FindWindowExW(nullptr, nullptr, L"VeltoWebWindow", L"velto one A")));
        EXPECT_TRUE(IsWindowVisible(FindWindowExW(nullptr, nullptr, L"VeltoWebWindow", L"velto one B")));

        // Asked for again: a new webview (the double makes it now), at its page, and the window shows.
        const std::size_t mark = log_entries().size();
        EXPECT_TRUE(app.show_window("home"));
        EXPECT_TRUE(wait_for_entry(mark, [](const Json& e) {
            return e.value("call", "") == "CreateCoreWebView2Controller" && e.value("parent", "") == "velto one A";
        }));
        EXPECT_TRUE(served(mark, "https://velto.localhost/index.html")) << "its page, in the new webview";
        EXPECT_TRUE(IsWindowVisible(FindWindowExW(nullptr, nullptr, L"VeltoWebWindow", L"velto one A")));
        EXPECT_EQ(app.pages_unavailable(), std::nullopt);
        EXPECT_FALSE(IsWindow(notice) && IsWindowVisible(notice)) << "mended: the notice is gone";
    });
    SetEnvironmentVariableW(L"VELTO_WEBVIEW2_DOUBLE_FAIL_CONTROLLER", nullptr);
    SetEnvironmentVariableW(L"VELTO_WEBVIEW2_DOUBLE_FAIL_CONTROLLER_TIMES", nullptr);
}

// A window given up whose application closes it (velto closes such a web window, to open it anew):
// the notice of the give-up carries no download link and no copy button (the runtime is not to
// blame), stays while the window is gone, and goes once a window of that label is made anew.
TEST(WebviewRoad, TheNoticeOfAGiveUpNeedsNoDownloadAndGoesWhenTheClosedWindowIsMadeAnew) {
    SetEnvironmentVariableW(L"VELTO_WEBVIEW2_DOUBLE_FAIL_CONTROLLER", L"80004005");
    SetEnvironmentVariableW(L"VELTO_WEBVIEW2_DOUBLE_FAIL_CONTROLLER_TIMES", L"3 closed-window");
    TroubleLines trouble;
    Builder builder({"velto.exe"});
    builder.own_pages([](std::string_view path) {
        return SchemeResponse{200, "text/html", "<html>" + std::string(path) + "</html>", {}};
    });
    builder.on_pages_trouble([&trouble](App&, const std::string& line) { trouble.hear(line); })
        .setup([](App& app) -> std::expected<void, std::string> {
            if (!app.create_window({"home", "velto://localhost/index.html", "velto anew A", true}) ||
                !app.create_window({"other", "velto://localhost/other.html", "velto anew B", true}))
                return std::unexpected(std::string("no windows"));
            return {};
        });
    auto built = builder.build({fresh("com.velto.test-"), {}});
    ASSERT_TRUE(built.has_value()) << built.error();
    App& app = (*built)->app();
    run_with(**built, [&] {
        ASSERT_TRUE(trouble.wait_for("the webview of \"home\" is given up"))
            << fmt::format("{}", fmt::join(trouble.lines, "\n"));
        HWND notice = shown_notice();
        ASSERT_NE(notice, nullptr);
        EXPECT_NE(notice_text(notice).find("One of velto's windows could not show its page"), std::string::npos);
        EXPECT_FALSE(IsWindowVisible(GetDlgItem(notice, 102))) << "no download link";
        EXPECT_FALSE(IsWindowVisible(GetDlgItem(notice, 103))) << "no Copy address";
        EXPECT_TRUE(IsWindowVisible(GetDlgItem(notice, IDCANCEL))) << "Close stays";

        // The application closes the given-up window: the notice still tells what mends it.
        EXPECT_TRUE(app.close_window("home"));
        EXPECT_TRUE(IsWindowVisible(notice));
        // Opened again, a new window of that label: mended, the notice goes.
        EXPECT_TRUE(app.create_window({"home", "velto://localhost/index.html", "velto anew A", true}));
        EXPECT_TRUE(trouble.wait_for("the webview of \"home\" is made anew"));
        EXPECT_FALSE(IsWindow(notice) && IsWindowVisible(notice)) << "mended: the notice is gone";
    });
    SetEnvironmentVariableW(L"VELTO_WEBVIEW2_DOUBLE_FAIL_CONTROLLER", nullptr);
    SetEnvironmentVariableW(L"VELTO_WEBVIEW2_DOUBLE_FAIL_CONTROLLER_TIMES", nullptr);
}

// The pill's webview fails twice: it gives up alone (the home window keeps its page) and, the next
// time a dictation shows it, it is made again at its page, shows, and its page gets the state the
// dictation told it meanwhile.
TEST(WebviewRoad, APillWhoseWebviewFailsTwiceIsMadeAgainWhenItIsNextShown) {
    SetEnvironmentVariableW(L"VELTO_WEBVIEW2_DOUBLE_FAIL_CONTROLLER", L"80004005");
    SetEnvironmentVariableW(L"VELTO_WEBVIEW2_DOUBLE_FAIL_CONTROLLER_TIMES", L"3 the-pill");
    TroubleLines trouble;
    Builder builder({"velto.exe"});
    builder.own_pages([](std::string_view path) {
        return SchemeResponse{200, "text/html", "<html>" + std::string(path) + "</html>", {}};
    });
    builder.on_pages_trouble([&trouble](App&, const std::string& line) { trouble.hear(line); })
        .setup([](App& app) -> std::expected<void, std::string> {
            WindowSpec pill{"indicator", "velto://localhost/indicator.html", "velto pill B", false};
            pill.floating = FloatingLook{480, 180};
            if (!app.create_window(pill) ||
                !app.create_window({"home", "velto://localhost/index.html", "velto pill home", true}))
                return std::unexpected(std::string("no windows"));
            return {};
        });
    const std::size_t before = log_entries().size();
    auto built = builder.build({fresh("com.velto.test-"), {}});
    ASSERT_TRUE(built.has_value()) << built.error();
    App& app = (*built)->app();
    const auto served = [&](std::size_t after, const std::string& uri) {
        return wait_for_entry(
            after, [&](const Json& e) { return e.value("event", "") == "Served" && e.value("uri", "") == uri; });
    };
    run_with(**built, [&] {
        ASSERT_TRUE(trouble.wait_for("the webview of \"indicator\" is given up"))
            << fmt::format("{}", fmt::join(trouble.lines, "\n"));
        EXPECT_TRUE(served(before, "https://velto.localhost/index.html")) << "the home window keeps its page";
        EXPECT_EQ(app.pages_unavailable(), std::nullopt);

        // The next dictation tells the pill its state, then shows it.
        const std::size_t mark = log_entries().size();
        app.emit_to("indicator", "phase", Json{{"phase", "listening"}});
        EXPECT_TRUE(app.show_window("indicator"));
        EXPECT_TRUE(wait_for_entry(mark, [](const Json& e) {
            return e.value("call", "") == "CreateCoreWebView2Controller" && e.value("parent", "") == "velto pill B";
        })) << "a new webview for the pill";
        EXPECT_TRUE(served(mark, "https://velto.localhost/indicator.html")) << "its page, in the new webview";
        // The new page hears what it was told while it was not there.
        EXPECT_TRUE(wait_for_entry(mark, [](const Json& e) {
            return e.value("call", "") == "PostWebMessageAsJson" &&
                   e.value("json", "").find("\"listening\"") != std::string::npos;
        })) << "the pill's state, in its new page";
        EXPECT_TRUE(IsWindowVisible(FindWindowExW(nullptr, nullptr, L"VeltoFloatingWindow", L"velto pill B")));
        EXPECT_TRUE(app.hide_window("indicator"));
    });
    SetEnvironmentVariableW(L"VELTO_WEBVIEW2_DOUBLE_FAIL_CONTROLLER", nullptr);
    SetEnvironmentVariableW(L"VELTO_WEBVIEW2_DOUBLE_FAIL_CONTROLLER_TIMES", nullptr);
}

// The browser process ends and no environment can be made again (every way refuses at once, as
// when the runtime went): the windows give up their pages, the shown one hides, the person gets the
// notice, and the application hears that the pages are gone.
TEST(WebviewRoad, AnEndedBrowserWhoseEnvironmentCannotBeMadeAgainLeavesTheWindowsToTheNotice) {
    TroubleLines trouble;
    Builder builder({"velto.exe"});
    builder.own_pages([](std::string_view path) {
        return SchemeResponse{200, "text/html", "<html>" + std::string(path) + "</html>", {}};
    });
    builder.on_pages_trouble([&trouble](App&, const std::string& line) { trouble.hear(line); })
        .setup([](App& app) -> std::expected<void, std::string> {
            if (!app.create_window({"home", "velto://localhost/index.html", "velto end A", true}) ||
                !app.create_window({"other", "velto://localhost/other.html", "velto end B", false}))
                return std::unexpected(std::string("no windows"));
            return {};
        });
    auto built = builder.build({fresh("com.velto.test-"), {}});
    ASSERT_TRUE(built.has_value()) << built.error();
    App& app = (*built)->app();
    run_with(**built, [&] {
        Pipe pipe;
        ASSERT_TRUE(pipe.open());
        const int home = pipe.webview_in("velto end A");
        ASSERT_NE(home, 0);
        ASSERT_NE(pipe.webview_in("velto end B"), 0);
        SetEnvironmentVariableW(L"VELTO_WEBVIEW2_DOUBLE_REFUSE_ENVIRONMENT", L"80070002");
        const std::size_t mark = log_entries().size();
        pipe.ask({{"do", "process_failed"}, {"webview", home}, {"kind", 0}});
        ASSERT_TRUE(trouble.wait_for("velto's windows cannot show their pages"))
            << fmt::format("{}", fmt::join(trouble.lines, "\n"));
        EXPECT_TRUE(trouble.has("the new environment did not start"));
        HWND notice = shown_notice();
        ASSERT_NE(notice, nullptr) << "no notice";
        EXPECT_NE(notice_text(notice).find("stopped working"), std::string::npos) << notice_text(notice);
        const auto why = app.pages_unavailable();
        ASSERT_TRUE(why) << "the application hears that the pages are gone";
        EXPECT_NE(why->find("did not start again"), std::string::npos) << *why;
        EXPECT_FALSE(IsWindowVisible(FindWindowExW(nullptr, nullptr, L"VeltoWebWindow", L"velto end A")));
        EXPECT_FALSE(wait_for_entry(
            mark, [](const Json& e) { return e.value("call", "") == "CreateCoreWebView2Controller"; }, 0ms))
            << "no webview without an environment";
        // Asked for again: the notice, not an empty window.
        PostMessageW(notice, WM_KEYDOWN, VK_ESCAPE, 0);
        for (int i = 0; i < 1000 && IsWindowVisible(notice); ++i) std::this_thread::sleep_for(10ms);
        EXPECT_TRUE(app.show_window("other"));
        EXPECT_TRUE(IsWindowVisible(notice));
        EXPECT_FALSE(IsWindowVisible(FindWindowExW(nullptr, nullptr, L"VeltoWebWindow", L"velto end B")));
    });
    SetEnvironmentVariableW(L"VELTO_WEBVIEW2_DOUBLE_REFUSE_ENVIRONMENT", nullptr);
}

// Which way to the runtime the shell takes, as the runtime's own loader searches: the stable
// channel first and a preview channel only when no stable runtime is usable (or the environment asks
// for the preview channels first), in a channel the person's install before the machine's (also in
// the 32-bit view), whatever a later one's version; a fixed-version folder the setting names
// comes before the registry, through the runtime's own entry point (as a fixed folder), a relative
// one inside the program's folder; a recorded runtime that cannot be used, or none, leaves the
// loader beside the program, and the log says what was left out (for a fixed folder without a
// runtime, the record it keeps velto from) and which runtime runs (the loader by its path).
TEST(WebviewRoad, TheStableRecordedRuntimeOrAFixedFolderComesFirstAndTheLoaderIsTheFallback) {
    struct Case {
        const char* name;
        std::optional<std::wstring> record;          // the stable channel's "EBWebView" for this person
        std::optional<std::wstring> machine;         // the beta channel's, per machine in the 32-bit view
        std::optional<std::wstring> machine_stable;  // the stable channel's, per machine
        std::optional<std::wstring> fixed;           // WEBVIEW2_BROWSER_EXECUTABLE_FOLDER
        const wchar_t* preference;                   // WEBVIEW2_RELEASE_CHANNEL_PREFERENCE
        const char* call;
        std::optional<std::filesystem::path> library;  // the client library started
        int runtime_kind;                              // of the runtime's own entry point
        std::string logged;
    };
    constexpr const wchar_t* kMachineBetaClientState =
        L"SOFTWARE\\WOW6432Node\\Microsoft\\EdgeUpdate\\ClientState\\{2CD8A007-E189-409D-A2C8-9AF4EF3C72AA}";
    constexpr const wchar_t* kMachineStableClientState =
        L"SOFTWARE\\WOW6432Node\\Microsoft\\EdgeUpdate\\ClientState\\{F3017226-FE2A-4295-8BDF-00C3A9A7E4C5}";
    const auto set_record = [](HKEY root, const wchar_t* key, const std::optional<std::wstring>& folder) {
        if (!folder) {
            RegDeleteKeyValueW(root, key, L"EBWebView");
            return true;
        }
        return RegSetKeyValueW(root, key, L"EBWebView", REG_SZ, folder->c_str(),
                               static_cast<DWORD>((folder->size() + 1) * sizeof(wchar_t))) == ERROR_SUCCESS;
    };
    const auto copy_runtime = [](const std::filesystem::path& to) {
        std::filesystem::create_directories(runtime_library(to).parent_path());
        std::filesystem::copy_file(runtime_library(installed_folder()), runtime_library(to),
                                   std::filesystem::copy_options::overwrite_existing);
    };
    // A newer runtime beside the installed one: the same double under another version's folder;
    // and one in a folder inside this program's, named by a relative setting.
    const std::filesystem::path newer = installed_folder().parent_path() / "121.0.2277.83";
    copy_runtime(newer);
    wchar_t program[MAX_PATH] = {};
    GetModuleFileNameW(nullptr, program, MAX_PATH);
    const std::string beside = fresh("fixed-runtime-");
    const std::filesystem::path relative = std::filesystem::path(program).parent_path() / beside / "120.0.2210.91";
    copy_runtime(relative);
    const std::wstring relative_setting = to_wide(beside) + L"\\120.0.2210.91";
    const std::wstring installed = installed_folder().wstring();
    const auto internal = "CreateWebViewEnvironmentWithOptionsInternal";
    const auto loader = "CreateCoreWebView2EnvironmentWithOptions";
    const auto too_old = (installed_folder().parent_path() / "85.0.564.44").wstring();
    const Case cases[] = {
        {"stable before a newer beta", installed, newer.wstring(), std::nullopt, std::nullopt, nullptr, internal,
         runtime_library(installed_folder()), 0, "120.0.2210.91 of the stable channel (recorded in HKCU stable"},
        {"the preview asked for first", installed, newer.wstring(), std::nullopt, std::nullopt, L"1", internal,
         runtime_library(newer), 0, "the preview channels are searched first"},
        {"a beta when no stable one is usable", too_old, newer.wstring(), std::nullopt, std::nullopt, nullptr, internal,
         runtime_library(newer), 0, "121.0.2277.83 of the beta channel"},
        {"the person's before the machine's", newer.wstring(), std::nullopt, installed, std::nullopt, nullptr, internal,
         runtime_library(newer), 0, "121.0.2277.83 of the stable channel (recorded in HKCU stable"},
        {"fixed folder", installed, newer.wstring(), std::nullopt, installed, nullptr, internal,
         runtime_library(installed_folder()), 1, "the WebView2 runtime of a fixed folder"},
        {"relative fixed folder", installed, std::nullopt, std::nullopt, relative_setting, nullptr, internal,
         runtime_library(relative), 1, "is taken from velto's folder"},
        {"nothing recorded", std::nullopt, std::nullopt, std::nullopt, std::nullopt, nullptr, loader, std::nullopt, -1,
         "the runtime the WebView2 loader beside velto.exe found (" +
             (std::filesystem::path(program).parent_path() / "WebView2Loader.dll").string() + ")"},
        {"recorded folder gone", L"C:\\nowhere\\121.0.2277.83", std::nullopt, std::nullopt, std::nullopt, nullptr,
         loader, std::nullopt, -1, "is not there"},
        {"recorded version too old", too_old, std::nullopt, std::nullopt, std::nullopt, nullptr, loader, std::nullopt,
         -1, "older than 86.0.616.0"},
        {"fixed folder without the library", installed, std::nullopt, std::nullopt, L"C:\\nowhere", nullptr, loader,
         std::nullopt, -1,
         "is not there; the registry records a WebView2 runtime at " + installed_folder().string() +
             " (HKCU stable), which is not taken"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_TRUE(set_record(HKEY_CURRENT_USER, kStableClientState, c.record));
        ASSERT_TRUE(set_record(HKEY_LOCAL_MACHINE, kMachineBetaClientState, c.machine));
        ASSERT_TRUE(set_record(HKEY_LOCAL_MACHINE, kMachineStableClientState, c.machine_stable));
        SetEnvironmentVariableW(L"WEBVIEW2_BROWSER_EXECUTABLE_FOLDER", c.fixed ? c.fixed->c_str() : nullptr);
        SetEnvironmentVariableW(L"WEBVIEW2_RELEASE_CHANNEL_PREFERENCE", c.preference);
        TroubleLines trouble;
        Builder builder({"velto.exe"});
        with_home_window(builder, trouble, "velto roads", false);
        const std::size_t before = log_entries().size();
        auto built = builder.build({fresh("com.velto.test-"), {}});
        ASSERT_TRUE(built.has_value()) << built.error();
        App& app = (*built)->app();
        run_with(**built, [&] {
            const auto environment =
                wait_for_entry(before, [&](const Json& e) { return e.value("call", "") == c.call; });
            ASSERT_TRUE(environment);
            if (c.runtime_kind >= 0) {
                EXPECT_EQ((*environment)["runtime_kind"], c.runtime_kind);
                EXPECT_EQ((*environment)["target_version"], "86.0.616.0") << "one target for every runtime";
            }
            if (c.library) {
                EXPECT_EQ((*environment)["library"], c.library->string());
            }
            EXPECT_TRUE(wait_for_entry(before, [](const Json& e) {
                return e.value("call", "") == "CreateCoreWebView2Controller" && e.value("parent", "") == "velto roads";
            }));
            EXPECT_EQ(app.pages_unavailable(), std::nullopt);
            EXPECT_TRUE(trouble.wait_for("velto's windows run on ")) << "the start says which runtime runs";
            EXPECT_TRUE(trouble.wait_for("; it reports version 1")) << "and the version the runtime reports";
            EXPECT_TRUE(trouble.wait_for(c.logged)) << fmt::format("{}", fmt::join(trouble.lines, "\n"));
        });
    }
    SetEnvironmentVariableW(L"WEBVIEW2_BROWSER_EXECUTABLE_FOLDER", nullptr);
    SetEnvironmentVariableW(L"WEBVIEW2_RELEASE_CHANNEL_PREFERENCE", nullptr);
    set_record(HKEY_LOCAL_MACHINE, kMachineBetaClientState, std::nullopt);
    set_record(HKEY_LOCAL_MACHINE, kMachineStableClientState, std::nullopt);
    std::error_code ignored;
    std::filesystem::remove_all(relative.parent_path(), ignored);
    EXPECT_TRUE(record_runtime(true));
}

// The window thread is held past the answer time. A question asked meanwhile is given up: its task
// never runs on the asker's frame, which the asker marked as dead once the answer time was up, and
// the log names the question and what held the thread. A question whose task is under way when the
// time is up is waited for to its end, and gets its answer.
TEST(WebviewRoad, AQuestionGivenUpWhileTheWindowThreadIsHeldNeverRunsAndOneUnderWayIsWaitedFor) {
    constexpr auto kAnswerTime = 400ms;
    TroubleLines trouble;
    Builder builder({"velto.exe"});
    builder.on_pages_trouble([&trouble](App&, const std::string& line) { trouble.hear(line); })
        .on_window_event([&](App&, const std::string& label, WindowEvent& event) {
            // The close's own task runs past the answer time.
            if (label == "slow" && event.kind == WindowEvent::Kind::Destroyed)
                std::this_thread::sleep_for(3 * kAnswerTime);
        })
        .setup([](App& app) -> std::expected<void, std::string> {
            if (!app.create_window({"home", "velto://localhost/index.html", "velto held", false}) ||
                !app.create_window({"slow", "velto://localhost/index.html", "velto slow", false}))
                return std::unexpected(std::string("no windows"));
            return {};
        });
    ShellConfig config{fresh("com.velto.test-"), {}};
    config.answer_time = kAnswerTime;
    auto built = builder.build(config);
    ASSERT_TRUE(built.has_value()) << built.error();
    App& app = (*built)->app();
    run_with(**built, [&] {
        std::mutex mu;
        std::condition_variable changed;
        bool held = false, release = false, asked = false, frame_dead = false;
        app.post([&] {
            std::unique_lock lk(mu);
            held = true;
            changed.notify_all();
            changed.wait(lk, [&] { return release; });
        });
        {
            std::unique_lock lk(mu);
            changed.wait(lk, [&] { return held; });
        }
        bool made = true;
        std::thread asker([&] {
            WindowSpec late{"late", "velto://localhost/index.html", "velto late", false};
            made = app.create_window(late);
            // The asker's frame, as its task would find it now.
            late.label = "dead-frame";
            late.title = "velto dead frame";
            std::unique_lock lk(mu);
            asked = true;
            changed.notify_all();
            changed.wait(lk, [&] { return frame_dead; });
        });
        {
            std::unique_lock lk(mu);
            changed.wait(lk, [&] { return asked; });
            release = true;
        }
        changed.notify_all();
        // Asked after it, so answered after the given-up task's turn.
        (void)app.current_url("home");
        const auto windows = app.windows();
        {
            std::lock_guard lk(mu);
            frame_dead = true;
        }
        changed.notify_all();
        asker.join();
        EXPECT_FALSE(made);
        for (const auto& w : windows) EXPECT_TRUE(w.label == "home" || w.label == "slow") << w.label;
        EXPECT_EQ(FindWindowExW(nullptr, nullptr, L"VeltoWebWindow", L"velto dead frame"), nullptr);
        EXPECT_TRUE(trouble.has("\"create_window\"")) << fmt::format("{}", fmt::join(trouble.lines, "\n"));
        EXPECT_TRUE(trouble.has("held by \"a task the application posted\""))
            << fmt::format("{}", fmt::join(trouble.lines, "\n"));

        const auto start = std::chrono::steady_clock::now();
        EXPECT_TRUE(app.close_window("slow")) << "its answer, after its end";
        EXPECT_GE(std::chrono::steady_clock::now() - start, 3 * kAnswerTime);
        EXPECT_TRUE(trouble.has("\"close_window\" has run")) << fmt::format("{}", fmt::join(trouble.lines, "\n"));
    });
}

// The window thread held outside velto's tasks (here by a message to a window of the test's own): a
// question given up meanwhile is logged with what is known, that no task of velto's held the
// thread, and not with a guess at what did.
namespace held_outside {
std::mutex mu;
std::condition_variable changed;
bool held = false, release = false;
LRESULT CALLBACK holding_proc(HWND hwnd, UINT message, WPARAM w, LPARAM l) {
    if (message != WM_APP) return DefWindowProcW(hwnd, message, w, l);
    std::unique_lock lk(mu);
    held = true;
    changed.notify_all();
    changed.wait(lk, [] { return release; });
    return 0;
}
}  // namespace held_outside

TEST(WebviewRoad, AThreadHeldOutsideVeltosTasksIsSaidToBeHeldByNoTaskOfVeltos) {
    using namespace held_outside;
    constexpr auto kAnswerTime = 400ms;
    TroubleLines trouble;
    Builder builder({"velto.exe"});
    builder.on_pages_trouble([&trouble](App&, const std::string& line) { trouble.hear(line); })
        .setup([](App& app) -> std::expected<void, std::string> {
            if (!app.create_window({"home", "velto://localhost/index.html", "velto held outside", false}))
                return std::unexpected(std::string("no window"));
            return {};
        });
    ShellConfig config{fresh("com.velto.test-"), {}};
    config.answer_time = kAnswerTime;
    auto built = builder.build(config);
    ASSERT_TRUE(built.has_value()) << built.error();
    App& app = (*built)->app();
    run_with(**built, [&] {
        std::promise<HWND> made;
        app.post([&made] {
            WNDCLASSEXW cls{};
            cls.cbSize = sizeof cls;
            cls.lpfnWndProc = holding_proc;
            cls.hInstance = GetModuleHandleW(nullptr);
            cls.lpszClassName = L"VeltoTestHoldingWindow";
            RegisterClassExW(&cls);
            made.set_value(CreateWindowExW(0, cls.lpszClassName, L"", 0, 0, 0, 0, 0, HWND_MESSAGE, nullptr,
                                           cls.hInstance, nullptr));
        });
        auto made_future = made.get_future();
        ASSERT_EQ(made_future.wait_for(20s), std::future_status::ready);
        HWND own = made_future.get();
        ASSERT_NE(own, nullptr);
        PostMessageW(own, WM_APP, 0, 0);
        {
            std::unique_lock lk(mu);
            ASSERT_TRUE(changed.wait_for(lk, 20s, [] { return held; }));
        }
        EXPECT_FALSE(app.create_window({"late", "velto://localhost/index.html", "velto late outside", false}));
        {
            std::lock_guard lk(mu);
            release = true;
        }
        changed.notify_all();
        EXPECT_TRUE(trouble.has("\"create_window\"")) << fmt::format("{}", fmt::join(trouble.lines, "\n"));
        EXPECT_TRUE(trouble.has("held by no task of velto's, with "))
            << fmt::format("{}", fmt::join(trouble.lines, "\n"));
        EXPECT_FALSE(trouble.has("a window's message"));
        app.post([own] { DestroyWindow(own); });
    });
}

// The quit's saving runs in the run's last event and waits for tasks that may ask the shell for
// something: such a question is answered at once (with nothing), never after the shell's answer
// time, so that a quit from the tray is as quick as one from the console.
TEST(WebviewRoad, ATaskAskingTheShellWhileVeltoQuitsIsAnsweredAtOnce) {
    Builder builder({"velto.exe"});
    builder.setup([](App& app) -> std::expected<void, std::string> {
        if (!app.create_window({"home", "velto://localhost/index.html", "velto quits", false}))
            return std::unexpected(std::string("no home window"));
        return {};
    });
    auto built = builder.build({fresh("com.velto.test-"), {}});
    ASSERT_TRUE(built.has_value()) << built.error();
    App& app = (*built)->app();
    app.post([&] { app.exit(0); });
    std::chrono::milliseconds waited{-1};
    bool shown = true;
    const int code = (*built)->run([&](App& a, RunEvent& e) {
        if (e.kind != RunEvent::Kind::Exit) return;
        const auto start = std::chrono::steady_clock::now();
        std::thread([&] { shown = a.show_window("home"); }).join();
        waited = std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - start);
    });
    EXPECT_EQ(code, 0);
    EXPECT_FALSE(shown);
    EXPECT_GE(waited.count(), 0);
    EXPECT_LT(waited, 1000ms);
}

}  // namespace
}  // namespace velto::platform

int main(int argc, char** argv) {
    velto::platform::double_files();  // named before the shell loads the double
    // A web address a window hands to the browser goes nowhere here (wine's browser is told off).
    SetEnvironmentVariableW(L"WINEDLLOVERRIDES", L"mscoree,mshtml=;winebrowser.exe=d");
    testing::InitGoogleTest(&argc, argv);
    // A run that was killed left its record behind: gone before this one records its own.
    velto::platform::record_runtime(false);
    if (!velto::platform::install_runtime()) {
        std::fprintf(stderr, "the double could not be installed as a runtime\n");
        return 1;
    }
    const int result = RUN_ALL_TESTS();
    velto::platform::record_runtime(false);
    return result;
}
