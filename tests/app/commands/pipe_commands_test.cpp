// The pipe commands of the screens window, in process over a real bridge: the caller rule, the
// pipe header, the four-piece queue a page fills before its request takes the pipe, and streamed
// answers read as raw bytes.
#include <gtest/gtest.h>

#include <chrono>
#include <future>

#include "app/commands/invoke.h"
#include "app/state/app_state.h"
#include "core/base/url.h"
#include "core/bridge/pipes.h"
#include "tests/support/fake_app.h"
#include "tests/support/store_rig.h"

namespace velto::app::commands {
namespace {

using platform::InvokeResult;
using Json = platform::Json;
using namespace std::chrono_literals;

// Each test gets its own bridge and plays both sides: the page side through the commands, and the
// request side by calling the bridge directly with take_body or open_stream.
class PipeCommands : public ::testing::Test {
protected:
    // The bridge is built from rig.store, so rig has to stay declared above it; that order also
    // keeps the store alive until the fixture has dropped its bridge.
    test::StoreRig rig;
    test::FakeApp app;
    std::shared_ptr<core::bridge::Bridge> bridge =
        std::make_shared<core::bridge::Bridge>(*core::base::parse_absolute_url("https://api.velto.test"), rig.store);

    // The bridge goes into the state before the app takes the state over, so an id the test gets
    // from the bridge names the same pipe in the commands, and the other way round.
    PipeCommands() {
        auto state = state::make_app_state(core::service::Environment::Prod, rig.data);
        state->bridge = bridge;
        app.state().manage(state);
    }

    // The call as the screens window on the local origin makes it; its answer arrives later.
    std::future<InvokeResult> start(std::string command, Json args, std::optional<platform::RawBody> raw = std::nullopt,
                                    std::string label = "velto-local",
                                    std::string url = "http://velto.localhost/notes") {
        platform::InvokeRequest req;
        req.window = req.webview = std::move(label);
        req.url = std::move(url);
        req.command = std::move(command);
        req.args = std::move(args);
        req.raw = std::move(raw);
        // The callback shares ownership of the promise, so an answer that comes after this
        // function has returned, or after a test stopped waiting, still has somewhere to go.
        auto got = std::make_shared<std::promise<InvokeResult>>();
        // True means only that the handler took the call. A refusal also passes here and arrives
        // through the callback as an error.
        EXPECT_TRUE(invoke_handler(app, std::move(req), [got](InvokeResult r) { got->set_value(std::move(r)); }));
        return got->get_future();
    }
    // A command that is still silent after ten seconds becomes the error "<no answer>", so the
    // comparison fails with a readable text instead of the run hanging.
    static InvokeResult wait(std::future<InvokeResult> f) {
        if (f.wait_for(10s) != std::future_status::ready) return std::unexpected(std::string("<no answer>"));
        return f.get();
    }
    InvokeResult call(std::string command, Json args) { return wait(start(std::move(command), std::move(args))); }
    // The piece travels as the raw body and the pipe id in a header, with no JSON arguments.
    InvokeResult write(const std::string& pipe, std::string piece) {
        return wait(
            start("api_bridge_write", Json::object(), platform::RawBody{std::move(piece), {{"X-Velto-Pipe", pipe}}}));
    }
    // Gives 0 when the answer is not an unsigned number, with the failure already recorded.
    std::uint64_t open(std::uint64_t size) {
        auto id = call("api_bridge_body", {{"size", size}});
        EXPECT_TRUE(id && id->is_number_unsigned());
        return id && id->is_number_unsigned() ? id->get<std::uint64_t>() : 0;
    }
    // Success is wrapped as "<ok ...>", so a call that should have failed cannot match an expected
    // error text and shows what it returned.
    static std::string error_of(const InvokeResult& r) { return r ? "<ok " + r->dump() + ">" : r.error(); }
    static Json bytes(std::string_view s) { return Json::binary(std::vector<std::uint8_t>(s.begin(), s.end())); }
};

TEST_F(PipeCommands, OnlyTheScreensWindowOnTheLocalOriginMayUsePipes) {
    // Each row breaks one half of the rule: the right origin with another label, or the right
    // label with another origin or no address.
    const std::pair<std::string, std::string> others[] = {
        {"home", "http://velto.localhost/"},
        {"velto", "http://velto.localhost/"},
        {"velto-local", "https://web.velto.test/"},
        {"velto-local", ""},
    };
    for (const auto& [label, url] : others) {
        for (const auto& [command, args] : std::vector<std::pair<std::string, Json>>{
                 {"api_bridge_body", {{"size", 1}}},
                 {"api_bridge_read", {{"id", 1}}},
                 {"api_bridge_close", {{"id", 1}}},
                 {"api_bridge", {{"request", {{"method", "GET"}, {"url", "https://api.velto.test/v1/me"}}}}}})
            EXPECT_EQ(error_of(wait(start(command, args, std::nullopt, label, url))), "refused") << label << command;
        // Kept out of the list above because this command takes its pipe from a raw body's header,
        // not from arguments.
        EXPECT_EQ(error_of(wait(start("api_bridge_write", Json::object(),
                                      platform::RawBody{"x", {{"x-velto-pipe", "1"}}}, label, url))),
                  "refused");
    }
    // Argument errors come first, from the dispatcher's reader.
    EXPECT_EQ(error_of(call("api_bridge_close", Json::object())),
              "invalid args `id` for command `api_bridge_close`: command api_bridge_close missing required key id");
}

// The ten bytes go in as five pieces of two. Four are accepted with no reader, and the fifth is
// answered once the request side has begun to read.
TEST_F(PipeCommands, FourPiecesWaitForTheRequestAndTheEndKeepsThePipeForIt) {
    const auto id = open(10);
    EXPECT_EQ(id, 1u);
    // Among the bad values below, 18446744073709551616 is 2^64, one more than an unsigned 64-bit
    // id can hold.
    const std::string pipe = std::to_string(id);
    // The header names the pipe: a leading "+" is fine, anything else is refused.
    for (const char* bad : {"", "7 ", "-7", "+", "1x", "18446744073709551616", "\x01"})
        EXPECT_EQ(error_of(write(bad, "x")), "refused") << bad;
    EXPECT_EQ(error_of(wait(start("api_bridge_write", {{"piece", "x"}}))), "refused");  // a JSON body
    // A well-formed number that names no open pipe gets the same answer as a malformed one.
    EXPECT_EQ(error_of(write("999", "x")), "refused");

    for (const char* piece : {"ab", "cd", "ef", "gh"}) EXPECT_EQ(write("+" + pipe, piece), InvokeResult(nullptr));
    // Started without waiting, because the queue is full and call or write would block here until
    // the time limit.
    auto fifth = start("api_bridge_write", Json::object(), platform::RawBody{"ij", {{"x-velto-pipe", pipe}}});
    EXPECT_EQ(fifth.wait_for(300ms), std::future_status::timeout);
    // The test stands where the request would. The result has two layers, and both must hold a
    // value before the double dereference below.
    auto reader = bridge->take_body(id);
    ASSERT_TRUE(reader && *reader);
    core::bridge::PipeBody body(std::move(**reader), core::base::system_clock());
    EXPECT_EQ(body.next_piece(), "ab");
    EXPECT_EQ(wait(std::move(fifth)), InvokeResult(nullptr));
    // An empty piece marks the end of the body.
    EXPECT_EQ(write(pipe, ""), InvokeResult(nullptr));
    std::string rest;
    // Stops at the empty end piece or at a missing one. The pieces left are cd, ef, gh and ij, in
    // the order they were written.
    for (auto piece = body.next_piece(); piece && !piece->empty(); piece = body.next_piece()) rest += *piece;
    EXPECT_EQ(rest, "cdefghij");
    EXPECT_EQ(error_of(write(pipe, "late")), "refused");

    // A short body ends before its request took the pipe: the request still gets it whole.
    const auto short_id = open(2);
    EXPECT_EQ(write(std::to_string(short_id), "ok"), InvokeResult(nullptr));
    EXPECT_EQ(write(std::to_string(short_id), ""), InvokeResult(nullptr));
    auto late = bridge->take_body(short_id);
    ASSERT_TRUE(late && *late);
    core::bridge::PipeBody short_body(std::move(**late), core::base::system_clock());
    EXPECT_EQ(short_body.next_piece(), "ok");
    EXPECT_EQ(short_body.next_piece(), "");

    // Closing is forgiving: an id that names no pipe is answered with null, where a write to one
    // is refused.
    EXPECT_EQ(call("api_bridge_close", {{"id", 12345}}), InvokeResult(nullptr));
}

TEST_F(PipeCommands, StreamedAnswersAreReadAsRawPieces) {
    auto stream = std::make_shared<core::bridge::StreamPipe>();
    const auto id = bridge->open_stream(stream);
    ASSERT_TRUE(stream->put("data: one\n\n"));
    // The data and the end are both in place before the first read, so three reads show the order:
    // the data, an empty piece for the end, then a refusal because the pipe is gone.
    stream->finish();
    EXPECT_EQ(call("api_bridge_read", {{"id", id}}), InvokeResult(bytes("data: one\n\n")));
    EXPECT_EQ(call("api_bridge_read", {{"id", id}}), InvokeResult(bytes("")));
    EXPECT_EQ(error_of(call("api_bridge_read", {{"id", id}})), "refused");

    // A read that waits while the page closes the pipe ends with an empty piece.
    auto waiting = std::make_shared<core::bridge::StreamPipe>();
    const auto second = bridge->open_stream(waiting);
    auto pending = start("api_bridge_read", {{"id", second}});
    // The timeout proves the read is really waiting before the close is sent; without it the close
    // could come first and the read would find no pipe.
    EXPECT_EQ(pending.wait_for(200ms), std::future_status::timeout);
    EXPECT_EQ(call("api_bridge_close", {{"id", second}}), InvokeResult(nullptr));
    EXPECT_EQ(wait(std::move(pending)), InvokeResult(bytes("")));

    // A failed transfer is "offline", and the pipe is gone.
    auto failing = std::make_shared<core::bridge::StreamPipe>();
    const auto third = bridge->open_stream(failing);
    // Finishing with a reason marks the transfer as failed. The page gets "offline", not the
    // reason itself.
    failing->finish("connection reset");
    EXPECT_EQ(error_of(call("api_bridge_read", {{"id", third}})), "offline");
    EXPECT_EQ(error_of(call("api_bridge_read", {{"id", third}})), "refused");
}

}  // namespace
}  // namespace velto::app::commands
