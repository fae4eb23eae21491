#include "core/bridge/relay.h"

#include <future>
#include <thread>

#include "core/base/log.h"
#include "core/bridge/blocking_job.h"
#include "core/bridge/clock.h"
#include "core/bridge/copy_keys.h"
#include "core/bridge/known_workspaces.h"
#include "core/bridge/lock_marks.h"
#include "core/bridge/locked_notes.h"
#include "core/bridge/offline_copies.h"
#include "core/bridge/offline_search.h"
#include "core/net/http_client.h"
#include "core/service/error.h"
#include "platform/process.h"

namespace velto::core::bridge {
namespace {

constexpr std::chrono::milliseconds kAfterBodyLimit{180'000};
constexpr std::chrono::milliseconds kStreamHeadLimit{180'000};

bool is_2xx(std::uint16_t status) { return status >= 200 && status <= 299; }

// The path split at "/" after its leading slashes were removed (trailing ones give empty segments).
std::vector<std::string_view> split_after_leading(std::string_view path) {
    while (path.starts_with('/')) path.remove_prefix(1);
    std::vector<std::string_view> out;
    std::size_t start = 0;
    for (;;) {
        const auto slash = path.find('/', start);
        out.push_back(path.substr(start, slash == std::string_view::npos ? std::string_view::npos : slash - start));
        if (slash == std::string_view::npos) break;
        start = slash + 1;
    }
    return out;
}

// The note whose copies an answer says are gone: a GET of the note (or its detail) answered gone,
// or a DELETE of the note answered 2xx.
std::optional<std::string> gone_note(std::string_view method, std::string_view path, std::uint16_t status,
                                     std::string_view body) {
    const auto s = split_after_leading(path);
    if (s.size() < 3 || s[0] != "v1" || s[1] != "recordings") return std::nullopt;
    const bool get_gone =
        method == "GET" && is_note_gone_answer(status, body) && (s.size() == 3 || (s.size() == 4 && s[3] == "detail"));
    const bool deleted = method == "DELETE" && s.size() == 3 && is_2xx(status);
    if (!get_gone && !deleted) return std::nullopt;
    return std::string(s[2]);
}

// After a failed send: the network in between, when the failure names one.
void note_transport_failure(const net::Error& error) {
    if (!error.timed_out) service::set_network_block_state(service::block_number(net::network_block_kind(error)));
}

// The answer of a send that handed its body to a response stream; the service was reached.
BridgeReply handed_over(Bridge& bridge, SendOutcome sent) {
    bridge.note_reachability(true);
    BridgeReply reply;
    reply.status = sent.status;
    reply.headers = std::move(sent.headers);
    reply.stream = sent.stream;
    return reply;
}

}  // namespace

SendOutcome send_with(const std::shared_ptr<Bridge>& bridge, net::Request request, std::optional<BodyReader> pipe,
                      std::chrono::milliseconds head_limit, const RoadChoice& choose) {
    auto deadline = std::make_shared<net::Deadline>();
    auto stream = std::make_shared<StreamPipe>();
    if (pipe) {
        // The page may take as long as it needs to write the body; then the service has 180 s.
        request.body(std::make_shared<PipeBody>(std::move(*pipe), bridge->clock(),
                                                [deadline] { deadline->set_after(kAfterBodyLimit); }));
    } else {
        deadline->set_after(head_limit);
    }
    request.head_deadline(deadline);
    request.stop_when(stream->stop_token());

    struct Shared {
        std::promise<SendOutcome> promise;
        bool handed = false;  // written and read on the sending thread only
    };
    auto shared = std::make_shared<Shared>();
    auto outcome = shared->promise.get_future();
    request.on_head([shared, stream, bridge, choose](const net::Head& head) -> net::BodyPlan {
        HeaderList passed = reply_headers(head.headers.entries());
        const AnswerRoad road = choose(head.status, passed, head.exact_length);
        if (!road.stream) return {{}, road.body_limit};
        SendOutcome out;
        out.status = head.status;
        out.headers = std::move(passed);
        out.stream = bridge->open_stream(stream);
        shared->handed = true;
        shared->promise.set_value(std::move(out));
        return {[stream](std::string_view piece) { return stream->put(piece); }, std::nullopt};
    });
    std::thread([bridge, shared, stream, request = std::move(request)] {
        platform::set_thread_name("velto-relay");
        auto sent = bridge->client().send(request);
        if (shared->handed) {
            if (!sent)
                stream->finish(sent.error().display());
            else if (sent->body_error)
                stream->finish(sent->body_error->display());
            else
                stream->finish();
            return;
        }
        SendOutcome out;
        out.response = std::move(sent);
        shared->promise.set_value(std::move(out));
    }).detach();
    return outcome.get();
}

std::expected<BridgeReply, RelayFailure> offline_answer(Bridge& bridge, base::Runtime& runtime, const std::string& key,
                                                        const boost::urls::url& url, const HeaderList& headers,
                                                        bool is_search, bool keeps_copies) {
    auto store = bridge.store();
    if (!store) return std::unexpected(RelayFailure::Offline);
    if (is_search) {
        const auto workspace = find_header(headers, kWorkspaceHeader);
        auto found = on_blocking_pool(runtime, [&bridge, store, address = std::string(url.buffer()), workspace] {
            return answer_local_search(bridge.note_list(), *store, address, workspace);
        });
        if (!found || !*found) return std::unexpected(RelayFailure::Offline);
        auto reply = json_answer(std::move(**found));
        reply.offline = true;
        return reply;
    }
    if (!keeps_copies) return std::unexpected(RelayFailure::Offline);
    auto copy = on_blocking_pool(runtime, [store, key] { return read_copy_task(*store, key); });
    if (!copy || !*copy) return std::unexpected(RelayFailure::Offline);
    BridgeReply reply;
    reply.status = (*copy)->status;
    reply.headers = {{"content-type", (*copy)->content_type}};
    reply.text = std::move((*copy)->body);
    reply.offline = true;
    return reply;
}

void store_copy(Bridge& bridge, base::Runtime& runtime, std::string key, std::string content_type, std::string body,
                const std::optional<std::string>& owner, std::uint16_t status) {
    auto store = bridge.store();
    if (!owner || !store) return;
    store::Stored record{std::move(key), status, std::move(content_type), std::move(body), now_ms()};
    (void)on_blocking_pool(runtime, [store, owner = *owner, record = std::move(record)]() mutable {
        return store_copy_task(*store, owner, std::move(record));
    });
}

std::vector<std::string> drop_note_copies(Bridge& bridge, base::Runtime& runtime, std::vector<std::string> note_ids) {
    auto store = bridge.store();
    if (note_ids.empty() || !store) return note_ids;
    auto left = on_blocking_pool(runtime, [store, note_ids] { return forget_notes_task(*store, note_ids); });
    return left ? std::move(*left) : note_ids;
}

std::vector<std::string> store_lock_marks(Bridge& bridge, base::Runtime& runtime, std::vector<LockEntry> marks,
                                          const std::string& owner) {
    std::vector<std::string> ids;
    for (const auto& mark : marks) ids.push_back(mark.id);
    auto store = bridge.store();
    if (marks.empty() || !store) return ids;
    auto left = on_blocking_pool(
        runtime, [store, owner, marks = std::move(marks)] { return lock_notes_task(*store, owner, marks); });
    return left ? std::move(*left) : ids;
}

void mark_locked_note(Bridge& bridge, base::Runtime& runtime, std::string_view path, std::string_view body,
                      const std::optional<std::string>& owner, std::uint16_t status) {
    const auto note = note_id_of_path(path);
    if (!owner || !note || !is_note_locked_answer(status, body)) return;
    (void)store_lock_marks(bridge, runtime, {{*note, lock_state_of(body)}}, *owner);
}

void unlock_shown_notes(Bridge& bridge, base::Runtime& runtime, const std::optional<std::string>& owner,
                        std::string_view method, std::string_view path, std::string_view body, std::uint16_t status) {
    auto store = bridge.store();
    if (!owner || !store) return;
    auto ids = readable_note_ids(method, path, status, body);
    if (ids.empty()) return;
    (void)on_blocking_pool(runtime, [store, owner = *owner, ids = std::move(ids)] {
        unlock_notes_task(*store, owner, ids);
        return true;
    });
}

void track_workspaces(Bridge& bridge, base::Runtime& runtime, const std::optional<std::string>& owner,
                      std::string_view path, std::string_view body, const HeaderList& headers, std::uint16_t status) {
    auto store = bridge.store();
    if (!owner || !store) return;
    if (is_not_member_answer(status, body)) {
        const auto workspace = find_header(headers, kWorkspaceHeader);
        if (!workspace) return;
        (void)on_blocking_pool(runtime, [store, owner = *owner, workspace = *workspace] {
            return drop_workspace_task(*store, owner, workspace);
        });
        return;
    }
    if (path != "/v1/me" || !is_2xx(status)) return;
    auto listed = listed_workspace_ids(body);
    if (!listed) return;
    (void)on_blocking_pool(runtime, [store, owner = *owner, listed = std::move(*listed)] {
        update_known_workspaces_task(*store, owner, listed);
        return true;
    });
}

std::expected<BridgeReply, RelayFailure> relay_request(const std::shared_ptr<Bridge>& bridge, base::Runtime& runtime,
                                                       std::string_view token, const boost::urls::url& url,
                                                       BridgeRequest request) {
    // Preparation.
    auto taken = bridge->take_body(request.body_pipe);
    if (!taken) return std::unexpected(RelayFailure::Refused);
    std::optional<BodyReader> pipe = std::move(*taken);
    const auto pipe_closed = pipe ? pipe->closed : nullptr;
    const std::string& method = request.method;
    const bool is_get = method == "GET";
    bridge->note_time_zone(request.headers);
    const std::string key = read_key(url, request.headers);
    const std::string path(url.encoded_path());
    const bool keeps_copies = is_get && is_copied_path(path);
    const bool is_search = is_get && path == kSearchPath;
    const bool offline = bridge->is_offline();
    const bool stream_wanted = wants_stream(request.headers);

    // The road. A change that carries its body inline is tried even within the offline window.
    const bool sent_anyway = (method == "PUT" || method == "PATCH" || method == "DELETE") && !pipe && !stream_wanted;
    if ((offline && !sent_anyway) || bridge->offline_check())
        return offline_answer(*bridge, runtime, key, url, request.headers, is_search, keeps_copies);

    const auto owner = bridge->store() ? bridge->store()->owner() : std::nullopt;
    const auto limit = bridge->request_time_limit();
    auto built = bridge->build_request(token, method, url, request.headers, std::move(request.body));
    // A request the page wrote wrongly (a header value HTTP cannot carry) says nothing of the service.
    if (built.build_error()) return std::unexpected(RelayFailure::Refused);
    // The page closed its body, or stopped writing it: that says nothing of the service.
    const auto page_gave_up = [&](const net::Error& error) {
        return (pipe_closed && pipe_closed->load()) || error.body_source_failed;
    };
    const auto failed = [&](const net::Error& error) {
        note_transport_failure(error);
        bridge->note_reachability(false);
    };

    if (stream_wanted) {
        auto sent = send_with(bridge, std::move(built), std::move(pipe), kStreamHeadLimit,
                              [](std::uint16_t status, const HeaderList&, std::optional<std::uint64_t>) {
                                  return AnswerRoad{is_2xx(status), std::nullopt};
                              });
        if (sent.stream) return handed_over(*bridge, std::move(sent));
        if (!sent.response) {
            if (page_gave_up(sent.response.error())) return std::unexpected(RelayFailure::Refused);
            failed(sent.response.error());
            return std::unexpected(RelayFailure::Offline);
        }
        bridge->note_reachability(true);
        if (sent.response->body_error) return std::unexpected(RelayFailure::Offline);
        BridgeReply reply;
        reply.status = sent.response->status;
        reply.headers = reply_headers(sent.response->headers.entries());
        set_text_or_bytes(reply, std::move(sent.response->body));
        mark_locked_note(*bridge, runtime, path, reply.text.value_or(""), owner, reply.status);
        return reply;
    }

    auto sent = send_with(
        bridge, std::move(built), std::move(pipe), head_limit(method, offline, limit),
        [method, limit](std::uint16_t status, const HeaderList& passed, std::optional<std::uint64_t> exact_length) {
            if (should_stream_answer(status, passed, KnownLength{exact_length})) return AnswerRoad{true, std::nullopt};
            return AnswerRoad{false, body_limit(method, exact_length, limit)};
        });
    if (sent.stream) return handed_over(*bridge, std::move(sent));
    if (!sent.response) {
        if (page_gave_up(sent.response.error())) return std::unexpected(RelayFailure::Refused);
        failed(sent.response.error());
        return offline_answer(*bridge, runtime, key, url, request.headers, is_search, keeps_copies);
    }
    auto& response = *sent.response;
    bridge->note_reachability(true);
    BridgeReply reply;
    reply.status = response.status;
    reply.headers = reply_headers(response.headers.entries());
    if (response.body_error) {
        // The service did answer: without a copy here the request is refused, not offline.
        auto kept = offline_answer(*bridge, runtime, key, url, request.headers, is_search, keeps_copies);
        if (kept) return kept;
        return std::unexpected(RelayFailure::Refused);
    }
    note_network_block(reply.status, reply.headers);
    set_text_or_bytes(reply, std::move(response.body));
    const std::string_view text = reply.text ? std::string_view(*reply.text) : std::string_view();

    if (is_2xx(reply.status) && !is_get && reply.text) {
        if (auto upload = find_upload(path, text, bridge->api_base()))
            bridge->remember_upload(std::move(upload->first), std::move(upload->second));
    }
    if (keeps_copies && is_2xx(reply.status) && reply.text) {
        const auto content_type = header_value(reply.headers, "content-type");
        const auto type = content_type ? std::optional<std::string_view>(*content_type) : std::nullopt;
        if (is_worth_copying(path, type, text))
            store_copy(*bridge, runtime, key, content_type.value_or(""), std::string(text), owner, reply.status);
    }
    if (auto note = gone_note(method, path, reply.status, text))
        (void)drop_note_copies(*bridge, runtime, {std::move(*note)});
    mark_locked_note(*bridge, runtime, path, text, owner, reply.status);
    unlock_shown_notes(*bridge, runtime, owner, method, path, text, reply.status);
    if (is_get && reply.text) track_workspaces(*bridge, runtime, owner, path, text, request.headers, reply.status);
    return reply;
}

}  // namespace velto::core::bridge
