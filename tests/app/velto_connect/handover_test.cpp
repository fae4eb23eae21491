// The key hand-over to this PC and the give to another device, on a test clock, over the
// development service's relay and a scripted move service: the start's refusals and its code, the
// key-move answers, the wait's ends, the digits check's fresh codes and filing, and the give's
// read, send and cancel. The giving device of the receive tests is the test itself: it seals a key
// for the code the start made, as another PC would.
#include "app/velto_connect/handover.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <thread>
#if !defined(_WIN32)
#include <zlib.h>
#endif

#include "app/velto_connect/auto.h"
#include "app/velto_connect/cards.h"
#include "app/velto_connect/connect.h"
#include "app/velto_connect/flow_commands.h"
#include "app/velto_connect/giving.h"
#include "app/velto_connect/key_move.h"
#include "app/velto_connect/link_up.h"
#include "app/velto_connect/page_guard.h"
#include "app/velto_connect/set_up.h"
#include "app/velto_connect/slots.h"
#include "core/base/encoding.h"
#include "core/handover/code.h"
#include "core/handover/envelope.h"
#include "core/recorder_keys/generations.h"
#include "core/recorder_keys/item_name.h"
#include "core/recorder_keys/setup_marks.h"
#include "dev_service/handover_relay.h"
#include "platform/random.h"
#include "tests/app/signed_in_state.h"
#include "tests/support/fake_app.h"
#include "tests/support/fake_http_service.h"
#include "tests/support/log_capture.h"
#include "tests/support/memory_key_store.h"
#include "tests/support/temp_dir.h"

namespace velto::app::velto_connect::handover_test {
namespace {

namespace ho = core::handover;
namespace rk = core::recorder_keys;
using Json = platform::Json;
using handover::HandoverView;
using handover::view_json;
// kA is the recorder the fixture marks for a hand-over. kB has no mark and stands for a recorder
// that a step must refuse.
constexpr const char* kA = "A1B2C3D4E5F6";
constexpr const char* kB = "B1B2C3D4E5F6";
constexpr const char* kLinksPath = "/v1/key-handover/links";
constexpr const char* kRequestsPath = "/v1/velto-move/requests";

// A user id of its own for each test.
std::string fresh_user_id() {
    // Process-wide records such as marks and holds are filed by person, so a random id keeps one
    // test's records apart from another's.
    std::array<std::byte, 16> bytes{};
    EXPECT_TRUE(platform::system_random().fill(bytes));
    const auto hex = core::base::hex_lower(std::string_view(reinterpret_cast<const char*>(bytes.data()), 16));
    // Digits 12 and 16 of the hex text are left out, and a fixed 4 and a fixed a take their
    // places. The result has the form of a version 4 UUID, 8-4-4-4-12.
    return hex.substr(0, 8) + "-" + hex.substr(8, 4) + "-4" + hex.substr(13, 3) + "-a" + hex.substr(17, 3) + "-" +
           hex.substr(20, 12);
}

// Makes a new client with its own bearer token at each call. The tests use it to play the other
// device, beside the client the code under test makes for itself.
ho::RelayClient test_relay(const test::FakeHttpService& service) {
    auto client = ho::RelayClient::make(service.base_url(), core::net::BearerAuth{"tok-1"});
    EXPECT_TRUE(client) << client.error();
    return std::move(*client);
}

#if !defined(_WIN32)
// The QR rows as a PNG (grey, 8 bits), 4 pixels a module, with a quiet zone of 4 modules.
void write_png(const std::vector<std::string>& rows, const std::filesystem::path& path) {
    // With 4 pixels a module and 4 quiet modules on both sides, a code of 21 rows becomes (21 + 8)
    // * 4 = 116 pixels a side.
    constexpr int kScale = 4;
    constexpr int kQuiet = 4;
    const int n = static_cast<int>(rows.size());
    const int side = (n + 2 * kQuiet) * kScale;
    std::string raw;
    for (int y = 0; y < side; ++y) {
        // PNG puts a filter byte before the pixels of each row, and 0 means the row is stored
        // unfiltered.
        raw.push_back('\0');
        for (int x = 0; x < side; ++x) {
            // The division comes before the subtraction on purpose. Pixel rows 0 to 15 give -4 to
            // -1 and fall outside the code, and row 16 gives 0. Subtracting 16 pixels first would
            // round rows 13 to 15 up to 0 and widen the first module.
            const int my = y / kScale - kQuiet;
            const int mx = x / kScale - kQuiet;
            const bool dark = my >= 0 && my < n && mx >= 0 && mx < n && rows[my][mx] == '1';
            raw.push_back(dark ? '\0' : '\xff');
        }
    }
    // compressBound gives the largest size the packed data can take. compress then writes the real
    // size back into packed_size, and the resize below cuts the unused tail, which would otherwise
    // land in the IDAT chunk.
    uLongf packed_size = compressBound(raw.size());
    std::string packed(packed_size, '\0');
    ASSERT_EQ(compress(reinterpret_cast<Bytef*>(packed.data()), &packed_size,
                       reinterpret_cast<const Bytef*>(raw.data()), raw.size()),
              Z_OK);
    packed.resize(packed_size);
    // PNG numbers are big-endian, whatever the byte order of the machine: 116 becomes the bytes 0,
    // 0, 0, 116.
    auto be32 = [](std::uint32_t v) { return std::string{char(v >> 24), char(v >> 16), char(v >> 8), char(v)}; };
    // The length field counts the data alone, while the CRC covers the four type letters and the
    // data. A reader rejects the chunk if the two are mixed up.
    auto chunk = [&](std::string_view type, const std::string& data) {
        std::string body = std::string(type) + data;
        const auto crc = crc32(0, reinterpret_cast<const Bytef*>(body.data()), body.size());
        return be32(static_cast<std::uint32_t>(data.size())) + body + be32(static_cast<std::uint32_t>(crc));
    };
    // IHDR is 13 bytes: width, height, then bit depth 8, colour type 0 for grey, and zeros for the
    // compression, filter and interlace methods.
    const std::string header = be32(side) + be32(side) + std::string{8, 0, 0, 0, 0};
    std::ofstream out(path, std::ios::binary);
    out << "\x89PNG\r\n\x1a\n" << chunk("IHDR", header) << chunk("IDAT", packed) << chunk("IEND", "");
}

// Reads the picture with the zbarimg tool, a decoder that shares no code with the one that drew
// the rows. A missing tool gives an empty text, which fails the caller's comparison, so the tool
// has to be installed where these tests run. Trailing line ends are cut because the comparison is
// exact.
std::string zbar_read(const std::filesystem::path& picture) {
    const std::string command = "zbarimg --quiet --raw '" + picture.string() + "' 2>/dev/null";
    FILE* pipe = popen(command.c_str(), "r");
    if (!pipe) return "";
    std::string read;
    char buffer[512];
    while (std::fgets(buffer, sizeof buffer, pipe)) read += buffer;
    pclose(pipe);
    while (!read.empty() && (read.back() == '\n' || read.back() == '\r')) read.pop_back();
    return read;
}
#endif

// Sets up one signed-in person with one marked recorder, a fake service with the development relay
// behind it, and a clock that moves only when told to. The tests then call the hand-over's steps
// as the page would, with started(), give() and digits_after_wait() as the usual path up to the
// digits check.
class Handover : public ::testing::Test {
protected:
    Handover() {
        // The hand-over keeps a plain pointer to this clock, so the destructor has to put it back
        // to null before the member goes away.
        handover::detail::set_clock(&clock);
        // Keys for this directory go to a store in memory, so filing a key in a test leaves the
        // machine's own key store alone.
        rk::detail::set_flow_key_store(dir.path(), std::make_shared<test::MemoryKeyStore>());
        user = fresh_user_id();
        state = test::ann_signed_in(dir.path(), service.base_url(), user, test::WithApi::Yes);
        set_page_person(user);
        // This answers what no test has scripted with on(). Link paths reach the real relay code,
        // so sealing, waiting and revealing run for real, and a test can still replace a single
        // path with a scripted answer.
        service.otherwise([this](const test::RecordedRequest& req) {
            if (dev_service::HandoverRelay::handles(req.path)) return relay.answer(req);
            return test::ScriptedResponse::json(404, R"({"error":"not_found"})");
        });
        // The move service knows recorders by device id, not by address. This list is what turns
        // kA into dev-a, and without the entry the holder cannot be asked.
        service.on("GET", "/v1/me/devices",
                   test::ScriptedResponse::json(200, R"({"devices":[{"id":"dev-a","serial":"A1B2C3D4E5F6"}]})"));
        // By default the holder has been asked and has not answered yet, which lets the start go
        // on to show its code.
        service.on(
            "POST", kRequestsPath,
            test::ScriptedResponse::json(
                201,
                R"({"state":"waiting","requestId":"req-1","holder":{"clientId":"c-2","kind":"windows","name":"PC-A","useName":true}})"));
        // A start needs this mark and refuses a recorder without it.
        flow::mark_recorder(person(), kA);
    }
    // The page's person, the pending ask, the moving record, the slots and the give live outside
    // the fixture. They are put back here so that the next test does not begin with this one's
    // state.
    ~Handover() override {
        set_page_person(std::nullopt);
        (void)key_move::take_pending_ask();
        moving::reset_state();
        {
            // The off time is cleared on its own, under the record's lock. A test that got the
            // bare 404 sets it, and if it stayed, a later test would show its code without asking
            // the holder.
            std::lock_guard lk(moving::state_lock());
            moving::state_record().off_until.reset();
        }
        flow::detail::reset_slots();
        giving::detail::reset_giving();
        handover::detail::set_clock(nullptr);
        relay.shut_down();
        service.stop();
    }
    // The tag that marks, holds and filed keys go by. It needs a signed-in state, since the
    // optional is read without a check.
    std::string person() { return *flow::signed_in_person_tag(*state); }
    // A refused start is reported here and gives back an empty view, so the caller's own check of
    // the step fails as well instead of reading a value that is not there.
    HandoverView started(std::string_view address = kA) {
        auto view = handover::start(kYourVeltoLabel, *state, true, address);
        EXPECT_TRUE(view) << view.error();
        return view ? std::move(*view) : HandoverView{};
    }
    // Counts deletes of all links since the last clear_requests(). Tests that start several times
    // either clear the requests first or compare with an earlier count.
    std::size_t deletes() {
        std::size_t n = 0;
        for (const auto& r : service.requests())
            if (r.method == "DELETE" && r.path.starts_with(kLinksPath)) ++n;
        return n;
    }
    // The giving device: seals the key for the code and puts it on the code's link.
    std::string give(const std::string& code_text, const std::string& recorder_id, const std::string& key_bytes) {
        auto code = ho::code::parse(code_text);
        EXPECT_TRUE(code);
        ho::ReceivedEntry entry{recorder_id, {}};
        // The text must not be longer than the key's own buffer. The tests pass 16 bytes.
        std::copy(key_bytes.begin(), key_bytes.end(), entry.key.bytes().begin());
        std::vector<ho::ReceivedEntry> pairs;
        pairs.push_back(std::move(entry));
        auto envelope = ho::give::wrap_keys(*code, std::move(pairs));
        EXPECT_TRUE(envelope);
        // The envelope goes through the relay before the receiving side waits, so that the wait
        // finds it there and need not hold a poll open.
        EXPECT_TRUE(test_relay(service).set(code->link_id, *envelope));
        // The caller needs the same envelope again, because the digits are worked out over it.
        return *envelope;
    }
    // This PC's wait takes the envelope; the giving device reads the reveal and shows its digits.
    std::string digits_after_wait(const std::string& code_text, const std::string& envelope) {
        // The wait has to come first: it takes the envelope and puts this PC's reveal on the link.
        // The giving side has nothing to read before that.
        const auto waited = handover::wait(kYourVeltoLabel, *state, true, kA);
        EXPECT_TRUE(waited && waited->step == "digits") << (waited ? waited->step : waited.error());
        auto code = ho::code::parse(code_text);
        // No waiting time is asked for, since the reveal is already on the link once the wait has
        // answered with the digits step.
        auto reveal = test_relay(service).wait_reveal(code->link_id, 0);
        EXPECT_TRUE(reveal);
        // The digits come from the code, the reveal and the envelope together. A change to one of
        // them on the way would show as other digits on the two devices.
        auto digits = ho::give::digits_for_reveal(*code, std::get<std::string>(*reveal), envelope);
        EXPECT_TRUE(digits);
        return digits.value_or("");
    }

    core::base::ManualClock clock;
    test::FakeHttpService service;
    dev_service::HandoverRelay relay;
    test::TempDir dir{"velto-handover"};
    std::string user;
    // Shared, because the giving tests hand the same state to the fake app as well.
    std::shared_ptr<state::AppState> state;
};

// The fixture's mark is for kA, so kB is refused before a link is made. One digits try is used up
// first, to show that a refused start does not put the count back to 0.
TEST_F(Handover, TheStartRefusesAnUnmarkedRecorderAndEndsForNobodySignedIn) {
    (void)flow::count_digits_try();
    test::LogCapture log;
    const auto refused = handover::start(kYourVeltoLabel, *state, true, kB);
    EXPECT_EQ(refused.error(), flow::kNoHandover);
    // The lines are counted instead of searched for, so that a refusal logged twice fails too.
    std::size_t lines = 0;
    for (const auto& r : log.records())
        lines += r.message == "Your velto: the hand-over did not start: no hand-over stands for this velto";
    EXPECT_EQ(lines, 1u);
    EXPECT_TRUE(service.requests_to("POST", kLinksPath).empty());
    EXPECT_TRUE(flow::is_marked_recorder(person(), kA));
    // The count went on from where it was: two more tries, then none.
    EXPECT_TRUE(flow::count_digits_try());
    EXPECT_TRUE(flow::count_digits_try());
    EXPECT_FALSE(flow::count_digits_try());

    // Another page label, or false as the third argument, is answered with an error and not with a
    // view.
    EXPECT_EQ(handover::start("home", *state, true, kA).error(), kNotAvailable);
    EXPECT_EQ(handover::start(kYourVeltoLabel, *state, false, kA).error(), kNotAvailable);
    // A running sign-out already counts as nobody signed in. The start then answers with an
    // ordinary end view that names the failure, so started() still gets a value.
    state->sign_out_running.store(true);
    const auto view = started();
    EXPECT_EQ(view.step, "end");
    ASSERT_TRUE(view.view);
    EXPECT_EQ(view.view->failure, "signedOut");
    EXPECT_TRUE(service.requests_to("POST", kLinksPath).empty());
    state->sign_out_running.store(false);
}

// The address comes in lower case, while the hold and the moving record are looked up in upper
// case below. The start has to bring it to one form before it files anything.
TEST_F(Handover, ALowerCaseAddressShowsACodeWithItsQrRowsAndAsksTheHolder) {
    test::LogCapture log;
    const auto view = started("a1b2c3d4e5f6");
    ASSERT_EQ(view.step, "code");
    ASSERT_TRUE(view.code);
    EXPECT_TRUE(view.code->starts_with("velto-handover:1:"));
    ASSERT_TRUE(view.qr);
    // The rows must form a square of the characters 0 and 1. write_png relies on this when it
    // reads rows[my][mx] with one size for both directions.
    for (const auto& row : *view.qr) {
        EXPECT_EQ(row.size(), view.qr->size());
        EXPECT_EQ(row.find_first_not_of("01"), std::string::npos);
    }
#if !defined(_WIN32)
    // Reading the picture back proves that the rows carry this very code, which the checks of
    // their shape cannot show.
    write_png(*view.qr, dir.path() / "code.png");
    EXPECT_EQ(zbar_read(dir.path() / "code.png"), *view.code);
#endif
    const auto json = view_json(view);
    EXPECT_EQ(json.dump().find("codeDidNotMatch"), std::string::npos);
    std::vector<std::string> keys;
    for (const auto& [k, v] : json.items()) keys.push_back(k);
    // The order counts here as well: the fields stand as they were written, not sorted by name.
    // The flag for wrong digits is left out entirely while it is not set.
    EXPECT_EQ(keys, (std::vector<std::string>{"step", "code", "qr", "view"}));
    EXPECT_TRUE(flow::held_handover_for(person(), kA));

    const auto asks = service.requests_to("POST", kRequestsPath);
    ASSERT_EQ(asks.size(), 1u);
    const auto body = Json::parse(asks[0].body);
    EXPECT_EQ(body["deviceId"], "dev-a");
    // This PC has no key for the recorder yet. The ask says so and names the link over which the
    // holder is to send it.
    EXPECT_EQ(body["hasKey"], false);
    EXPECT_TRUE(body["handoverLinkId"].is_string());
    EXPECT_TRUE(log.contains("Your velto: asked the device that holds the key to give it and let go"));
    {
        // The moving record is shared between threads and is read under its lock. The block gives
        // the lock back before the cancel further down.
        std::lock_guard lk(moving::state_lock());
        ASSERT_TRUE(moving::state_record().moving_with_key);
        EXPECT_EQ(moving::state_record().moving_with_key->recorder_id, kA);
    }
    // The code is a secret between the two devices, so no log line may hold it.
    for (const auto& r : log.records()) EXPECT_EQ(r.message.find(*view.code), std::string::npos);

    // Cancel: the link goes, the ask is withdrawn at the service.
    handover::cancel(*state);
    EXPECT_EQ(deletes(), 1u);
    EXPECT_EQ(service.requests_to("DELETE", "/v1/velto-move/requests/req-1").size(), 1u);
    // A cancel takes the mark away, so another start for this recorder would be refused. The own
    // erase in the next test keeps it.
    EXPECT_FALSE(flow::is_marked_recorder(person(), kA));
}

TEST_F(Handover, OwnEraseCancelsTheHandOverWithItsKeyMoveAndKeepsTheMark) {
    ASSERT_EQ(started().step, "code");
    ASSERT_EQ(service.requests_to("POST", kRequestsPath).size(), 1u);
    // The erase itself answers with an error here, yet the hand-over, its link and its ask have
    // already been ended. The mark stays, so a hand-over can be started again later.
    EXPECT_EQ(flow::velto_own_erase(kYourVeltoLabel, *state, true, kA).error(), flow::kScanAgain);
    EXPECT_FALSE(flow::held_handover_for(person(), kA));
    EXPECT_EQ(deletes(), 1u);
    EXPECT_EQ(service.requests_to("DELETE", "/v1/velto-move/requests/req-1").size(), 1u);
    EXPECT_TRUE(flow::is_marked_recorder(person(), kA));
}

TEST_F(Handover, ASecondStartDeletesTheFirstLinkAndTheFirstWaitIsCancelled) {
    ASSERT_EQ(started().step, "code");
    std::expected<HandoverView, std::string> first;
    // The loop below waits in real time, at most 200 times 10 ms. The start makes three requests,
    // for the link, the device list and the ask, so the fourth is the poll of this wait.
    std::thread waiting([&] { first = handover::wait(kYourVeltoLabel, *state, true, kA); });
    // The wait holds the link's long poll before the second start.
    for (int i = 0; i < 200 && service.requests().size() < 4; ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    ASSERT_EQ(started().step, "code");
    // The other thread writes first, so it may be read only after the join.
    waiting.join();
    ASSERT_TRUE(first);
    EXPECT_EQ(first->step, "cancelled");
    EXPECT_GE(deletes(), 1u);
    // The hold now belongs to the second start. The cancelled first wait must not take it away
    // when it ends.
    EXPECT_TRUE(flow::held_handover_for(person(), kA));
    // A wait for a recorder other than the one being handed over is answered as cancelled, not as
    // an error.
    EXPECT_EQ(handover::wait(kYourVeltoLabel, *state, true, kB)->step, "cancelled");
}

TEST_F(Handover, LinkFailuresEndTheHandOver) {
    struct Case {
        std::string name;
        test::ScriptedResponse create;
        bool disabled;
        std::string_view failure;
    };
    // In the first case no link comes into being, so there is nothing to delete. In the second the
    // service did make one, but its id is too long to use, and the link is still deleted.
    const Case cases[] = {
        {"relay disabled", {}, true, "unreachable"},
        {"link id of 65 characters",
         test::ScriptedResponse::json(201, R"({"linkId":")" + std::string(65, 'x') + R"("})"), false, "needsHelp"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Clears the requests of the case before, so that deletes() counts this one alone.
        service.clear_requests();
        relay.set_enabled(!c.disabled);
        // A scripted answer stays in place for later cases and goes before the relay. The disabled
        // case therefore has to come first.
        if (!c.disabled) service.on("POST", kLinksPath, c.create);
        test::LogCapture log;
        const auto view = started();
        EXPECT_EQ(view.step, "end");
        ASSERT_TRUE(view.view);
        EXPECT_EQ(view.view->failure, c.failure);
        EXPECT_TRUE(log.contains(std::string("Your velto: the hand-over stopped: ") + std::string(c.failure)));
        EXPECT_EQ(deletes(), c.disabled ? 0u : 1u);
        EXPECT_FALSE(flow::held_handover_for(person(), kA));
    }
}

// The service may set the code's life. With 0 seconds the code is still shown, and one second
// later the wait ends it from the clock alone, without a poll on the link.
TEST_F(Handover, ACodeOfNoSecondsIsExpiredAtTheFirstWaitAfterASecond) {
    service.on("POST", kLinksPath, test::ScriptedResponse::json(201, R"({"linkId":"link-short","ttlSeconds":0})"));
    ASSERT_EQ(started().step, "code");
    clock.advance(std::chrono::seconds(1));
    const auto waited = handover::wait(kYourVeltoLabel, *state, true, kA);
    ASSERT_TRUE(waited);
    EXPECT_EQ(waited->step, "expired");
    EXPECT_TRUE(service.requests_to("GET", std::string(kLinksPath) + "/link-short/set").empty());
    EXPECT_EQ(service.requests_to("DELETE", std::string(kLinksPath) + "/link-short").size(), 1u);
    EXPECT_FALSE(flow::held_handover_for(person(), kA));
}

TEST_F(Handover, TheKeyMoveAnswersEndOrTurnAskingOff) {
    struct Case {
        int status;
        std::string body;
        std::string_view step;
    };
    // All three answers are 409, and the error word decides. A link that is gone ends as expired,
    // while a recorder that nobody else holds, or that is already here, sends the person to the
    // phone.
    const Case cases[] = {
        {409, R"({"error":"handover_link_gone"})", "expired"},
        {409, R"({"error":"no_holder"})", "waitPhone"},
        {409, R"({"error":"already_here"})", "waitPhone"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.body);
        service.on("POST", kRequestsPath, test::ScriptedResponse::json(c.status, c.body));
        // The requests are not cleared between the cases, so the check is for one delete more than
        // before.
        const auto before = deletes();
        EXPECT_EQ(started().step, c.step);
        EXPECT_EQ(deletes(), before + 1);
        EXPECT_FALSE(flow::held_handover_for(person(), kA));
    }

    // A 404 without a code: asking is off for 600 s, the code is shown all the same.
    service.on("POST", kRequestsPath, test::ScriptedResponse::json(404, "{}"));
    test::LogCapture log;
    EXPECT_EQ(started().step, "code");
    EXPECT_TRUE(log.contains("Your velto: key not asked for: the server says moving is off for this account (404)"));
    service.clear_requests();
    // The time off runs from the 404. At 599 s the start still asks nobody, and the log tells this
    // apart from a fresh refusal.
    clock.advance(std::chrono::seconds(599));
    EXPECT_EQ(started().step, "code");
    EXPECT_TRUE(log.contains("Your velto: key not asked for: the server said moving is off, it is asked again later"));
    EXPECT_TRUE(service.requests_to("POST", kRequestsPath).empty());
    // This makes exactly 600 s, and asking is on again. The service still answers 404, so the code
    // is shown and one request is counted.
    clock.advance(std::chrono::seconds(1));
    EXPECT_EQ(started().step, "code");
    EXPECT_EQ(service.requests_to("POST", kRequestsPath).size(), 1u);
}

TEST_F(Handover, AHolderThatCannotBeAskedLeavesTheCodeShown) {
    // Without an entry for the recorder there is no device id to name in the ask. That is no
    // reason to end the hand-over, since the person can still carry the code to the other device
    // by hand.
    service.on("GET", "/v1/me/devices", test::ScriptedResponse::json(200, R"({"devices":[]})"));
    test::LogCapture log;
    EXPECT_EQ(started().step, "code");
    EXPECT_TRUE(log.contains("Your velto: key not asked for: the velto is not in this account's velto list"));
    EXPECT_TRUE(service.requests_to("POST", kRequestsPath).empty());
    EXPECT_TRUE(flow::held_handover_for(person(), kA));
}

TEST_F(Handover, TheConnectWaitsUpToTwentySecondsForAHolderThatStaysAsked) {
    service.on("GET", "/v1/velto-move/requests/req-1",
               test::ScriptedResponse::json(200, R"({"state":"waiting","requestId":"req-1"})"));
    // An ask for another recorder: consumed, and nothing is waited for.
    ASSERT_EQ(started().step, "code");
    const auto before = clock.steady_now();
    // The ask stands for kA. Waiting for kB takes it away without moving the clock, so an old ask
    // cannot hold up a later connect to another recorder.
    key_move::wait_for_holder(*state, person(), kB, clock);
    EXPECT_EQ(clock.steady_now(), before);
    EXPECT_FALSE(key_move::take_pending_ask());
    // An ask for this recorder that stays waiting: 20 s on the clock, then the connect may follow.
    ASSERT_EQ(started().step, "code");
    // Nothing else in this test moves the clock, so the 20 seconds come from the wait's own pauses
    // on it. The service answers at once and stays at waiting.
    key_move::wait_for_holder(*state, person(), kA, clock);
    EXPECT_GE(clock.steady_now() - before, std::chrono::seconds(20));
    EXPECT_LT(clock.steady_now() - before, std::chrono::seconds(22));
    const auto polls = service.requests_to("GET", "/v1/velto-move/requests/req-1");
    ASSERT_FALSE(polls.empty());
    // The first poll asks the service to hold it for the whole 20 seconds.
    EXPECT_EQ(polls.front().query.at("wait"), "20");
    {
        std::lock_guard lk(moving::state_lock());
        // When the wait gives up, the recorder no longer counts as moving with its key.
        EXPECT_FALSE(moving::state_record().moving_with_key);
    }
}

TEST_F(Handover, TypedDigitsCheckTheirFirstSixAndTheKeyIsFiled) {
    const auto view = started();
    ASSERT_EQ(view.step, "code");
    const std::string key(16, '\x5a');
    const auto envelope = give(*view.code, kA, key);
    const auto digits = digits_after_wait(*view.code, envelope);
    ASSERT_EQ(digits.size(), 6u);
    // The holder has already let go, so the connect after the filing does not have to wait for it.
    service.on("GET", "/v1/velto-move/requests/req-1",
               test::ScriptedResponse::json(200, R"({"state":"released","requestId":"req-1"})"));
    test::LogCapture log;
    // Digits 123456 are typed here as "12 34-56-98". The blank and the dashes are skipped, the
    // first six digits are compared, and the 98 after them is ignored.
    const std::string typed = digits.substr(0, 2) + " " + digits.substr(2, 2) + "-" + digits.substr(4) + "-98";
    const auto checked = handover::check_digits(kYourVeltoLabel, *state, true, kA, typed);
    ASSERT_TRUE(checked) << checked.error();
    EXPECT_EQ(checked->step, "end");
    ASSERT_TRUE(checked->view);
    // Filed; the recorder is not in the last scan, so the card shows instead of a connect.
    EXPECT_EQ(checked->view->screen, "card") << view_json(*checked).dump();
    EXPECT_TRUE(log.contains("Your velto: the hand-over's key is filed, the connect follows"));
    for (const auto& r : log.records()) {
        EXPECT_EQ(r.message.find(digits), std::string::npos);
        EXPECT_EQ(r.message.find(*view.code), std::string::npos);
    }
    auto listing = rk::key_store::list_keys_for(flow::key_store(*state).store(), person(), kA);
    ASSERT_TRUE(listing);
    // One entry, with the very bytes the giving device sealed. A second entry would mean the key
    // was filed twice.
    ASSERT_EQ(listing->size(), 1u);
    EXPECT_EQ((*listing)[0].key.key.view(), key);
    // A finished hand-over uses up both the mark and the hold, so the same digits cannot be
    // checked a second time.
    EXPECT_FALSE(flow::is_marked_recorder(person(), kA));
    EXPECT_FALSE(flow::held_handover_for(person(), kA));
    // Nothing is held now: digits again answer expired.
    EXPECT_EQ(handover::check_digits(kYourVeltoLabel, *state, true, kA, digits)->step, "expired");
}

TEST_F(Handover, ASecondWaitAfterTheDigitsCameEndsTheHandOverAsExpired) {
    const auto view = started();
    ASSERT_EQ(view.step, "code");
    const auto digits = digits_after_wait(*view.code, give(*view.code, kA, std::string(16, '\x44')));
    // The envelope has been taken by the first wait, and a second one cannot go on from there. It
    // ends the hand-over, so even the right digits are answered as expired afterwards.
    const auto again = handover::wait(kYourVeltoLabel, *state, true, kA);
    ASSERT_TRUE(again);
    EXPECT_EQ(again->step, "expired");
    EXPECT_EQ(handover::check_digits(kYourVeltoLabel, *state, true, kA, digits)->step, "expired");
}

TEST_F(Handover, ThreeWrongEntriesGiveFreshCodesAndTheFourthStops) {
    auto view = started();
    for (int entry = 1; entry <= 4; ++entry) {
        SCOPED_TRACE(entry);
        ASSERT_EQ(view.step, "code");
        // A code serves for one entry. After wrong digits the giving device has to seal the key
        // again for the new code, on its new link.
        const auto envelope = give(*view.code, kA, std::string(16, '\x11'));
        const auto digits = digits_after_wait(*view.code, envelope);
        // Changes the last digit only, and so that it surely differs: 123450 becomes 123451, and
        // 123456 becomes 123450.
        const std::string wrong = digits.substr(0, 5) + (digits[5] == '0' ? "1" : "0");
        const auto checked = handover::check_digits(kYourVeltoLabel, *state, true, kA, wrong);
        ASSERT_TRUE(checked) << checked.error();
        if (entry < 4) {
            EXPECT_EQ(checked->step, "code");
            EXPECT_TRUE(checked->code_did_not_match);
            EXPECT_EQ(view_json(*checked)["codeDidNotMatch"], true);
            // The next round goes on from the fresh code in this answer, without a new start.
            view = *checked;
        } else {
            // Three fresh codes are the limit. The fourth wrong entry gives none and drops the
            // hold.
            EXPECT_EQ(checked->step, "wrongDigits");
            EXPECT_FALSE(flow::held_handover_for(person(), kA));
        }
    }
    // The count is back at 0: a new start allows three more.
    EXPECT_TRUE(flow::count_digits_try());
}

TEST_F(Handover, AMatchWhoseKeysDoNotCoverTheRecorderNeedsHelp) {
    const auto view = started();
    ASSERT_EQ(view.step, "code");
    // The digits will match, as the envelope is genuine, but the key inside is for kB. A match
    // alone must not lead to a connect to kA.
    const auto envelope = give(*view.code, kB, std::string(16, '\x22'));
    const auto digits = digits_after_wait(*view.code, envelope);
    test::LogCapture log;
    const auto checked = handover::check_digits(kYourVeltoLabel, *state, true, kA, digits);
    ASSERT_TRUE(checked);
    EXPECT_EQ(checked->step, "end");
    ASSERT_TRUE(checked->view);
    EXPECT_EQ(checked->view->failure, "needsHelp");
    EXPECT_TRUE(log.contains("Your velto: the hand-over stored no usable key for the picked velto"));
}

TEST_F(Handover, TheDigitsCheckLiftsTheStopMarksAndKeepsTheLinkedRecordersWatch) {
    namespace ar = flow::auto_reconnect;
    const auto linked = ar::note_linked(kA);
    // Forgetting kB leaves a stop mark, which the check below has to lift. kA is linked meanwhile,
    // and its watch must come through unchanged.
    ar::forget_recorder(kB);
    ASSERT_FALSE(ar::snapshot().stop_marks.empty());
    // No hand-over is held, so the answer is expired. The marks are lifted all the same, which
    // shows that this does not depend on the digits being right.
    EXPECT_EQ(handover::check_digits(kYourVeltoLabel, *state, true, kA, "123456")->step, "expired");
    const auto after = ar::snapshot();
    EXPECT_EQ(after.target, kA);
    EXPECT_EQ(after.generation, linked);  // the link's watch is still the current one
    EXPECT_TRUE(after.stop_marks.empty());
    // The reconnect record outlives the test, and the fixture's destructor does not call for its
    // clearing, so it is done here.
    ar::forget_all();
}

TEST_F(Handover, TheDigitsStepIsBusyWhileAnotherStepHoldsThePermit) {
    // The permit must stay in this variable until the check has answered. With it given back, the
    // answer would be expired, as nothing is held.
    auto held = flow::try_permit();
    ASSERT_TRUE(held);
    EXPECT_EQ(handover::check_digits(kYourVeltoLabel, *state, true, kA, "123456").error(), flow::kStepBusy);
}

// ---- Giving ----

class Giving : public Handover {
protected:
    // Turns this PC into the giving side: the key for kA is filed as confirmed, which is what
    // makes the recorder one that can be given. kB has no key here.
    Giving() {
        app.state().manage(state);
        flow::set_application(std::make_shared<state::LiveApp>(app));
        EXPECT_EQ(rk::setup_marks::file_confirmed_key(flow::key_store(*state), person(), kA,
                                                      core::base::hex_lower(std::string(16, '\x33'))),
                  rk::setup_marks::KeyWrite::Written);
        flow::note_recorder(*state, person(), kA, "Desk");
    }
    // A receiving device's code over a fresh relay link.
    std::string receiver_code(std::string& link_id) {
        // The link is made through the relay itself, so the code names a link that can really take
        // an envelope.
        auto link = test_relay(service).create_link();
        EXPECT_TRUE(link);
        link_id = link->link_id;
        auto request = ho::receive::new_request_keys(link_id);
        EXPECT_TRUE(request);
        // Kept because it holds the reveal value that belongs to the code. A further call replaces
        // it, so it fits the latest code only.
        last_request = std::move(*request);
        return ho::receive::handover_code(*last_request);
    }
    std::unique_ptr<ho::HandoverRequest> last_request;
    std::size_t deletes_of(const std::string& link) {
        return service.requests_to("DELETE", std::string(kLinksPath) + "/" + link).size();
    }
    test::FakeApp app;
};

// Follows one recorder through three spellings of its address: read in lower case, read again in
// upper case, and sent in mixed case. All three must meet in the same pending give.
TEST_F(Giving, AReadForOneCaseAndASendForAnotherMatchAndASecondReadDeletesTheFirstLink) {
    std::string first_link;
    const auto first = receiver_code(first_link);
    test::LogCapture log;
    const auto read = giving::read(kYourVeltoLabel, *state, true, "a1b2c3d4e5f6", first);
    ASSERT_TRUE(read) << read.error();
    EXPECT_EQ(read->step, "confirm");
    EXPECT_EQ(read->link_end, ho::code::last_four_chars(first_link));
    // Fields without a value are written as null here, so the page finds the same three fields at
    // each step.
    EXPECT_EQ(giving::give_answer_json(*read).dump(),
              R"({"step":"confirm","linkEnd":")" + *read->link_end + R"(","digits":null})");
    EXPECT_TRUE(log.contains("Your velto: a code was read for a give, waiting for the person's yes"));

    std::string second_link;
    const auto second = receiver_code(second_link);
    // One code can be pending at a time. A second read takes the place of the first and deletes
    // its link, which nobody would use any more.
    ASSERT_TRUE(giving::read(kYourVeltoLabel, *state, true, kA, second));
    EXPECT_EQ(deletes_of(first_link), 1u);
    // A send for another recorder is refused and leaves the pending code as it is, as the send for
    // kA below still succeeds.
    EXPECT_EQ(giving::send(kYourVeltoLabel, *state, true, kB).error(), giving::kNoCodeRead);

    // The send for A1b2... writes the envelope; the receiver's reveal comes from the relay as the
    // other PC sends it; the digits follow and the asking device is let go.
    service.on("GET", std::string(kLinksPath) + "/" + second_link + "/reveal",
               test::ScriptedResponse::json(
                   200, R"({"reveal":")" + ho::code::base64url_encode(last_request->reveal_value.view()) + R"("})"));
    std::vector<std::string> let_go;
    flow::change_link_up_hooks([&](flow::LinkUpHooks& h) {
        h.let_go_after_give = [&](const std::string& p, const std::string& id) { let_go.push_back(p + "/" + id); };
    });
    const auto sent = giving::send(kYourVeltoLabel, *state, true, "A1b2C3d4E5f6");
    // The hook points at the local let_go. It is taken off before the ASSERT lines, which can
    // leave the test early.
    flow::change_link_up_hooks([](flow::LinkUpHooks& h) { h.let_go_after_give = nullptr; });
    ASSERT_TRUE(sent) << sent.error();
    ASSERT_EQ(sent->step, "digits");
    ASSERT_TRUE(sent->digits);
    EXPECT_EQ(sent->digits->size(), 6u);
    EXPECT_EQ(giving::give_answer_json(*sent)["linkEnd"], nullptr);
    EXPECT_EQ(let_go, (std::vector<std::string>{person() + "/" + kA}));
    EXPECT_EQ(service.requests_to("POST", std::string(kLinksPath) + "/" + second_link + "/set").size(), 1u);
    EXPECT_TRUE(log.contains("Your velto: giving one key by the hand-over"));
    EXPECT_TRUE(log.contains("Your velto: the key was given, the digits are shown"));
    for (const auto& r : log.records()) EXPECT_EQ(r.message.find(*sent->digits), std::string::npos);
    // A send uses up the code that was read, so a second press cannot give the key again over the
    // same link.
    EXPECT_EQ(giving::send(kYourVeltoLabel, *state, true, kA).error(), giving::kNoCodeRead);
    for (const auto& r : log.records()) {
        EXPECT_EQ(r.message.find(first), std::string::npos);
        EXPECT_EQ(r.message.find(second), std::string::npos);
    }
}

TEST_F(Giving, CancelDeletesTheLinkOnceAndARefusedSetAnswersFailed) {
    // With no give pending, a cancel is no error. It answers null like any other and deletes
    // nothing.
    EXPECT_EQ(giving::cancel(kYourVeltoLabel, *state, true)->dump(), "null");
    EXPECT_TRUE(service.requests().empty() || deletes() == 0);
    std::string link;
    ASSERT_TRUE(giving::read(kYourVeltoLabel, *state, true, kA, receiver_code(link)));
    EXPECT_EQ(giving::cancel(kYourVeltoLabel, *state, true)->dump(), "null");
    EXPECT_EQ(giving::cancel(kYourVeltoLabel, *state, true)->dump(), "null");
    // Two cancels came after the read, and the second found nothing left to delete.
    EXPECT_EQ(deletes_of(link), 1u);

    // Kind 12: the relay refuses the envelope.
    std::string refused;
    ASSERT_TRUE(giving::read(kYourVeltoLabel, *state, true, kA, receiver_code(refused)));
    // The scripted path goes before the relay, so the read succeeds as usual and it is the
    // envelope that is turned down.
    service.on("POST", std::string(kLinksPath) + "/" + refused + "/set",
               test::ScriptedResponse::json(400, R"({"error":"invalid_request"})"));
    test::LogCapture log;
    const auto sent = giving::send(kYourVeltoLabel, *state, true, kA);
    ASSERT_TRUE(sent);
    // A refusal by the relay is a step of the give that the page can show, not an error of the
    // command.
    EXPECT_EQ(giving::give_answer_json(*sent).dump(), R"({"step":"failed","linkEnd":null,"digits":null})");
    EXPECT_TRUE(log.contains("Your velto: the give stopped: failed"));
    EXPECT_EQ(giving::give_failure_word(ho::GiveError::RelayRefused), "failed");

    // Not held here: notGivable; nobody signed in: signedOut.
    std::string other;
    // Having no key for kB is answered as a step, and so is being signed out below. A wrong page
    // label is an error, as the last check shows.
    EXPECT_EQ(giving::read(kYourVeltoLabel, *state, true, kB, receiver_code(other))->step, "notGivable");
    state->sign_out_running.store(true);
    EXPECT_EQ(giving::read(kYourVeltoLabel, *state, true, kA, receiver_code(other))->step, "signedOut");
    state->sign_out_running.store(false);
    EXPECT_EQ(giving::read("home", *state, true, kA, "x").error(), kNotAvailable);
}

TEST_F(Giving, TheFlowsCancelEndsAHandOverAndStopsAPendingGive) {
    ASSERT_EQ(started().step, "code");
    std::string link;
    ASSERT_TRUE(giving::read(kYourVeltoLabel, *state, true, kA, receiver_code(link)));
    test::LogCapture log;
    ASSERT_TRUE(flow::velto_flow_cancel(kYourVeltoLabel, *state, true));
    EXPECT_TRUE(log.contains("Your velto: the hand-over was cancelled"));
    EXPECT_FALSE(flow::held_handover_for(person(), kA));
    EXPECT_EQ(deletes_of(link), 1u);
    // One flow cancel has to clear both directions: one delete is for the link of this PC's own
    // hand-over, the other for the link of the code that was read.
    EXPECT_EQ(deletes(), 2u);
    EXPECT_EQ(giving::send(kYourVeltoLabel, *state, true, kA).error(), giving::kNoCodeRead);
}

}  // namespace
}  // namespace velto::app::velto_connect::handover_test
