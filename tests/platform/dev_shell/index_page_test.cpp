#include "platform/dev_shell/index_page.h"

#include <fmt/format.h>
#include <gtest/gtest.h>

#include <chrono>

#include "platform/local_time.h"

namespace velto::platform::dev_shell {
namespace {

TEST(IndexPage, ShowsTheSimulatedRecordersAndBluetooth) {
    IndexFacts f;
    f.recorders = {{"C0FFEE000001", "Desk <1>", true, true, false, true, "A003.dat", 1},
                   {"C0FFEE000002", "Away", false, false, true, false, std::nullopt, 0}};
    f.bluetooth_radio = "off";
    f.bluetooth_pairings = {"C0FFEE000001"};
    const std::string page = index_page(f);
    auto has = [&](std::string_view text) { return page.find(text) != std::string::npos; };
    EXPECT_TRUE(
        has("<code>C0FFEE000001</code> Desk &lt;1&gt;: has an owner, nearby, not linked, bonded to this PC, "
            "1 recording (recording <code>A003.dat</code>)"));
    EXPECT_TRUE(has("<code>C0FFEE000002</code> Away: no owner, away, linked, 0 recordings"));
    EXPECT_TRUE(has("data-post=\"/shell/recorders/C0FFEE000001/button\" data-body='{\"press\":\"hold\"}'"));
    EXPECT_TRUE(has("data-post=\"/shell/recorders/C0FFEE000002/nearby\" data-body='{\"nearby\":true}'>bring it near"));
    EXPECT_TRUE(has("Bluetooth: radio off, access allowed, paired with C0FFEE000001."));
    EXPECT_TRUE(has("data-body='{\"radio\":\"on\"}'>turn it on"));
}

TEST(IndexPage, ShowsEveryPartAndEscapesWhatItShows) {
    IndexFacts f;
    f.control_token = "c0ffee";
    f.script_nonce = "n0nce";
    f.windows = {{"home", "velto://localhost/", "http://127.0.0.1:1/window/ab/?token=t&x=\"1\"", true}};
    f.windows[0].overlay = IconImage{1, 1, {229, 57, 53, 255}};
    f.tray = IndexFacts::Tray{
        "velto <recording>",
        IconImage{2, 1, {1, 2, 3, 4, 5, 6, 7, 8}},
        {MenuEntry::item("open", "Open"), MenuEntry::item("upcoming:/meetings/a%20b?at=1 2", "09:30 · Sync"),
         MenuEntry::separator(), MenuEntry::submenu("Recent", {MenuEntry::item("recent:x", "A && B\tdone")}),
         MenuEntry::item("meeting-start", "Start\tWin+Alt+M", false), MenuEntry::item("quit", "Quit <velto>")}};
    f.popup_window = "idle-bar";
    f.popup_menu = {{"idle-header", "Record <note>", false, false}, {"idle-mic-only", "Mic only", true, true}};
    f.desktop = {{"Editor", "notepad.exe", "<script>alert('x')</script>", true, 256},
                 {"Terminal", "WindowsTerminal.exe", "", false, 257}};
    f.clipboard_text = "a<b";
    f.microphones = {{"Simulated microphone", true}, {"Other & more", false}};
    // A call that started at 2026-12-30 10:00:05 UTC, as a Windows file time.
    const std::int64_t started = seconds_as_utc({2026, 12, 30, 10, 0, 5});
    f.microphone_users = {{"C:#A & B#zoom.exe", static_cast<std::uint64_t>(started + 11'644'473'600) * 10'000'000}};
    f.log_file = "/data/velto.log";
    const std::string page = index_page(f);
    auto has = [&](std::string_view text) { return page.find(text) != std::string::npos; };

    EXPECT_TRUE(has("href=\"http://127.0.0.1:1/window/ab/?token=t&amp;x=&quot;1&quot;\""));
    EXPECT_TRUE(has("data-post=\"/shell/tray/menu/quit\">Quit &lt;velto&gt;</button>"));
    // The tray: its icon and the overlay drawn from their pixels, the tooltip, the menu as the system
    // shows it (separators, the submenu, greyed items, the shortcut column, "&&" as one ampersand).
    EXPECT_TRUE(has("data-rgba=\"[1,2,3,4,5,6,7,8]\""));
    EXPECT_TRUE(has("data-rgba=\"[229,57,53,255]\""));
    EXPECT_TRUE(has("<code id=\"tray-tooltip\">velto &lt;recording&gt;</code>"));
    EXPECT_TRUE(has("<li class=\"separator\"><hr></li>"));
    EXPECT_TRUE(has("<li class=\"submenu\"><span>Recent &#9656;</span>"));
    EXPECT_TRUE(has("data-post=\"/shell/tray/menu/recent:x\">A &amp; B <kbd>done</kbd></button>"));
    // An id with a query and escapes of its own reaches the route whole.
    EXPECT_TRUE(has("data-post=\"/shell/tray/menu/upcoming:/meetings/a%2520b%3Fat%3D1%202\">09:30 · Sync</button>"));
    EXPECT_TRUE(has("data-post=\"/shell/tray/menu/meeting-start\" disabled>Start <kbd>Win+Alt+M</kbd></button>"));
    // The pop-up menu showing: a greyed item cannot be pressed, a ticked one says so.
    EXPECT_TRUE(has("<h2>Menu on idle-bar</h2>"));
    EXPECT_TRUE(has("data-post=\"/shell/menu/idle-header\" disabled>Record &lt;note&gt;</button>"));
    EXPECT_TRUE(has("data-post=\"/shell/menu/idle-mic-only\">&#10003; Mic only</button>"));
    EXPECT_TRUE(has("&lt;script&gt;alert(&apos;x&apos;)&lt;/script&gt;"));
    EXPECT_FALSE(has("<script>alert"));
    EXPECT_TRUE(has("Simulated microphone (default)"));
    EXPECT_TRUE(has("Other &amp; more</li>"));
    EXPECT_TRUE(has("<code>/data/velto.log</code>"));
    // The programs on the microphone, and the button that puts a call application there.
    // The program's start reads as this PC's local time.
    const auto local = local_civil_time(std::chrono::system_clock::time_point(std::chrono::seconds(started)));
    ASSERT_TRUE(local);
    EXPECT_TRUE(has(fmt::format("<li><code>C:#A &amp; B#zoom.exe</code> since {:04}-{:02}-{:02} {:02}:{:02}:05</li>",
                                local->year, local->month, local->day, local->hour, local->minute)));
    EXPECT_TRUE(
        has("data-post=\"/shell/desktop/microphone-users\" "
            "data-body='{\"users\":[{\"name\":\"C:#Program Files#Zoom#zoom.exe\"}]}'"));
    // The desktop by hand: the application behind can be brought to the front, text typed and selected.
    EXPECT_TRUE(has("data-post=\"/shell/desktop/front\" data-body='{\"window\":257}'"));
    EXPECT_FALSE(has("{\"window\":256}"));
    EXPECT_TRUE(has("data-post=\"/shell/desktop/type\" data-input=\"typed\""));
    EXPECT_TRUE(has("Clipboard text: <code>a&lt;b</code>"));
    EXPECT_TRUE(has("data-token=\"c0ffee\""));
    // The one script runs under the request's nonce, and the policy allows nothing else.
    EXPECT_TRUE(has("<script nonce=\"n0nce\">"));
    EXPECT_EQ(page.find("<script"), page.rfind("<script"));
    EXPECT_NE(index_page_policy(f).find("script-src 'nonce-n0nce';"), std::string::npos);
}

TEST(IndexPage, SaysWhatIsMissingInsteadOfShowingNothing) {
    IndexFacts f;
    const std::string page = index_page(f);
    for (std::string_view text :
         {"No window is open", "velto has no tray icon yet", "No application runs on the simulated desktop",
          "velto keeps no log file", "The clipboard holds no text"})
        EXPECT_NE(page.find(text), std::string::npos) << text;
    EXPECT_EQ(page.find("Links velto opened"), std::string::npos);
}

}  // namespace
}  // namespace velto::platform::dev_shell
