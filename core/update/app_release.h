#pragma once
// The application's own update feed: "latest.json" names the newest release with its version, the
// installer's address and the base64 text of the installer's ".minisig" signature. A check asks
// the feeds in order (the next one only when one cannot be read); a release counts only when its
// version is newer than the running one. The installer is downloaded into a file as it arrives,
// hashed on the way, and kept only when its signature holds under the build's key and the
// signature's trusted comment names the release's version ("version:<text>" among its words), so an older installer
// signed earlier cannot be passed off as this release. Feeds and installers are fetched over https only.
//
// Every call that fetches blocks for its request (run it on the run time's blocking pool); a stop
// gives the request up within about a second.
//
//     auto found = check_feeds(*client, feeds, "1.0.4", 120s);
//     if (found && *found) auto got = download_release_to(*client, **found, key, folder / "setup.exe", 1200s);
#include <chrono>
#include <compare>
#include <cstddef>
#include <expected>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <boost/url/url.hpp>

#include "core/base/stop.h"
#include "core/net/http.h"
#include "core/update/update_error.h"

namespace velto::core::update {

struct AppRelease {
    std::string version;
    boost::urls::url url;   // the installer (https)
    std::string signature;  // base64 of the installer's ".minisig" file

    friend bool operator==(const AppRelease&, const AppRelease&) = default;
};

inline constexpr std::size_t kLatestLimit = 65'536;
// The largest installer taken.
inline constexpr std::size_t kInstallerLimit = std::size_t{1} << 30;

// Reads "latest.json" (strict JSON: an object with the texts "version", "url" and "signature"; other
// members are ignored). A relative "url" is read against the feed's address.
std::expected<AppRelease, UpdateError> parse_latest(std::string_view text, const boost::urls::url& feed);

// Compares two version texts of the form major.minor.patch with an optional "-pre.release" part and
// an optional "+build" part (ignored), as semantic versioning orders them; none when either text is
// not such a version.
std::optional<std::strong_ordering> compare_versions(std::string_view a, std::string_view b);
bool is_newer(std::string_view candidate, std::string_view running);

// The newest release the feeds offer, or none when the first feed that answers offers nothing newer
// than `running_version`. Each feed is tried in order until one gives a readable "latest.json";
// when none does, the last failure.
std::expected<std::optional<AppRelease>, UpdateError> check_feeds(const net::Client& client,
                                                                  const std::vector<boost::urls::url>& feeds,
                                                                  std::string_view running_version,
                                                                  std::chrono::milliseconds time_limit,
                                                                  core::base::StopToken stop = {});

// The installer written to `file` (a new file; its folder exists): the body goes to "<file>.partial"
// as it arrives, hashed on the way, refused past kInstallerLimit (at once when the answer announces
// a longer body); once whole, its signature and trusted comment must hold (verify_release), then it
// is flushed to the disk and renamed to `file`. The installer's length; on a failure no file stays.
// Memory use does not grow with the installer's size.
std::expected<std::uint64_t, UpdateError> download_release_to(const net::Client& client, const AppRelease& release,
                                                              std::string_view public_key,
                                                              const std::filesystem::path& file,
                                                              std::chrono::milliseconds time_limit,
                                                              core::base::StopToken stop = {},
                                                              std::uint64_t limit = kInstallerLimit);

// verify_release for an installer on disk, read piece by piece.
std::expected<void, UpdateError> verify_release_file(std::string_view public_key, const std::filesystem::path& file,
                                                     const AppRelease& release);

// Success when the bytes hold with the release's signature under the key and the trusted comment
// names the release's version; UpdateError::Signature otherwise.
std::expected<void, UpdateError> verify_release(std::string_view public_key, std::string_view bytes,
                                                const AppRelease& release);

}  // namespace velto::core::update
