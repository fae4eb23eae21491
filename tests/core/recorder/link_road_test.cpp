// The recorder link over a simulated recorder, in process, as the connect and import steps will
// drive it: pairing, the key, the address, a listing, a download, and the faults a real link shows.
#include <gtest/gtest.h>

#include <random>
#include <thread>

#include "core/recorder/link.h"
#include "platform/sim/recorder.h"
#include "tests/support/temp_dir.h"

namespace velto::core::recorder::link_road_test {
namespace {

using namespace std::chrono_literals;
using test::TempDir;

using Faults = platform::sim::RecorderFaults;
template <class Edit>
Faults faults(Edit edit) {
    Faults f;
    edit(f);
    return f;
}

constexpr std::string_view kKey = "00112233445566778899aabbccddeeff";

struct Road {
    TempDir dir{"velto-recorders"};
    std::shared_ptr<platform::sim::SimRecorders> recorders = std::make_shared<platform::sim::SimRecorders>(dir.path());
    LinkMaker maker{platform::sim::sim_port_maker(recorders), base::system_clock()};
    std::string id;
    Road() { id = recorders->add("Desk").value().id; }

    // Pairs first (as Windows does on a first connect), then links.
    std::shared_ptr<RecorderLink> linked() {
        auto link = maker.make_link(id);
        auto report = link->connect();
        EXPECT_TRUE(report.has_value());
        if (report && report->paired_first) {
            link = maker.make_link(id);
            report = link->connect();
            EXPECT_TRUE(report.has_value());
        }
        return link;
    }
};

std::optional<McuReply> next_word(Replies::Subscription& sub, std::string_view word) {
    const auto until = std::chrono::steady_clock::now() + 10s;
    while (std::chrono::steady_clock::now() < until) {
        auto item = sub.try_next();
        if (!item) {
            std::this_thread::sleep_for(2ms);
            continue;
        }
        if (auto* m = std::get_if<McuReply>(&*item); m && m->word() == word) return *m;
        if (std::holds_alternative<Replies::Closed>(*item)) return std::nullopt;
    }
    return std::nullopt;
}

// Sends the command and gathers messages of `item` until the counted end `end`.
std::vector<McuReply> gather(RecorderLink& link, std::string_view command, std::string_view item,
                             std::string_view end) {
    auto sub = link.replies();
    EXPECT_TRUE(link.send(command).has_value());
    std::vector<McuReply> out;
    const auto until = std::chrono::steady_clock::now() + 10s;
    while (std::chrono::steady_clock::now() < until) {
        auto got = sub.next();
        auto* m = got ? std::get_if<McuReply>(&*got) : nullptr;
        if (!m) continue;
        if (m->word() == item) out.push_back(*m);
        if (m->word() == end) {
            EXPECT_EQ(wire::reply_number(*m, end), out.size());
            break;
        }
    }
    return out;
}

std::string download(RecorderLink& link, std::string_view dir, std::string_view name, std::uint64_t& size) {
    auto chunks = link.open_file_data();
    EXPECT_TRUE(chunks.has_value());
    auto answer = link.request(*wire::download_command(dir, name), "U", 6s);
    EXPECT_TRUE(answer && *answer);
    const auto sized = wire::read_size_answer(**answer);
    EXPECT_EQ(sized.kind, SizeAnswer::Kind::Size);
    size = sized.size;
    std::string bytes;
    while (bytes.size() < size) {
        auto chunk = (*chunks)->recv_for(6s);
        if (!chunk) break;
        bytes += *chunk;
    }
    link.close_file_data();
    return bytes;
}

TEST(RecorderRoad, PairKeyAddressListingAndDownload) {
    Road road;
    auto first = road.maker.make_link(road.id);
    const auto paired = first->connect();
    ASSERT_TRUE(paired.has_value());
    EXPECT_TRUE(paired->paired_first);
    EXPECT_EQ(paired->note, "not made: Windows paired first and no GATT link was opened");
    EXPECT_EQ(first->is_paired(), Paired::Yes);
    first.reset();

    auto link = road.maker.make_link(road.id);
    const auto report = link->connect();
    ASSERT_TRUE(report.has_value());
    EXPECT_FALSE(report->paired_first);
    EXPECT_EQ(report->note, "status Success");
    EXPECT_EQ(report->recorder_id, road.id);
    link->wait_packet_size(247);
    EXPECT_EQ(link->packet_size(), 244u);
    // A linked recorder does not advertise, and no second link comes up beside it.
    EXPECT_TRUE(road.recorders->sightings().empty());
    EXPECT_EQ(road.maker.make_link(road.id)->connect().error().kind, LinkErrorKind::Timeout);

    // A fresh recorder takes its first owner's key: it clears itself (WAIT), then says OK.
    auto sub = link->replies();
    const auto key = link->request(*wire::key_command(kKey), "SK", 10s);
    ASSERT_TRUE(key && *key);
    EXPECT_EQ((**key).fields, (std::vector<std::string>{"SK", "WAIT"}));
    const auto wait = next_word(sub, "SK");
    ASSERT_TRUE(wait);
    EXPECT_EQ(wait->fields[1], "WAIT");
    const auto ok = next_word(sub, "SK");
    ASSERT_TRUE(ok);
    EXPECT_EQ(ok->fields[1], "OK");
    EXPECT_TRUE(road.recorders->find(road.id)->has_owner);
    const auto again = link->request(*wire::key_command(kKey), "SK", 10s);
    ASSERT_TRUE(again && *again);
    EXPECT_EQ((**again).fields[1], "OK");

    const auto mac = link->request(wire::kAddressCommand, "MAC", 3s);
    ASSERT_TRUE(mac && *mac);
    std::string expected_mac;
    for (std::size_t i = 0; i < road.id.size(); i += 2)
        expected_mac += (i ? ":" : "") + std::string(road.id.substr(i, 2));
    for (auto& c : expected_mac) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    EXPECT_EQ((**mac).fields, (std::vector<std::string>{"MAC", expected_mac}));

    std::string file(300 * 1024, '\0');
    std::mt19937 random(7);
    for (auto& c : file) c = static_cast<char>(random());
    ASSERT_TRUE(road.recorders->put_file(road.id, "REC", "A001.dat", 42, file).has_value());
    ASSERT_TRUE(road.recorders->put_file(road.id, "MEET", "M001.dat", 3, "x").has_value());

    const auto dirs = gather(*link, wire::kListDirsCommand, "DIRS", "DIRS_SUM");
    ASSERT_EQ(dirs.size(), 2u);
    EXPECT_EQ(dirs[0].fields[1], "MEET");
    const auto files = gather(*link, *wire::list_command("REC"), "F", "LIST");
    ASSERT_EQ(files.size(), 1u);
    EXPECT_EQ(wire::parse_file_entry(files[0]), (FileEntry{"REC", "A001.dat", 42}));

    std::uint64_t size = 0;
    EXPECT_EQ(download(*link, "REC", "A001.dat", size), file);
    EXPECT_EQ(size, file.size());
    const auto missing = link->request(*wire::download_command("REC", "NONE.dat"), "U", 6s);
    ASSERT_TRUE(missing && *missing);
    EXPECT_EQ(wire::read_size_answer(**missing).kind, SizeAnswer::Kind::Refused);
    // A name that would reach outside the recordings (up to the state file with the key) is refused.
    const auto outside = link->request(*wire::download_command("..", "recorder.json"), "U", 6s);
    ASSERT_TRUE(outside && *outside);
    EXPECT_EQ(wire::read_size_answer(**outside).kind, SizeAnswer::Kind::Refused);
    EXPECT_FALSE(road.recorders->put_file(road.id, "..", "recorder.json", 1, "{}").has_value());
    EXPECT_FALSE(road.recorders->put_file(road.id, "REC", "a/b", 1, "x").has_value());

    // Deleting: done, then refused for a file that is gone.
    const auto del = link->request(*wire::delete_command("MEET", "M001.dat"), "D", 8s);
    ASSERT_TRUE(del && *del);
    EXPECT_EQ((**del).fields.size(), 1u);
    const auto gone = link->request(*wire::delete_command("MEET", "M001.dat"), "D", 8s);
    ASSERT_TRUE(gone && *gone);
    EXPECT_EQ((**gone).fields, (std::vector<std::string>{"D", "ERR"}));
    link->close();
    EXPECT_TRUE(road.recorders->find(road.id).value().has_owner);
}

TEST(RecorderRoad, FaultsOfTheAirAsTheLinkSeesThem) {
    Road road;
    {
        // A notification split in two: no answer in time, and nothing misread.
        ASSERT_TRUE(road.recorders->set_faults(road.id, faults([](Faults& f) { f.split = true; })).has_value());
        auto link = road.linked();
        const auto r = link->request(wire::kStandbyCommand, "STE", 300ms);
        ASSERT_TRUE(r.has_value());
        EXPECT_FALSE(r->has_value());
    }
    {
        // Noise before the marker and invalid bytes are dropped; the message is read.
        ASSERT_TRUE(
            road.recorders->set_faults(road.id, faults([](Faults& f) { f.merge = f.noise = true; })).has_value());
        auto link = road.linked();
        const auto r = link->request(wire::kStandbyCommand, "STE", 5s);
        ASSERT_TRUE(r && *r);
        EXPECT_EQ((**r).fields, (std::vector<std::string>{"STE", "0"}));
    }
    {
        // A packet too small for the key: the link is ended, then every command is Dropped.
        ASSERT_TRUE(road.recorders->set_faults(road.id, faults([](Faults& f) { f.small_mtu = true; })).has_value());
        auto link = road.linked();
        const auto first = link->request(wire::kStandbyCommand, "STE", 3s);
        ASSERT_FALSE(first.has_value());
        EXPECT_EQ(first.error(), LinkError::packet_too_small(20));
        const auto second = link->send(wire::kStandbyCommand);
        ASSERT_FALSE(second.has_value());
        EXPECT_EQ(second.error().kind, LinkErrorKind::Dropped);
    }
    {
        // A drop in the middle of a download ends the chunk queue and raises the dropped flag.
        ASSERT_TRUE(road.recorders->put_file(road.id, "REC", "B.dat", 1, std::string(50'000, 'b')).has_value());
        ASSERT_TRUE(road.recorders->set_faults(road.id, faults([](Faults& f) { f.drop_after = 10'000; })).has_value());
        auto link = road.linked();
        auto state = link->state();
        std::uint64_t size = 0;
        const auto got = download(*link, "REC", "B.dat", size);
        EXPECT_EQ(size, 50'000u);
        EXPECT_EQ(got.size(), 10'000u);
        transport::wait_dropped(state);
        const auto after = link->request(wire::kStandbyCommand, "STE", 1s);
        ASSERT_FALSE(after.has_value());
        EXPECT_EQ(after.error().kind, LinkErrorKind::Dropped);
    }
    {
        // A paced link: the bytes come no faster than the pace, and APP&SHUT lets the file go at
        // once, so the next command is answered without waiting for the rest.
        ASSERT_TRUE(road.recorders->put_file(road.id, "REC", "C.dat", 1, std::string(6'000, 'c')).has_value());
        ASSERT_TRUE(road.recorders->set_faults(road.id, faults([](Faults& f) { f.pace = 10'000; })).has_value());
        auto link = road.linked();
        std::uint64_t size = 0;
        const auto began = std::chrono::steady_clock::now();
        EXPECT_EQ(download(*link, "REC", "C.dat", size), std::string(6'000, 'c'));
        EXPECT_GE(std::chrono::steady_clock::now() - began, 500ms);

        ASSERT_TRUE(road.recorders->set_faults(road.id, faults([](Faults& f) { f.pace = 100; })).has_value());
        auto chunks = link->open_file_data();
        ASSERT_TRUE(chunks.has_value());
        const auto answer = link->request(*wire::download_command("REC", "C.dat"), "U", 6s);
        ASSERT_TRUE(answer && *answer);
        ASSERT_TRUE((*chunks)->recv_for(6s).has_value());
        link->close_file_data();
        const auto cut = std::chrono::steady_clock::now();
        ASSERT_TRUE(link->send(wire::kShutCommand).has_value());
        const auto after = link->request(wire::kStandbyCommand, "STE", 5s);
        ASSERT_TRUE(after && *after);
        EXPECT_LT(std::chrono::steady_clock::now() - cut, 3s) << "60 s of paced bytes were still sent";
    }
    {
        // The button: a short press starts a take, which every subscriber hears of.
        ASSERT_TRUE(road.recorders->set_faults(road.id, Faults{}).has_value());
        auto link = road.linked();
        auto sub = link->replies();
        ASSERT_TRUE(road.recorders->press(road.id, "short").has_value());
        const auto started = next_word(sub, "AUTO");
        ASSERT_TRUE(started);
        EXPECT_EQ(recording_state::from_message(*started), RecordState::Recording);
        const auto state = link->request(wire::kStandbyCommand, "STE", 3s);
        ASSERT_TRUE(state && *state);
        EXPECT_TRUE(wire::is_record_event(**state));
        const auto refused = link->request(*wire::delete_command("REC", "B.dat"), "D", 3s);
        ASSERT_TRUE(refused && *refused);
        EXPECT_EQ((**refused).fields, (std::vector<std::string>{"D", "ERR"}));
    }
}

TEST(RecorderRoad, PcBluetoothAndKeysOfOthers) {
    Road road;
    ASSERT_TRUE(road.recorders->set_bluetooth("off", std::nullopt).has_value());
    EXPECT_EQ(road.maker.make_link(road.id)->connect().error().kind, LinkErrorKind::BluetoothOff);
    ASSERT_TRUE(road.recorders->set_bluetooth("on", "denied").has_value());
    EXPECT_EQ(road.maker.make_link(road.id)->connect().error().kind, LinkErrorKind::NoPermission);
    ASSERT_TRUE(road.recorders->set_bluetooth("missing", "allowed").has_value());
    EXPECT_EQ(road.maker.make_link(road.id)->connect().error().kind, LinkErrorKind::NoAdapter);
    ASSERT_TRUE(road.recorders->set_bluetooth("on", std::nullopt).has_value());

    {
        auto link = road.linked();
        auto sub = link->replies();
        const auto first = link->request(*wire::key_command(kKey), "SK", 10s);
        ASSERT_TRUE(first && *first);
        // A first owner is answered WAIT and then OK: the OK is awaited, or the next key's request
        // would take it for its own answer.
        if ((**first).fields[1] == "WAIT") {
            const auto ok = next_word(sub, "SK");
            ASSERT_TRUE(ok && ok->fields.size() > 1);
            if (ok->fields[1] == "WAIT") {
                ASSERT_TRUE(next_word(sub, "SK"));
            }
        }
        // Another key is refused, unless the button was held in the last minute.
        const std::string other(32, 'a');
        const auto refused = link->request(*wire::key_command(other), "SK", 10s);
        ASSERT_TRUE(refused && *refused);
        EXPECT_EQ((**refused).fields[1], "ERR");
        ASSERT_TRUE(road.recorders->press(road.id, "hold").has_value());
        const auto let_in = link->request(*wire::key_command(other), "SK", 10s);
        ASSERT_TRUE(let_in && *let_in);
        EXPECT_EQ((**let_in).fields[1], "WAIT");
    }
    // Erased by another PC: this PC's pairing is stale until it is removed.
    ASSERT_TRUE(road.recorders->erase_elsewhere(road.id).has_value());
    const auto stale = road.maker.make_link(road.id)->connect();
    ASSERT_FALSE(stale.has_value());
    EXPECT_EQ(stale.error().kind, LinkErrorKind::StalePairing);
    ASSERT_TRUE(road.recorders->remove_pairing(road.id).has_value());
    EXPECT_TRUE(road.maker.make_link(road.id)->connect().value().paired_first);
    // The owner key never leaves the recorder's own state file.
    EXPECT_FALSE(road.recorders->find(road.id).value().has_owner);
}

}  // namespace
}  // namespace velto::core::recorder::link_road_test
