/*
 * Turns a page's invoke into a bridge request and the bridge's reply back into JSON, and moves
 * large bodies and streamed answers piece by piece through numbered pipes. A single request goes
 * from its JSON record through handle(), which either sends an upload PUT straight to its known
 * address or classifies the request, relays it or answers it here, and then lets the offline state
 * follow the result. The pipe commands share nothing with that path but the bridge held in the
 * application state. Each command reads its parameters first, then checks the caller, and touches
 * the bridge last, so a bad parameter is answered with the reader's text even to a caller that
 * would be refused.
 */
#include "app/commands/bridge_commands.h"

#include <fmt/format.h>

#include <limits>

#include "app/local_web/callers.h"
#include "app/local_web/sign_in_follow_up.h"
#include "app/notify/notifications_row.h"
#include "app/offline/offline_watch.h"
#include "app/state/runtime.h"
#include "app/state/uptime.h"
#include "core/base/ascii.h"
#include "core/base/log.h"
#include "core/bridge/offline_copies.h"
#include "core/bridge/relay.h"
#include "core/net/http_client.h"
#include "core/service/error.h"

namespace velto::app::commands {
namespace {

namespace bridge = core::bridge;
using bridge::RelayFailure;

// Stands in the error texts both as the expected type and in front of the element count, so a
// change here changes what the page reads.
constexpr std::string_view kRecord = "struct BridgeRequest";
// Sizes the positional field table as well as the length checks; a new field needs this number,
// the table's order and the object keys changed together.
constexpr std::size_t kMostFields = 5;
// The longest one api_bridge_read call waits for a piece; running out closes the pipe and answers
// offline, so it is a limit on silence between pieces, not on the whole stream.
constexpr std::chrono::seconds kReadWait{360};
constexpr std::chrono::seconds kUploadHeadLimit{180};
constexpr std::string_view kPipeHeader = "x-velto-pipe";

// For a value of the wrong JSON type; a number of the right type but out of range gets "invalid
// value" from its own reader instead.
std::string invalid_type(const Json& value, std::string_view expected) {
    return fmt::format("invalid type: {}, expected {}", describe(value), expected);
}

std::expected<std::string, std::string> read_text(const Json& v) {
    if (!v.is_string()) return std::unexpected(invalid_type(v, "a string"));
    return v.get<std::string>();
}

// Keeps the pairs in the order given, repeated names included, and gives an empty list for an
// empty array. The first bad pair ends the read and nothing of the list is returned.
std::expected<bridge::HeaderList, std::string> read_headers(const Json& v) {
    if (!v.is_array()) return std::unexpected(invalid_type(v, "a sequence"));
    bridge::HeaderList out;
    for (const auto& pair : v) {
        if (!pair.is_array()) return std::unexpected(invalid_type(pair, "a tuple of size 2"));
        // The two length faults have different texts: ["a"] gives "invalid length 1, expected a
        // tuple of size 2", while ["a","b","c"] gives "invalid length 3, expected fewer elements
        // in array". Both checks come before pair[0] and pair[1] are touched, because indexing a
        // const array past its end is undefined.
        if (pair.size() < 2)
            return std::unexpected(fmt::format("invalid length {}, expected a tuple of size 2", pair.size()));
        if (pair.size() > 2)
            return std::unexpected(fmt::format("invalid length {}, expected fewer elements in array", pair.size()));
        auto name = read_text(pair[0]);
        if (!name) return std::unexpected(name.error());
        auto value = read_text(pair[1]);
        if (!value) return std::unexpected(value.error());
        out.emplace_back(std::move(*name), std::move(*value));
    }
    return out;
}

// Null means no body, while an empty array means a body of zero bytes; the outer expected carries
// the failure and the inner optional that difference.
std::expected<std::optional<std::string>, std::string> read_body(const Json& v) {
    if (v.is_null()) return std::optional<std::string>();
    if (!v.is_array()) return std::unexpected(invalid_type(v, "a sequence"));
    std::string bytes;
    bytes.reserve(v.size());
    for (const auto& b : v) {
        // Each element must be a whole number from 0 to 255: 255 becomes one byte, 256 and -1 fail
        // as an invalid value, and 1.5 or "7" fail as an invalid type. The JSON library counts
        // unsigned numbers as integers too, so the next branch has to exclude them to mean
        // negatives only.
        if (b.is_number_unsigned() && b.get<std::uint64_t>() <= 255) {
            bytes.push_back(static_cast<char>(b.get<std::uint64_t>()));
        } else if (b.is_number_integer() && !b.is_number_unsigned()) {
            return std::unexpected(fmt::format("invalid value: {}, expected u8", describe(b)));
        } else if (b.is_number_unsigned()) {
            return std::unexpected(fmt::format("invalid value: {}, expected u8", describe(b)));
        } else {
            return std::unexpected(invalid_type(b, "u8"));
        }
    }
    return std::optional<std::string>(std::move(bytes));
}

// Null is no pipe. A negative number such as -1 is an invalid value, while a fraction or a string
// is an invalid type.
std::expected<std::optional<std::uint64_t>, std::string> read_pipe(const Json& v) {
    if (v.is_null()) return std::optional<std::uint64_t>();
    if (v.is_number_unsigned()) return std::optional<std::uint64_t>(v.get<std::uint64_t>());
    if (v.is_number_integer()) return std::unexpected(fmt::format("invalid value: {}, expected u64", describe(v)));
    return std::unexpected(invalid_type(v, "u64"));
}

// Refusals share this one text whether the caller, the pipe or the bridge was the cause, so the
// page can't tell these apart.
Answer refused() { return std::unexpected(std::string(bridge::failure_text(RelayFailure::Refused))); }
Answer offline() { return std::unexpected(std::string(bridge::failure_text(RelayFailure::Offline))); }

// Only the screens window on the local origin reaches the bridge.
bool from_local_screens(const Args& a) { return local_web::is_local_screens_caller(a.webview(), a.page_url()); }

// A pipe id as the header names it: visible ASCII (or tabs) reading as an unsigned 64-bit decimal
// number, one leading "+" allowed.
std::optional<std::uint64_t> pipe_id(std::string_view text) {
    // Where char is signed, bytes from 0x80 up are negative and are caught by the test against
    // 0x20.
    for (const char c : text)
        if (c != '\t' && (c < 0x20 || c > 0x7e)) return std::nullopt;
    // Just one sign is dropped: "+5" reads as 5, "++5" fails at the digit check, and "+" alone
    // leaves an empty text, which fails too.
    if (text.starts_with('+')) text.remove_prefix(1);
    if (text.empty() || text.find_first_not_of("0123456789") != std::string_view::npos) return std::nullopt;
    std::uint64_t id = 0;
    for (const char c : text) {
        const auto digit = static_cast<std::uint64_t>(c - '0');
        // Tests before multiplying, so id * 10 + digit can't wrap. At id 1844674407370955161 a
        // digit 5 passes and gives 18446744073709551615, the largest value; a digit 6 lowers the
        // limit to 1844674407370955160 and is rejected.
        if (id > (std::numeric_limits<std::uint64_t>::max() - digit) / 10) return std::nullopt;
        id = id * 10 + digit;
    }
    return id;
}

// The value of the raw body's header (name in any case).
std::optional<std::string> raw_header(const platform::RawBody& raw, std::string_view name) {
    // The first match wins when the header is repeated.
    for (const auto& [k, v] : raw.headers)
        if (core::base::equals_ignore_ascii_case(k, name)) return v;
    return std::nullopt;
}

bool is_2xx(std::uint16_t status) { return status >= 200 && status <= 299; }

// A PUT to an upload address the service handed out: the page's body with the headers the service
// asked for and nothing else (no session, none of the page's headers). The answer's status alone
// goes back; a 2xx uses the address up.
std::expected<bridge::BridgeReply, RelayFailure> send_upload(const std::shared_ptr<bridge::Bridge>& b,
                                                             bridge::BridgeRequest request) {
    // The result has two layers: an outer failure refuses the request, and an inner null means
    // that no pipe was named, so the body is the bytes inside the request.
    auto taken = b->take_body(request.body_pipe);
    if (!taken) return std::unexpected(RelayFailure::Refused);
    // handle() has already found the address known, but requests run side by side and another
    // PUT's 2xx may have used it up since, so it is looked up again.
    const auto upload = b->upload(request.url);
    if (!upload) return std::unexpected(RelayFailure::Refused);
    // The service counts as out of reach: not tried, and the application's offline state stays.
    if (b->is_offline()) return std::unexpected(RelayFailure::Offline);
    // The closed flag is kept here because the pipe itself is moved into send_with below; after a
    // failure it is the way to tell a closed body from a lost network.
    const auto pipe_closed = *taken ? (*taken)->closed : nullptr;
    core::net::Request put("PUT", request.url);
    for (const auto& [name, value] : upload->headers) put.header(name, value);
    // With neither a pipe nor bytes the PUT carries an empty body.
    if (!*taken) put.body(request.body ? std::move(*request.body) : std::string());
    auto sent = bridge::send_with(b, std::move(put), std::move(*taken), kUploadHeadLimit,
                                  [](std::uint16_t, const bridge::HeaderList&, std::optional<std::uint64_t>) {
                                      // The answer's arguments are ignored, so every upload answer
                                      // is handled alike with the same 180 s, here converted to
                                      // milliseconds.
                                      return bridge::AnswerRoad{false, std::chrono::milliseconds(kUploadHeadLimit)};
                                  });
    if (!sent.response) {
        const auto& error = sent.response.error();
        // Recorded ahead of the check for a closed body, so the block state is updated even when
        // the page gets a refusal.
        core::service::set_network_block_state(core::service::block_number(core::net::network_block_kind(error)));
        // The page closed the body (or a sign-out closed every pipe): nothing to report as offline.
        if ((pipe_closed && pipe_closed->load()) || error.body_source_failed)
            return std::unexpected(RelayFailure::Refused);
        b->note_reachability(false);
        return std::unexpected(RelayFailure::Offline);
    }
    // Any status counts as reachable, a 500 included; only the lack of a response marks the
    // service unreachable. A status outside 2xx leaves the address known.
    b->note_reachability(true);
    if (is_2xx(sent.response->status)) b->forget_upload(request.url);
    bridge::BridgeReply reply;
    reply.status = sent.response->status;
    return reply;
}

bridge::BridgeReply no_content() {
    bridge::BridgeReply reply;
    reply.status = 204;
    return reply;
}

// Who is signed in, as the pages ask "/session/identity": 401 for nobody.
bridge::BridgeReply session_identity(const state::AppState& state) {
    // A state without a session is treated like a session with nobody signed in; both end as 401.
    const auto user = state.session ? state.session->signed_in_user() : std::nullopt;
    bridge::BridgeReply reply;
    if (!user) {
        reply.status = 401;
        return reply;
    }
    // A missing name or email is sent as JSON null, so the three members are present in every 200
    // answer.
    const auto or_null = [](const std::optional<std::string>& v) { return v ? Json(*v) : Json(nullptr); };
    const Json body{{"avatarUrl", nullptr}, {"displayName", or_null(user->name)}, {"email", or_null(user->email)}};
    return bridge::json_answer(body.dump());
}

// One request of a page, before the offline state follows it: a relayed API call or a route
// answered here.
std::expected<bridge::BridgeReply, RelayFailure> answer_request(platform::App& app, state::AppState& state,
                                                                bridge::BridgeRequest request) {
    const auto& b = state.bridge;
    // Expects the method already in upper case, which handle() sees to.
    auto kind = bridge::classify_request(request.url, request.method, b->api_base());
    using Kind = bridge::RequestKind::Kind;
    switch (kind.kind) {
        case Kind::Api: {
            if (!state.session) return std::unexpected(RelayFailure::Refused);
            // Without a token nothing is sent: the page gets a refusal here rather than a 401 from
            // the service, so follow_answer starts no sign-out check for it.
            auto token = state.session->token();
            if (!token) return std::unexpected(RelayFailure::Refused);
            // Logs the pattern of the route and not the address itself.
            core::base::log_debug(bridge::kBridgeLog, "bridge: {} {}", request.method,
                                  bridge::route_pattern(kind.api_url.encoded_path()));
            return bridge::relay_request(b, state::command_runtime(), *token, kind.api_url, std::move(request));
        }
        case Kind::NoContent: return no_content();
        case Kind::Identity: return session_identity(state);
        case Kind::SignOut: local_web::note_page_sign_out(state::uptime_ms()); return no_content();
        case Kind::Notifications: return notify::notifications_row::route(app, request.method, request.body);
        case Kind::NotificationSettings: return notify::notifications_row::open_settings(app);
        case Kind::Refused:
            // Only the reason: the address may carry what the page put in it.
            if (!kind.reason.empty())
                core::base::log_warn(bridge::kBridgeLog, "bridge: {} refused: {}", request.method, kind.reason);
            break;
    }
    return std::unexpected(RelayFailure::Refused);
}

// The application follows the answer: a refused session is checked again, and the offline state
// takes the live answer's side.
void follow_answer(platform::App& app, const std::expected<bridge::BridgeReply, RelayFailure>& reply) {
    // A refusal says nothing about the network, so only an Offline failure changes the state.
    if (!reply) {
        if (reply.error() == RelayFailure::Offline) offline::report_offline("network_unreachable");
        return;
    }
    const auto status = reply->status;
    // A 403 counts only when its text holds the marker; an answer that came as bytes or as a
    // stream has no text to search and is taken as a plain 403.
    const bool homed_elsewhere =
        status == 403 && reply->text && reply->text->find("account_homed_elsewhere") != std::string::npos;
    if (status == 401 || homed_elsewhere) local_web::spawn_sign_out_check(app);
    // An answer marked offline is no evidence of a live service, so it reports neither offline nor
    // online. The sign-out check above has already run by then.
    if (reply->offline) return;
    // 408, 429 and 500 to 599 count as the service being away; any other status, such as 404 or
    // even 401, proves it reachable and reports online.
    if (status == 408 || status == 429 || (status >= 500 && status <= 599))
        offline::report_offline(fmt::format("HTTP {}", status));
    else
        offline::report_online();
}

// An upload PUT goes straight to its address; everything else is answered, then followed.
std::expected<bridge::BridgeReply, RelayFailure> handle(platform::App& app, state::AppState& state,
                                                        bridge::BridgeRequest request) {
    // Must come first: both the upload lookup and the classification are given this form, so "put"
    // and "PUT" take the same road.
    request.method = core::base::ascii_upper(request.method);
    // Uploads skip follow_answer, so a 401 or 503 from an upload address neither starts a sign-out
    // check nor reports the application offline; send_upload tells the bridge about reachability
    // itself.
    if (state.bridge->is_known_upload(request.method, request.url))
        return send_upload(state.bridge, std::move(request));
    auto reply = answer_request(app, state, std::move(request));
    follow_answer(app, reply);
    return reply;
}

// Null has two meanings: the state could not be read, in which case the failure is already
// recorded in the Args, or the state has no bridge. Callers therefore check ok() first and still
// test the pointer afterwards.
std::shared_ptr<bridge::Bridge> bridge_of(Args& a) {
    auto state = a.state();
    return state ? state->bridge : nullptr;
}

}  // namespace

// Both shapes are reduced to five pointers into the caller's value, null for an absent field, and
// one common part then reads them. The pointers are valid only while that value lives unchanged.
std::expected<bridge::BridgeRequest, std::string> read_bridge_request(const Json& value) {
    const Json* method = nullptr;
    const Json* url = nullptr;
    const Json* headers = nullptr;
    const Json* body = nullptr;
    const Json* pipe = nullptr;
    if (value.is_object()) {
        const auto find = [&](std::string_view key) -> const Json* {
            auto it = value.find(key);
            return it == value.end() ? nullptr : &*it;
        };
        // Keys other than these five are ignored in the object form, whereas the array form
        // rejects extra elements.
        method = find("method");
        url = find("url");
        headers = find("headers");
        body = find("body");
        pipe = find("bodyPipe");
    } else if (value.is_array()) {
        const std::size_t n = value.size();
        // Method and url are the two that must be there: ["GET"] gives "invalid length 1, expected
        // struct BridgeRequest with 5 elements".
        if (n < 2)
            return std::unexpected(
                fmt::format("invalid length {}, expected {} with {} elements", n, kRecord, kMostFields));
        if (n > kMostFields)
            return std::unexpected(fmt::format("invalid length {}, expected fewer elements in array", n));
        // Starts as all null, so a shorter array leaves its tail absent: with three elements, body
        // and bodyPipe stay null pointers.
        const Json* fields[kMostFields] = {};
        for (std::size_t i = 0; i < n; ++i) fields[i] = &value[i];
        method = fields[0];
        url = fields[1];
        headers = fields[2];
        body = fields[3];
        pipe = fields[4];
    } else {
        return std::unexpected(invalid_type(value, kRecord));
    }

    bridge::BridgeRequest out;
    // Every given value is read first; a missing url is then reported before a missing method.
    if (method) {
        // A JSON null is a given value and fails here as an invalid type; only an absent key gets
        // as far as the missing-field texts below. The same holds for url, and a null headers
        // fails too, while body and bodyPipe accept null as none.
        auto m = read_text(*method);
        if (!m) return std::unexpected(m.error());
        out.method = std::move(*m);
    }
    if (url) {
        auto u = read_text(*url);
        if (!u) return std::unexpected(u.error());
        out.url = std::move(*u);
    }
    if (headers) {
        auto h = read_headers(*headers);
        if (!h) return std::unexpected(h.error());
        out.headers = std::move(*h);
    }
    if (body) {
        auto b = read_body(*body);
        if (!b) return std::unexpected(b.error());
        out.body = std::move(*b);
    }
    if (pipe) {
        auto p = read_pipe(*pipe);
        if (!p) return std::unexpected(p.error());
        out.body_pipe = *p;
    }
    if (!url) return std::unexpected(std::string("missing field `url`"));
    if (!method) return std::unexpected(std::string("missing field `method`"));
    return out;
}

Json bridge_reply_json(const bridge::BridgeReply& reply) {
    Json headers = Json::array();
    // Pairs in an array rather than an object, so repeated names and their order survive.
    for (const auto& [name, value] : reply.headers) headers.push_back(Json::array({name, value}));
    Json bytes = nullptr;
    if (reply.bytes) {
        bytes = Json::array();
        // Goes through unsigned char because a plain char may be signed: the byte 0xFF must be
        // sent as 255, not -1.
        for (const char c : *reply.bytes) bytes.push_back(static_cast<unsigned char>(c));
    }
    // text and bytes are present in every reply, null when there is none, so an empty text can be
    // told from no text.
    Json json{{"status", reply.status},
              {"headers", std::move(headers)},
              {"text", reply.text ? Json(*reply.text) : Json(nullptr)},
              {"bytes", std::move(bytes)},
              {"offline", reply.offline}};
    // No member at all without a stream.
    if (reply.stream) json["stream"] = *reply.stream;
    return json;
}

Answer api_bridge(Args& a) {
    // Read before the request, so a missing application record is the failure reported even when
    // the request is bad too. Once ok() holds, the state can be used without another null check.
    auto state = a.state();
    const Json value = a.value("request");
    if (!a.ok()) return read_failure(a);
    auto request = read_bridge_request(value);
    if (!request) {
        // The reader returns only its reason; fail() adds the parameter and command names around
        // it.
        a.fail("request", request.error());
        return read_failure(a);
    }
    if (!from_local_screens(a)) return refused();
    if (!state->bridge) return std::unexpected(std::string(bridge::failure_text(RelayFailure::Refused)));
    auto reply = handle(a.app(), *state, std::move(*request));
    if (!reply) return std::unexpected(std::string(bridge::failure_text(reply.error())));
    return bridge_reply_json(*reply);
}

Answer api_bridge_body(Args& a) {
    auto b = bridge_of(a);
    const auto size = a.unsigned_number("size");
    if (!a.ok()) return read_failure(a);
    if (!from_local_screens(a)) return refused();
    // A missing bridge and a body the bridge won't open both end as a refusal; otherwise the page
    // gets the new pipe's id as the answer.
    const auto id = b ? b->open_body(size) : std::nullopt;
    if (!id) return refused();
    return *id;
}

Answer api_bridge_write(Args& a) {
    auto b = bridge_of(a);
    if (!a.ok()) return read_failure(a);
    if (!from_local_screens(a)) return refused();
    // A piece comes as the raw body of the call; a JSON body is not one.
    const auto& raw = a.raw();
    if (!raw) return refused();
    const auto named = raw_header(*raw, kPipeHeader);
    // A missing header and one that isn't a valid number are both refused before the bridge is
    // asked.
    const auto id = named ? pipe_id(*named) : std::nullopt;
    if (!id || !b) return refused();
    if (!b->write_body(*id, raw->bytes)) return refused();
    return nullptr;
}

Answer api_bridge_read(Args& a) {
    auto b = bridge_of(a);
    const auto id = a.unsigned_number("id");
    if (!a.ok()) return read_failure(a);
    if (!from_local_screens(a)) return refused();
    // An id the bridge does not find, such as that of a stream already read to its end, is refused
    // rather than answered as an empty piece.
    auto stream = b ? b->find_stream(id) : nullptr;
    if (!stream) return refused();
    // The next piece as it came, as raw bytes; an empty piece is the end.
    const auto bytes = [](std::string_view piece) {
        return Json::binary(std::vector<std::uint8_t>(piece.begin(), piece.end()));
    };
    auto piece = stream->next(kReadWait);
    using Got = bridge::StreamPipe::Piece::Kind;
    switch (piece.kind) {
        case Got::Data: return bytes(piece.bytes);
        // Closes the pipe on the page's behalf, so a stream read to its end needs no
        // api_bridge_close.
        case Got::End: b->close_pipe(id); return bytes({});
        // Closed by the page (or evicted) while this read waited.
        case Got::Stopped: return bytes({});
        case Got::Failed:
        case Got::TimedOut: b->close_pipe(id); return offline();
    }
    return offline();
}

Answer api_bridge_close(Args& a) {
    auto b = bridge_of(a);
    const auto id = a.unsigned_number("id");
    if (!a.ok()) return read_failure(a);
    if (!from_local_screens(a)) return refused();
    // Answers null whether or not there was a bridge to close the pipe on.
    if (b) b->close_pipe(id);
    return nullptr;
}

}  // namespace velto::app::commands
