#include "core/recorder/connect.h"

#include <fmt/format.h>

#include "core/base/ascii.h"
#include "core/base/crypto.h"
#include "core/base/unicode.h"
#include "core/recorder/let_go.h"
#include "core/recorder/names.h"
#include "core/recorder/setup_texts.h"
#include "core/recorder_keys/item_name.h"
#include "core/recorder_keys/owner_key.h"
#include "core/recorder_keys/setup_marks.h"

namespace velto::core::recorder {
namespace {

using namespace std::chrono_literals;
namespace rk = recorder_keys;

constexpr auto kKeyWait = 10s;
constexpr auto kEraseWait = 120s;
constexpr auto kAddressWait = 3s;
constexpr int kAddressTries = 3;
constexpr auto kFirmwareWait = 8s;
constexpr auto kKeyWindow = 15s;
constexpr std::uint32_t kWantedMtu = 247;

std::string upper_ascii(std::string_view text) {
    std::string out(text);
    for (auto& c : out)
        if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
    return out;
}

// One run of the steps: its reporter, and the link once there is one.
struct Run {
    ConnectContext& ctx;
    std::shared_ptr<RecorderLink> link;

    void log(std::string_view line) const { report(ctx.reporter, line); }
    std::pair<std::shared_ptr<RecorderConnection>, ConnectOutcome> stop(std::string text) const {
        log("STOP: " + text);
        return {nullptr, ConnectOutcome::stopped(std::move(text))};
    }
    std::pair<std::shared_ptr<RecorderConnection>, ConnectOutcome> close_and_stop(std::string text) const {
        close();
        return stop(std::move(text));
    }
    std::pair<std::shared_ptr<RecorderConnection>, ConnectOutcome> needs_help(std::string text) const {
        log("!!! " + base::to_upper(text));
        return {nullptr, ConnectOutcome::needs_help(std::move(text))};
    }
    void close() const {
        if (link) link->close();
    }
};

std::string seconds_one_decimal(std::chrono::nanoseconds d) {
    return fmt::format("{:.1f}", std::chrono::duration<double>(d).count());
}

}  // namespace

KeyChoice::~KeyChoice() { base::cleanse(key_text); }

std::pair<session::BluetoothLine, session::BluetoothLine> session::bluetooth_lines(const platform::BluetoothReport& r) {
    using S = LineState;
    const auto line = [](std::string_view text, S state, std::string_view button, std::string_view opens) {
        return BluetoothLine{std::string(text), state == S::Problem, state, button, opens};
    };
    BluetoothLine radio;
    bool not_ready = false;
    if (r.adapter == 2 && r.radio == 0) {
        radio = line("Bluetooth is on.", S::Ok, kRadioButton, "");
    } else if (r.adapter == 2 && r.radio == 1) {
        // Only a radio switched off is the person's to switch on; a disabled one is not ready.
        radio = line("Bluetooth is off.", S::Problem, kRadioButton, "bluetooth");
    } else {
        radio = line("Bluetooth isn't ready. Quit velto and open it again.", S::Problem, kRadioButton, "");
        not_ready = true;
    }
    BluetoothLine access;
    if (not_ready && r.access == 3) {
        access = line("Whether velto may use Bluetooth is checked once Bluetooth is ready.", S::NotChecked,
                      kAccessButton, "");
    } else if (r.access == 0) {
        access = line("velto may use Bluetooth.", S::Ok, kAccessButton, "");
    } else if (r.access == 1 || r.access == 2) {
        access = line("Windows does not let velto use Bluetooth.", S::Problem, kAccessButton, "privacy-radios");
    } else {
        access = line("Windows did not say whether velto may use Bluetooth. Quit velto and open it again.", S::Problem,
                      kAccessButton, "");
    }
    return {radio, access};
}

std::string session::not_ok_message(const std::pair<BluetoothLine, BluetoothLine>& lines) {
    std::string text;
    for (const auto* line : {&lines.first, &lines.second})
        if (line->state == LineState::Problem) text += (text.empty() ? "" : " ") + line->text;
    return text;
}

bool session::pending_key_equals(rk::KeyStore& store, std::string_view person, std::string_view recorder_id,
                                 std::string_view key_text) {
    const auto name = rk::item_name::pending(person, recorder_id);
    if (!name) return false;
    auto pending = rk::owner_key::read_item(store, *name);
    auto candidate = rk::owner_key::from_hex(key_text);
    if (pending.state != rk::owner_key::ItemKey::State::Key || !candidate) return false;
    return base::constant_time_equal(pending.key.view(), candidate->view());
}

bool session::key_is_refused(const rk::RefusalMarks& refusals, const std::optional<std::string>& person,
                             std::string_view recorder_id, std::string_view mark) {
    const auto id = upper_ascii(recorder_id);
    if (!rk::is_recorder_id(id) || !rk::is_mark(mark)) return true;
    if (!person || !rk::is_person_tag(*person)) return true;
    if (refusals.holds(*person, id, mark)) return true;
    auto& store = refusals.handle().store();
    const auto own = rk::item_name::refused(*person, id, mark);
    if (!own) return true;
    if (store.get(*own).state != rk::KeyRead::State::Absent) return true;
    const auto everyone = rk::item_name::refused_for_everyone(id, mark);
    if (!everyone) return true;
    return store.get(*everyone).state != rk::KeyRead::State::Absent;
}

bool session::mark_key_refused(rk::RefusalMarks& refusals, const std::optional<std::string>& person,
                               const KeyChoice& choice, const StepReporter& reporter) {
    const bool written = person && rk::setup_marks::mark_refused(refusals, *person, choice.recorder_id, choice.mark);
    if (written) {
        report(reporter,
               "   refusal marked for " + choice.recorder_id + " (key mark " + choice.mark + "): never sent again");
        return true;
    }
    report(reporter, "   the refusal mark could NOT be written: stopping, holding it for this run");
    return false;
}

std::string session::link_failure_text(const LinkError& error) {
    switch (error.kind) {
        case LinkErrorKind::CommandTooLong:
        case LinkErrorKind::PacketTooSmall:
            return "packet size is below the 39-byte key line: NOTHING SENT, link closed, stored key kept";
        case LinkErrorKind::PairingFailed:
            return platform::link_error_text(error) + ". NOTHING SENT, link closed, stored key kept";
        default: return "the link failed (" + platform::link_error_text(error) + "): link closed, stored key kept";
    }
}

std::expected<KeyChoice, std::string> session::choose_key(const PickedRecorder& picked,
                                                          const std::optional<std::string>& person, rk::KeyStore& store,
                                                          rk::ConflictMarks& conflicts, rk::RefusalMarks& refusals) {
    if (!person) return std::unexpected("nobody is signed in: no key can be picked, nothing sent");
    const auto tail = id_tail(picked.name);
    if (!tail || tail->size() != 10)
        return std::unexpected(
            "the Bluetooth name carries no 10-character velto ID: no key can be picked, nothing sent");
    if (picked.address_not_public)
        return std::unexpected(
            "the Bluetooth address is not a public one that equals the velto's full ID, so no key is picked from the "
            "name alone: nothing sent");
    if (tail_matches_id(picked.name, picked.id, false) != TailMatch::Match)
        return std::unexpected("the public Bluetooth address is not the ID in the velto's name: nothing sent");
    const auto id = upper_ascii(picked.id);
    const auto listing = rk::key_store::list_keys(store, *person);
    if (!listing) return std::unexpected("the key store could not be listed: nothing sent");
    const auto marks = rk::setup_marks::key_marks(store, *person, id);
    if (marks.kind == rk::setup_marks::KeyMarks::Kind::Unreadable)
        return std::unexpected("the key store could not be listed: nothing sent");
    if (marks.kind != rk::setup_marks::KeyMarks::Kind::Nothing)
        return std::unexpected("this PC holds a key for velto " + id +
                               " that another person on it set up and never confirmed: it may be the one the velto "
                               "holds, so nothing is sent. Hand the key over from the phone instead");

    std::optional<KeyChoice> candidate;
    bool unreadable = false;
    for (const auto& entry : *listing) {
        if (entry.kind != rk::key_store::ListedKey::Kind::Confirmed || entry.id != id) continue;
        using State = rk::owner_key::ItemKey::State;
        if (entry.key.state == State::NotAKey) continue;
        if (entry.key.state == State::Unreadable) {
            unreadable = true;
            continue;
        }
        if (candidate) return std::unexpected("this PC holds more than one key that fits this velto: nothing sent");
        candidate.emplace();
        candidate->key_text = base::hex_lower(entry.key.key.view());
        candidate->recorder_id = id;
        candidate->mark = rk::owner_key::refusal_mark(entry.key.key);
    }
    if (unreadable) return std::unexpected("a stored key for this velto cannot be read: nothing sent, key kept");
    if (rk::key_store::has_old_item(*listing, id))
        return std::unexpected("this PC holds an old key for velto " + id +
                               " that belongs to no person (it was filed before keys were kept per person): it is "
                               "never used and nothing is sent");
    if (rk::key_store::has_pending_for(*listing, id) &&
        !(candidate && pending_key_equals(store, *person, id, candidate->key_text)))
        return std::unexpected("this PC holds a pending key for velto " + id +
                               " (made, never confirmed, or not the same as the stored key): it may be the one the "
                               "velto holds, so nothing is sent. Press Set up a new velto again, or hand the key over");
    if (!candidate)
        return std::unexpected("this PC holds no key for velto " + id + ": nothing sent. This page never makes a key.");
    if (rk::setup_marks::is_in_conflict(conflicts, *person, id))
        return std::unexpected(
            id + " is marked in conflict (two different keys, or the marks cannot be read): nothing sent");
    if (key_is_refused(refusals, person, id, candidate->mark))
        return std::unexpected(id + " refused this key before (mark " + candidate->mark +
                               "): it is never sent again. The velto needs help: nothing sent");
    return std::move(*candidate);
}

std::pair<std::shared_ptr<RecorderConnection>, ConnectOutcome> session::connect_steps(ConnectContext& ctx) {
    Run run{ctx, nullptr};
    auto& clock = *ctx.clock;
    run.log("2. Picked " + ctx.picked.label);

    if (const auto text =
            not_ok_message(bluetooth_lines(ctx.bluetooth ? ctx.bluetooth() : platform::BluetoothReport{}));
        !text.empty())
        return run.stop(text + " Nothing was sent.");

    if (const auto tail = id_tail(ctx.picked.name)) {
        for (const auto& other : ctx.seen) {
            if (upper_ascii(other.id) == upper_ascii(ctx.picked.id)) continue;
            if (id_tail(other.name) == tail)
                return run.stop("more than one velto in the scan carries the ID tail " + *tail +
                                ": move the other veltos away or switch them off, scan again. Nothing sent");
        }
    }

    if (!ctx.keys || !ctx.conflicts || !ctx.refusals)
        return run.stop("the key store could not be listed: nothing sent");
    auto choice = choose_key(ctx.picked, ctx.person, *ctx.keys, *ctx.conflicts, *ctx.refusals);
    if (!choice) return run.stop(choice.error());
    run.log("   a stored key fits velto " + choice->recorder_id + " (the key is not shown)");

    if (!ctx.claims) return run.stop("no test server is set: the claim-check cannot be asked, nothing sent");
    run.log("   asking the server: is " + choice->recorder_id + " mine?");
    const auto claim = ctx.claims->check(choice->recorder_id);
    switch (claim.kind) {
        case ClaimAnswer::Kind::Mine: run.log("   claim-check: mine"); break;
        case ClaimAnswer::Kind::New:
            return run.stop(
                "the claim-check says \"new\": this velto is not registered to this account. Only \"mine\" goes on: "
                "nothing sent");
        case ClaimAnswer::Kind::Taken:
            return run.stop("the claim-check says \"taken\": this velto belongs to another account: nothing sent");
        case ClaimAnswer::Kind::Reason:
            return run.stop("the claim-check gave no usable answer (" + claim.reason +
                            "): nothing sent. Nothing is retried by itself; press \"Ask again\" to ask once more");
    }

    run.log("3. Connecting. The key must arrive within 30 s of the link.");
    if (!ctx.links) return run.stop(link_failure_text(LinkError::other("no link can be made here")));
    run.link = ctx.links->make_link(ctx.picked.id);
    const auto linked = run.link->connect();
    if (!linked) return run.close_and_stop(link_failure_text(linked.error()));
    const auto& made = *linked;
    if (upper_ascii(made.recorder_id) != upper_ascii(ctx.picked.id))
        return run.close_and_stop("the link reached another velto than the one picked: nothing sent, link closed");
    run.log("   notification switch-on (made after pairing): " + made.note);
    run.log(made.pairing_note.empty() ? std::string("   no pairing was needed") : "   pairing: " + made.pairing_note);
    if (made.paired_first) {
        if (made.pairing_took)
            run.log("   Windows paired with this PC in " + seconds_one_decimal(*made.pairing_took) + " s");
        return run.close_and_stop("Windows paired with the velto. Press Connect again (the pairing is kept).");
    }

    auto replies = run.link->replies();
    auto dropped = run.link->state();
    run.link->wait_packet_size(kWantedMtu);
    const auto size = run.link->packet_size();
    if (size < transport::MIN_PAYLOAD)
        return run.close_and_stop(fmt::format(
            "packet size {} is below the 39-byte key line: NOTHING SENT, link closed, stored key kept", size));

    const auto up_for = clock.steady_now() - made.started;
    if (up_for > kKeyWindow) {
        run.close();
        run.log("   the link has been up " + seconds_one_decimal(up_for) +
                " s (more than 15 s): the key is NOT sent on this link. Link closed, stored key kept, no mark written");
        return run.stop(
            "Too much of the velto's 30 s is gone on this link, so the key was not sent. Press Connect again.");
    }

    const auto now_person = ctx.signed_in_person ? ctx.signed_in_person() : std::nullopt;
    if (!now_person || now_person != ctx.person)
        return run.close_and_stop(
            "the signed-in person changed while connecting: the key was not sent, link closed, stored key kept");

    run.log("sending " + std::string(kKeyCommandLogText));
    auto command = "APP&SK&" + choice->key_text;
    const auto answer = run.link->request(command, "SK", kKeyWait);
    base::cleanse(command);
    if (!answer) return run.close_and_stop(link_failure_text(answer.error()));
    if (!*answer)
        return run.close_and_stop("no answer to the key within 10 s: link closed, stored key kept, no other key sent");
    const auto& fields = (*answer)->fields;
    const std::string_view field1 = fields.size() > 1 ? std::string_view(fields[1]) : std::string_view{};
    if (fields.size() > 1 && field1 == "WAIT") {
        const bool marked = mark_key_refused(*ctx.refusals, ctx.person, *choice, ctx.reporter);
        run.log("MCU&SK&WAIT: the velto is erasing; waiting (sending nothing) for MCU&SK&OK");
        auto waker = std::make_shared<base::Waker>();
        replies.add_waker(waker);
        dropped.add_waker(waker);
        const auto deadline = clock.steady_now() + kEraseWait;
        std::optional<McuReply> last;
        for (bool ended = false; !ended;) {
            const auto seen = waker->version();
            while (auto item = replies.try_next()) {
                if (auto* m = std::get_if<McuReply>(&*item)) {
                    if (m->word() == "SK" && !(m->fields.size() > 1 && m->fields[1] == "WAIT")) {
                        last = *m;
                        ended = true;
                        break;
                    }
                } else if (std::holds_alternative<Replies::Closed>(*item)) {
                    ended = true;
                    break;
                }
            }
            if (ended || dropped.value() || clock.steady_now() >= deadline) break;
            waker->wait_until(clock, deadline, seen);
        }
        const bool link_dropped = dropped.value();
        run.close();
        std::string a;
        if (!last && link_dropped) {
            a = " and the link dropped during WAIT";
        } else if (!(last && last->fields.size() > 1 && last->fields[1] == "OK")) {
            a = " and the answer after it was not a clear OK";
        }
        const std::string b = marked ? "" : " (the refusal mark could not be written: it holds for this run only)";
        return run.needs_help("TEST FAILED: MCU&SK&WAIT. THE VELTO ERASED ITS RECORDINGS. It did not hold this key" +
                              a + ". NEEDS HELP: no retry, nothing resent, no other key" + b +
                              ". Link closed. Write this down.");
    }
    if (!(fields.size() > 1 && field1 == "OK")) {
        const bool marked = mark_key_refused(*ctx.refusals, ctx.person, *choice, ctx.reporter);
        return run.close_and_stop(
            std::string("MCU&SK&ERR: the velto refused the key. Link closed, stored key kept, no other key sent. It "
                        "needs help: this key is not sent to this velto again") +
            (marked ? "" : " (the mark could not be written, so it holds for this run only: do not try again)") + ".");
    }
    run.log("   MCU&SK&OK (no WAIT: nothing was erased).");

    std::optional<std::string> read_id;
    for (int n = 1; n <= kAddressTries && !read_id; ++n) {
        const auto mac = run.link->request(wire::kAddressCommand, "MAC", kAddressWait);
        if (mac && *mac && (*mac)->fields.size() > 1) read_id = rk::mac12_of((*mac)->fields[1]);
        if (!read_id) run.log(fmt::format("   APP&MAC unanswered (attempt {}/3)", n));
    }
    if (!read_id)
        return run.close_and_stop(
            "the velto's ID (APP&MAC) could not be read after the key: link closed, stored key kept");
    if (*read_id != choice->recorder_id) {
        run.close();
        return run.needs_help("TEST FAILED: ID MISMATCH after MCU&SK&OK: the velto says " + *read_id +
                              ", the key was filed under " + choice->recorder_id +
                              ". Link closed, stored key kept, nothing more sent.");
    }
    run.log("   velto ID " + *read_id + " matches the key's");

    if (ctx.clock_stamp)
        if (const auto set_time = wire::set_time_command(ctx.clock_stamp())) (void)run.link->send(*set_time);

    const auto firmware = run.link->request(wire::kFirmwareCommand, "FW", kFirmwareWait);
    if (firmware && *firmware && (*firmware)->fields.size() >= 2) run.log("   firmware " + (*firmware)->fields[1]);

    run.log("Connected. Next: List files.");
    auto connection = std::make_shared<RecorderConnection>(choice->key_text, choice->recorder_id, ctx.person, run.link,
                                                           ctx.reporter, clock);
    return {std::move(connection), ConnectOutcome::connected()};
}

ConnectOutcome RecorderSession::connect(std::optional<std::string> person, ConnectContext& context) {
    auto step = try_step();
    if (!step) {
        report(context.reporter, "STOP: another step is still running");
        return ConnectOutcome::stopped("another step is still running");
    }
    auto& held = step->connection();
    if (held && person && held->person() == person && held->link_is_up()) {
        report(context.reporter, "STOP: already connected: disconnect first");
        return ConnectOutcome::stopped("already connected: disconnect first");
    }
    give_up(held, false);
    gone_.store(false);
    context.person = std::move(person);
    auto [connection, outcome] = session::connect_steps(context);
    if (!connection) return outcome;
    store(std::move(connection));
    // A link came up: the let-go of an earlier link is over.
    velto_import::link_gone().set(false);
    return ConnectOutcome::connected();
}

}  // namespace velto::core::recorder
