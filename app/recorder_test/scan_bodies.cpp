// The page's start, the Bluetooth lines and the scan.
#include <fmt/format.h>

#include <chrono>

#include "app/recorder_test/bodies.h"
#include "app/recorder_test/new_setup.h"
#include "app/recorder_test/section.h"
#include "app/recorder_test/tool.h"
#include "core/recorder/scan.h"
#include "platform/bluetooth.h"

namespace velto::app::recorder_test {
namespace {

// The Scan note in info_body names the 10 seconds in words, so change both together.
constexpr auto kScanTime = std::chrono::seconds(10);

Json section_entry(std::string_view id, std::string_view title, std::string_view note) {
    return Json{{"id", id}, {"title", title}, {"note", note}};
}

// The words are more than display text: new_prepare_body and id_check_words compare them with
// "public", so that spelling must stay the same in all three places. A value outside the known
// ones reads "unknown".
std::string_view type_word(core::recorder::scan::AddressType type) {
    using T = core::recorder::scan::AddressType;
    switch (type) {
        case T::Public: return "public";
        case T::Random: return "random";
        case T::Unknown: break;
    }
    return "unknown";
}

// An empty label leaves the `button` key out altogether, and `page` is then ignored. Where there
// is a button, `page` has to be one that bt_open_settings_body accepts.
Json bt_line(std::string_view state, std::string_view text, std::string_view label, std::string_view page) {
    Json line{{"state", state}, {"text", text}};
    if (!label.empty()) line["button"] = Json{{"label", label}, {"page", page}};
    return line;
}

}  // namespace

Answer info_body(Args& a) {
    if (!a.ok()) return commands::read_failure(a);
    const auto state = a.state();
    // The line and state are filled for a refused server as well, so the page still opens and can
    // show why no server is asked.
    const auto server = choose_server(state.get());
    Json sections = Json::array();
    sections.push_back(section_entry("scan", "Scan",
                                     "Lists the veltos nearby for 10 seconds. Each row shows whether the address "
                                     "is the ID the name carries."));
    sections.push_back(section_entry("key", "Receive a key",
                                     "Makes a hand-over code for another device of yours that holds a velto's "
                                     "key; the key is filed only once you typed its six digits here."));
    sections.push_back(
        section_entry("give", "Give a key", "Paste the code another device shows to give it the keys this PC holds."));
    sections.push_back(section_entry("connect", "Connect",
                                     "Connects with the key this PC holds, after one claim check with the server. "
                                     "The link stays until you disconnect or release."));
    if (setup_offered())
        sections.push_back(section_entry("new", "Set up a new velto",
                                         "Makes this PC's key for a velto that has none, stores it and sends it."));
    return Json{{"title", kWindowTitle},
                {"server", Json{{"line", server.line}, {"state", server.state}}},
                {"sections", std::move(sections)}};
}

Answer bt_check_body(Args& a) {
    if (!a.ok()) return commands::read_failure(a);
    const auto report = platform::bluetooth_report();
    // Two separate findings: the radio itself and this app's permission to use it. Each becomes
    // one line with its own button.
    const auto [radio, access] = core::recorder::session::bluetooth_lines(report);
    Json lines = Json::array();
    lines.push_back(
        bt_line(radio.fault ? "problem" : "ok", radio.text, radio.fault ? "Open Bluetooth settings" : "", "bluetooth"));
    // Tells "not checked yet" apart from "allowed" by the opening words of the text. Whoever
    // rewords that text in bluetooth_lines must change this prefix too, or the line turns to "ok".
    const bool waits = access.text.starts_with("Whether velto may use Bluetooth is checked");
    // A fault wins over waiting, and only a line with neither is "ok". An access text that starts
    // with the prefix and has no fault gives "not_checked", without a button.
    lines.push_back(bt_line(access.fault ? "problem"
                            : waits      ? "not_checked"
                                         : "ok",
                            access.text, access.fault ? "Open privacy settings" : "", "privacy-radios"));
    // `ok` needs both lines clear, so access that is still unchecked makes it false although
    // neither line shows a problem.
    return Json{{"ok", !radio.fault && !access.fault && !waits},
                {"lines", std::move(lines)},
                {"not_found_tip",
                 // Shown beside the Bluetooth lines before and after every scan, and as the status of a
                 // scan that found nothing: it must read right whatever the last scan found.
                 "If a scan finds no velto, switch it on, keep it within a few metres of this PC and scan "
                 "again; a velto that is linked to another device does not show."}};
}

Answer bt_open_settings_body(Args& a) {
    const auto page = a.text("page");
    if (!a.ok()) return commands::read_failure(a);
    // The page name comes from the caller and goes straight into the address that is opened, so
    // only these two names pass. They are the ones bt_check_body puts on its buttons; a new button
    // needs its name added here.
    if (page != "bluetooth" && page != "privacy-radios")
        return std::unexpected(std::string("Only the Bluetooth and the radio privacy settings can be opened here."));
    if (auto opened = a.app().open_url("ms-settings:" + page); !opened)
        return std::unexpected("The settings did not open: " + opened.error());
    // A null answer means the settings were opened; both failures go back as error text.
    return Json(nullptr);
}

// Scans, answers with one entry per recorder and keeps the same rows in the section, where
// new_prepare_body looks up the picked address. It holds its thread for the length of the scan.
Answer scan_body(Args& a) {
    if (!a.ok()) return commands::read_failure(a);
    namespace scan = core::recorder::scan;
    auto scanner = scan::platform_scanner(platform::system_recorder_scanner(), platform::bluetooth_report);
    const auto seen = scan::run(std::chrono::duration_cast<std::chrono::milliseconds>(kScanTime), *scanner);
    // Returning here leaves the rows of the last good scan in place, so they can still be picked.
    if (!seen) return std::unexpected("The scan did not run: " + seen.error().text());
    // Built aside and swapped in at the end, so other commands see either the old list or the
    // complete new one.
    std::vector<ScanRow> rows;
    Json out = Json::array();
    for (const auto& r : *seen) {
        // A recorder seen without a signal value keeps an empty `rssi`, which becomes null in the
        // answer and not 0.
        ScanRow row{r.name, r.id, std::string(type_word(r.type)),
                    r.signal ? std::optional<int>(*r.signal) : std::nullopt};
        // Empty when the name carries no checkable ID; the page then gets null here, and the
        // reason in `id_check_words`.
        const auto tail = id_in_name(row.name);
        out.push_back(Json{{"name", row.name},
                           {"address", row.address},
                           {"address_type", row.address_type},
                           {"rssi", row.rssi ? Json(*row.rssi) : Json(nullptr)},
                           {"id_in_name", tail ? Json(*tail) : Json(nullptr)},
                           {"id_check_words", id_check_words(row)}});
        // The move comes last because the entry above still reads the row.
        rows.push_back(std::move(row));
    }
    {
        // Locked only for the swap, not during the ten seconds of scanning. A scan that found
        // nothing clears the rows too, and a prepare after it is told to scan first.
        auto& s = section();
        std::lock_guard lk(s.mu);
        s.rows = std::move(rows);
    }
    return out;
}

}  // namespace velto::app::recorder_test
