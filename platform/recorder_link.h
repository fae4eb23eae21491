#pragma once
// The platform's side of the link to a velto recorder: a `RecorderPort` gives the few primitives a
// Bluetooth LE link has (bring it up, read its packet size, write one command, end it, switch the
// file-data notifications, ask whether the system shows the recorder as paired), and hands what the
// recorder sends to three sinks. Everything above the primitives (framing answers into messages,
// waiting for an answer, the packet-size rules) is the core's recorder link, written once for every
// port. The errors of a link, `LinkError`, are named here so that a port can give them.
//
// Sinks are called on the port's own threads; they must only touch atomics, signals and short locks.
#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

namespace velto::platform {

// The least bytes one write must carry: the key command ("APP&SK&" and 32 hexadecimal digits).
inline constexpr std::uint64_t kMinRecorderPayload = 39;

enum class LinkErrorKind : std::uint8_t {
    BluetoothOff,
    NoPermission,
    NoAdapter,
    Timeout,
    Dropped,
    WriteRefused,
    CommandTooLong,
    PacketTooSmall,
    PairingFailed,
    StalePairing,
    Other,
};

struct LinkError {
    LinkErrorKind kind = LinkErrorKind::Other;
    std::uint64_t len = 0;   // CommandTooLong: the command's bytes
    std::uint64_t max = 0;   // CommandTooLong: the bytes one write takes
    std::uint64_t have = 0;  // PacketTooSmall: the bytes one packet takes
    std::string text;        // PairingFailed, StalePairing, Other

    static LinkError of(LinkErrorKind kind) { return LinkError{kind, 0, 0, 0, {}}; }
    static LinkError command_too_long(std::uint64_t len, std::uint64_t max) {
        return LinkError{LinkErrorKind::CommandTooLong, len, max, 0, {}};
    }
    static LinkError packet_too_small(std::uint64_t have) {
        return LinkError{LinkErrorKind::PacketTooSmall, 0, 0, have, {}};
    }
    static LinkError with_text(LinkErrorKind kind, std::string text) {
        return LinkError{kind, 0, 0, 0, std::move(text)};
    }
    static LinkError other(std::string text) { return with_text(LinkErrorKind::Other, std::move(text)); }
    bool operator==(const LinkError&) const = default;
};

// The text a person reads for the error.
std::string link_error_text(const LinkError& error);

// The outcome of one write on the command characteristic.
struct WriteOutcome {
    enum class Kind : std::uint8_t { Written, Gone, Denied, TimedOut, Failed };
    Kind kind = Kind::Written;
    LinkError error;  // Failed only
};

// What a successful connect found.
struct ConnectReport {
    std::string recorder_id;   // 12 upper-case hexadecimal digits
    std::string note;          // "status Success", or why no link was opened
    std::string pairing_note;  // what the pairing step found and did
    // The port's link-up instant, on the clock its caller reads: when the set-up on the paired
    // recorder began, or, when the system paired first, when the pairing ended.
    std::chrono::steady_clock::time_point started{};
    std::optional<std::chrono::milliseconds> pairing_took;  // only when the system paired first
    bool paired_first = false;  // the system paired during this connect; the link is not usable
};

enum class Paired : std::uint8_t { Yes, No, Unknown };

struct PortSinks {
    std::function<void(std::string_view)> answer;     // the bytes of one answer notification
    std::function<void(std::string_view)> file_data;  // the bytes of one file-data notification
    std::function<void()> lost;                       // the connection is gone
};

class RecorderPort {
public:
    virtual ~RecorderPort() = default;
    // Set once, before connect.
    virtual void set_sinks(PortSinks sinks) = 0;
    // Blocks until the link is up (or paired first), or fails.
    virtual std::optional<LinkError> connect(ConnectReport& report) = 0;
    // The ATT MTU of the live link; none when there is none or it cannot be read.
    virtual std::optional<std::uint16_t> att_mtu() = 0;
    // One whole command in one write.
    virtual WriteOutcome write(std::string_view command) = 0;
    // Ends the link as close does (a breach of the packet rules).
    virtual void end() = 0;
    virtual std::optional<LinkError> open_file_data() = 0;
    virtual void close_file_data() = 0;
    virtual Paired is_paired() = 0;
    // Notifications stop and the link's objects go; may be called more than once.
    virtual void close() = 0;
};

// Makes a fresh, unconnected port for a recorder ID.
class PortMaker {
public:
    virtual ~PortMaker() = default;
    virtual std::unique_ptr<RecorderPort> make_port(std::string_view recorder_id) = 0;
};

// This system's port maker: on Linux and in the dev shell the simulated recorders.
std::shared_ptr<PortMaker> system_port_maker();

}  // namespace velto::platform
