#pragma once
// The state that the recorder's automatic reconnection has reached, and the event that tells the interface
// when it changes. The record's owner (the recorder connection flow) advances the generation whenever it
// stops or restarts the reconnection, and defines the state values.
#include <cstdint>
#include <mutex>
#include <string_view>

namespace velto::app::settings {

struct LinkState {
    std::mutex lock;
    std::uint64_t generation = 0;
    std::uint8_t state = 0;
};

// Sends a payload-free interface event to the window with a label; failures are the sender's business.
class EventSender {
public:
    virtual ~EventSender() = default;
    virtual void emit_to(std::string_view label, std::string_view event) = 0;
};

inline constexpr std::string_view kChangedEvent = "velto-link-changed";
inline constexpr std::string_view kWindowLabel = "your-velto";

// Stores the state when the generation is still the record's and the state differs; then (outside the
// lock) tells the your-velto window, when there is a sender yet. Returns whether the state was stored.
bool store(LinkState& record, std::uint64_t generation, std::uint8_t state, EventSender* events);

}  // namespace velto::app::settings
