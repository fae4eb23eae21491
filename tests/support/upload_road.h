#pragma once
// The web service's recording upload road, played on a loopback service for tests of uploads: a
// recording per client recording id (the same id gets the same recording again), its consent and
// language, an upload session in one piece or, with a part size, in parts whose targets and
// received parts the service keeps (so a cut-off upload can go on), storage under /store/, the
// completion and the start of processing. The test reads back what arrived and can make one step
// answer otherwise.
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "tests/support/fake_http_service.h"

namespace velto::test {

class UploadRoad {
public:
    // Takes over every request of the service that no route of its own answers.
    explicit UploadRoad(FakeHttpService& service);

    struct Recording {
        std::string id;
        std::string client_id;
        std::string create_body;  // the JSON of its creation, as sent
        std::optional<std::string> language;
        std::uint64_t byte_size = 0;
        std::vector<std::uint32_t> parts_received;  // part numbers, in the order they arrived
        std::uint64_t bytes_stored = 0;
        int sessions = 0;
        bool completed = false;
        bool processing = false;
    };
    std::vector<Recording> recordings() const;
    // The recording made for that client id, if any.
    std::optional<Recording> for_client(const std::string& client_id) const;
    // Storage PUTs so far (parts and whole uploads).
    std::size_t stored_puts() const;

    // The next creations answer with this status and body instead (then the road answers again).
    void refuse_creation(int status, std::string body, int times = 1);
    // Parts after this number do not arrive: storage answers them only after the delay, with 503
    // (an upload that hangs until it is cut off). 0: every part arrives at once.
    void slow_parts_after(std::uint32_t part, std::chrono::milliseconds delay);

private:
    ScriptedResponse answer(const RecordedRequest& req);

    FakeHttpService& service_;
    mutable std::mutex mu_;
    std::map<std::string, Recording> by_id_;
    std::map<std::string, std::uint64_t> part_size_;
    std::size_t puts_ = 0;
    int next_ = 1;
    int refusals_ = 0;
    int refusal_status_ = 0;
    std::string refusal_body_;
    std::uint32_t slow_after_ = 0;
    std::chrono::milliseconds slow_delay_{0};
};

}  // namespace velto::test
