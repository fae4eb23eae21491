#pragma once
// The relay of one service request of a page: it takes one of three roads (an answer from this PC
// while the service cannot be reached, a streamed answer, a buffered answer), sends the request
// with the session token, holds it to its time limits, and answers status, the passed-back headers
// and the body as text, bytes or a response stream. On the way it keeps the offline copies in step
// with what the service said: it stores copies of answers, drops the copies of notes that are gone,
// marks and unmarks locked notes, follows the person's workspaces, notes upload addresses and
// records whether the service was reached.
//
// Blocking: call it from a task of the run time. Each send runs on a thread of its own (a streamed
// answer keeps its transfer going after the relay has answered, for as long as the page reads it);
// disk work runs on the run time's blocking pool, one job per step. No lock of the bridge is held
// across a wait.
//
// Time limits: the answer's head within 30 s for GET and 180 s for other methods (at most 20 s
// while the bridge counts as offline), 180 s on the stream road; with a body pipe none while the
// page writes and 180 s after the body ended; the whole buffered body within its own limit
// (requests.h). A streamed body has none.
#include <expected>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <boost/url/url.hpp>

#include "core/base/runtime.h"
#include "core/bridge/bridge.h"
#include "core/bridge/lock_marks.h"
#include "core/bridge/requests.h"

namespace velto::core::bridge {

// Relays the request (its address already known to lie under the API origin, as `url`).
std::expected<BridgeReply, RelayFailure> relay_request(const std::shared_ptr<Bridge>& bridge, base::Runtime& runtime,
                                                       std::string_view token, const boost::urls::url& url,
                                                       BridgeRequest request);

// The steps the relay is made of. -----------------------------------------------------------------

// What a send came to: a response read whole (or its failure), or an answer handed to a stream.
struct SendOutcome {
    std::expected<net::Response, net::Error> response = std::unexpected(net::Error{});
    // Set when the answer was handed to a response stream: its status, headers and stream id.
    std::optional<std::uint64_t> stream;
    std::uint16_t status = 0;
    HeaderList headers;
};

// How a send treats an answer's head: whether its body goes to a stream, and the body's limit.
struct AnswerRoad {
    bool stream = false;
    std::optional<std::chrono::milliseconds> body_limit;
};
using RoadChoice = std::function<AnswerRoad(std::uint16_t status, const HeaderList& passed_back,
                                            std::optional<std::uint64_t> exact_length)>;

// Sends on a thread of its own and waits until the answer is read whole, handed to a stream, or the
// send fails. With a body pipe the head is not waited for while the page writes, then for 180 s;
// otherwise for `head_limit`.
SendOutcome send_with(const std::shared_ptr<Bridge>& bridge, net::Request request, std::optional<BodyReader> pipe,
                      std::chrono::milliseconds head_limit, const RoadChoice& choose);

// An answer made on this PC: the local search for a search request, else the offline copy of a
// copied path; Offline when there is neither.
std::expected<BridgeReply, RelayFailure> offline_answer(Bridge& bridge, base::Runtime& runtime, const std::string& key,
                                                        const boost::urls::url& url, const HeaderList& headers,
                                                        bool is_search, bool keeps_copies);
// Writes one offline copy for the owner; nothing without one. The outcome is not reported.
void store_copy(Bridge& bridge, base::Runtime& runtime, std::string key, std::string content_type, std::string body,
                const std::optional<std::string>& owner, std::uint16_t status);
// Drops the copies of the notes; gives back the ids whose copies could not all go.
std::vector<std::string> drop_note_copies(Bridge& bridge, base::Runtime& runtime, std::vector<std::string> note_ids);
// Records the lock marks for the owner and removes the copies of those notes; gives back the ids
// it could not handle (every id when the job failed). No marks: nothing is started.
std::vector<std::string> store_lock_marks(Bridge& bridge, base::Runtime& runtime, std::vector<LockEntry> marks,
                                          const std::string& owner);
// A refusal for a note locked by the history limit marks it locked.
void mark_locked_note(Bridge& bridge, base::Runtime& runtime, std::string_view path, std::string_view body,
                      const std::optional<std::string>& owner, std::uint16_t status);
// The notes a GET answer shows readable lose their lock marks.
void unlock_shown_notes(Bridge& bridge, base::Runtime& runtime, const std::optional<std::string>& owner,
                        std::string_view method, std::string_view path, std::string_view body, std::uint16_t status);
// A "not_a_member" refusal drops the workspace's copies; a "/v1/me" answer updates the known ones.
void track_workspaces(Bridge& bridge, base::Runtime& runtime, const std::optional<std::string>& owner,
                      std::string_view path, std::string_view body, const HeaderList& headers, std::uint16_t status);

}  // namespace velto::core::bridge
