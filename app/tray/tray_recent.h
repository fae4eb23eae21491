#pragma once
// Recent notes in the tray: a background task asks the service for the signed-in person's five
// most recent notes once a minute and keeps the answer in one process-wide cache; the menu reads
// the cache through `notes_for`, only for the person signed in now and only notes whose ids are
// canonical identifiers, so that no menu id is ever built from a malformed one.
//
// Locks: the cache has its own, held only to copy, compare or replace it; never across the
// request, a question to the sign-in state or the menu rebuild, which runs after it is let go.
#include <expected>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/base/record.h"
#include "core/base/runtime.h"
#include "core/base/stop.h"
#include "core/service/error.h"
#include "platform/app_shell.h"

namespace velto::app::tray::tray_recent {

inline constexpr std::string_view kTarget = "velto_windows_lib::tray_recent";
inline constexpr auto kEvery = std::chrono::seconds(60);
inline constexpr auto kLook = std::chrono::seconds(1);  // how often the wait looks who is signed in
inline constexpr std::size_t kShown = 5;
inline constexpr std::size_t kLabelClusters = 48;

struct RecentNote {
    std::string id;
    std::optional<std::string> title;
    static constexpr bool kAlsoReadsAsArray = true;
    static constexpr auto fields() {
        using namespace core::base;
        return std::make_tuple(with_default("id", &RecentNote::id), optional("title", &RecentNote::title));
    }
    bool operator==(const RecentNote&) const = default;
};

// The answer of GET /v1/recordings?limit=5.
struct RecentNotes {
    std::vector<RecentNote> items;
    static constexpr bool kAlsoReadsAsArray = true;
    static constexpr auto fields() {
        using namespace core::base;
        return std::make_tuple(with_default("items", &RecentNotes::items));
    }
    bool operator==(const RecentNotes&) const = default;
};

// Whose notes the cache holds: a user id, and a workspace id this program always leaves empty.
struct RecentOwner {
    std::string user_id;
    std::optional<std::string> workspace_id;
    bool operator==(const RecentOwner&) const = default;
};

// 36 bytes: hyphens at 8, 13, 18 and 23, hexadecimal digits (either case) elsewhere.
bool is_canonical_id(std::string_view id);

// The person signed in now (workspace id empty); none when nobody is.
std::optional<RecentOwner> current_owner(platform::App& app);
// At most five notes of the cache for that owner, skipping ids that are not canonical; empty for
// none, an empty cache or another owner.
std::vector<RecentNote> notes_for(const std::optional<RecentOwner>& owner);
// The note's menu label: "Untitled note" in the language for no title or only white space; else
// the trimmed title, cut to 48 grapheme clusters (47 and "…").
std::string menu_label(std::string_view language, const std::optional<std::string>& title);

// What one pass asks of the rest of the program.
struct PassSides {
    std::function<std::optional<std::string>()> signed_in_user_id;
    // The token only while that user is still the one signed in.
    std::function<std::optional<std::string>(std::string_view user_id)> token_for_user;
    // GET /v1/recordings with limit 5, the token's.
    std::function<std::expected<RecentNotes, core::service::ApiError>(const std::string& token)> fetch;
    std::function<void()> rebuild_menu;
};

// One pass: empties the cache when nobody is signed in (a rebuild when it held a note), else asks
// the service and keeps a same-person answer (a rebuild when the content changed).
void pass(const PassSides& sides);
// Passes, one a minute after the end of the one before (at once when the person signed in changed),
// until the stop is asked.
void run(const PassSides& sides, core::base::Clock& clock, core::base::StopToken stop = {});

// The sides of a running program, and the task on a thread of its own for the life of the process.
PassSides live_sides(platform::App& app);
void start(platform::App& app);

// The cache emptied (tests).
void forget_cache();

}  // namespace velto::app::tray::tray_recent
