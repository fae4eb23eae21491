#pragma once
// The commands through which a page's service requests cross to the bridge: `api_bridge` (one
// request, relayed with the session or answered here), and the pipe commands a page uses for large
// bodies and streamed answers: `api_bridge_body` (a body pipe), `api_bridge_write` (one piece, as
// the invoke's raw body, the pipe named by its "x-velto-pipe" header; an empty piece ends the body),
// `api_bridge_read` (the next piece of a response stream, waiting at most 360 s) and
// `api_bridge_close`.
//
// Every body runs in its own task of the command run time; relays and pipe commands of one page
// run at the same time and meet only in the bridge, whose locks are short.
#include <expected>
#include <string>

#include "app/commands/args.h"
#include "app/commands/wrappers.h"
#include "core/bridge/requests.h"

namespace velto::app::commands {

// The `request` record as a page sends it: an object, or an array of two to five values by
// position (method, url, headers, body, bodyPipe). The failure is the reader's reason.
std::expected<core::bridge::BridgeRequest, std::string> read_bridge_request(const Json& value);

// The reply record: status, headers (name/value pairs), text, bytes, offline, stream.
Json bridge_reply_json(const core::bridge::BridgeReply& reply);

Answer api_bridge(Args& a);
Answer api_bridge_body(Args& a);
Answer api_bridge_write(Args& a);
Answer api_bridge_read(Args& a);
Answer api_bridge_close(Args& a);

}  // namespace velto::app::commands
