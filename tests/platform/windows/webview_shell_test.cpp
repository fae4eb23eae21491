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
    };
    for (const auto& c : cases) EXPECT_EQ(c.slot, c.expected) << c.name;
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
}

TEST(WebviewRuntimeLoad, TheNoticeSaysWhatThePersonCanDo) {
    // Installed but not started: installing the runtime again is what helps.
    const auto with = webview_runtime_notice("120.0.2210.91");
    EXPECT_NE(with.find("WebView2 Runtime 120.0.2210.91 is installed"), std::string::npos) << with;
    EXPECT_NE(with.find("Install the runtime again from the link below"), std::string::npos) << with;
    // Not installed: the runtime is what is needed, from the link beside the text.
    const auto without = webview_runtime_notice(std::nullopt);
    EXPECT_NE(without.find("not installed on this PC"), std::string::npos) << without;
    EXPECT_NE(without.find("Install it from the link below"), std::string::npos) << without;
    // Failed after the start: what failed, and what to do.
    const auto failed = webview_runtime_notice("120.0.2210.91", "the WebView2 browser process ended twice");
    EXPECT_NE(failed.find("the WebView2 browser process ended twice"), std::string::npos) << failed;
    EXPECT_NE(failed.find("start it again"), std::string::npos) << failed;
}

// The runtimes the registry records: newest usable version first, whatever the channel or place;
// a folder that names no version, one older than the runtime's loader takes, or one without its
// client library is left out, each with its reason.
TEST(WebviewRuntimeLookup, TheNewestUsableRecordedRuntimeComesFirst) {
    const std::vector<RuntimeRecord> records{
        {R"(C:\Program Files (x86)\Microsoft\EdgeWebView\Application\120.0.2210.91)", "HKLM (32-bit view) stable"},
        {R"(C:\Users\ann\AppData\Local\Microsoft\EdgeWebView\Application\122.0.2365.8)", "HKCU beta"},
        {R"(C:\old\85.0.564.44)", "HKLM stable"},
        {R"(C:\broken\Application)", "HKCU stable"},
        {R"(C:\gone\121.0.2277.83)", "HKCU dev"},
        {R"(C:\same\120.0.2210.91\)", "HKCU stable"},
    };
    std::vector<std::string> skipped;
    const auto usable = usable_runtimes(
        records, [](const std::filesystem::path& p) { return p.wstring().find(L"gone") == std::wstring::npos; },
        &skipped);
    ASSERT_EQ(usable.size(), 3u);
    EXPECT_EQ(usable[0].version, "122.0.2365.8");
    EXPECT_EQ(usable[0].place, "HKCU beta");
    EXPECT_EQ(usable[0].library.filename(), "EmbeddedBrowserWebView.dll");
    EXPECT_EQ(usable[0].library.parent_path().filename(), "x64");
    EXPECT_EQ(usable[1].place, "HKLM (32-bit view) stable") << "at one version, the one read first";
    EXPECT_EQ(usable[2].place, "HKCU stable");
    ASSERT_EQ(skipped.size(), 3u);
    EXPECT_NE(skipped[0].find("older than 86.0.616.0"), std::string::npos) << skipped[0];
    EXPECT_NE(skipped[1].find("names no version"), std::string::npos) << skipped[1];
    EXPECT_NE(skipped[2].find("is not there"), std::string::npos) << skipped[2];
    for (const auto* bad : {"", "120", "120.0.2210", "120.0.2210.91.1", "120.0.x.91", "120..2210.91"})
        EXPECT_EQ(parse_runtime_version(bad), std::nullopt) << bad;
    EXPECT_EQ(parse_runtime_version("86.0.616.0"), kMinimumRuntimeVersion);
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
    Builder builder({"velto.exe"});
    builder.deep_links()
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
            HWND hidden = FindWindowExW(nullptr, nullptr, webview_shell::kShellWindowClass, nullptr);
            ASSERT_NE(hidden, nullptr);
            SendMessageW(hidden, NotifyIcon::kMessage, 0, MAKELPARAM(NIN_SELECT, 1));  // the left click
            SendMessageW(hidden, NotifyIcon::kMessage, 0, MAKELPARAM(WM_LBUTTONDBLCLK, 1));
            SendMessageW(hidden, WM_COMMAND, MAKEWPARAM(2, 0), 0);
            SendMessageW(hidden, WM_COMMAND, MAKEWPARAM(9, 0), 0);  // no such item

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
