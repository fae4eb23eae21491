#include "app/commands/invoke.h"

#include <algorithm>

namespace velto::app::commands {

bool Resolver::answer(platform::InvokeResult result) {
    platform::Responder responder;
    {
        std::lock_guard lk(mu_);
        if (!responder_) return false;
        responder = std::exchange(responder_, nullptr);
    }
    responder(std::move(result));
    return true;
}

const CommandEntry* find_command(std::string_view name) {
    if (name.size() < kShortestName || name.size() > kLongestName) return nullptr;
    const auto table = command_table();
    auto it = std::lower_bound(table.begin(), table.end(), name,
                               [](const CommandEntry& e, std::string_view n) { return e.name < n; });
    return it != table.end() && it->name == name ? &*it : nullptr;
}

bool invoke_handler(platform::App& app, platform::InvokeRequest request, platform::Responder reply) {
    const auto* entry = find_command(request.command);
    if (!entry) return false;
    entry->wrapper(Invoke{&app, std::move(request), std::make_shared<Resolver>(std::move(reply))});
    return true;
}

}  // namespace velto::app::commands
