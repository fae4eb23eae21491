// The simulated recorders as the PC's Bluetooth shows them: the scan's sightings, the report of
// the adapter, and links that drop when the radio goes or the recorder is carried away.
#include "platform/sim/recorder.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <mutex>
#include <set>

#include "tests/support/eventually.h"
#include "tests/support/temp_dir.h"

namespace velto::platform::sim {
namespace recorder_test {

struct SimRig {
    test::TempDir dir{"velto-sim-recorders"};
    std::shared_ptr<SimRecorders> recorders = std::make_shared<SimRecorders>(dir.path());

    // A live port: the first connect pairs, the second links.
    std::unique_ptr<RecorderPort> linked(const std::string& id, std::atomic<int>& lost) {
        for (int i = 0; i < 2; ++i) {
            auto port = recorders->make_port(id);
            port->set_sinks(PortSinks{[](std::string_view) {}, [](std::string_view) {}, [&lost] { ++lost; }});
            ConnectReport report;
            if (auto error = port->connect(report)) {
                ADD_FAILURE() << link_error_text(*error);
                return nullptr;
            }
            if (!report.paired_first) return port;
        }
        return nullptr;
    }
};

TEST(SimScanner, ReportsNearbyUnlinkedRecordersByTheirAdvertisedNames) {
    SimRig rig;
    const auto desk = rig.recorders->add("Desk").value();
    const auto away = rig.recorders->add(std::nullopt).value();
    ASSERT_TRUE(rig.recorders->set_nearby(away.id, false).has_value());
    EXPECT_EQ(away.name, "VELTO_" + away.id.substr(2));
    EXPECT_EQ(away.advertised, "VELTO_" + away.id.substr(2));
    // The name it was placed with goes into its factory name, before the end of its ID, as the set-up
    // reads it; a name of other characters is not advertised.
    EXPECT_EQ(desk.advertised, "VELTO_DESK_" + desk.id.substr(2));

    std::mutex mu;
    std::set<std::string> names;
    std::vector<RecorderSighting> seen;
    auto scanner = sim_scanner(rig.recorders);
    scanner->start([&](const RecorderSighting& s) {
        std::lock_guard lk(mu);
        names.insert(s.name);
        seen.push_back(s);
    });
    ASSERT_TRUE(test::eventually([&] {
        std::lock_guard lk(mu);
        return seen.size() >= 2;  // two rounds, 200 ms apart
    }));
    scanner->stop();
    {
        std::lock_guard lk(mu);
        // Only the nearby, unlinked recorders are heard, by their advertised names.
        EXPECT_EQ(names.count("VELTO_DESK_" + desk.id.substr(2)), 1u);
        EXPECT_EQ(names.count(away.advertised), 0u);
        EXPECT_EQ(seen[0].address, std::stoull(desk.id, nullptr, 16));
        EXPECT_TRUE(seen[0].public_address);
        EXPECT_LT(seen[0].rssi, 0);
    }

    // A linked recorder does not advertise; with the radio off nothing is heard.
    std::atomic<int> lost{0};
    auto port = rig.linked(desk.id, lost);
    ASSERT_TRUE(port);
    EXPECT_TRUE(rig.recorders->sightings().empty());
    port->close();
    EXPECT_EQ(rig.recorders->sightings().size(), 1u);
    ASSERT_TRUE(rig.recorders->set_bluetooth("off", std::nullopt).has_value());
    EXPECT_TRUE(rig.recorders->sightings().empty());
}

TEST(SimRecorder, NamesItsButtonTakesByItsClockAndKnowsAnotherPersonsKey) {
    SimRig rig;
    const auto mine = rig.recorders->add("Ann's desk").value();
    EXPECT_EQ(mine.advertised, "VELTO_" + mine.id.substr(2));
    EXPECT_FALSE(mine.other_owner);
    const auto theirs = rig.recorders->add(std::nullopt, true).value();
    EXPECT_TRUE(theirs.has_owner);
    EXPECT_TRUE(theirs.other_owner);
    EXPECT_TRUE(rig.recorders->find(theirs.id).value().other_owner);
    // Erased elsewhere, it is nobody's.
    EXPECT_FALSE(rig.recorders->erase_elsewhere(theirs.id).value().other_owner);

    // Two takes within one second get names of their own: RECORD/REC_ and 14 digits and .opus.
    std::set<std::string> takes;
    for (int i = 0; i < 2; ++i) {
        const auto started = rig.recorders->press(mine.id, "short").value();
        ASSERT_TRUE(started.take);
        takes.insert(*started.take);
        ASSERT_TRUE(rig.recorders->press(mine.id, "short").has_value());
    }
    EXPECT_EQ(takes.size(), 2u);
    const auto files = rig.recorders->find(mine.id).value().files;
    ASSERT_EQ(files.size(), 2u);
    for (const auto& f : files) {
        EXPECT_EQ(f.dir, "RECORD");
        ASSERT_EQ(f.name.size(), 23u) << f.name;
        EXPECT_TRUE(f.name.starts_with("REC_") && f.name.ends_with(".opus")) << f.name;
        EXPECT_TRUE(std::all_of(f.name.begin() + 4, f.name.begin() + 18, [](char c) { return c >= '0' && c <= '9'; }))
            << f.name;
        EXPECT_TRUE(takes.contains(f.name));
    }
}

// A file name of up to 255 bytes is kept and listed; the name it is written under meanwhile is not.
TEST(SimRecorder, KeepsAFileNameOfTwoHundredFiftyFiveBytes) {
    SimRig rig;
    const auto mine = rig.recorders->add("Ann's desk").value();
    for (const std::size_t size : {251u, 252u, 255u}) {
        const auto name = std::string(size - 5, 'a') + ".opus";
        const auto put = rig.recorders->put_file(mine.id, "RECORD", name, 3, "audio");
        ASSERT_TRUE(put.has_value()) << size << ": " << put.error();
    }
    EXPECT_FALSE(rig.recorders->put_file(mine.id, "RECORD", std::string(251, 'a') + ".opus", 3, "audio").has_value());
    const auto files = rig.recorders->find(mine.id).value().files;
    ASSERT_EQ(files.size(), 3u);
    for (const auto& f : files) EXPECT_TRUE(f.name.ends_with(".opus")) << f.name;
}

TEST(SimBluetooth, ReportsTheAdapterRadioAndAccessInTheReportsNumbers) {
    SimRig rig;
    struct Case {
        std::string radio, access;
        BluetoothReport report;
    };
    for (const auto& c : std::vector<Case>{{"on", "allowed", {2, 0, 0}},
                                           {"off", "denied", {2, 1, 1}},
                                           {"on", "unspecified", {2, 0, 3}},
                                           {"missing", "unspecified", {0, 2, 3}}}) {
        ASSERT_TRUE(rig.recorders->set_bluetooth(c.radio, c.access).has_value());
        const auto r = sim_bluetooth_report(*rig.recorders);
        EXPECT_EQ(r.adapter, c.report.adapter) << c.radio;
        EXPECT_EQ(r.radio, c.report.radio) << c.radio;
        EXPECT_EQ(r.access, c.report.access) << c.access;
    }
    EXPECT_FALSE(rig.recorders->set_bluetooth("dim", std::nullopt).has_value());
    EXPECT_EQ(rig.recorders->bluetooth().radio, "missing");  // a refused change changes nothing
}

TEST(SimBluetooth, TheRadioGoingOffOrTheRecorderGoingAwayDropsTheLink) {
    SimRig rig;
    const auto a = rig.recorders->add("A").value();
    const auto b = rig.recorders->add("B").value();
    std::atomic<int> lost_a{0}, lost_b{0};
    auto port_a = rig.linked(a.id, lost_a);
    auto port_b = rig.linked(b.id, lost_b);
    ASSERT_TRUE(port_a && port_b);
    EXPECT_TRUE(rig.recorders->find(a.id)->linked);

    ASSERT_TRUE(rig.recorders->set_nearby(a.id, false).has_value());
    ASSERT_TRUE(test::eventually([&] { return lost_a == 1; }));
    EXPECT_EQ(port_a->att_mtu(), std::nullopt);
    EXPECT_EQ(port_a->write("APP&STE").kind, WriteOutcome::Kind::Gone);
    EXPECT_EQ(lost_b, 0);
    EXPECT_FALSE(rig.recorders->find(a.id)->linked);  // its lock went with the link

    ASSERT_TRUE(rig.recorders->set_bluetooth("off", std::nullopt).has_value());
    ASSERT_TRUE(test::eventually([&] { return lost_b == 1; }));
    EXPECT_EQ(lost_a, 1);
    ConnectReport report;
    EXPECT_EQ(rig.recorders->make_port(b.id)->connect(report), LinkError::of(LinkErrorKind::BluetoothOff));
    port_a->close();
    port_b->close();
}

}  // namespace recorder_test
}  // namespace velto::platform::sim
