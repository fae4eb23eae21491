// The test section's own link: connect with the stored key after one claim check, pair without a
// key, list, fetch and open, disconnect and release. Everything runs on the test section's
// RecorderSession, never the connection flow's, but for Disconnect: it also ends the link Your velto
// holds, and keeps Your velto from bringing it back in this run (until the person connects there), so
// that another PC can link the recorder.
#include <fmt/format.h>

#include <chrono>

#include "app/recorder_test/bodies.h"
#include "app/recorder_test/section.h"
#include "app/velto_connect/auto.h"
#include "core/base/runtime.h"
#include "core/recorder/let_go.h"
#include "core/recorder/session.h"
#include "core/recorder_setup/claim_checker.h"
#include "platform/bluetooth.h"
#include "platform/local_time.h"
#include "platform/recorder_link.h"

namespace velto::app::recorder_test {
namespace {

namespace rec = core::recorder;

// The bodies below reach the test section's session through this one accessor. Where the
// connection flow's session is meant, RecorderSession::flow() is written out, so such places are
// easy to find.
rec::RecorderSession& test_session() { return rec::RecorderSession::test_section(); }

// The link's log: what the connection reports between the page's calls is handed to the next
// link check.
struct LinkLog {
    std::mutex mu;
    StepLines lines;
    // How many of `lines`, counted from the first, the page has already received. It is an index
    // into a growing list, so removing lines would make it point at the wrong place.
    std::size_t handed = 0;
};
LinkLog& link_log() {
    static LinkLog log;
    return log;
}

// The lines added since the last hand-out.
Json take_link_lines() {
    // Reading the lines and moving the mark happen under one lock, so two checks do not hand out
    // the same line. With 5 lines and a mark of 3, this returns the fourth and fifth and sets the
    // mark to 5; a call right after returns an empty array.
    auto& log = link_log();
    std::lock_guard lk(log.mu);
    const auto all = log.lines.json();
    Json out = Json::array();
    for (std::size_t i = log.handed; i < all.size(); ++i) out.push_back(all[i]);
    log.handed = all.size();
    return out;
}

const std::string kNobody = "Nobody is signed in: sign in to velto first. Nothing was sent.";

// Looks the handle up among the rows of the section and returns a copy, which stays valid when a
// new scan replaces the rows. An unknown handle gives nullopt, which callers answer with the
// request to scan first.
std::optional<ScanRow> picked_row(std::string_view handle) {
    auto& s = section();
    std::lock_guard lk(s.mu);
    for (const auto& row : s.rows)
        if (row.address == handle) return row;
    return std::nullopt;
}

std::vector<rec::ScannedRecorder> scanned() {
    auto& s = section();
    std::lock_guard lk(s.mu);
    std::vector<rec::ScannedRecorder> out;
    for (const auto& row : s.rows) out.push_back({row.address, row.name});
    return out;
}

// Fixed-width local time, so 5 March 2031, 07:08:09 becomes 20310305070809. It is empty when the
// local time cannot be found.
std::string clock_stamp_now() {
    const auto civil = platform::local_civil_time(std::chrono::system_clock::now());
    if (!civil) return {};
    return fmt::format("{:04}{:02}{:02}{:02}{:02}{:02}", civil->year, civil->month, civil->day, civil->hour,
                       civil->minute, civil->second);
}

// Built at the first call and then shared, so connecting and pair-only make their links through
// the same maker.
std::shared_ptr<rec::LinkMaker> link_maker() {
    static const auto maker =
        std::make_shared<rec::LinkMaker>(platform::system_port_maker(), core::base::system_clock());
    return maker;
}

Json file_rows(const std::vector<rec::FileEntry>& files) {
    Json out = Json::array();
    for (const auto& f : files) out.push_back(Json{{"dir", f.dir}, {"name", f.name}, {"seconds", f.seconds}});
    return out;
}

}  // namespace

Answer link_check_body(Args& a) {
    if (!a.ok()) return commands::read_failure(a);
    const auto state = a.state();
    const auto person = current_person(state.get());
    const auto check = test_session().check_link(person);
    using K = rec::LinkCheck::Kind;
    std::string line;
    std::string word;
    switch (check.kind) {
        case K::Linked:
            line = "Connected to velto " + check.recorder_id + ".";
            word = "connected";
            break;
        // The test section has no link, but the flow's session may hold one. That gets its own
        // word, `your_velto`, so the page can tell it from a plain `not_connected`.
        case K::NotConnected: {
            // Your velto's own link to a recorder is one Disconnect ends too.
            const auto flow = rec::RecorderSession::flow().check_link(person);
            if (flow.kind == K::Linked) {
                line = "Your velto holds the link to velto " + flow.recorder_id + ". Disconnect ends it.";
                word = "your_velto";
            } else {
                line = "Not connected.";
                word = "not_connected";
            }
            break;
        }
        case K::Gone:
            line = "The link to the velto is gone. Press Connect to connect again.";
            word = "lost";
            break;
        case K::Busy:
            line = "A step on the link is running...";
            word = "busy";
            break;
    }
    // Building this answer also moves the log's mark, so each line reaches the page once and a
    // lost answer loses its lines.
    return Json{{"line", line}, {"state", word}, {"lines", take_link_lines()}};
}

Answer connect_body(Args& a) {
    const auto handle = a.text("handle");
    if (!a.ok()) return commands::read_failure(a);
    const auto state = a.state();
    const auto person = current_person(state.get());
    // Being signed out is answered in the shape of a finished connect, with lines, result and
    // message, not as an error as in the list and fetch bodies.
    if (!person) return Json{{"lines", Json::array()}, {"result", "stopped"}, {"message", kNobody}};
    const auto row = picked_row(handle);
    if (!row) return std::unexpected(std::string("Scan first, then pick a velto."));

    auto& log = link_log();
    std::size_t first = 0;
    {
        std::lock_guard lk(log.mu);
        // Remembers where the log stood before connecting, so that the answer can be cut to the
        // lines that came after this point.
        first = log.lines.lines().size();
    }
    rec::ConnectContext ctx;
    // The last value is true for any address type other than "public", an empty one included.
    ctx.picked = rec::PickedRecorder{row->name, row->name, row->address, row->address_type != "public"};
    ctx.seen = scanned();
    ctx.reporter = log.lines.reporter();
    ctx.bluetooth = platform::bluetooth_report;
    ctx.links = link_maker();
    // A function instead of a fixed value, so the connect can ask who is signed in at the moment
    // it needs to know. It holds its own copy of `state`, which therefore outlives this body if
    // the context does.
    ctx.signed_in_person = [state] { return current_person(state.get()); };
    ctx.clock_stamp = clock_stamp_now;
    auto& shared = services(state.get());
    const auto server = choose_server(state.get());
    // Without a client, `claims` stays unset and the refusal goes into the log; the connect is
    // still called and decides what that means.
    auto client = setup_client(server);
    if (client.client)
        ctx.claims =
            std::make_shared<core::recorder_setup::ServerClaimChecker>(std::move(*client.client), shared.install_id);
    else
        log.lines.add("no claim check can be asked: " + client.refusal);
    ctx.keys = shared.keys.shared();
    ctx.conflicts = shared.conflicts.get();
    ctx.refusals = shared.refusals.get();

    const auto outcome = test_session().connect(person, ctx);
    Json lines = Json::array();
    {
        // Takes the lines from `first` on: with 4 before and 9 now, indexes 4 to 8. Moving the
        // mark to the end keeps the next link check from repeating them.
        std::lock_guard lk(log.mu);
        const auto all = log.lines.json();
        for (std::size_t i = first; i < all.size(); ++i) lines.push_back(all[i]);
        log.handed = all.size();
    }
    using K = rec::ConnectOutcome::Kind;
    if (outcome.kind == K::Connected)
        return Json{{"lines", std::move(lines)}, {"result", "ok"}, {"message", "Connected: the velto took the key."}};
    // Whatever is neither Connected nor NeedsHelp is reported as stopped, with the outcome's own
    // text as the reason.
    return Json{{"lines", std::move(lines)},
                {"result", outcome.kind == K::NeedsHelp ? "needs_help" : "stopped"},
                {"message", outcome.text}};
}

Answer pair_only_body(Args& a) {
    const auto handle = a.text("handle");
    if (!a.ok()) return commands::read_failure(a);
    const auto row = picked_row(handle);
    if (!row) return std::unexpected(std::string("Scan first, then pick a velto."));
    StepLines lines;
    lines.add("pair only: no key is sent");
    // The link is made directly and not through the test session, so it is not held as the
    // section's link and a later link check does not show it.
    auto link = link_maker()->make_link(row->address);
    if (!link) return Json{{"lines", lines.json()}, {"message", "No link could be made to this velto."}};
    const auto up = link->connect();
    std::string message;
    if (!up) {
        message = "The link did not come up: " + platform::link_error_text(up.error());
    } else {
        const auto paired = link->is_paired();
        lines.add(fmt::format("link up, packet size {}", link->packet_size()));
        // Only a clear Yes counts as paired. Any other answer gets the longer message, which says
        // what Windows shows and does not claim that pairing failed.
        message = paired == platform::Paired::Yes ? "Paired. No key was sent; the link is ended."
                                                  : "The link came up but Windows does not show the velto as "
                                                    "paired. No key was sent; the link is ended.";
    }
    // Reached after a failed connect as well, so the link is closed on both paths.
    link->close();
    return Json{{"lines", lines.json()}, {"message", message}};
}

Answer list_body(Args& a) {
    if (!a.ok()) return commands::read_failure(a);
    const auto state = a.state();
    const auto person = current_person(state.get());
    if (!person) return std::unexpected(kNobody);
    StepLines lines;
    const auto files = test_session().list_files(person, lines.reporter());
    // A failed listing is answered with an empty file list and the reported lines, so the reason
    // is found in the log and not in an error.
    if (!files) return Json{{"lines", lines.json()}, {"files", Json::array()}};
    lines.add(fmt::format("{} file(s) listed", files->size()));
    return Json{{"lines", lines.json()}, {"files", file_rows(*files)}};
}

Answer fetch_body(Args& a) {
    const auto dir = a.text("dir");
    const auto name = a.text("name");
    if (!a.ok()) return commands::read_failure(a);
    const auto state = a.state();
    const auto person = current_person(state.get());
    if (!person) return std::unexpected(kNobody);
    StepLines lines;
    // The page names a file by folder and name alone, so the length in seconds is filled with 0.
    const auto outcome = test_session().download(person, rec::FileEntry{dir, name, 0}, lines.reporter());
    using K = rec::DownloadOutcome::Kind;
    std::string summary;
    // The order matters: the three kinds without a usable file go first, and only then is `opened`
    // looked at. A file that arrived but did not open reads, for example, "fetched 2048 of 4096
    // bytes", which shows whether it was also cut short.
    if (outcome.kind == K::Recording) {
        summary = "not fetched: the velto is recording";
    } else if (outcome.kind == K::Failed) {
        summary = "not fetched (see the log)";
    } else if (outcome.kind == K::Empty) {
        summary = "not fetched: the velto announced 0 bytes";
    } else if (!outcome.opened) {
        summary = fmt::format("fetched {} of {} bytes; the file did not open with this PC's key", outcome.received,
                              outcome.announced);
    } else {
        summary = fmt::format("opened: {} audio bytes, complete: {}", outcome.audio_bytes, outcome.complete);
    }
    lines.add(summary);
    return Json{{"lines", lines.json()}, {"summary", summary}};
}

Answer disconnect_body(Args& a) {
    if (!a.ok()) return commands::read_failure(a);
    const auto state = a.state();
    StepLines lines;
    const auto person = current_person(state.get());
    // Runs without asking for a signed-in person, so a link can be ended after signing out too;
    // `person` may be empty here and below.
    test_session().disconnect(person, lines.reporter());
    lines.add("disconnected");
    namespace reconnect = velto_connect::flow::auto_reconnect;
    auto& flow = rec::RecorderSession::flow();
    // The flow is touched only if it reports a link for this person. Otherwise its automatic
    // reconnect stays as it was.
    if (const auto linked = flow.check_link(person); linked.kind == rec::LinkCheck::Kind::Linked) {
        // The mark first: the reconnect that the drop wakes stops at it.
        const auto generation = reconnect::snapshot().generation;
        // Uses the reconnect's own target where it has one and the linked recorder's id where it
        // has none, so the stop names a recorder in both cases.
        reconnect::stop(generation, reconnect::linked_target().value_or(linked.recorder_id),
                        "disconnected on the test page", true);
        flow.disconnect(person, lines.reporter());
        lines.add(
            "Your velto's link ended: it does not come back by itself in this run (Connect there brings it back)");
    }
    return Json{{"lines", lines.json()}};
}

Answer release_body(Args& a) {
    const bool confirmed = a.boolean("confirmed");
    if (!a.ok()) return commands::read_failure(a);
    // Checked before the session is asked anything, so a missing yes changes nothing.
    if (!confirmed) return std::unexpected(std::string("Release needs your yes. Nothing was done."));
    const auto state = a.state();
    const auto person = current_person(state.get());
    if (!person) return std::unexpected(kNobody);
    StepLines lines;
    // Must come before the let-go signal below: without a link there is nothing to release, and
    // downloads must not be stopped for that.
    if (test_session().check_link(person).kind != rec::LinkCheck::Kind::Linked)
        return Json{{"lines", lines.json()}, {"message", "Not connected: there is nothing to release."}};
    // The let-go signal first, so that no download starts and a running one ends its serve; then
    // the link ends. Nothing on the velto or in the key store is deleted.
    rec::velto_import::link_gone().set(true);
    lines.add("let go: downloads stop");
    // Ends the test section's link only. Unlike disconnect_body, this leaves the flow's link and
    // its reconnect alone.
    test_session().disconnect(person, lines.reporter());
    lines.add("released: the link is ended, nothing was deleted");
    return Json{{"lines", lines.json()},
                {"message", "Released. The velto may stay silent until it is switched off and on."}};
}

}  // namespace velto::app::recorder_test
