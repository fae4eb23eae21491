// The webview shell on Windows. Wine has no WebView2 runtime, so its windows stay native and empty
// here: what runs is everything around the webviews (windows, their events and places, the tray,
// deep links, the loop), and the webview interfaces' binary layout is checked against the published one.
#include "platform/windows/webview_shell.h"

#include <windows.h>
#include <shellapi.h>

#include <gtest/gtest.h>

#include <fmt/format.h>

#include "platform/random.h"
#include "platform/windows/runtime_notice_window.h"
#include "platform/windows/tray_icon.h"
#include "platform/windows/webview2.h"
#include "platform/windows/webview_host.h"
#include "platform/windows/webview_runtime_lookup.h"
#include "platform/windows/wide_text.h"

namespace velto::platform {
namespace {

// The vtable slot of a virtual method: g++ (also for mingw) keeps a virtual method pointer as one
// more than the slot's byte offset.
template <class M>
std::size_t slot_of(M method) {
    struct Raw {
        std::uintptr_t ptr;
        std::ptrdiff_t adjust;
    };
    static_assert(sizeof(M) == sizeof(Raw));
    Raw raw;
    std::memcpy(&raw, &method, sizeof raw);
    return (raw.ptr - 1) / sizeof(void*);
}

TEST(WebView2Interfaces, EveryCalledMethodSitsInItsPublishedSlot) {
    using namespace webview2;
    struct Case {
        std::size_t slot;
        std::size_t expected;
        const char* name;
    };
    const Case cases[] = {
        {slot_of(&ICoreWebView2Environment::CreateCoreWebView2Controller), 3,
         "Environment.CreateCoreWebView2Controller"},
        {slot_of(&ICoreWebView2Environment::CreateWebResourceResponse), 4, "Environment.CreateWebResourceResponse"},
        {slot_of(&ICoreWebView2Environment::get_BrowserVersionString), 5, "Environment.get_BrowserVersionString"},
        {slot_of(&ICoreWebView2Controller::put_IsVisible), 4, "Controller.put_IsVisible"},
        {slot_of(&ICoreWebView2Controller::put_Bounds), 6, "Controller.put_Bounds"},
        {slot_of(&ICoreWebView2Controller::Close), 24, "Controller.Close"},
        {slot_of(&ICoreWebView2Controller::get_CoreWebView2), 25, "Controller.get_CoreWebView2"},
        {slot_of(&ICoreWebView2Controller2::put_DefaultBackgroundColor), 27, "Controller2.put_DefaultBackgroundColor"},
        {slot_of(&ICoreWebView2::get_Source), 4, "WebView.get_Source"},
        {slot_of(&ICoreWebView2::Navigate), 5, "WebView.Navigate"},
        {slot_of(&ICoreWebView2::add_NavigationCompleted), 15, "WebView.add_NavigationCompleted"},
        {slot_of(&ICoreWebView2::AddScriptToExecuteOnDocumentCreated), 27,
         "WebView.AddScriptToExecuteOnDocumentCreated"},
        {slot_of(&ICoreWebView2::add_ProcessFailed), 25, "WebView.add_ProcessFailed"},
        {slot_of(&ICoreWebView2::ExecuteScript), 29, "WebView.ExecuteScript"},
        {slot_of(&ICoreWebView2::Reload), 31, "WebView.Reload"},
        {slot_of(&ICoreWebView2ProcessFailedEventArgs::get_ProcessFailedKind), 3, "Failed.get_ProcessFailedKind"},
        {slot_of(&ICoreWebView2::PostWebMessageAsJson), 32, "WebView.PostWebMessageAsJson"},
        {slot_of(&ICoreWebView2::add_WebMessageReceived), 34, "WebView.add_WebMessageReceived"},
        {slot_of(&ICoreWebView2::add_WebResourceRequested), 55, "WebView.add_WebResourceRequested"},
        {slot_of(&ICoreWebView2::AddWebResourceRequestedFilter), 57, "WebView.AddWebResourceRequestedFilter"},
        {slot_of(&ICoreWebView2::add_WindowCloseRequested), 59, "WebView.add_WindowCloseRequested"},
        {slot_of(&ICoreWebView2::unused_remove_WindowCloseRequested), 60, "WebView.remove_WindowCloseRequested (last)"},
        {slot_of(&ICoreWebView2WebMessageReceivedEventArgs::get_WebMessageAsJson), 4, "Message.get_WebMessageAsJson"},
        {slot_of(&ICoreWebView2WebResourceRequest::get_Method), 5, "Request.get_Method"},
        {slot_of(&ICoreWebView2WebResourceRequest::get_Content), 7, "Request.get_Content"},
        {slot_of(&ICoreWebView2WebResourceRequestedEventArgs::put_Response), 5, "RequestedArgs.put_Response"},
        {slot_of(&ICoreWebView2WebResourceRequestedEventArgs::GetDeferral), 6, "RequestedArgs.GetDeferral"},
        {slot_of(&ICoreWebView2Deferral::Complete), 3, "Deferral.Complete"},
        {slot_of(&ICoreWebView2_4::add_DownloadStarting), 75, "WebView4.add_DownloadStarting"},
        {slot_of(&ICoreWebView2DownloadStartingEventArgs::get_DownloadOperation), 3, "Download.get_DownloadOperation"},
        {slot_of(&ICoreWebView2DownloadStartingEventArgs::put_Cancel), 5, "Download.put_Cancel"},
        {slot_of(&ICoreWebView2DownloadStartingEventArgs::put_ResultFilePath), 7, "Download.put_ResultFilePath"},
        {slot_of(&ICoreWebView2DownloadStartingEventArgs::put_Handled), 9, "Download.put_Handled"},
        {slot_of(&ICoreWebView2DownloadOperation::add_StateChanged), 7, "Operation.add_StateChanged"},
        {slot_of(&ICoreWebView2DownloadOperation::get_Uri), 9, "Operation.get_Uri"},
        {slot_of(&ICoreWebView2DownloadOperation::get_ResultFilePath), 15, "Operation.get_ResultFilePath"},
        {slot_of(&ICoreWebView2DownloadOperation::get_State), 16, "Operation.get_State"},
        // The environment: the options velto hands the runtime, the handlers it hears the
        // environment and each controller through.
        {slot_of(&ICoreWebView2EnvironmentOptions::get_AdditionalBrowserArguments), 3,
         "Options.get_AdditionalBrowserArguments"},
        {slot_of(&ICoreWebView2EnvironmentOptions::put_AdditionalBrowserArguments), 4,
         "Options.put_AdditionalBrowserArguments"},
        {slot_of(&ICoreWebView2EnvironmentOptions::get_Language), 5, "Options.get_Language"},
        {slot_of(&ICoreWebView2EnvironmentOptions::put_Language), 6, "Options.put_Language"},
        {slot_of(&ICoreWebView2EnvironmentOptions::get_TargetCompatibleBrowserVersion), 7,
         "Options.get_TargetCompatibleBrowserVersion"},
        {slot_of(&ICoreWebView2EnvironmentOptions::put_TargetCompatibleBrowserVersion), 8,
         "Options.put_TargetCompatibleBrowserVersion"},
        {slot_of(&ICoreWebView2EnvironmentOptions::get_AllowSingleSignOnUsingOSPrimaryAccount), 9,
         "Options.get_AllowSingleSignOnUsingOSPrimaryAccount"},
        {slot_of(&ICoreWebView2EnvironmentOptions::put_AllowSingleSignOnUsingOSPrimaryAccount), 10,
         "Options.put_AllowSingleSignOnUsingOSPrimaryAccount (last)"},
        {slot_of(&ICoreWebView2CreateCoreWebView2EnvironmentCompletedHandler::Invoke), 3,
         "EnvironmentCompleted.Invoke"},
        {slot_of(&ICoreWebView2CreateCoreWebView2ControllerCompletedHandler::Invoke), 3, "ControllerCompleted.Invoke"},
    };
    for (const auto& c : cases) EXPECT_EQ(c.slot, c.expected) << c.name;

    // The identifiers the runtime asks those objects for, against the published header's values
    // (written here as text, apart from the declarations velto and the test double share).
    const struct {
        const GUID& iid;
        const wchar_t* published;
        const char* name;
    } iids[] = {
        {kICoreWebView2EnvironmentOptions, L"{2FDE08A8-1E9A-4766-8C05-95A9CEB9D1C5}",
         "ICoreWebView2EnvironmentOptions"},
        {kEnvironmentCompleted, L"{4E8A3389-C9D8-4BD2-B6B5-124FEE6CC14D}",
         "ICoreWebView2CreateCoreWebView2EnvironmentCompletedHandler"},
        {kControllerCompleted, L"{6C4819F3-C9B7-4260-8127-C9F5BDE7F68C}",
         "ICoreWebView2CreateCoreWebView2ControllerCompletedHandler"},
    };
    for (const auto& i : iids) {
        wchar_t text[40] = {};
        ASSERT_EQ(StringFromGUID2(i.iid, text, 40), 39) << i.name;
        EXPECT_EQ(std::wstring(text), std::wstring(i.published)) << i.name;
    }
}

TEST(WebviewAddresses, OwnPagesAreServedFromTheirOwnHttpsOriginAndMappedBack) {
    EXPECT_EQ(webview_address("velto://localhost/"), "https://velto.localhost/");
    EXPECT_EQ(webview_address("velto://localhost/home?x=1"), "https://velto.localhost/home?x=1");
    EXPECT_EQ(webview_address("velto://localhost.evil/"), "velto://localhost.evil/");
    EXPECT_EQ(webview_address("https://app.velto.test/notes"), "https://app.velto.test/notes");
    EXPECT_EQ(own_scheme_address("https://velto.localhost/home?x=1"), "velto://localhost/home?x=1");
    EXPECT_EQ(own_scheme_address("https://VELTO.localhost"), "velto://localhost/");
    EXPECT_EQ(own_scheme_address("https://velto.localhost.evil.example/"), std::nullopt);
    EXPECT_EQ(own_scheme_address("https://app.velto.test/"), std::nullopt);
    EXPECT_EQ(address_origin("HTTPS://App.Velto.test:8443/a?b#c"), "https://app.velto.test:8443");
    EXPECT_EQ(address_origin("not an address"), "");
}

TEST(WebviewRuntimeLoad, WithoutTheLoaderBesideTheProgramItSaysWhatIsMissing) {
    // Wine ships no WebView2 loader, and the tests' folder holds none.
    auto runtime = WebviewRuntime::load(std::filesystem::temp_directory_path() / "velto-no-profile");
    ASSERT_FALSE(runtime.has_value());
    EXPECT_NE(runtime.error().find("WebView2Loader.dll"), std::string::npos) << runtime.error();
    // Wine has no runtime installed (a PC with one keeps its registry as it is: the rest is wine's).
    if (installed_webview_runtime()) GTEST_SKIP() << "a WebView2 runtime is installed here";
    EXPECT_NE(runtime.error().find("no WebView2 runtime is installed"), std::string::npos) << runtime.error();
    // A runtime installed for this person, as its installer records it: the sentence names it.
    const wchar_t* key = L"Software\\Microsoft\\EdgeUpdate\\Clients\\{F3017226-FE2A-4295-8BDF-00C3A9A7E4C5}";
    const std::wstring version = L"120.0.2210.91";
    ASSERT_EQ(RegSetKeyValueW(HKEY_CURRENT_USER, key, L"pv", REG_SZ, version.c_str(),
                              static_cast<DWORD>((version.size() + 1) * sizeof(wchar_t))),
              ERROR_SUCCESS);
    EXPECT_EQ(installed_webview_runtime(), "120.0.2210.91");
    runtime = WebviewRuntime::load(std::filesystem::temp_directory_path() / "velto-no-profile");
    ASSERT_FALSE(runtime.has_value());
    EXPECT_NE(runtime.error().find("the WebView2 runtime 120.0.2210.91 is installed"), std::string::npos)
        << runtime.error();
    EXPECT_EQ(RegDeleteKeyValueW(HKEY_CURRENT_USER, key, L"pv"), ERROR_SUCCESS);
    EXPECT_EQ(installed_webview_runtime(), std::nullopt);
    // A start with a fixed folder that holds no runtime, beside a recorded one: the line names the
    // record it did not take, and does not say that none is installed.
    if (!recorded_runtimes().empty()) return;
    const wchar_t* state = L"Software\\Microsoft\\EdgeUpdate\\ClientState\\{F3017226-FE2A-4295-8BDF-00C3A9A7E4C5}";
    const std::wstring folder = L"C:\\user\\120.0.2210.91";
    ASSERT_EQ(RegSetKeyValueW(HKEY_CURRENT_USER, state, L"EBWebView", REG_SZ, folder.c_str(),
                              static_cast<DWORD>((folder.size() + 1) * sizeof(wchar_t))),
              ERROR_SUCCESS);
    const auto empty = std::filesystem::temp_directory_path() / "velto-empty-fixed-runtime";
    std::filesystem::create_directories(empty);
    ASSERT_TRUE(SetEnvironmentVariableW(L"WEBVIEW2_BROWSER_EXECUTABLE_FOLDER", empty.wstring().c_str()));
    runtime = WebviewRuntime::load(std::filesystem::temp_directory_path() / "velto-no-profile");
    SetEnvironmentVariableW(L"WEBVIEW2_BROWSER_EXECUTABLE_FOLDER", nullptr);
    EXPECT_EQ(RegDeleteKeyValueW(HKEY_CURRENT_USER, state, L"EBWebView"), ERROR_SUCCESS);
    ASSERT_FALSE(runtime.has_value());
    EXPECT_NE(runtime.error().find("the registry records a WebView2 runtime at"), std::string::npos) << runtime.error();
    EXPECT_EQ(runtime.error().find("no WebView2 runtime is installed"), std::string::npos) << runtime.error();
}

// What the person reads: what is true of this PC and what to do, never the runtime's codes.
TEST(WebviewRuntimeLoad, TheNoticeSaysWhatIsTrueAndWhatThePersonCanDo) {
    using Kind = RuntimeTrouble::Kind;
    const struct {
        RuntimeTrouble trouble;
        std::vector<std::string> says;
    } cases[] = {
        {{Kind::NotInstalled, {}, {}}, {"not installed on this PC", "Install it from the link below"}},
        {{Kind::TooOld, "85.0.564.44", {}}, {"version 85.0.564.44", "needs version 86.0.616.0 or newer"}},
        {{Kind::FixedFolderEmpty, {}, R"(C:\velto\runtime)"},
         {R"(the folder C:\velto\runtime)", "holds no runtime", "WEBVIEW2_BROWSER_EXECUTABLE_FOLDER"}},
        {{Kind::DidNotStart, "120.0.2210.91", {}},
         {"Runtime 120.0.2210.91 is installed on this PC but did not start", "Install the runtime again"}},
        {{Kind::DidNotStart, {}, {}}, {"Runtime is installed on this PC but did not start"}},
        {{Kind::Stopped, {}, {}}, {"stopped working", "start it again"}},
        {{Kind::WindowGivenUp, {}, {}}, {"One of velto's windows could not show its page", "Open it again"}},
    };
    for (const auto& c : cases) {
        const auto text = webview_runtime_notice(c.trouble);
        for (const auto& part : c.says) EXPECT_NE(text.find(part), std::string::npos) << text;
        for (const auto* never : {"kind", "0x", "("}) EXPECT_EQ(text.find(never), std::string::npos) << text;
        if (c.trouble.kind != Kind::DidNotStart) {
            EXPECT_EQ(text.find("did not start"), std::string::npos) << text;
        }
    }
    // The application's words in the interface language, their marks filled; without a version its
    // mark goes with the space beside it; a text the application left empty stays velto's English.
    PagesNoticeWords french;
    french.too_old = "Ce PC a la version {version}, velto demande la {minimum}.";
    french.not_started = "Le runtime {version} n'a pas démarré.";
    french.folder_empty = "Le dossier {folder} est vide.";
    EXPECT_EQ(webview_runtime_notice({Kind::TooOld, "85.0.564.44", {}}, french),
              "Ce PC a la version 85.0.564.44, velto demande la 86.0.616.0.");
    EXPECT_EQ(webview_runtime_notice({Kind::DidNotStart, "120.0.2210.91", {}}, french),
              "Le runtime 120.0.2210.91 n'a pas démarré.");
    EXPECT_EQ(webview_runtime_notice({Kind::DidNotStart, {}, {}}, french), "Le runtime n'a pas démarré.");
    EXPECT_EQ(webview_runtime_notice({Kind::FixedFolderEmpty, {}, "D:\\rt"}, french), "Le dossier D:\\rt est vide.");
    EXPECT_EQ(webview_runtime_notice({Kind::Stopped, {}, {}}, french), webview_runtime_notice({Kind::Stopped, {}, {}}));
    EXPECT_EQ(notice_words_or_english(french).close, "Close");
}

// What the start tells the person when no runtime started, from what this PC holds.
TEST(WebviewRuntimeLoad, TheStartNamesAnEmptyFixedFolderOrARuntimeTooOld) {
    if (installed_webview_runtime() || !recorded_runtimes().empty()) GTEST_SKIP() << "a WebView2 runtime is here";
    using Kind = RuntimeTrouble::Kind;
    EXPECT_EQ(runtime_trouble_at_start().kind, Kind::NotInstalled);
    SetEnvironmentVariableW(L"WEBVIEW2_BROWSER_EXECUTABLE_FOLDER", L"C:\\nowhere\\runtime");
    const auto empty = runtime_trouble_at_start();
    SetEnvironmentVariableW(L"WEBVIEW2_BROWSER_EXECUTABLE_FOLDER", nullptr);
    EXPECT_EQ(empty.kind, Kind::FixedFolderEmpty);
    EXPECT_EQ(empty.folder, "C:\\nowhere\\runtime");
    const wchar_t* key = L"Software\\Microsoft\\EdgeUpdate\\ClientState\\{F3017226-FE2A-4295-8BDF-00C3A9A7E4C5}";
    const std::wstring old = L"C:\\old\\85.0.564.44";
    ASSERT_EQ(RegSetKeyValueW(HKEY_CURRENT_USER, key, L"EBWebView", REG_SZ, old.c_str(),
                              static_cast<DWORD>((old.size() + 1) * sizeof(wchar_t))),
              ERROR_SUCCESS);
    const auto too_old = runtime_trouble_at_start();
    EXPECT_EQ(RegDeleteKeyValueW(HKEY_CURRENT_USER, key, L"EBWebView"), ERROR_SUCCESS);
    EXPECT_EQ(too_old.kind, Kind::TooOld);
    EXPECT_EQ(too_old.version, "85.0.564.44");
}

// Browser ends far apart are each started again; the second within the span gives up.
TEST(WebviewRuntimeLoad, BrowserEndsAreCountedWithinAnHour) {
    using namespace std::chrono_literals;
    BrowserEnds ends;
    const auto t0 = std::chrono::steady_clock::time_point{} + 1000h;
    EXPECT_TRUE(ends.start_again(t0));
    EXPECT_TRUE(ends.start_again(t0 + 61min)) << "weeks apart in a tray program, each is started again";
    EXPECT_TRUE(ends.start_again(t0 + 24h * 21));
    EXPECT_FALSE(ends.start_again(t0 + 24h * 21 + 59min)) << "the second within the hour";
}

// The runtimes the registry records are taken in the search order, the first usable one first,
// whatever a later one's version: a folder that names no version, one older than the runtime's
// loader takes, or one without its client library is left out, each with its reason.
TEST(WebviewRuntimeLookup, TheFirstUsableRuntimeInTheSearchOrderComesFirst) {
    const std::vector<RuntimeRecord> records{
        {R"(C:\old\85.0.564.44)", "HKLM stable", "stable"},
        {R"(C:\Program Files (x86)\Microsoft\EdgeWebView\Application\120.0.2210.91)", "HKLM (32-bit view) stable",
         "stable"},
        {R"(C:\broken\Application)", "HKCU stable", "stable"},
        {R"(C:\Users\ann\AppData\Local\Microsoft\EdgeWebView\Application\122.0.2365.8)", "HKCU beta", "beta"},
        {R"(C:\gone\121.0.2277.83)", "HKCU dev", "dev"},
    };
    std::vector<std::string> skipped;
    const auto usable = usable_runtimes(
        records, [](const std::filesystem::path& p) { return p.wstring().find(L"gone") == std::wstring::npos; },
        &skipped);
    ASSERT_EQ(usable.size(), 2u);
    EXPECT_EQ(usable[0].version, "120.0.2210.91") << "the stable runtime before a newer preview";
    EXPECT_EQ(usable[0].channel, "stable");
    EXPECT_EQ(usable[0].library.filename(), "EmbeddedBrowserWebView.dll");
    EXPECT_EQ(usable[0].library.parent_path().filename(), "x64");
    EXPECT_EQ(usable[1].place, "HKCU beta");
    ASSERT_EQ(skipped.size(), 3u);
    EXPECT_NE(skipped[0].find("older than 86.0.616.0"), std::string::npos) << skipped[0];
    EXPECT_NE(skipped[1].find("names no version"), std::string::npos) << skipped[1];
    EXPECT_NE(skipped[2].find("is not there"), std::string::npos) << skipped[2];
    for (const auto* bad : {"", "120", "120.0.2210", "120.0.2210.91.1", "120.0.x.91", "120..2210.91"})
        EXPECT_EQ(parse_runtime_version(bad), std::nullopt) << bad;
    EXPECT_EQ(parse_runtime_version("86.0.616.0"), kMinimumRuntimeVersion);
    // A relative fixed folder is inside the program's folder, as the runtime's loader takes it.
    EXPECT_EQ(runtime_folder_of(R"(runtime\fixed)", R"(C:\Program Files\velto)"),
              std::filesystem::path(R"(C:\Program Files\velto\runtime\fixed)"));
    EXPECT_EQ(runtime_folder_of(R"(..\fixed)", R"(C:\Program Files\velto)"),
              std::filesystem::path(R"(C:\Program Files\fixed)"));
    EXPECT_EQ(runtime_folder_of(R"(D:\fixed)", R"(C:\Program Files\velto)"), std::filesystem::path(R"(D:\fixed)"));
}

// The registry's records in the search order: the channels from the most stable, the person's
// install before the machine's in each (both views); the channel preference the runtime's loader documents turns
// the channels' order round, and nothing else does.
TEST(WebviewRuntimeLookup, TheRegistryIsReadStableFirstPersonBeforeMachine) {
    if (!recorded_runtimes().empty()) GTEST_SKIP() << "a WebView2 runtime is recorded here";
    const std::wstring state = L"Microsoft\\EdgeUpdate\\ClientState\\";
    const std::wstring stable = L"{F3017226-FE2A-4295-8BDF-00C3A9A7E4C5}";
    const std::wstring canary = L"{65C35B14-6C1D-4122-AC46-7148CC9D6497}";
    const std::tuple<HKEY, std::wstring, std::wstring> writes[] = {
        {HKEY_CURRENT_USER, L"Software\\" + state + canary, L"C:\\user\\123.0.0.1"},
        {HKEY_CURRENT_USER, L"Software\\" + state + stable, L"C:\\user\\120.0.0.1"},
        {HKEY_LOCAL_MACHINE, L"SOFTWARE\\WOW6432Node\\" + state + stable, L"C:\\machine\\119.0.0.1"},
        {HKEY_LOCAL_MACHINE, L"SOFTWARE\\" + state + stable, L"C:\\machine64\\119.0.0.2"},
    };
    for (const auto& [root, key, folder] : writes)
        ASSERT_EQ(RegSetKeyValueW(root, key.c_str(), L"EBWebView", REG_SZ, folder.c_str(),
                                  static_cast<DWORD>((folder.size() + 1) * sizeof(wchar_t))),
                  ERROR_SUCCESS);
    const auto places = [](const std::vector<RuntimeRecord>& records) {
        std::vector<std::string> out;
        for (const auto& r : records) out.push_back(r.place);
        return out;
    };
    EXPECT_EQ(places(recorded_runtimes()),
              (std::vector<std::string>{"HKCU stable", "HKLM (32-bit view) stable", "HKLM stable", "HKCU canary"}));
    EXPECT_EQ(places(recorded_runtimes(true)),
              (std::vector<std::string>{"HKCU canary", "HKCU stable", "HKLM (32-bit view) stable", "HKLM stable"}));
    const struct {
        const wchar_t* name;
        const wchar_t* value;
        bool reversed;
    } preferences[] = {
        {L"WEBVIEW2_RELEASE_CHANNEL_PREFERENCE", L"1", true},  {L"WEBVIEW2_RELEASE_CHANNEL_PREFERENCE", L"0", false},
        {L"WEBVIEW2_RELEASE_CHANNEL_PREFERENCE", L"2", false}, {L"WEBVIEW2_CHANNEL_SEARCH_KIND", L"1", true},
        {L"WEBVIEW2_CHANNEL_PREFERENCE", L"1", false},
    };
    EXPECT_FALSE(preview_channels_first());
    for (const auto& p : preferences) {
        SetEnvironmentVariableW(p.name, p.value);
        EXPECT_EQ(preview_channels_first(), p.reversed) << to_utf8(p.name) << "=" << to_utf8(p.value);
        SetEnvironmentVariableW(p.name, nullptr);
    }
    for (const auto& [root, key, folder] : writes) EXPECT_EQ(RegDeleteKeyValueW(root, key.c_str(), L"EBWebView"), 0);
}

// A name no earlier run used (wine reuses process ids, so they cannot name test items).
std::string fresh(std::string_view prefix) {
    std::byte bytes[6];
    EXPECT_TRUE(system_random().fill(bytes));
    std::string out(prefix);
    for (auto b : bytes) out += fmt::format("{:02x}", static_cast<unsigned>(b));
    return out;
}

// The shell on this thread, as velto's main thread runs it: the steps run inside its loop.
TEST(WindowsWebviewShell, WindowsTrayAndEventsWithoutTheRuntime) {
    std::vector<std::string> events;
    PagesNoticeWords words;  // the application's words for the notice: none at first (English)
    Builder builder({"velto.exe"});
    builder.deep_links()
        .pages_notice_words([&](App&) { return words; })
        .on_window_event([&](App&, const std::string& label, WindowEvent& e) {
            static const char* names[] = {"created", "close-requested", "destroyed", "focused",
                                          "blurred", "moved",           "resized"};
            if (e.kind == WindowEvent::Kind::Moved || e.kind == WindowEvent::Kind::Resized ||
                e.kind == WindowEvent::Kind::Focused || e.kind == WindowEvent::Kind::Blurred)
                return;
            events.push_back(label + " " + names[static_cast<int>(e.kind)]);
            // The first close of "home" is refused, as velto hides its home window instead.
            if (e.kind == WindowEvent::Kind::CloseRequested && label == "home" &&
                std::count(events.begin(), events.end(), "home close-requested") == 1)
                e.prevent_close = true;
        })
        .setup([](App& app) -> std::expected<void, std::string> {
            // Hidden, as velto's home window starts (without the runtime it is never shown: the notice
            // window is, and this test runs in a process of its own for it, cmake/windows.cmake).
            if (!app.create_window({"home", "velto://localhost/", "velto", false}))
                return std::unexpected(std::string("no home window"));
            return {};
        });
    auto built = builder.build({fresh("com.velto.test-"), {"com.velto.link"}});
    if (!built && built.error().find("window") != std::string::npos)
        GTEST_SKIP() << "no window can be made here: " << built.error();
    ASSERT_TRUE(built.has_value()) << built.error();
    auto& shell = **built;
    App& app = shell.app();

    std::vector<std::string> tray;
    std::vector<std::string> exits;
    app.post([&] {
        // The window and its place.
        ASSERT_EQ(app.windows().size(), 1u);
        EXPECT_FALSE(app.windows()[0].visible);
        EXPECT_FALSE(app.create_window({"home", "velto://localhost/", "velto", true})) << "one window per label";
        auto place = app.window_control("home");
        ASSERT_NE(place, nullptr);
        EXPECT_TRUE(place->set_position({40, 30}).has_value());
        EXPECT_TRUE(place->set_size({800, 600}).has_value());
        EXPECT_EQ(place->inner_size().value(), (WindowSize{800, 600}));
        EXPECT_EQ(place->outer_position().value(), (WindowPoint{40, 30}));
        EXPECT_FALSE(place->monitor_work_areas().value().empty());

        // The tray: its clicks and its menu reach the application.
        app.set_tray(
            {"velto",
             "velto",
             {},
             {MenuEntry::item("open", "Open velto"), MenuEntry::item("quit", "Quit velto")},
             [&](App&, const std::string& item) { tray.push_back("menu " + item); },
             [&](App&, TrayClick click) { tray.push_back(fmt::format("click {}", static_cast<int>(click))); }});
        app.post([&, place] {
            // The taskbar overlay of a window (what this system answers is recorded) and of no window.
            const auto overlay =
                app.set_taskbar_overlay("home", IconImage{16, 16, std::vector<std::uint8_t>(16 * 16 * 4, 255)});
            std::printf("the taskbar overlay: %s\n", overlay ? "set" : overlay.error().c_str());
            EXPECT_FALSE(app.set_taskbar_overlay("nobody", std::nullopt).has_value());
            EXPECT_TRUE(app.has_tray("velto"));

            // Without the runtime the person is told once the tray is there, in a small window of
            // its own (not in front: the start does not take the keyboard from the person's window),
            // with the download page as a link (asking for a window brings it back:
            // tests/windows/webview_road_test.cpp).
            HWND notice = FindWindowW(kNoticeWindowClass, nullptr);
            ASSERT_NE(notice, nullptr);
            EXPECT_TRUE(IsWindowVisible(notice));
            EXPECT_NE(GetForegroundWindow(), notice);
            // A signed-out start asks for its home window: the notice again, still behind.
            EXPECT_TRUE(app.show_window("home"));
            EXPECT_NE(GetForegroundWindow(), notice) << "the start's own window request takes no front";
            wchar_t said[1024] = {};
            GetWindowTextW(GetDlgItem(notice, 101), said, 1024);
            EXPECT_NE(std::wstring(said).find(L"not installed on this PC"), std::wstring::npos);

            HWND hidden = FindWindowExW(nullptr, nullptr, webview_shell::kShellWindowClass, nullptr);
            ASSERT_NE(hidden, nullptr);
            SendMessageW(hidden, NotifyIcon::kMessage, 0, MAKELPARAM(NIN_SELECT, 1));  // the left click
            SendMessageW(hidden, NotifyIcon::kMessage, 0, MAKELPARAM(WM_LBUTTONDBLCLK, 1));
            SendMessageW(hidden, WM_COMMAND, MAKEWPARAM(2, 0), 0);
            SendMessageW(hidden, WM_COMMAND, MAKEWPARAM(9, 0), 0);  // no such item
            // Once the person clicked the tray, a window asked for brings the notice to the front.
            EXPECT_TRUE(app.show_window("home"));
            EXPECT_EQ(GetForegroundWindow(), notice) << "asked for by the person, it comes to the front";
            // The notice speaks the interface language of the moment: its text and both buttons
            // (each as wide as its caption needs).
            const auto text_of = [](HWND control) {
                wchar_t text[1024] = {};
                GetWindowTextW(control, text, 1024);
                return to_utf8(text);
            };
            EXPECT_EQ(text_of(GetDlgItem(notice, 103)), "Copy address");
            EXPECT_EQ(text_of(GetDlgItem(notice, IDCANCEL)), "Close");
            words.missing = "velto a besoin du Microsoft Edge WebView2 Runtime, absent de ce PC.";
            words.copy_address = "Copier l'adresse de la page de téléchargement";
            words.close = "Fermer";
            EXPECT_TRUE(app.show_window("home"));
            EXPECT_EQ(text_of(GetDlgItem(notice, 101)), words.missing);
            EXPECT_EQ(text_of(GetDlgItem(notice, 103)), words.copy_address);
            EXPECT_EQ(text_of(GetDlgItem(notice, IDCANCEL)), "Fermer");
            RECT copy{}, close{};
            GetWindowRect(GetDlgItem(notice, 103), &copy);
            GetWindowRect(GetDlgItem(notice, IDCANCEL), &close);
            EXPECT_GT(copy.right - copy.left, close.right - close.left) << "the longer caption, the wider button";
            EXPECT_LT(copy.right, close.left) << "side by side";
            RECT frame{};
            GetWindowRect(notice, &frame);
            EXPECT_LT(frame.right - frame.left, 700);
            EXPECT_LT(frame.bottom - frame.top, 400);
            HWND link = FindWindowExW(notice, nullptr, kNoticeLinkClass, nullptr);
            ASSERT_NE(link, nullptr);
            wchar_t address[256] = {};
            GetWindowTextW(link, address, 256);
            EXPECT_EQ(std::wstring(address), L"https://developer.microsoft.com/microsoft-edge/webview2/");
            // The person clicks its Close button: the window goes.
            SendMessageW(notice, WM_COMMAND, MAKEWPARAM(IDCANCEL, BN_CLICKED), 0);
            EXPECT_FALSE(IsWindowVisible(notice));

            // The person closes the window twice: refused once, then it goes, and with the last
            // window the shell asks to exit.
            HWND home = FindWindowExW(nullptr, nullptr, L"VeltoWebWindow", L"velto");
            ASSERT_NE(home, nullptr);
            SendMessageW(home, WM_CLOSE, 0, 0);
            EXPECT_EQ(app.windows().size(), 1u);
            SendMessageW(home, WM_CLOSE, 0, 0);
            EXPECT_TRUE(app.windows().empty());
            EXPECT_FALSE(IsWindow(home));
            EXPECT_FALSE(place->outer_size().has_value()) << "the control fails once its window is gone";
        });
    });
    const int code = shell.run([&](App&, RunEvent& e) {
        if (e.kind != RunEvent::Kind::ExitRequested) return;
        exits.push_back(e.exit_code ? std::to_string(*e.exit_code) : "none");
        if (!e.exit_code) {
            e.prevent_exit = true;  // as velto refuses the last window's exit request
            app.exit(3);
        }
    });
    EXPECT_EQ(code, 3);
    EXPECT_EQ(tray, (std::vector<std::string>{"click 1", "click 3", "menu quit"}));
    EXPECT_EQ(events, (std::vector<std::string>{"home created", "home close-requested", "home close-requested",
                                                "home destroyed"}));
    EXPECT_EQ(exits, (std::vector<std::string>{"none", "3"}));
}

TEST(WindowsWebviewShell, AFloatingWindowStaysOnTopNeverActivatesAndLetsTheMouseThrough) {
    Builder builder({"velto.exe"});
    builder.setup([](App& app) -> std::expected<void, std::string> {
        WindowSpec pill{"indicator", "velto://localhost/indicator.html", "velto pill", false};
        pill.floating = FloatingLook{480, 180};
        if (!app.create_window(pill)) return std::unexpected(std::string("no floating window"));
        return {};
    });
    auto built = builder.build({fresh("com.velto.test-"), {}});
    if (!built && built.error().find("window") != std::string::npos)
        GTEST_SKIP() << "no window can be made here: " << built.error();
    ASSERT_TRUE(built.has_value()) << built.error();
    auto& shell = **built;
    App& app = shell.app();
    app.post([&] {
        HWND pill = FindWindowExW(nullptr, nullptr, L"VeltoFloatingWindow", L"velto pill");
        ASSERT_NE(pill, nullptr);
        const LONG_PTR styles = GetWindowLongPtrW(pill, GWL_EXSTYLE);
        for (const LONG_PTR wanted :
             {LONG_PTR{WS_EX_TOPMOST}, LONG_PTR{WS_EX_NOACTIVATE}, LONG_PTR{WS_EX_TOOLWINDOW}, LONG_PTR{WS_EX_LAYERED}})
            EXPECT_EQ(styles & wanted, wanted) << std::hex << styles << " lacks " << wanted;
        EXPECT_EQ(GetWindowLongPtrW(pill, GWL_STYLE) & WS_CAPTION, 0);
        auto control = app.window_control("indicator");
        ASSERT_NE(control, nullptr);
        EXPECT_EQ(control->inner_position().value(), control->outer_position().value()) << "no frame";
        EXPECT_GE(control->scale_factor().value(), 1.0);
        ASSERT_TRUE(control->set_ignore_cursor_events(true));
        EXPECT_EQ(GetWindowLongPtrW(pill, GWL_EXSTYLE) & WS_EX_TRANSPARENT, WS_EX_TRANSPARENT);
        ASSERT_TRUE(control->set_ignore_cursor_events(false));
        EXPECT_EQ(GetWindowLongPtrW(pill, GWL_EXSTYLE) & WS_EX_TRANSPARENT, 0);
        // Without the runtime (wine has none) a floating window would show only its see-through
        // ground: it stays hidden. Shown with a runtime: tests/windows/webview_road_test.cpp.
        EXPECT_TRUE(app.show_window("indicator"));
        EXPECT_FALSE(IsWindowVisible(pill));
        // The application hears why, with the runtime's download page, for its log.
        const auto why = app.pages_unavailable();
        ASSERT_TRUE(why.has_value());
        EXPECT_NE(why->find("WebView2Loader.dll"), std::string::npos) << *why;
        EXPECT_NE(why->find("https://developer.microsoft.com/microsoft-edge/webview2/"), std::string::npos) << *why;
        EXPECT_TRUE(app.monitors().has_value());
        EXPECT_TRUE(app.cursor_position().has_value());
        // Moved to a monitor at 150 %, as Windows tells a per-monitor aware program: the window takes
        // the rectangle the system suggests (its look scaled), and its control reads the new size.
        const WindowSize before = control->inner_size().value();
        RECT suggested{60, 50, 60 + static_cast<LONG>(before.width) * 3 / 2,
                       50 + static_cast<LONG>(before.height) * 3 / 2};
        SendMessageW(pill, WM_DPICHANGED, MAKEWPARAM(144, 144), reinterpret_cast<LPARAM>(&suggested));
        RECT frame{};
        GetWindowRect(pill, &frame);
        EXPECT_EQ(frame.left, suggested.left);
        EXPECT_EQ(frame.top, suggested.top);
        EXPECT_EQ(control->inner_size().value(),
                  (WindowSize{static_cast<std::uint32_t>(suggested.right - suggested.left),
                              static_cast<std::uint32_t>(suggested.bottom - suggested.top)}));
        EXPECT_TRUE(app.hide_window("indicator"));
        app.exit(0);
    });
    EXPECT_EQ(shell.run([](App&, RunEvent&) {}), 0);
}

}  // namespace
}  // namespace velto::platform
