#include "platform/dev_shell/speak.h"

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstring>
#include <filesystem>
#include <iterator>
#include <optional>
#include <thread>

#include <fmt/format.h>
#include "platform/file.h"
#include "platform/tree_removal.h"

extern char** environ;

namespace velto::platform::dev_shell {

namespace {

// Waits for the speaker to end, at most until the limit; a speaker still running then is stopped
// with everything it started (its process group). Its exit status, or nothing when it was stopped.
std::optional<int> wait_within(pid_t pid, std::chrono::milliseconds limit) {
    const auto until = std::chrono::steady_clock::now() + limit;
    int status = 0;
    for (;;) {
        const pid_t ended = waitpid(pid, &status, WNOHANG);
        if (ended == pid) return status;
        if (ended < 0 && errno != EINTR) return std::nullopt;
        if (std::chrono::steady_clock::now() >= until) break;
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    ::kill(-pid, SIGKILL);
    while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {}
    return std::nullopt;
}

}  // namespace

std::expected<std::vector<std::uint8_t>, std::string> speak(const std::string& speaker, const std::string& words,
                                                            std::chrono::milliseconds limit) {
    std::error_code ec;
    const auto temp = std::filesystem::temp_directory_path(ec);
    std::expected<std::filesystem::path, std::error_code> made = std::unexpected(ec);
    if (!ec) made = create_new_folder(temp, "velto-say-");
    if (!made) return std::unexpected(std::string("no temporary folder for the words"));
    const std::filesystem::path folder = *made;
    struct Cleanup {
        std::filesystem::path folder;
        ~Cleanup() { (void)remove_tree_entries(folder); }
    } cleanup{folder};
    const auto text_file = (folder / "words.txt").string();
    const auto wav_file = (folder / "words.wav").string();
    if (write_replacing(text_file, words)) return std::unexpected(std::string("the words could not be written down"));
    std::vector<std::string> args{speaker, "-w", wav_file, "-f", text_file};
    std::vector<char*> argv;
    for (auto& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    // Nothing of velto's goes with it: no socket, file or pipe beyond standard error (the speaker's
    // complaints are the run's), and no signal blocked by the thread that starts it.
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addclosefrom_np(&actions, STDERR_FILENO + 1);
    posix_spawnattr_t attributes;
    posix_spawnattr_init(&attributes);
    sigset_t none;
    sigemptyset(&none);
    posix_spawnattr_setsigmask(&attributes, &none);
    posix_spawnattr_setpgroup(&attributes, 0);
    posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETPGROUP | POSIX_SPAWN_SETSIGMASK);
    pid_t pid = 0;
    const int err = posix_spawnp(&pid, speaker.c_str(), &actions, &attributes, argv.data(), environ);
    posix_spawnattr_destroy(&attributes);
    posix_spawn_file_actions_destroy(&actions);
    if (err != 0) return std::unexpected(fmt::format("{} could not be started: {}", speaker, std::strerror(err)));
    const auto status = wait_within(pid, limit);
    if (!status)
        return std::unexpected(
            fmt::format("{} did not finish within {} ms and was stopped: nothing was said", speaker, limit.count()));
    if (!WIFEXITED(*status) || WEXITSTATUS(*status) != 0)
        return std::unexpected(fmt::format("{} failed (exit status {})", speaker, WEXITSTATUS(*status)));
    // The speaker's sound of a few words: a plain file of a sane size.
    auto sound = read_whole(wav_file, 256u << 20);
    if (!sound) return std::unexpected(fmt::format("the spoken words could not be read: {}", sound.error().message()));
    return std::vector<std::uint8_t>(sound->begin(), sound->end());
}

}  // namespace velto::platform::dev_shell
