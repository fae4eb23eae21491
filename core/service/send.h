#pragma once
// The frame of every endpoint call: send a prepared request, classify the reply, and decode a
// success reply's body as exactly one JSON value of the promised record type.
#include <expected>
#include <nlohmann/json.hpp>
#include <string_view>

#include "core/base/record.h"
#include "core/base/strict_json.h"
#include "core/service/client.h"
#include "core/service/error.h"
#include "core/service/helpers.h"

namespace velto::core::service {

template <class T>
using ApiResult = std::expected<T, ApiError>;

// How a type is read from a reply body. Records specialise it (see core/base/record.h); the
// untyped JSON value is read as is, a repeated member keeping its last value.
template <class T>
struct JsonRead;

template <>
struct JsonRead<nlohmann::ordered_json> {
    static std::expected<nlohmann::ordered_json, core::base::JsonError> from_text(std::string_view text) {
        return core::base::parse_strict(text, {.reject_duplicate_keys = false});
    }
};

template <core::base::Record T>
struct JsonRead<T> {
    static std::expected<T, core::base::JsonError> from_text(std::string_view text) {
        return core::base::from_text<T>(text);
    }
};

template <class T>
struct JsonRead<std::vector<T>> {
    static std::expected<std::vector<T>, core::base::JsonError> from_text(std::string_view text) {
        return core::base::from_text<std::vector<T>>(text);
    }
};

// The read step: Retry-After, the whole body, the error mapping of a failure status, the block
// state cleared on success, then the decoding.
template <class T>
ApiResult<T> read_json(const core::net::Response& reply) {
    const auto retry_after = retry_after_header(reply.headers);
    if (reply.body_error) return std::unexpected(transport_error(*reply.body_error));
    if (reply.status < 200 || reply.status > 299)
        return std::unexpected(error_from_response(reply.status, retry_after, reply.body));
    set_network_block_state(0);
    auto value = JsonRead<T>::from_text(reply.body);
    if (!value) return std::unexpected(decode_error(value.error()));
    return std::move(*value);
}

template <class T>
std::expected<T, ApiError> ApiClient::send_json(const core::net::Request& request) const {
    auto reply = send(request);
    if (!reply) return std::unexpected(std::move(reply.error()));
    return read_json<T>(*reply);
}

template <class T>
std::expected<T, ApiError> ApiClient::get(std::string url, std::string_view token) const {
    return send_json<T>(request("GET", std::move(url), token));
}

template <class T>
std::expected<T, ApiError> ApiClient::post_json(std::string_view token, std::string_view path,
                                                const nlohmann::ordered_json& body) const {
    auto req = request("POST", url(path), token);
    req.body(body.dump(-1, ' ', false, nlohmann::ordered_json::error_handler_t::replace));
    if (!req.has_header("content-type")) req.header("content-type", "application/json");
    return send_json<T>(req);
}

}  // namespace velto::core::service
