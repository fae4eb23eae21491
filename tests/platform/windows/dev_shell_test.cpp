// velto.exe --dev-shell: the dev shell on Windows, in a child process of its own as velto runs it,
// driven over its loopback server as the end-to-end tests drive it on Linux.
#include "platform/dev_shell/dev_shell.h"

#include <windows.h>

#include <gtest/gtest.h>
#include <httplib.h>

#include <chrono>
#include <condition_variable>
#include <fstream>
#include <mutex>
#include <regex>
#include <thread>

#include <fmt/format.h>

#include "platform/desktop.h"
#include "platform/dev_shell/stop_signals.h"
#include "platform/known_folders.h"
#include "platform/process.h"
#include "platform/process_control.h"
#include "platform/random.h"
#include "platform/wav.h"
#include "tests/platform/windows/child.h"

namespace velto::platform::dev_shell {
namespace {

using namespace std::chrono_literals;
using Json = nlohmann::json;

// A fresh identifier (wine reuses process ids across runs).
std::string fresh_identifier() {
    std::byte bytes[6];
    EXPECT_TRUE(system_random().fill(bytes));
    std::string id = "com.velto.test-";
    for (auto b : bytes) id += fmt::format("{:02x}", static_cast<unsigned>(b));
    return id;
}

// The address the running copy keeps beside its instance pipe, once it is there.
std::optional<std::string> wait_for_address(const std::filesystem::path& file) {
    for (int i = 0; i < 300; ++i) {
        std::ifstream in(file);
        std::string line;
        if (in && std::getline(in, line) && !line.empty()) return line;
        std::this_thread::sleep_for(100ms);
    }
    return std::nullopt;
}

struct Heard {
    std::mutex mu;
    std::condition_variable changed;
    std::vector<KeyStroke> strokes;
    bool wait_for(std::uint16_t vk, KeyEvent::Direction direction) {
        std::unique_lock lock(mu);
        return changed.wait_for(lock, 5s, [&] {
            for (const auto& k : strokes)
                if (k.vk == vk && k.direction == direction && k.extra_info == 0) return true;
            return false;
        });
    }
};

TEST(WindowsDevShell, ServesTheSameRoutesOverLoopbackAndQuitsFromTheTray) {
    const std::string ident = fresh_identifier();
    const auto folder = runtime_dir().value() / ident;
    const auto child = spawn_detached(current_executable().value(), {test::child_flag, "dev-shell", ident});
    ASSERT_TRUE(child.has_value()) << child.error();
    const auto address = wait_for_address(folder / "dev-shell-address");
    ASSERT_TRUE(address.has_value()) << "the dev shell never wrote its address";
    std::smatch m;
    ASSERT_TRUE(std::regex_match(*address, m, std::regex(R"(http://127\.0\.0\.1:(\d+)/shell/\?token=([0-9a-f]+))")))
        << *address;
    const int port = std::stoi(m[1]);
    const std::string token = m[2];
    httplib::Client shell("127.0.0.1", port);
    shell.set_read_timeout(20, 0);
    const httplib::Headers control{{"X-Velto-Token", token}};

    // The window list, with the page address the shell gave the window.
    auto windows = shell.Get("/shell/windows", control);
    ASSERT_TRUE(windows);
    ASSERT_EQ(windows->status, 200) << windows->body;
    const auto list = Json::parse(windows->body);
    ASSERT_EQ(list.size(), 1u);
    EXPECT_EQ(list[0]["label"], "home");
    std::smatch page;
    const std::string window_address = list[0]["address"];
    ASSERT_TRUE(std::regex_match(window_address, page,
                                 std::regex(R"(http://127\.0\.0\.1:\d+(/window/[0-9a-f]+/)\?token=([0-9a-f]+))")))
        << window_address;
    EXPECT_EQ(shell.Get("/shell/windows")->status, 403) << "the controls want their token";

    // A page's command goes to the handler as the window the shell knows.
    const httplib::Headers caller{{"X-Velto-Token", page[2]}, {"Origin", fmt::format("http://127.0.0.1:{}", port)}};
    auto echo = shell.Post(page[1].str() + "invoke/echo", caller, R"({"n":1})", "application/json");
    ASSERT_TRUE(echo);
    EXPECT_EQ(echo->status, 200) << echo->body;
    EXPECT_EQ(Json::parse(echo->body)["ok"], (Json{{"window", "home"}, {"args", {{"n", 1}}}}));

    // The desktop is the real one: keys go through SendInput and reach a keyboard hook anywhere.
    auto desktop = shell.Get("/shell/desktop", control);
    ASSERT_TRUE(desktop);
    ASSERT_EQ(desktop->status, 200) << desktop->body;
    EXPECT_TRUE(Json::parse(desktop->body)["apps"].is_array());
    Heard heard;
    system_desktop().watch_keys([&](const KeyStroke& k) {
        std::lock_guard lock(heard.mu);
        heard.strokes.push_back(k);
        heard.changed.notify_all();
    });
    EXPECT_EQ(shell.Post("/shell/desktop/key", control, R"({"vk":124,"down":true})", "application/json")->status, 200);
    EXPECT_EQ(shell.Post("/shell/desktop/key", control, R"({"vk":124,"down":false})", "application/json")->status, 200);
    EXPECT_TRUE(heard.wait_for(124, KeyEvent::Direction::Down));
    EXPECT_TRUE(heard.wait_for(124, KeyEvent::Direction::Up));
    system_desktop().watch_keys({});

    // The microphone is the simulated one: it hears a WAV file.
    Wav half_second;
    half_second.format = {16000, 1, SampleFormat::I16};
    half_second.i16.assign(8000, 1000);
    const auto bytes = encode_wav(half_second);
    auto said = shell.Post("/shell/microphone/wav", control, std::string(bytes.begin(), bytes.end()), "audio/wav");
    ASSERT_TRUE(said);
    EXPECT_EQ(said->status, 200) << said->body;
    EXPECT_DOUBLE_EQ(Json::parse(said->body).value("seconds", 0.0), 0.5);

    // A second start hands over to it through the named pipe and ends.
    const auto second = spawn_detached(current_executable().value(), {test::child_flag, "dev-shell", ident});
    ASSERT_TRUE(second.has_value());
    EXPECT_EQ(wait_for_process(*second, 30s), WaitOutcome::Ended);

    // Quit from the tray: the run ends and the address file goes.
    EXPECT_EQ(shell.Post("/shell/tray/menu/quit", control, "", "application/json")->status, 200);
    EXPECT_EQ(wait_for_process(*child, 30s), WaitOutcome::Ended);
    EXPECT_FALSE(std::filesystem::exists(folder / "dev-shell-address"));
}

// One watch at a time, and the events' names for the shell's line. (Wine sends no console event
// through GenerateConsoleCtrlEvent; the smoke test of velto.exe sends Ctrl+C as wine delivers it,
// from a Unix SIGINT.)
TEST(WindowsStopSignals, OneWatchAtATimeAndTheEventsNames) {
    {
        auto watch = StopSignals::watch([](int) {});
        ASSERT_NE(watch, nullptr);
        EXPECT_EQ(StopSignals::watch([](int) {}), nullptr) << "a second watch while one lives";
    }
    EXPECT_NE(StopSignals::watch([](int) {}), nullptr) << "a new watch once the first is dropped";
    EXPECT_STREQ(stop_signal_name(CTRL_C_EVENT), "Ctrl+C");
    EXPECT_STREQ(stop_signal_name(CTRL_BREAK_EVENT), "Ctrl+Break");
    EXPECT_STREQ(stop_signal_name(CTRL_CLOSE_EVENT), "the console window closing");
}

}  // namespace
}  // namespace velto::platform::dev_shell
