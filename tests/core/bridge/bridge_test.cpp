/*
 * Drives a Bridge through the state it keeps: pipes for bodies and streams, reachability, known
 * upload addresses, the time zone, and the requests it builds from them. A body goes from
 * write_body through a bounded queue to a PipeBody, which is built from the reader that take_body
 * hands out; a stream goes from put to next. The bridge and the PipeBody readers share one manual
 * clock, so limits of many seconds are crossed by advancing it. Where a test has to see a thread
 * blocked, it waits some hundred milliseconds of real time instead.
 */
#include "core/bridge/bridge.h"

#include <gtest/gtest.h>

#include <future>
#include <map>
#include <thread>

#include "core/base/stop.h"
#include "core/base/url.h"
#include "tests/support/log_capture.h"

namespace velto::core::bridge {
namespace {

using namespace std::chrono_literals;

class Pipes : public ::testing::Test {
protected:
    // Declared before the bridge, whose options hold its address: members are built in this order
    // and destroyed in reverse.
    base::ManualClock clock{base::ManualClock::system_time(std::chrono::seconds(1'700'000'000)), base::AutoAdvance::No};
    std::shared_ptr<Bridge> bridge = std::make_shared<Bridge>(
        base::parse_absolute_url("https://api.velto.test").value(), nullptr, BridgeOptions{.clock = &clock});

    // Two layers are unwrapped: the outer one is an error when the id cannot be taken, the inner
    // one is empty when no id was given. A pipe that cannot be taken therefore throws here and
    // fails the test.
    BodyReader take(std::uint64_t id) { return bridge->take_body(id).value().value(); }
    // Reads a taken body to its end, or to its failure.
    static std::expected<std::string, std::string> read_all(PipeBody& body) {
        std::string out;
        for (;;) {
            auto piece = body.next_piece();
            if (!piece) return std::unexpected(piece.error());
            // An empty piece is the end of the body, never a piece that happens to hold nothing.
            if (piece->empty()) return out;
            out += *piece;
        }
    }
};

TEST_F(Pipes, IdsStartAtOneAndAreSharedByBothKinds) {
    EXPECT_EQ(bridge->open_body(10), 1u);
    EXPECT_EQ(bridge->open_stream(std::make_shared<StreamPipe>()), 2u);
    EXPECT_EQ(bridge->open_body(10), 3u);
    // A refused pipe uses up its id.
    for (int i = 0; i < 30; ++i) ASSERT_TRUE(bridge->open_body(1));
    // Id 2 is the stream, so 1 and 3 to 33 are 32 bodies. All of them are taken, because an
    // untaken one would be given up to make room and the next opening would not be refused.
    for (std::uint64_t id = 1; id <= 33; ++id)
        if (id != 2) (void)take(id);
    test::LogCapture log;
    EXPECT_EQ(bridge->open_body(1), std::nullopt);
    EXPECT_TRUE(log.contains("bridge: 32 bodies are being sent; a new one is refused"));
    bridge->close_pipe(1);
    // The refused call used up 34.
    EXPECT_EQ(bridge->open_body(1), 35u);
}

TEST_F(Pipes, TheThirtyThirdBodyGivesUpAnUntakenOrIdlePipe) {
    for (int i = 0; i < 32; ++i) ASSERT_TRUE(bridge->open_body(1));
    std::map<std::uint64_t, BodyReader> readers;
    // Leaves 7 and 9 as the two candidates for the next opening.
    for (std::uint64_t id = 1; id <= 32; ++id)
        if (id != 7 && id != 9) readers[id] = take(id);
    // Untaken pipes are given up first, the smallest id of them.
    EXPECT_EQ(bridge->open_body(1), 33u);
    EXPECT_FALSE(bridge->take_body(7));
    // With 9 and 33 taken as well, no untaken pipe is left, and only idleness can free a place.
    readers[9] = take(9);
    readers[33] = take(33);
    // Every pipe taken and written to within 120 s: refused.
    EXPECT_EQ(bridge->open_body(1), std::nullopt);
    clock.advance(119s);
    // This write restarts the idle time of pipe 1. One second later it has been idle for 1 s,
    // while the others have reached 120 s.
    ASSERT_TRUE(bridge->write_body(1, "x"));
    clock.advance(1s);
    // Pipe 2 is the first idle for 120 s: cut off, and its request's body stops.
    EXPECT_EQ(bridge->open_body(1), 35u);
    PipeBody cut(readers[2], clock);
    EXPECT_EQ(cut.next_piece(), std::unexpected(std::string("body stopped")));
    EXPECT_FALSE(bridge->write_body(2, "x"));
    EXPECT_TRUE(bridge->write_body(1, "y"));
}

TEST_F(Pipes, AReaderIsTakenOnce) {
    const auto id = bridge->open_body(3).value();
    // No id is a success without a reader; an id that is unknown or already taken is an error.
    EXPECT_EQ(bridge->take_body(std::nullopt).value(), std::nullopt);
    EXPECT_TRUE(bridge->take_body(id));
    EXPECT_FALSE(bridge->take_body(id));
    EXPECT_FALSE(bridge->take_body(999));
    bridge->close_pipe(999);  // changes nothing
    // Taking the reader does not remove the pipe, which still counts as one body. The pair holds
    // bodies first, then streams.
    EXPECT_EQ(bridge->pipe_counts(), std::make_pair(std::size_t{1}, std::size_t{0}));
}

TEST_F(Pipes, ABodyIsReadInOrderAndItsEndSignalsDone) {
    const auto id = bridge->open_body(6).value();
    auto reader = take(id);
    // Kept apart because the reader itself is moved into the PipeBody.
    auto done = reader.done;
    bool ended = false;
    PipeBody body(std::move(reader), clock, [&] { ended = true; });
    core::base::StopThread page([&] {
        // The leading x keeps each piece from being empty, since an empty write would end the
        // body. The four pieces are xab, x, xcd and xef.
        for (const auto* piece : {"ab", "", "cd", "ef"}) ASSERT_TRUE(bridge->write_body(id, std::string("x") + piece));
        ASSERT_TRUE(bridge->write_body(id, ""));
    });
    EXPECT_EQ(read_all(body), "xabxxcdxef");
    EXPECT_TRUE(done->notified());
    EXPECT_TRUE(ended);
    // The reader can see the end before the last write_body has returned, so the thread is joined
    // before the pipe is tried again.
    page.join();
    // The end removed the pipe: another piece finds none.
    EXPECT_FALSE(bridge->write_body(id, "late"));
}

TEST_F(Pipes, TheWriterWaitsWhileFourPiecesAreQueued) {
    const auto id = bridge->open_body(5).value();
    for (int i = 0; i < 4; ++i) ASSERT_TRUE(bridge->write_body(id, "p"));
    // The fifth write blocks its caller, so it needs its own thread while this one goes on to
    // read.
    auto fifth = std::async(std::launch::async, [&] { return bridge->write_body(id, "q").has_value(); });
    EXPECT_EQ(fifth.wait_for(300ms), std::future_status::timeout);
    PipeBody body(take(id), clock);
    // Reading one piece frees one of the four places, which lets the waiting write return.
    EXPECT_EQ(body.next_piece(), "p");
    EXPECT_TRUE(fifth.get());
}

TEST_F(Pipes, AnEndWrittenBeforeTheRequestTakesThePipeStillSendsTheBody) {
    const auto id = bridge->open_body(4).value();
    ASSERT_TRUE(bridge->write_body(id, "ab"));
    ASSERT_TRUE(bridge->write_body(id, "cd"));
    ASSERT_TRUE(bridge->write_body(id, ""));
    // After the end nothing more is accepted, even though both pieces are still waiting to be
    // read.
    EXPECT_FALSE(bridge->write_body(id, "more"));
    PipeBody body(take(id), clock);
    EXPECT_EQ(read_all(body), "abcd");
    // Taken after its end, the pipe is let go.
    EXPECT_EQ(bridge->pipe_counts().first, 0u);
}

TEST_F(Pipes, A120SecondGapOrACloseStopsTheBody) {
    {
        const auto id = bridge->open_body(2).value();
        PipeBody body(take(id), clock);
        ASSERT_TRUE(bridge->write_body(id, "a"));
        EXPECT_EQ(body.next_piece(), "a");
        auto next = std::async(std::launch::async, [&] { return body.next_piece(); });
        // Real time for the reader to enter next_piece before the clock moves. The 119 s that
        // follow stay below the limit, so the piece b still arrives.
        std::this_thread::sleep_for(300ms);
        clock.advance(119s);
        std::this_thread::sleep_for(300ms);
        ASSERT_TRUE(bridge->write_body(id, "b"));
        EXPECT_EQ(next.get(), "b");
        auto late = std::async(std::launch::async, [&] { return body.next_piece(); });
        // The read takes its start on the clock when it begins: until it gives up, the clock moves
        // 121 s on each look, so a read that began after a move still sees a whole gap.
        while (late.wait_for(300ms) != std::future_status::ready) clock.advance(121s);
        EXPECT_EQ(late.get(), std::unexpected(std::string("body stopped")));
    }
    {
        const auto id = bridge->open_body(2).value();
        auto reader = take(id);
        auto done = reader.done;
        PipeBody body(std::move(reader), clock);
        ASSERT_TRUE(bridge->write_body(id, "a"));
        bridge->close_pipe(id);
        // The piece put in before the close is still read; then the cut-off shows.
        EXPECT_EQ(body.next_piece(), "a");
        EXPECT_EQ(body.next_piece(), std::unexpected(std::string("body stopped")));
        // done stands for a body read to its end; a cut-off leaves it unset, so a waiter can tell
        // the two apart.
        EXPECT_FALSE(done->notified());
        EXPECT_FALSE(bridge->write_body(id, "b"));
    }
}

TEST_F(Pipes, TheThirtyThirdStreamClosesTheOldest) {
    std::vector<std::shared_ptr<StreamPipe>> streams;
    for (int i = 0; i < 33; ++i) {
        streams.push_back(std::make_shared<StreamPipe>());
        bridge->open_stream(streams.back());
    }
    // 32 streams fit. The next one closes id 1, which is index 0 here, and index 1 keeps id 2.
    EXPECT_TRUE(streams[0]->stopped());
    EXPECT_EQ(streams[0]->next(10ms).kind, StreamPipe::Piece::Kind::Stopped);
    EXPECT_FALSE(streams[1]->stopped());
    EXPECT_EQ(bridge->find_stream(1), nullptr);
    EXPECT_EQ(bridge->find_stream(2), streams[1]);
    // Stops the streams that are still open and forgets the pipes of both kinds.
    bridge->close_all();
    EXPECT_TRUE(streams[32]->stopped());
    EXPECT_EQ(bridge->pipe_counts(), std::make_pair(std::size_t{0}, std::size_t{0}));
}

TEST_F(Pipes, AStreamHoldsTheTransferBackUntilThePageReads) {
    StreamPipe stream;
    // Filling the pipe to exactly kHeldBytes does not block; the single byte after that has to
    // wait.
    ASSERT_TRUE(stream.put(std::string(StreamPipe::kHeldBytes, 'a')));
    auto held = std::async(std::launch::async, [&] { return stream.put("b").has_value(); });
    EXPECT_EQ(held.wait_for(200ms), std::future_status::timeout);
    // The second argument caps this read at 1000 bytes, which makes room for the waiting byte.
    const auto first = stream.next(1s, 1000);
    EXPECT_EQ(first.bytes, std::string(1000, 'a'));
    // Waits until b is in the pipe, because finish must not overtake it.
    EXPECT_TRUE(held.get());
    stream.finish();
    // Bytes held at the finish are still handed out, joined across the two puts, before End shows.
    EXPECT_EQ(stream.next(1s).bytes, std::string(StreamPipe::kHeldBytes - 1000, 'a') + "b");
    EXPECT_EQ(stream.next(1s).kind, StreamPipe::Piece::Kind::End);
    StreamPipe failed;
    failed.finish("reset");
    // A finish with a reason passes that reason to the reader in bytes.
    EXPECT_EQ(failed.next(1s).bytes, "reset");
    StreamPipe idle;
    EXPECT_EQ(idle.next(10ms).kind, StreamPipe::Piece::Kind::TimedOut);
    idle.stop();
    EXPECT_FALSE(idle.put("x"));
}

TEST_F(Pipes, OfflineForTwentySecondsAfterAFailure) {
    EXPECT_FALSE(bridge->is_offline());
    bridge->note_reachability(false);
    // At 19.9 s the failure still counts; the next 100 ms reach 20 s exactly, and the bridge is
    // online again.
    clock.advance(19'900ms);
    EXPECT_TRUE(bridge->is_offline());
    clock.advance(100ms);
    EXPECT_FALSE(bridge->is_offline());
    bridge->note_reachability(false);
    EXPECT_TRUE(bridge->is_offline());
    bridge->note_reachability(true);
    EXPECT_FALSE(bridge->is_offline());
    // The check is asked anew on each call, so changing the variable changes the answer without
    // any failure being noted or the clock moving.
    bool check = true;
    Bridge checked(base::parse_absolute_url("https://api.velto.test").value(), nullptr,
                   BridgeOptions{.clock = &clock, .offline_check = [&] { return check; }});
    EXPECT_TRUE(checked.is_offline());
    check = false;
    EXPECT_FALSE(checked.is_offline());
}

TEST_F(Pipes, UploadAddressesAreHeldExactlyAndTheOldestGoes) {
    const auto at = std::chrono::steady_clock::now();
    // Each address gets a time one second after the one before, so /0 is the oldest both by time
    // and by order of entry.
    for (int i = 0; i < 32; ++i)
        bridge->remember_upload("https://store.test/" + std::to_string(i), {{}, at + std::chrono::seconds(i)});
    EXPECT_TRUE(bridge->is_known_upload("PUT", "https://store.test/0"));
    EXPECT_FALSE(bridge->is_known_upload("POST", "https://store.test/0"));
    // The text is compared as written, so a host in capitals or a spelled-out default port makes a
    // different address. The method has to match too.
    EXPECT_FALSE(bridge->is_known_upload("PUT", "https://STORE.test/0"));
    EXPECT_FALSE(bridge->is_known_upload("PUT", "https://store.test:443/0"));
    // Noting the first again makes it the newest; the 33rd then pushes out the second.
    bridge->remember_upload("https://store.test/0", {{}, at + 40s});
    bridge->remember_upload("https://store.test/new", {{}, at + 41s});
    EXPECT_TRUE(bridge->is_known_upload("PUT", "https://store.test/0"));
    EXPECT_FALSE(bridge->is_known_upload("PUT", "https://store.test/1"));
    bridge->forget_upload("https://store.test/0");
    EXPECT_FALSE(bridge->is_known_upload("PUT", "https://store.test/0"));
    // Known uploads are dropped together with the pipes.
    bridge->close_all();
    EXPECT_FALSE(bridge->is_known_upload("PUT", "https://store.test/new"));
}

TEST_F(Pipes, TheTimeZoneIsKeptOnlyWhenValid) {
    // Spaces around the value are trimmed, and the header's name matches in any case.
    bridge->note_time_zone({{"X-Mirt-Timezone", " Europe/Berlin "}});
    EXPECT_EQ(bridge->time_zone(), "Europe/Berlin");
    // This zone is refused for the space inside it and the next for its 65 characters. A refused
    // zone leaves the last good one in place.
    bridge->note_time_zone({{"x-mirt-timezone", "Bad Zone"}});
    bridge->note_time_zone({{"x-mirt-timezone", std::string(65, 'a')}});
    EXPECT_EQ(bridge->time_zone(), "Europe/Berlin");
}

TEST_F(Pipes, ARelayedRequestCarriesTheSessionAndOnlyAllowedHeaders) {
    const auto target = base::parse_absolute_url("https://api.velto.test/v1/me").value();
    // The session's token replaces the page's own authorization, the cookie is left out, and the
    // workspace header passes whatever its case.
    const auto request = bridge->build_request(
        "tok", "PATCH", target,
        {{"Authorization", "Bearer page"}, {"cookie", "c=1"}, {"X-MIRT-WORKSPACE-ID", "w1"}, {"accept", "a/b"}}, "{}");
    EXPECT_EQ(request.method(), "PATCH");
    EXPECT_EQ(request.header_value("authorization"), "Bearer tok");
    EXPECT_FALSE(request.has_header("cookie"));
    EXPECT_EQ(request.header_value("x-mirt-workspace-id"), "w1");
    EXPECT_EQ(request.body_bytes(), "{}");
    // The token must not show up in the text meant for debugging.
    EXPECT_EQ(request.debug_text().find("tok"), std::string::npos);
    // A method with a space in it falls back to GET instead of failing the request.
    EXPECT_EQ(bridge->build_request("tok", "GE T", target, {}, std::nullopt).method(), "GET");
    // A request that cannot be built still comes back as an object, with the fault in build_error,
    // so a caller has to look there before sending.
    EXPECT_TRUE(bridge->build_request("tok", "GET", target, {{"accept", "a\nb"}}, "x").build_error());
}

}  // namespace
}  // namespace velto::core::bridge
