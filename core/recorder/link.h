#pragma once
// The link to one recorder over a platform port: the eleven operations every recorder step uses,
// and the command transport under them (one whole command per write, writes never interleave, a
// link whose packets cannot carry the key command is ended before anything is sent).
//
// Answers arrive on the port's threads as notification bytes; the link makes them valid UTF-8,
// splits them into messages and sends each on its reply broadcast (1024 kept for slow subscribers).
// The dropped flag is a watch that only ever turns true. Every operation may be called from any
// number of threads at once; the ones that wait block the caller (run them on the blocking pool),
// and every wait runs on the link's clock.
#include <atomic>
#include <chrono>
#include <cstdint>
#include <expected>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>

#include "core/base/runtime.h"
#include "core/base/signals.h"
#include "core/base/stop.h"
#include "core/recorder/wire.h"
#include "platform/recorder_link.h"

namespace velto::core::recorder {

using platform::ConnectReport;
using platform::LinkError;
using platform::LinkErrorKind;
using platform::Paired;

using Replies = base::Broadcast<McuReply>;
using FileChunks = base::Channel<std::string>;

namespace transport {

// The least payload per write the protocol takes: the key command's length.
inline constexpr std::uint64_t MIN_PAYLOAD = platform::kMinRecorderPayload;

struct State {
    std::mutex write_lock;
    std::atomic<bool> ended{false};
};

// One command in one write, under the write lock; a breach of the packet rules ends the link.
std::expected<void, LinkError> send_command(State& state, platform::RecorderPort& port, std::string_view command);

// Returns once the flag is true or its sender is gone (or on `stop`).
void wait_dropped(base::Watch<bool>::Receiver& dropped, core::base::StopToken stop = {});

}  // namespace transport

class RecorderLink {
public:
    RecorderLink(std::unique_ptr<platform::RecorderPort> port, base::Clock& clock);
    // Closes the reply broadcast, the dropped flag's watch and the file-data stream (their
    // receivers see the end); does not call close.
    ~RecorderLink();
    RecorderLink(const RecorderLink&) = delete;
    RecorderLink& operator=(const RecorderLink&) = delete;

    // 1. Brings the link up; `started` is the port's own link-up instant (the start of its
    // service set-up, or the end of a pairing when the system paired first).
    std::expected<ConnectReport, LinkError> connect();
    // 2. Sends the command and waits for the first message whose word is `word`; none when none
    // came within `timeout` of the end of the write.
    std::expected<std::optional<McuReply>, LinkError> request(std::string_view command, std::string_view word,
                                                              std::chrono::nanoseconds timeout);
    // 3. One command, no answer awaited.
    std::expected<void, LinkError> send(std::string_view command);
    // 4. Bytes per write: the ATT MTU minus 3; 0 when not known.
    std::uint64_t packet_size();
    // 5. The messages from now on.
    Replies::Subscription replies();
    // The same for a reader that must miss none (a listing): what it has not read is kept for it.
    Replies::Subscription replies_all();
    // 6. The dropped flag.
    base::Watch<bool>::Receiver state();
    // 7. Waits until a write carries `wanted_mtu` - 3 bytes: 20 readings, 100 ms apart.
    void wait_packet_size(std::uint32_t wanted_mtu);
    // 8. The file-data chunks from now on; opening again ends the previous stream.
    std::expected<std::shared_ptr<FileChunks>, LinkError> open_file_data();
    // 9. The stream ends after what is queued. Never fails.
    void close_file_data();
    // 10. Whether the system shows the recorder as paired. Never pairs.
    Paired is_paired();
    // 11. Ends the link; later commands fail. Never fails; may be called more than once.
    void close();

private:
    struct Shared {
        Replies replies{1024};
        base::Watch<bool> dropped{false};
        std::mutex file_mu;
        std::shared_ptr<FileChunks> file_data;
    };
    std::unique_ptr<platform::RecorderPort> port_;
    base::Clock& clock_;
    std::shared_ptr<Shared> shared_;
    transport::State transport_;
};

// Makes fresh, unconnected links.
class LinkMaker {
public:
    LinkMaker(std::shared_ptr<platform::PortMaker> ports, base::Clock& clock)
        : ports_(std::move(ports)), clock_(clock) {}
    std::shared_ptr<RecorderLink> make_link(std::string_view recorder_id) const;

private:
    std::shared_ptr<platform::PortMaker> ports_;
    base::Clock& clock_;
};

}  // namespace velto::core::recorder
