#pragma once
// The speech model's update feed: reads "speech.json", fetches the signed description "model.json"
// with its signature, streams "model.bin" to disk through SHA-256 with its exact size checked, and
// installs the result as the model folder's "update".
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
#include "core/update/signature.h"
#include "core/update/update_error.h"

namespace velto::speech::models {

using core::update::UpdateError;

struct Feed {
    std::uint64_t version = 0;
    std::uint32_t speechApi = 0;
    std::string manifestUrl;
    std::optional<std::string> manifestSigUrl;
    std::string modelUrl;
};

struct ModelUpdateOutcome {
    enum class Kind { UpToDate, NoModel, NeedsNewerApp, Dropped, Installed };
    Kind kind = Kind::UpToDate;
    // NeedsNewerApp: the interface generation asked for; Dropped and Installed: the version.
    std::uint64_t value = 0;
    bool operator==(const ModelUpdateOutcome&) const = default;
};

inline constexpr std::size_t kFeedLimit = 65'536;
inline constexpr std::size_t kMetaLimit = 65'536;
inline constexpr std::size_t kSignatureLimit = core::update::kSignatureLimit;
inline constexpr std::chrono::seconds kRequestTimeLimit{3'600};

using core::update::ClientOptions;
using core::update::parse_address;

// The HTTP client of one update run: user agent "velto-windows/<version>", never following a
// redirect away from https.
std::shared_ptr<const core::net::Client> client(std::string_view app_version, ClientOptions options = {});

// Reads "speech.json"; the error text is the JSON reader's message.
std::expected<Feed, std::string> parse_feed(std::string_view text);

// One update run; blocks (run it on the run time's blocking pool). A stop gives up the request in
// flight (within about a second); a stopped run may leave "tmp-update" for `tidy_folders`.
std::expected<ModelUpdateOutcome, UpdateError> update(std::optional<std::uint64_t> model_in_use,
                                                      const core::net::Client& client, std::string_view feed_url,
                                                      const std::filesystem::path& model_folder,
                                                      std::string_view public_key, core::base::StopToken stop = {});

}  // namespace velto::speech::models
