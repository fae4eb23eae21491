#pragma once
// One attempt at bringing a newer screens pack onto this PC: the signed feed "screens.json" read,
// the pack's index and its signature fetched and checked, the gzip-compressed pack unpacked to disk
// as it arrives (never whole in memory: a 32 KiB decompressor buffer, an 8 KiB write buffer, the
// index's size as a hard bound), every file checked against the index, and the result installed as
// the version folder "v<packVersion>" in one rename of its "tmp-" folder. The running program goes
// on serving the pack it chose at start; the new one is served from the next start.
//
// An attempt blocks for its requests and disk work (run it on the run time's blocking pool); it
// keeps nothing after it ends, and a failed attempt leaves no "tmp-" folder behind.
#include <chrono>
#include <cstdint>
#include <expected>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include <boost/url/url.hpp>

#include "core/base/stop.h"
#include "core/net/http.h"
#include "core/update/fetch.h"
#include "core/update/update_error.h"

namespace velto::core::screens {

using update::UpdateError;

inline constexpr std::size_t kFeedLimit = 65'536;
inline constexpr std::size_t kIndexLimit = 4'194'304;
inline constexpr std::uint64_t kPackLimit = 1'073'741'824;
inline constexpr std::chrono::seconds kRequestTimeLimit{1'800};

struct Feed {
    std::uint64_t version = 0;
    std::uint32_t screens_api = 0;
    std::string index_url;
    std::optional<std::string> index_sig_url;
    std::string pack_url;
    std::optional<std::uint64_t> pack_bytes;
};

// "screens.json" read strictly (unknown members skipped); the error is the JSON reader's text.
std::expected<Feed, std::string> read_feed(std::string_view text);

struct UpdateOutcome {
    enum class Kind { UpToDate, NeedsNewerApp, Installed };
    Kind kind = Kind::UpToDate;
    std::uint64_t value = 0;  // NeedsNewerApp: the level asked for; Installed: the new version
    bool operator==(const UpdateOutcome&) const = default;
};

// The HTTP client of one attempt: "velto-windows/<version>", 15 s to connect (the shared builder's),
// https only; fails with the builder's text.
std::expected<std::shared_ptr<const net::Client>, std::string> client(std::string_view app_version,
                                                                      update::ClientOptions options = {});

// One attempt against the feed at `feed`, for the screens folder, with the update key, over the
// newest pack this installation holds. A stop gives up the request in flight (within about a
// second); a stopped attempt may leave a "tmp-" folder for `remove_unfinished`.
std::expected<UpdateOutcome, UpdateError> update_screens(const net::Client& client, const boost::urls::url& feed,
                                                         const std::filesystem::path& screens,
                                                         std::string_view public_key, std::uint64_t current_version,
                                                         core::base::StopToken stop = {});

}  // namespace velto::core::screens
