#pragma once
// One running copy per user. The first copy holds a lock file and listens on a Unix socket, both in
// a private (0700) folder of the user; a later copy finds the lock taken, hands its arguments and
// working folder over the socket and ends. The first copy takes a hand-over only from a peer of
// its own user id, so no other account's process can drive it.
#include <expected>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <vector>

namespace velto::platform {

struct SecondStart {
    std::vector<std::string> args;  // the program path first
    std::string working_dir;
};

class SingleInstance {
public:
    enum class Role { First, HandedOver };
    struct Callbacks {
        // Runs on the listener thread for every accepted hand-over.
        std::function<void(SecondStart)> on_second_start;
        // A hand-over that was refused or could not be read, in a sentence.
        std::function<void(std::string)> on_refused;
    };

    // Takes the lock in `folder` (made private when missing) or hands `self` to the copy holding it.
    static std::expected<std::unique_ptr<SingleInstance>, std::string> start(const std::filesystem::path& folder,
                                                                             const SecondStart& self,
                                                                             Callbacks callbacks);
    ~SingleInstance();
    SingleInstance(const SingleInstance&) = delete;
    SingleInstance& operator=(const SingleInstance&) = delete;

    Role role() const { return role_; }

private:
    SingleInstance() = default;
    void listen_loop();
    void serve(int fd);

    Role role_ = Role::HandedOver;
    int lock_fd_ = -1;
    int listen_fd_ = -1;
    int stop_fd_ = -1;
    std::filesystem::path socket_path_;
    Callbacks callbacks_;
    std::thread thread_;
};

// Encoding of a hand-over on the socket: u32 count, then per text a u32 length and its bytes
// (little-endian). The working folder comes last. Exposed for tests.
std::string encode_second_start(const SecondStart& s);
std::expected<SecondStart, std::string> decode_second_start(std::string_view bytes);

}  // namespace velto::platform
