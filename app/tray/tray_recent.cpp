/*
 * Keeps the signed-in person's recent notes ready for the tray menu. `start` launches a detached
 * thread on which `run` repeats `pass`, and a pass reaches the session, the service and the menu
 * only through the callbacks that `live_sides` makes. A pass that finds the content changed
 * replaces the shared cache first and asks for the rebuild afterwards. On the reading side
 * `current_owner` gives the key, and `notes_for` hands out notes only when that key matches the
 * cache's owner.
 */
#include "app/tray/tray_recent.h"

#include <boost/url/url.hpp>

#include <mutex>
#include <thread>

#include "app/state/app_state.h"
#include "app/state/shell_life.h"
#include "app/tray/tray.h"
#include "app/tray/tray_text.h"
#include "app/ui/ui_words.h"
#include "core/base/graphemes.h"
#include "core/base/log.h"
#include "core/base/stop.h"
#include "core/base/unicode.h"
#include "core/base/utf8.h"
#include "core/service/send.h"
#include "platform/process.h"

namespace velto::app::tray::tray_recent {
namespace {

// Owner and notes are replaced together under the lock, so the notes belong to `owner`; no owner
// means nothing has been stored.
struct Cache {
    std::optional<RecentOwner> owner;
    std::vector<RecentNote> notes;
};

std::mutex& cache_mutex() {
    static std::mutex mu;
    return mu;
}
Cache& cache() {
    // Never deleted, so the detached thread cannot find it destroyed while the process exits.
    static auto* c = new Cache();
    return *c;
}

bool is_hex(char c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F'); }

}  // namespace

bool is_canonical_id(std::string_view id) {
    if (id.size() != 36) return false;
    for (std::size_t i = 0; i < id.size(); ++i) {
        const bool dash = i == 8 || i == 13 || i == 18 || i == 23;
        if (dash ? id[i] != '-' : !is_hex(id[i])) return false;
    }
    return true;
}

std::optional<RecentOwner> current_owner(platform::App& app) {
    const auto state = app.state().try_get<state::AppState>();
    if (!state) return std::nullopt;
    const auto user = state->session->signed_in_user();
    if (!user) return std::nullopt;
    // The workspace stays empty exactly as in `pass`: equality compares both fields, so filling it
    // on one side alone would leave the menu without notes.
    return RecentOwner{user->id, std::nullopt};
}

std::vector<RecentNote> notes_for(const std::optional<RecentOwner>& owner) {
    std::vector<RecentNote> out;
    if (!owner) return out;
    std::lock_guard lk(cache_mutex());
    const auto& c = cache();
    // After a change of person the cache keeps the former person's notes until the next pass
    // replaces them; this test keeps them out of the menu meanwhile.
    if (!c.owner || !(*c.owner == *owner)) return out;
    for (const auto& note : c.notes) {
        // Skipped before the count is tested, so a malformed id does not use up one of the five
        // places.
        if (!is_canonical_id(note.id)) continue;
        out.push_back(note);
        if (out.size() == kShown) break;
    }
    return out;
}

std::string menu_label(std::string_view language, const std::optional<std::string>& title) {
    // A named string, because `trimmed` is a view into it and is read until the return.
    const std::string shown = title ? core::base::without_controls(*title) : std::string();
    const std::string_view trimmed = core::base::trim_white(shown);
    if (trimmed.empty()) return ui::ui_words::menu_text(language, "tray.untitledNote");
    return core::base::shorten_to_clusters(trimmed, kLabelClusters);
}

// Asks who is signed in before and after the request, and holds the cache lock for neither
// question.
void pass(const PassSides& sides) {
    const auto user = sides.signed_in_user_id();
    if (!user) {
        Cache taken;
        {
            // Swapped out so that the lock is free before the rebuild, whose menu reads the cache
            // under the same non-recursive mutex.
            std::lock_guard lk(cache_mutex());
            std::swap(taken, cache());
        }
        if (!taken.notes.empty()) sides.rebuild_menu();
        return;
    }
    const auto token = sides.token_for_user(*user);
    if (!token) return;  // the person left between the two questions
    auto answer = sides.fetch(*token);
    // A failed request leaves the cache alone, so the notes from an earlier pass stay in the menu
    // until a later one succeeds.
    if (!answer) {
        core::base::log_info(kTarget, "recent notes: {}", answer.error().display());
        return;
    }
    // The request takes time, and the person may have signed out or changed during it; storing the
    // answer then would file it after the fact under someone who has left.
    const auto now = sides.signed_in_user_id();
    if (!now || *now != *user) {
        core::base::log_info(kTarget,
                             "recent notes: the answer was for a person who is not signed in any more; dropped");
        return;
    }
    bool changed = false;
    {
        std::lock_guard lk(cache_mutex());
        auto& c = cache();
        const RecentOwner owner{*user, std::nullopt};
        // Compared before the move below empties the answer. The same five notes in the same order
        // give no rebuild; one new title or a new owner does.
        changed = !c.owner || !(*c.owner == owner) || c.notes != answer->items;
        c.owner = owner;
        c.notes = std::move(answer->items);
    }
    if (changed) sides.rebuild_menu();
}

void run(const PassSides& sides, core::base::Clock& clock, core::base::StopToken stop) {
    while (!stop.stop_requested()) {
        // Read before the pass, so that a sign-in during the request is noticed at the first look,
        // about a second after the pass ends.
        const auto seen = sides.signed_in_user_id();
        pass(sides);
        // A minute until the next pass; a change of the person signed in ends the wait early, so
        // that a person who just signed in sees their notes at once.
        for (auto waited = std::chrono::milliseconds(0); waited < kEvery; waited += kLook) {
            // Up to 60 looks of one second each; a false answer here ends the whole loop, not only
            // this wait.
            if (!clock.sleep_for(kLook, stop)) return;
            if (sides.signed_in_user_id() != seen) break;
        }
    }
}

PassSides live_sides(platform::App& app) {
    auto live = state::LiveApp::of(app);
    PassSides s;
    s.signed_in_user_id = [live]() -> std::optional<std::string> {
        // Looked up at each call rather than captured, since the state may be absent; that reads
        // as nobody signed in.
        const auto state = live->state().try_get<state::AppState>();
        if (!state) return std::nullopt;
        const auto user = state->session->signed_in_user();
        return user ? std::optional<std::string>(user->id) : std::nullopt;
    };
    s.token_for_user = [live](std::string_view id) -> std::optional<std::string> {
        const auto state = live->state().try_get<state::AppState>();
        return state ? state->session->token_for_user(id) : std::nullopt;
    };
    s.fetch = [live](const std::string& token) -> std::expected<RecentNotes, core::service::ApiError> {
        const auto state = live->state().get<state::AppState>();
        const auto client = state->api->with_workspace_opt(std::nullopt);
        boost::urls::url address(client.url("/v1/recordings"));
        address.params().append({"limit", std::to_string(kShown)});
        return client.get<RecentNotes>(std::string(address.buffer()), token);
    };
    s.rebuild_menu = [live] { rebuild_menu(*live); };
    return s;
}

void start(platform::App& app) {
    // The task lives as long as the process; it reaches the shell only while the shell lives.
    std::thread([sides = live_sides(app)] {
        platform::set_thread_name("velto-recent");
        run(sides, core::base::system_clock());
    }).detach();
}

void forget_cache() {
    std::lock_guard lk(cache_mutex());
    // Drops the owner too, so the next answer counts as changed even when its notes are the same.
    cache() = Cache{};
}

}  // namespace velto::app::tray::tray_recent
