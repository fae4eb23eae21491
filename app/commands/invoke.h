#pragma once
// The command dispatcher: the single function the shell hands every invoke to once the access
// check has admitted it. It matches the name exactly (by length, then byte for byte) against the
// fixed table of 98 commands and moves the invoke to that command's wrapper, which answers it
// exactly once, at once (sync commands, on the main thread) or from a task (async commands).
// A name not in the table is not taken; the shell then answers "Command X not found".
//
// The dispatcher holds no state and runs on the main thread only. The resolver is the one place
// an answer goes through; it takes its responder out under a lock, so a second answer is dropped.
#include <memory>
#include <mutex>
#include <span>
#include <string_view>

#include "platform/app_shell.h"

namespace velto::app::commands {

// The one-shot answer channel of an invoke; safe to answer from any thread.
class Resolver {
public:
    explicit Resolver(platform::Responder responder) : responder_(std::move(responder)) {}
    // False when an answer was given already (this one is dropped).
    bool answer(platform::InvokeResult result);

private:
    std::mutex mu_;
    platform::Responder responder_;
};

// An invoke as a wrapper owns it.
struct Invoke {
    platform::App* app = nullptr;
    platform::InvokeRequest request;
    std::shared_ptr<Resolver> resolver;
};

enum class Kind { Sync, Async };

struct CommandEntry {
    std::string_view name;
    Kind kind;
    void (*wrapper)(Invoke);
};

// The table, sorted by name.
std::span<const CommandEntry> command_table();

inline constexpr std::size_t kShortestName = 6;
inline constexpr std::size_t kLongestName = 34;

// The entry whose name is exactly `name`, or nullptr.
const CommandEntry* find_command(std::string_view name);

// Called by the shell for every admitted invoke. True when a wrapper took it (and will answer);
// false for a name not in the table, without answering.
bool invoke_handler(platform::App& app, platform::InvokeRequest request, platform::Responder reply);

}  // namespace velto::app::commands
