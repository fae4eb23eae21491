#pragma once
// What the app pages' desktop functions use of parts that live elsewhere: stopping the running
// meeting (the meeting road is put together by the set-up step), the update card, the
// notifications row of the pages' settings, and the recorder's connection and import. Each has a
// null form that keeps the functions answering as if there were nothing (no meeting is stopped, no
// update waits, the notifications row is refused, the Your velto page is not available, no
// recorder is linked) until the part that owns it installs its own.
//
// Safe from any thread: the handles are copied out under one lock; the parts lock for themselves.
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include "core/bridge/requests.h"
#include "platform/app_shell.h"

namespace velto::app::local_web {

// The recorder's connection flow and import as the pages' functions read them.
class RecorderPages {
public:
    virtual ~RecorderPages() = default;
    // Whether the Your velto page may show (the connection switched on, somebody signed in, the
    // page opened for that person, the account profile read in time). Blocking.
    virtual bool page_available(platform::App& /*app*/) { return false; }
    // The import's link watch reports the link down.
    virtual bool link_down() { return true; }
    // A recorder link is recorded (set when the link came up).
    virtual bool link_recorded() { return false; }
    enum class Link : std::uint8_t { Up, Busy, NotConnected, Gone };
    // The recorder session's look at the link for this person.
    virtual Link check_link(std::string_view /*user_id*/) { return Link::NotConnected; }
    // Starts an import pass unless one runs (then another is wanted).
    virtual void start_pass() {}
    virtual bool pass_running() { return false; }
    // Raised each time the copy progress is cleared.
    virtual std::uint64_t progress_counter() { return 0; }
    // The recording being copied now for the person: (copied index, total).
    virtual std::optional<std::pair<std::uint32_t, std::uint32_t>> copy_progress(std::string_view /*user_id*/) {
        return std::nullopt;
    }
};

struct PageSides {
    // Stops the running meeting and saves it, as a task of its own. None: nothing stops (logged).
    std::function<void(platform::App&)> stop_meeting;
    // None: the null form above.
    std::shared_ptr<RecorderPages> recorder;
};

PageSides page_sides();
void set_page_sides(PageSides sides);

}  // namespace velto::app::local_web
