#pragma once
// The words the dev shell's say route hands the development service, waiting for the take whose
// audio holds them (for a service without a speech model, which answers a take with the words said
// in it). Words handed with their loudness (platform/dev_shell/said_loudness.h) go to a take only
// when its audio holds that loudness: words said during a meeting, or while no dictation took,
// wait for no later take and leave the list when newer words push them out. Words handed without
// it (a caller of POST /dev/said that sends text alone) go to the next take that holds none of the
// others. The words wait in the service's world file too, across its restarts. Not thread-safe: the
// service's state lock guards it.
#include <cstdint>
#include <deque>
#include <string>
#include <vector>

namespace velto::dev_service {

struct SaidWords {
    std::string text;
    // Empty: handed without their sound, for the next take.
    std::vector<float> loudness;
    // When they were said, as the page shows it ("09:30:05").
    std::string said_at;
};

class WaitingWords {
public:
    void add(SaidWords words);
    // The words the take (a WAV file's bytes) holds, in the order said, joined by spaces; they
    // leave the list. Empty when it holds none.
    std::string take_for(const std::vector<std::uint8_t>& wav);
    // The page's list of what waits, and for which take.
    std::string page_section() const;
    bool empty() const { return waiting_.empty(); }
    std::size_t size() const { return waiting_.size(); }
    // What waits, oldest first, as the world file keeps it across the service's restarts (a take
    // kept on the PC while the service was away still gets its words); and the list put back from
    // it, as many of the newest as the list holds.
    const std::deque<SaidWords>& waiting() const { return waiting_; }
    void restore(std::deque<SaidWords> waiting);

private:
    std::deque<SaidWords> waiting_;
};

}  // namespace velto::dev_service
