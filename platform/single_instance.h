#pragma once
// One running copy per user. The first copy takes a per-user lock and serves a private channel; a
// later copy finds the lock taken, hands its arguments and working folder over the channel and
// ends. On Linux the lock is a lock file and the channel a Unix socket, both in a private (0700)
// folder of the user; on Windows a named mutex and a named pipe that only the user may open. Each
// side takes the other only when it runs as the same user, so no other account's process can drive
// the first copy or receive a hand-over. Hand-overs are served one at a time on a listener thread;
// a peer that stalls is dropped after 5 s, and a later copy tries to reach the first for 5 s.
#include <expected>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace velto::platform {

struct SecondStart {
    std::vector<std::string> args;  // the program path first
    std::string working_dir;
};

class SingleInstance {
public:
    // NotHandedOver: another copy runs, but this start's arguments are more than a hand-over may
    // carry (kMaxHandOverBytes); nothing was sent, and `refusal()` says so in one line.
    enum class Role { First, HandedOver, NotHandedOver };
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
    const std::string& refusal() const { return refusal_; }

private:
    struct State;  // the form's own handles and listener
    SingleInstance() = default;

    Role role_ = Role::HandedOver;
    std::string refusal_;
    std::unique_ptr<State> state_;
};

// Encoding of a hand-over on the channel: u32 count, then per text a u32 length and its bytes
// (little-endian). The working folder comes last. Shared by the forms; exposed for tests.
std::string encode_second_start(const SecondStart& s);
std::expected<SecondStart, std::string> decode_second_start(std::string_view bytes);

// On the channel a hand-over travels as a u32 length (little-endian) and then its encoding; the
// first copy answers one byte, 1, once it took it. A length above the limit is refused unread.
inline constexpr std::size_t kMaxHandOverBytes = 1 << 20;
std::string frame_second_start(const SecondStart& s);
// The line that refuses a hand-over longer than the limit, or none when it fits. It starts with
// kNotHandedOver, so that a caller that gets it as an error tells it apart from a failure.
inline constexpr std::string_view kNotHandedOver = "velto is already running; this start's arguments";
std::optional<std::string> hand_over_too_long(const SecondStart& s);
// The start of the line that refuses a start because something not velto's stands at one of the
// single instance's names (a link or a folder at the lock file, a link at its folder); the line says
// what is there and how to mend it, so that the application ends with it rather than aborting.
inline constexpr std::string_view kStartBlocked = "velto cannot start: ";
std::uint32_t frame_length(std::span<const char, 4> prefix);

}  // namespace velto::platform
