#pragma once
// Rewriting through a language model served on this PC by the local model server: only plain HTTP
// to the loopback interface is ever used, through a client that knows no proxy and follows no
// redirect, so the selected text never leaves the PC. Here are the model list records, the choice
// of a model, the loopback test, that client and the chat request.
//
// Every request blocks (the model list up to 1.5 s, one chat up to the model's time limit, 30 s
// for voice edit): run them on the blocking pool. The client is shared and safe on any thread.
#include <chrono>
#include <expected>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <boost/url/url.hpp>

#include "core/base/record.h"
#include "core/net/http.h"
#include "core/transform/rewriter.h"
#include "platform/environment.h"

namespace velto::core::transform {

inline constexpr std::string_view kLocalServerBase = "http://127.0.0.1:11434";
inline constexpr auto kLocalConnectTimeout = std::chrono::milliseconds(800);
inline constexpr auto kModelListLimit = std::chrono::milliseconds(1500);
inline constexpr auto kLocalRewriteLimit = std::chrono::seconds(30);
inline constexpr std::string_view kPreferredModel = "qwen3:1.7b";

struct OllamaModel {
    std::string name;
    std::optional<std::string> remote_host;  // the model runs elsewhere
    static constexpr auto fields() {
        using namespace core::base;
        return std::make_tuple(required("name", &OllamaModel::name),
                               optional("remote_host", &OllamaModel::remote_host));
    }
    bool operator==(const OllamaModel&) const = default;
};

struct OllamaTags {
    std::vector<OllamaModel> models;
    static constexpr auto fields() {
        using namespace core::base;
        return std::make_tuple(required("models", &OllamaTags::models));
    }
    bool operator==(const OllamaTags&) const = default;
};

// Plain http to localhost (any case), 127.x.y.z or ::1; everything else (https too) is not.
bool is_loopback_http(const boost::urls::url_view& address);

// The local model server's address: the fixed loopback port above. Tests that run a server of
// their own on another loopback port name it in VELTO_LOCAL_MODEL_URL; any value that is not a
// loopback http address is ignored with a warning, so the override can never send text off the PC.
// A release build never reads the variable (platform/development_starts.h).
std::string local_server_address(const platform::Environment& env);

using LocalClient = std::shared_ptr<const core::net::Client>;

// A client that follows no redirect (and, as every loopback request, uses no proxy), giving up connecting after 800 ms;
// a client that cannot be built is `LocalFailed`, never a client with default settings.
std::expected<LocalClient, TransformError> local_client();

// "-cloud" at the end or ":cloud" anywhere, ASCII case ignored, after a trailing ":latest" is cut.
bool is_cloud_model(std::string_view name);
// "qwen3:1.7b" when listed, else the first name that is neither a cloud nor an embedding model.
std::optional<std::string> choose_model(const std::vector<std::string>& names);

class LocalModel final : public Rewriter {
public:
    LocalModel(boost::urls::url base, std::string model, std::chrono::milliseconds limit, LocalClient client)
        : base_(std::move(base)), model_(std::move(model)), limit_(limit), client_(std::move(client)) {}

    std::expected<std::string, TransformError> rewrite(std::string_view text,
                                                       std::string_view instruction) const override;

    const boost::urls::url& base() const { return base_; }
    const std::string& model() const { return model_; }
    std::chrono::milliseconds limit() const { return limit_; }
    const LocalClient& client() const { return client_; }

private:
    boost::urls::url base_;
    std::string model_;
    std::chrono::milliseconds limit_;
    LocalClient client_;
};

// The system prompt of a chat request.
std::string chat_system_prompt(std::string_view instruction);
// POST api/chat; every failure is `LocalFailed` (an address that is not loopback http sends nothing).
std::expected<std::string, TransformError> chat_rewrite(const LocalModel& model, std::string_view text,
                                                        std::string_view instruction);

// Lists the models of the server at `base` and picks one; none when the address is not loopback
// http, the server does not answer usably within 1.5 s, or lists no model worth using.
std::optional<LocalModel> find_local_model(std::string_view base);

namespace detail {
// The client with the given user agent (an invalid one makes it fail to build).
std::expected<LocalClient, TransformError> local_client_with(std::string user_agent);
}  // namespace detail

}  // namespace velto::core::transform
