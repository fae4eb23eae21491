// The dev shell's recordings route over a loopback server: a WAV body becomes a recording made by
// the installed maker for the recorder's owner, a recorder without an owner answers 409, and a WAV
// kept for the next take is what the button's take is made from.
#include "platform/dev_shell/recorder_routes.h"

#include <gtest/gtest.h>

#include <httplib.h>
#include <algorithm>

#include <chrono>
#include <thread>

#include "platform/exclusive_port.h"
#include "platform/sim/recorder.h"
#include "tests/support/env_var.h"
#include "tests/support/eventually.h"
#include "tests/support/temp_dir.h"

namespace velto::test::recordings_route_test {

namespace sim = platform::sim;
const std::string kKey = "00112233445566778899aabbccddeeff";

struct Routes {
    Routes() {
        platform::dev_shell::add_recorder_routes(server,
                                                 [](const httplib::Request&, httplib::Response&) { return true; });
        platform::bind_exclusively(server);
        port = server.bind_to_any_port("127.0.0.1");
        thread = std::thread([this] { server.listen_after_bind(); });
        while (!server.is_running()) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    ~Routes() {
        server.stop();
        thread.join();
    }
    int post(const std::string& path, const std::string& body) {
        httplib::Client client("127.0.0.1", port);
        auto res = client.Post(path, body, "audio/wav");
        return res ? res->status : 0;
    }
    httplib::Server server;
    int port = 0;
    std::thread thread;
};

// The recorder takes its first owner's key, as a set-up gives it.
void give_owner(sim::SimRecorders& recorders, const std::string& id) {
    for (int attempt = 0; attempt < 2; ++attempt) {
        auto port = recorders.make_port(id);
        port->set_sinks({[](std::string_view) {}, [](std::string_view) {}, [] {}});
        platform::ConnectReport report;
        ASSERT_FALSE(port->connect(report).has_value());
        if (report.paired_first) continue;
        port->write("APP&SK&" + kKey);
        ASSERT_TRUE(eventually([&] { return recorders.find(id)->has_owner; }));
        port->close();
        return;
    }
}

TEST(RecordingsRoute, MadeForTheOwnerFromTheWavBody) {
    TempDir dir("velto-recordings-route");
    set_env("VELTO_SIM_RECORDERS", dir.path().string().c_str());
    auto recorders = sim::SimRecorders::shared();
    std::vector<std::string> made_from;
    sim::set_recording_maker([&](std::string_view key, std::string_view wav,
                                 std::chrono::milliseconds length) -> std::expected<sim::MadeRecording, std::string> {
        if (key != kKey) return std::unexpected(std::string("another key"));
        made_from.emplace_back(wav.empty() ? "silence" : std::string(wav));
        return sim::MadeRecording{"sealed:" + std::string(wav), static_cast<std::uint32_t>(length.count() / 1000)};
    });
    Routes routes;
    const auto id = recorders->add("Desk")->id;
    const auto base = "/shell/recorders/" + id + "/recordings";
    EXPECT_EQ(routes.post(base, "RIFF..."), 409);  // no owner yet
    give_owner(*recorders, id);
    EXPECT_EQ(routes.post(base + "?dir=RECORD&name=REC_20261219093000.opus", "RIFF one"), 201);
    EXPECT_EQ(routes.post(base + "?dir=..&name=x", "RIFF"), 400);
    EXPECT_EQ(routes.post("/shell/recorders/000000000000/recordings", "RIFF"), 404);
    const auto view = recorders->find(id);
    ASSERT_TRUE(view.has_value());
    ASSERT_EQ(view->files.size(), 1u);
    EXPECT_EQ(view->files[0].dir, "RECORD");
    EXPECT_EQ(view->files[0].name, "REC_20261219093000.opus");
    EXPECT_EQ(view->files[0].size, std::string("sealed:RIFF one").size());

    // The next take is made from the queued WAV, the one after it from silence.
    EXPECT_EQ(routes.post(base + "?take=next", "RIFF two"), 200);
    EXPECT_EQ(routes.post(base + "?take=later", "RIFF"), 400);
    for (int take = 0; take < 2; ++take) {
        ASSERT_TRUE(recorders->press(id, "short").has_value());
        ASSERT_TRUE(recorders->press(id, "short").has_value());
    }
    EXPECT_EQ(made_from, (std::vector<std::string>{"RIFF one", "RIFF two", "silence"}));
    EXPECT_EQ(recorders->find(id)->files.size(), 3u);

    // The card keeps a file whose name no command can carry (velto cannot ask for it), never one
    // that leaves its folder or holds a control character or "&".
    EXPECT_EQ(routes.post(base + "?dir=RECORD&name=LPT%C2%B9%20one.opus", "RIFF"), 201);
    for (const auto* bad : {"a%2Fb.opus", "a%01b.opus", "a%26b.opus", "..", "%20lead.opus"})
        EXPECT_EQ(routes.post(base + "?dir=RECORD&name=" + bad, "RIFF"), 400) << bad;
    const auto kept = recorders->find(id);
    ASSERT_EQ(kept->files.size(), 4u);
    EXPECT_TRUE(std::any_of(kept->files.begin(), kept->files.end(),
                            [](const auto& f) { return f.name == "LPT\u00b9 one.opus"; }));
    sim::set_recording_maker({});
}

}  // namespace velto::test::recordings_route_test
