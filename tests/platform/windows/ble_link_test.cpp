// The Windows recorder link, driven through stand-ins of the system's Bluetooth objects
// (ble_double.h: wine has no Bluetooth), and, against wine's own classes, its refusal path: every
// form fails with its clear error, quickly, and nothing hangs.
#include "tests/platform/windows/ble_double.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>

#include "platform/bluetooth_rules.h"

namespace velto::test::ble_link_test {

using namespace std::chrono_literals;
using namespace ble_double;
using platform::ConnectReport;
using platform::LinkError;
using platform::LinkErrorKind;
using platform::Paired;
using platform::PortSinks;
using platform::WriteOutcome;
namespace ble = platform::ble_win;

// Collects what a port hands to its sinks. The lists are guarded by mu and the count is atomic, so
// a sink may run on another thread than the test's. The sinks capture this, so a Heard has to
// outlive the port using them; the test declares it before the port, which is then destroyed
// first.
struct Heard {
    std::mutex mu;
    std::vector<std::string> answers;
    std::vector<std::string> chunks;
    std::atomic<int> lost{0};
    PortSinks sinks() {
        return PortSinks{
            [this](std::string_view b) {
                // The view owns no bytes, so emplace_back copies them into a string that stays
                // readable after the sink returns.
                const std::lock_guard lock(mu);
                answers.emplace_back(b);
            },
            [this](std::string_view b) {
                const std::lock_guard lock(mu);
                chunks.emplace_back(b);
            },
            [this] { ++lost; },
        };
    }
};

// Blanks around it and lower-case letters are deliberate: connect has to trim and upper-case the
// id, and the report then shows C0FFEE123456.
constexpr std::string_view kId = "  c0ffee123456 ";

TEST(WindowsBleLink, APairedRecorderLinksAndCarriesCommandsAnswersAndFileData) {
    World world;
    world.pairing->paired = true;
    // The type goes in through a free function, not through the World or the port, and connect has
    // to find it by address. Without it the logged device call could not be tied to what a scan
    // had noted.
    platform::bluetooth_rules::note_address_type(World::kAddress, 1);
    Heard heard;
    auto port = ble::port_maker(world.runtime())->make_port(kId);
    port->set_sinks(heard.sinks());
    ConnectReport report;
    // An empty optional means success; a failure comes back as a LinkError. The report is filled
    // along the way, and the checks below read it.
    ASSERT_EQ(port->connect(report), std::nullopt);
    EXPECT_EQ(report.recorder_id, "C0FFEE123456");
    EXPECT_EQ(report.note, "status Success");
    EXPECT_FALSE(report.paired_first);
    EXPECT_TRUE(report.pairing_note.ends_with("IsPaired true; already paired, no attempt made")) << report.pairing_note;
    EXPECT_TRUE(report.pairing_note.starts_with("pairing object from id: AssociationEndpoint, id BluetoothLE#"))
        << report.pairing_note;
    EXPECT_TRUE(world.calls->has("device by address and type 1"));  // as the scanner last saw it
    EXPECT_TRUE(world.calls->has("services 1122464 mode 1"));       // uncached
    EXPECT_TRUE(world.calls->has("answers cccd 1"));
    EXPECT_EQ(world.session->maintain, 0);
    EXPECT_EQ(port->att_mtu(), 247);
    EXPECT_EQ(port->is_paired(), Paired::Yes);

    EXPECT_EQ(port->write("APP&LIST_DIRS").kind, WriteOutcome::Kind::Written);
    EXPECT_TRUE(world.calls->has("commands write 1 APP&LIST_DIRS"));  // without response
    world.commands->write_status = kGattUnreachable;
    EXPECT_EQ(port->write("APP&X").kind, WriteOutcome::Kind::Gone);
    world.commands->write_status = kGattAccessDenied;
    EXPECT_EQ(port->write("APP&X").kind, WriteOutcome::Kind::Denied);
    world.commands->write_status = kGattProtocolError;
    const auto refused = port->write("APP&X");
    EXPECT_EQ(refused.kind, WriteOutcome::Kind::Failed);
    EXPECT_EQ(refused.error, LinkError::other("a write to the velto was refused (status ProtocolError)"));
    // With Success restored, the Gone expected after close() further down comes from the closed
    // port and not from a status left over here.
    world.commands->write_status = kGattSuccess;

    // Answers go to their sink as they came; an empty one is no answer.
    world.answers->notify("MCU&DIRS&2");
    world.answers->notify("");
    // File data reaches its sink only while the stream is open.
    world.file_data->notify("early");
    ASSERT_EQ(port->open_file_data(), std::nullopt);
    EXPECT_TRUE(world.calls->has("file data cccd 1"));
    world.file_data->notify("chunk-1");
    // Unlike an empty answer, an empty chunk is passed on, which is why the expected chunks end
    // with an empty string.
    world.file_data->notify("");
    port->close_file_data();
    EXPECT_TRUE(world.calls->has("file data cccd 0"));
    // Closing the stream both switches the notifications off and removes the handler, so "late"
    // has nobody left to reach.
    EXPECT_EQ(world.file_data->handlers(), 0u);
    port->close_file_data();  // twice: nothing more
    world.file_data->notify("late");
    {
        const std::lock_guard lock(heard.mu);
        EXPECT_EQ(heard.answers, std::vector<std::string>{"MCU&DIRS&2"});
        // "early" came before the stream was opened and "late" after it was closed, so only the
        // two notifications in between are kept.
        EXPECT_EQ(heard.chunks, (std::vector<std::string>{"chunk-1", ""}));
    }

    // The recorder goes away: the lost sink, once.
    world.device->report(kDisconnected);
    world.device->report(kDisconnected);
    EXPECT_EQ(heard.lost.load(), 1);

    // Closing takes both event handlers off and closes the service and the device. From then on
    // the port reports no MTU, a write is Gone and the file data channel cannot be opened.
    port->close();
    EXPECT_EQ(world.device->handlers(), 0u);
    EXPECT_EQ(world.answers->handlers(), 0u);
    EXPECT_TRUE(world.calls->has("service closed"));
    EXPECT_TRUE(world.calls->has("device closed"));
    EXPECT_EQ(port->att_mtu(), std::nullopt);
    EXPECT_EQ(port->write("APP&X").kind, WriteOutcome::Kind::Gone);
    EXPECT_EQ(port->open_file_data(), LinkError::other("the velto has no file data channel"));
    // A second close on a port that is already closed has to be accepted.
    port->close();
}

// Three pairing requests, each with its own World so that the call counts start from nothing: one
// that is accepted, one of a kind that is refused, and none at all.
TEST(WindowsBleLink, PairingTakesJustWorksOnlyAndEndsTheConnectWithoutALink) {
    {
        // ConfirmOnly: one custom attempt, accepted; Windows paired first, no GATT call.
        World world;
        world.pairing->asks = 1;
        auto port = ble::port_maker(world.runtime())->make_port(kId);
        port->set_sinks(PortSinks{});
        ConnectReport report;
        // Success here does not mean there is a link. When Windows had to pair first, connect ends
        // without an error and without GATT, so a caller has to look at paired_first before it
        // writes.
        ASSERT_EQ(port->connect(report), std::nullopt);
        EXPECT_TRUE(report.paired_first);
        EXPECT_EQ(report.note, "not made: Windows paired first and no GATT link was opened");
        EXPECT_TRUE(report.pairing_took.has_value());
        EXPECT_NE(report.pairing_note.find("; custom pairing, protection Encryption: PairingRequested fired, kind "
                                           "ConfirmOnly, result Paired, "),
                  std::string::npos)
            << report.pairing_note;
        // The first number is the set of pairing kinds offered, 1 + 2 + 4 + 8, and the second is
        // the Encryption level. Offering more than ConfirmOnly lets a request for DisplayPin
        // arrive and be refused by name, as in the next case.
        EXPECT_TRUE(world.calls->has("custom pair 15 2"));
        // Counts cannot be negative, so a sum of 0 shows that neither basic attempt was made.
        EXPECT_EQ(world.calls->count("basic pair 2") + world.calls->count("basic pair 0"), 0);
        EXPECT_TRUE(world.calls->has("custom handler removed"));
        EXPECT_EQ(world.calls->count("services 1122464 mode 1"), 0);
        EXPECT_EQ(port->write("APP&X").kind, WriteOutcome::Kind::Gone);  // the link is not usable
    }
    {
        // DisplayPin is refused, and no basic attempt follows.
        World world;
        world.pairing->asks = 2;
        auto port = ble::port_maker(world.runtime())->make_port(kId);
        ConnectReport report;
        const auto error = port->connect(report);
        // ASSERT rather than EXPECT: the lines below dereference the optional, which must not
        // happen when it is empty.
        ASSERT_TRUE(error.has_value());
        EXPECT_EQ(error->kind, LinkErrorKind::PairingFailed);
        EXPECT_TRUE(error->text.ends_with("; the velto asked for DisplayPin, and only Just Works is accepted"))
            << error->text;
        EXPECT_EQ(world.calls->count("basic pair 2") + world.calls->count("basic pair 0"), 0);
    }
    {
        // Windows never asks: three quick refusals, with the note about another pairing.
        World world;
        auto port = ble::port_maker(world.runtime())->make_port(kId);
        ConnectReport report;
        const auto error = port->connect(report);
        ASSERT_TRUE(error.has_value());
        EXPECT_EQ(error->kind, LinkErrorKind::PairingFailed);
        // With no request fired, the custom attempt is followed by basic ones at levels 2 and 0.
        // Together they are the three attempts that the note about quick endings speaks of.
        EXPECT_TRUE(world.calls->has("basic pair 2"));
        EXPECT_TRUE(world.calls->has("basic pair 0"));
        EXPECT_NE(error->text.find("every attempt ended within 1 s"), std::string::npos) << error->text;
    }
}

// Being listed as paired is not enough for connect: the switch-on of the answer notifications has
// to succeed, and Windows has to show the pairing still there afterwards. Each failure undoes what
// was opened.
TEST(WindowsBleLink, AStalePairingIsNamedAndNoKeyGoesOutOnALinkWindowsDoesNotShowPaired) {
    {
        World world;
        world.pairing->paired = true;
        world.answers->switch_status = kGattProtocolError;
        // Windows says paired, yet the recorder refuses the switch-on with ATT error 0x05,
        // insufficient authentication. That combination is what turns a plain protocol error into
        // StalePairing.
        world.answers->switch_att = 0x05;
        auto port = ble::port_maker(world.runtime())->make_port(kId);
        ConnectReport report;
        const auto error = port->connect(report);
        ASSERT_TRUE(error.has_value());
        EXPECT_EQ(error->kind, LinkErrorKind::StalePairing);
        EXPECT_EQ(error->text,
                  "already paired; the notification switch-on: status ProtocolError, ATT error 0x05 (insufficient "
                  "authentication) (Windows holds a pairing the velto no longer accepts). NOTHING SENT, link "
                  "closed, stored key kept, no pairing removed");
        // Undone: no handler left, service and device closed.
        EXPECT_EQ(world.device->handlers(), 0u);
        EXPECT_EQ(world.answers->handlers(), 0u);
        EXPECT_TRUE(world.calls->has("service closed"));
    }
    {
        // The pairing is gone by the second look.
        World world;
        world.pairing->paired = true;
        // The hook runs during the switch-on, after the first look at the pairing and before the
        // second. The first look therefore sees true and the second false, although the switch-on
        // itself succeeds.
        world.answers->on_switch = [state = world.pairing] { state->paired = false; };
        auto port = ble::port_maker(world.runtime())->make_port(kId);
        ConnectReport report;
        EXPECT_EQ(port->connect(report),
                  LinkError::other("Windows does not show the velto as paired, so no key is sent on this link "
                                   "(switch-on: status Success). NOTHING SENT, link closed, stored key kept"));
        EXPECT_EQ(world.calls->count("commands write 1 APP&X"), 0);
        EXPECT_EQ(world.device->handlers(), 0u);
    }
    {
        // Not a Bluetooth address: no Bluetooth call at all.
        World world;
        // Eleven hex digits, one short of an address. The id is checked before anything else, so
        // the call log stays empty.
        auto port = ble::port_maker(world.runtime())->make_port("C0FFEE12345");
        ConnectReport report;
        EXPECT_EQ(port->connect(report), LinkError::other("not a Bluetooth address"));
        EXPECT_TRUE(world.calls->log.empty());
        // Unknown, not No: without a valid address there is nothing to ask Windows about.
        EXPECT_EQ(port->is_paired(), Paired::Unknown);
    }
}

TEST(WindowsBleLink, AWriteThatNeverEndsIsCancelledAfterFiveSeconds) {
    World world;
    world.pairing->paired = true;
    auto port = ble::port_maker(world.runtime())->make_port(kId);
    port->set_sinks(PortSinks{});
    ConnectReport report;
    ASSERT_EQ(port->connect(report), std::nullopt);
    // Set only after connect, so that the link is up and the wait measured below belongs to this
    // one write.
    world.commands->write_hangs = true;
    // The counter is static and shared by the whole test program, so the check compares against
    // its value before the write instead of against 1.
    const int cancels = Op<IGattWriteResult*>::cancels.load();
    const auto started = std::chrono::steady_clock::now();
    EXPECT_EQ(port->write("APP&X").kind, WriteOutcome::Kind::TimedOut);
    const auto took = std::chrono::steady_clock::now() - started;
    // The lower bound leaves 100 ms below the five seconds for clock and timer rounding; the upper
    // one leaves room for a slow machine.
    EXPECT_GE(took, 4900ms);
    EXPECT_LT(took, 8s);
    EXPECT_EQ(Op<IGattWriteResult*>::cancels.load(), cancels + 1);
    port->close();
}

// One World is changed step by step and earlier changes stay in force, which also shows the order
// of precedence: a missing adapter wins over a missing permission, and that wins over a radio that
// is off.
TEST(WindowsBleLink, BluetoothReadinessAndItsReportReadTheSystemsAnswers) {
    World world;
    EXPECT_EQ(ble::readiness_check(world.runtime()), std::nullopt);
    auto report = ble::report_of(world.runtime());
    EXPECT_EQ(report, (platform::BluetoothReport{2, 0, 0}));
    world.radio = 2;  // Off
    EXPECT_EQ(ble::readiness_check(world.runtime()), LinkError::of(LinkErrorKind::BluetoothOff));
    // The report uses its own numbers, not those of Windows: radio 2 becomes 1 and 3 becomes 2,
    // while access 2 becomes 1 and 0 becomes 3.
    EXPECT_EQ(ble::report_of(world.runtime()).radio, 1);
    world.radio = 3;  // Disabled
    EXPECT_EQ(ble::readiness_check(world.runtime()), LinkError::of(LinkErrorKind::BluetoothOff));
    EXPECT_EQ(ble::report_of(world.runtime()).radio, 2);
    world.access = 2;  // DeniedByUser
    // The radio is still 3 here, so NoPermission shows that access is judged before the radio.
    EXPECT_EQ(ble::readiness_check(world.runtime()), LinkError::of(LinkErrorKind::NoPermission));
    EXPECT_EQ(ble::report_of(world.runtime()).access, 1);
    world.access = 0;  // Unspecified
    // Access that is merely unspecified also counts as no permission; only the report tells it
    // apart from a denial.
    EXPECT_EQ(ble::readiness_check(world.runtime()), LinkError::of(LinkErrorKind::NoPermission));
    EXPECT_EQ(ble::report_of(world.runtime()).access, 3);
    world.has_adapter = false;
    EXPECT_EQ(ble::readiness_check(world.runtime()), LinkError::of(LinkErrorKind::NoAdapter));
    // Without an adapter the report is the default one, and the access and radio values set above
    // leave no trace in it.
    EXPECT_EQ(ble::report_of(world.runtime()), platform::BluetoothReport{});
}

TEST(WindowsBleLink, ThePairedListHoldsTheRecordersWindowsKeeps) {
    World world;
    EXPECT_TRUE(ble::paired_veltos(world.runtime()).empty());
    world.pairing->paired = true;
    const auto listed = ble::paired_veltos(world.runtime());
    // The size is asserted first because the lines below index the list.
    ASSERT_EQ(listed.size(), 1u);
    EXPECT_EQ(listed[0].recorder_id, "C0FFEE123456");
    // The id is normalised but the name is not: its leading blanks are kept.
    EXPECT_EQ(listed[0].name, "  velto_123456");  // as Windows gives it
}

// Under wine the system's Bluetooth classes are not there: every form says so, quickly.
TEST(WindowsBleLink, WithoutTheSystemsBluetoothEveryFormFailsClearlyAndQuickly) {
    const auto runtime = ble::system_runtime();
    void* probe = nullptr;
    // Asks the system for the adapter class directly, to learn whether this machine can show the
    // refusal path at all.
    const HRESULT hr = runtime.factory(kBluetoothAdapterClass, kIBluetoothAdapterStatics, &probe);
    if (SUCCEEDED(hr)) {
        // A successful call hands over a reference, which has to be given back before GTEST_SKIP
        // returns from the test.
        static_cast<IUnknown*>(probe)->Release();
        GTEST_SKIP() << "this system has Bluetooth classes";
    }
    std::printf("BluetoothAdapter activation: 0x%08lx\n", static_cast<unsigned long>(hr));
    // Runs the given step and returns how long it took, so each form below is held to two seconds.
    const auto quick = [](auto&& run) {
        const auto started = std::chrono::steady_clock::now();
        run();
        return std::chrono::steady_clock::now() - started;
    };
    EXPECT_LT(quick([&] { EXPECT_EQ(ble::readiness_check(runtime), LinkError::of(LinkErrorKind::NoAdapter)); }), 2s);
    EXPECT_LT(quick([&] {
                  const auto report = ble::report_of(runtime);
                  EXPECT_EQ(report, platform::BluetoothReport{});
              }),
              2s);
    EXPECT_LT(quick([&] {
                  // The id is a valid address, so the failure comes from the absent adapter and
                  // not from the address check.
                  auto port = ble::port_maker(runtime)->make_port("C0FFEE123456");
                  ConnectReport report;
                  EXPECT_EQ(port->connect(report), LinkError::of(LinkErrorKind::NoAdapter));
                  EXPECT_EQ(port->is_paired(), Paired::Unknown);
              }),
              2s);
    EXPECT_LT(quick([&] { EXPECT_TRUE(ble::paired_veltos(runtime).empty()); }), 2s);
    EXPECT_LT(quick([&] {
                  auto scanner = ble::scanner(runtime);
                  scanner->start([](const platform::RecorderSighting&) {});
                  // start returns no error itself; a failure is kept as text and asked for
                  // afterwards. The text has to carry the system's error code in hex.
                  const auto failure = scanner->start_failure();
                  // Inside a lambda an ASSERT leaves only the lambda, so a failure here skips the
                  // rest of this step, including the stop.
                  ASSERT_TRUE(failure.has_value());
                  EXPECT_NE(failure->find("(0x"), std::string::npos) << *failure;
                  // Stopping a scanner that never got started has to be harmless.
                  scanner->stop();
              }),
              2s);
}

TEST(WindowsBleScanner, HearsEveryAdvertisementAndKeepsWhyWindowsStoppedIt) {
    World world;
    std::mutex mu;
    std::vector<platform::RecorderSighting> seen;
    auto scanner = ble::scanner(world.runtime());
    // Captures mu and seen by reference. Both are declared before the scanner, so they are still
    // alive when it is destroyed.
    const auto on_seen = [&](const platform::RecorderSighting& s) {
        const std::lock_guard lock(mu);
        seen.push_back(s);
    };
    scanner->start(on_seen);
    ASSERT_EQ(scanner->start_failure(), std::nullopt);
    ASSERT_EQ(world.watchers.size(), 1u);
    EXPECT_TRUE(world.calls->has("watcher mode 1"));  // active: scan responses too
    // Address type 1 is a random address, so public_address is false while type_known is true.
    EXPECT_EQ(world.watchers[0]->hear(0xA1B2C3D4E5F6, L"VELTO_C3D4E5F6", -61, 1), S_OK);
    // An advertisement with no name, signal strength or address type is still reported, with the
    // has_rssi and type_known flags telling that the values are absent.
    EXPECT_EQ(world.watchers[0]->hear(0x0000000000AB, L"", std::nullopt, std::nullopt), S_OK);
    {
        const std::lock_guard lock(mu);
        ASSERT_EQ(seen.size(), 2u);
        EXPECT_EQ(seen[0].name, "VELTO_C3D4E5F6");
        EXPECT_EQ(seen[0].rssi, -61);
        EXPECT_FALSE(seen[0].public_address);
        EXPECT_TRUE(seen[0].type_known);
        EXPECT_FALSE(seen[1].has_rssi);
        EXPECT_FALSE(seen[1].type_known);
    }
    // The scanner itself notes the type, which is how a later connect finds it. For the second
    // address nothing is noted, so an unknown type is not mistaken for type 0.
    EXPECT_EQ(platform::bluetooth_rules::address_type_of(0xA1B2C3D4E5F6), 1);
    EXPECT_EQ(platform::bluetooth_rules::address_type_of(0x0000000000AB), std::nullopt);

    EXPECT_EQ(world.watchers[0]->stop_by_itself(1), S_OK);
    EXPECT_EQ(scanner->stop_reason(), "the Bluetooth radio is not available (switched off or removed)");
    scanner->stop();
    // The reason survives stop(), so it can still be read after the scanner has been shut down.
    EXPECT_EQ(scanner->stop_reason(), "the Bluetooth radio is not available (switched off or removed)");
    {
        // The handlers go before the watcher stops, so a stop asked for leaves no reason.
        const std::lock_guard lock(world.calls->mu);
        const auto& log = world.calls->log;
        // Gives the position of the first matching line, or the log's size when there is none. A
        // removal that was never logged therefore cannot come out as earlier than the stop, and
        // the check fails.
        const auto at = [&](const std::string& line) { return std::find(log.begin(), log.end(), line) - log.begin(); };
        EXPECT_LT(at("watcher remove stopped"), at("watcher stop"));
        EXPECT_LT(at("watcher remove received"), at("watcher stop"));
    }
    scanner->start(on_seen);
    // A new start clears the old reason and makes a second watcher instead of reusing the stopped
    // one.
    EXPECT_EQ(scanner->stop_reason(), std::nullopt);
    ASSERT_EQ(world.watchers.size(), 2u);
    // Code 1 above has a sentence of its own, while 12 gets the general one.
    EXPECT_EQ(world.watchers[1]->stop_by_itself(12), S_OK);
    EXPECT_EQ(scanner->stop_reason(), "Windows reported a Bluetooth error");
}

}  // namespace velto::test::ble_link_test
