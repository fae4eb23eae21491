// The dev shell's controls as a person uses them with curl: a WAV into the microphone whatever its
// Content-Type says, a clear answer for one too large, words said through espeak-ng and handed to a
// development service, a tray item the menu does not have; and a second start that leaves the
// running copy's log to that copy.
#include <gtest/gtest.h>

#include <filesystem>

#include "dev_service/dev_service.h"
#include "tests/support/child_process.h"
#include "tests/support/dev_shell_client.h"
#include "tests/support/temp_dir.h"
#include "tests/support/velto_home.h"

namespace velto::test::dev_shell_controls_test {
namespace {

using nlohmann::json;

std::size_t count(const std::string& text, const std::string& part) {
    std::size_t n = 0;
    for (auto at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) ++n;
    return n;
}

TEST(DevShellControls, MicrophoneSayAndTrayAnswerAsCurlSendsThem) {
    dev_service::DevService service;
    VeltoHome home;
    home.use_service(service.base_url());
    home.env["VELTO_DEV_SERVICE_TOKEN"] = service.own_token();
    ChildProcess velto(velto_binary(), {"--background"}, home.env);
    DevShellClient shell(velto);
    ASSERT_TRUE(shell.ok());
    const std::string token = shell.address().substr(shell.address().find("?token=") + 7);
    const std::string base = shell.address().substr(0, shell.address().find("?token="));
    TempDir dir;
    // The token as a header line, for curl's -H @file (the README's curls): the person's alone, and
    // never in a command line.
    const auto header = home.runtime() / "com.velto.windows" / "dev-shell-token.header";
    ASSERT_EQ(read_text(header), "X-Velto-Token: " + token + "\n");
    EXPECT_EQ(std::filesystem::status(header).permissions() & std::filesystem::perms::all,
              std::filesystem::perms::owner_read | std::filesystem::perms::owner_write);
    const std::string with_header = "@" + header.string();

    // A WAV of some seconds, sent as curl sends a file by default (a form's type): heard.
    const auto wav = dir.path() / "s.wav";
    ASSERT_EQ(run_to_end("/usr/bin/espeak-ng", {"-w", wav.string(), "a sentence long enough to pass eight kilobytes"}),
              0);
    ASSERT_GT(std::filesystem::file_size(wav), 8192u);
    const auto [heard, status] =
        curl({"-H", with_header, "--data-binary", "@" + wav.string(), base + "microphone/wav"});
    EXPECT_EQ(status, 200) << heard;
    EXPECT_GT(json::parse(heard, nullptr, false).value("seconds", 0.0), 1.0) << heard;
    // As a form's file (curl -F), and with no type at all.
    EXPECT_EQ(curl({"-F", "wav=@" + wav.string(), base + "microphone/wav?token=" + token}).second, 200);
    EXPECT_EQ(curl({"-H", "Content-Type:", "--data-binary", "@" + wav.string(), base + "microphone/wav?token=" + token})
                  .second,
              200);
    // Not a WAV, and one over the limit: refused with the reason.
    const auto [not_wav, refused] = curl({"--data-binary", "hello", base + "microphone/wav?token=" + token});
    EXPECT_EQ(refused, 400);
    EXPECT_NE(not_wav.find("not a WAV file"), std::string::npos) << not_wav;
    const auto big = dir.path() / "big.wav";
    write_text(big, "");
    std::filesystem::resize_file(big, 64u * 1024u * 1024u + 1u);
    const auto [too_large, limit] = curl({"--data-binary", "@" + big.string(), base + "microphone/wav?token=" + token});
    EXPECT_EQ(limit, 413);
    EXPECT_NE(too_large.find("larger than the 64 MiB"), std::string::npos) << too_large;

    // Words said: espeak-ng speaks them into the microphone, and the service of this run has them.
    const auto [said, spoke] = curl({"-H", with_header, "-d", R"({"text":"words for the service"})", base + "say"});
    EXPECT_EQ(spoke, 200) << said;
    EXPECT_EQ(json::parse(said)["service"], service.base_url()) << said;
    // With the service's own token, which the run was given: the service takes its controls from
    // nobody without it.
    EXPECT_GT(json::parse(said).value("seconds", 0.0), 0.5) << said;
    const auto requests = service.loopback().requests_to("POST", "/dev/said");
    ASSERT_EQ(requests.size(), 1u);
    EXPECT_EQ(json::parse(requests[0].body)["text"], "words for the service");
    EXPECT_EQ(curl({"-d", R"({"words":"x"})", base + "say?token=" + token}).second, 400);

    // A tray item the menu does not have is refused and names the items it has.
    const auto [no_item, missing] = curl({"-H", with_header, "-X", "POST", base + "tray/menu/no-such-item"});
    EXPECT_EQ(missing, 404);
    EXPECT_NE(no_item.find("no item \\\"no-such-item\\\""), std::string::npos) << no_item;
    EXPECT_NE(no_item.find("quit"), std::string::npos) << no_item;

    // A second start hands itself over; the running copy's log says "starting" once.
    EXPECT_EQ(run_to_end(velto_binary(), {"--background"}, home.env), 0);
    ASSERT_TRUE(eventually([&] { return home.log_has("a second start in the background"); })) << home.log();
    EXPECT_EQ(count(home.log(), "velto is starting"), 1u) << home.log();

    EXPECT_EQ(shell.control("POST", "/shell/tray/menu/quit").status, 200);
    EXPECT_EQ(velto.wait(), 0);
    // Its file goes with the run.
    EXPECT_FALSE(std::filesystem::exists(header));
}

}  // namespace
}  // namespace velto::test::dev_shell_controls_test
