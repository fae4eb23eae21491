#include "speech/engine/engine_thread.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <limits>
#include <mutex>
#include <thread>

#include "core/base/encoding.h"
#include "core/base/log.h"
#include "tests/speech/support/fake_speech_library.h"
#include "tests/support/log_capture.h"
#include "tests/support/temp_dir.h"

namespace velto::speech::engine {
namespace {

using namespace std::chrono_literals;
using namespace testing;

constexpr std::uint64_t kGiB = 1'073'741'824;

class FixedProbe final : public MemoryProbe {
public:
    explicit FixedProbe(std::optional<MemoryStatus> s) : status(s) {}
    std::optional<MemoryStatus> memory_status() const override {
        std::lock_guard lk(mu);
        return status;
    }
    void set(std::optional<MemoryStatus> s) {
        std::lock_guard lk(mu);
        status = s;
    }

private:
    mutable std::mutex mu;
    std::optional<MemoryStatus> status;
};

class OneModel final : public ModelSource {
public:
    explicit OneModel(ModelCandidate c) : c_(std::move(c)) {}
    std::vector<ModelCandidate> candidates() override { return {c_}; }
    void reject(const ModelCandidate&) override {}

private:
    ModelCandidate c_;
};

// The busy hook is process-wide and set once; this one records every call.
std::mutex busy_mu;
std::vector<bool> busy_calls;
void install_busy_recorder() {
    static std::once_flag once;
    std::call_once(once, [] {
        set_busy_hook([](bool busy) {
            std::lock_guard lk(busy_mu);
            busy_calls.push_back(busy);
        });
    });
}

template <class Pred>
bool eventually(Pred pred) {
    for (int i = 0; i < 20'000; ++i) {
        if (pred()) return true;
        std::this_thread::sleep_for(1ms);
    }
    return pred();
}

std::vector<float> speech(int ms = 1'200) {
    std::vector<float> s;
    for (int i = 0; i < ms * 16; ++i) s.push_back(i % 2 ? 0.4f : -0.4f);
    return s;
}

class EngineThreadTest : public ::testing::Test {
protected:
    test::TempDir dir;
    std::shared_ptr<FakeLibrary> lib = std::make_shared<FakeLibrary>();
    FakeScript& script = *lib->script;
    core::base::ManualClock clock{core::base::ManualClock::system_time(std::chrono::seconds(1'700'000'000)),
                                  core::base::AutoAdvance::No};
    std::shared_ptr<FixedProbe> probe = std::make_shared<FixedProbe>(MemoryStatus{16 * kGiB, 4 * kGiB});

    void SetUp() override { install_busy_recorder(); }

    std::shared_ptr<ModelSource> source() {
        test::write_text(dir / "model.bin", "weights");
        return std::make_shared<OneModel>(ModelCandidate{dir / "model.bin", core::base::sha256_hex("weights"), 1});
    }
    std::shared_ptr<LocalSpeech> start_engine(std::shared_ptr<ModelSource> src = nullptr) {
        return start(src ? src : source(), probe,
                     EngineOptions{lib, &clock, ProcessorFeatures{true, true, true, true}, 4});
    }
    // Waits until the thread has gone to its n-th timed idle wait.
    void idle_waits(std::size_t n) {
        ASSERT_TRUE(eventually([&] { return clock.sleeps().size() >= n; })) << "idle wait " << n;
    }
};

TEST(EngineStartTest, KeepTimeFollowsTheMemory) {
    struct Case {
        std::optional<MemoryStatus> status;
        std::chrono::seconds keep;
        bool preload;
    } cases[] = {
        {MemoryStatus{8'589'934'592, kGiB}, 120s, false},
        {MemoryStatus{8'589'934'593, kGiB}, 7'200s, true},
        {std::nullopt, 7'200s, true},
    };
    for (const auto& c : cases) {
        auto handle = start(std::make_shared<OneModel>(ModelCandidate{}), std::make_shared<FixedProbe>(c.status),
                            EngineOptions{std::make_shared<FakeLibrary>()});
        EXPECT_EQ(handle->keep(), c.keep);
        EXPECT_EQ(handle->preload(), c.preload);
        EXPECT_TRUE(handle->is_local());
    }
}

TEST_F(EngineThreadTest, LetsTheModelGoAfterTheKeepTime) {
    velto::test::LogCapture logs;
    auto speech_engine = start_engine();
    ASSERT_TRUE(speech_engine->transcribe({speech(), {}, "en"}).get());
    EXPECT_EQ(script.loads(), 1);
    idle_waits(1);
    clock.advance(7'199s);  // first wake-up: not yet
    idle_waits(2);
    EXPECT_EQ(script.models_alive.load(), 1);

    // A prepare job while loaded loads nothing but starts the keep time again.
    speech_engine->prepare();
    idle_waits(3);
    clock.advance(7'199s);
    idle_waits(4);
    EXPECT_EQ(script.models_alive.load(), 1);
    EXPECT_EQ(script.loads(), 1);
    clock.advance(15s);
    ASSERT_TRUE(eventually([&] { return script.models_alive.load() == 0; }));
    EXPECT_TRUE(logs.contains("speech engine let go after 7214 s unused, 4096 MB of memory free"));

    // Without a model the thread waits without a time limit; the next job loads again.
    ASSERT_TRUE(speech_engine->transcribe({speech(), {}, "en"}).get());
    EXPECT_EQ(script.loads(), 2);
}

TEST_F(EngineThreadTest, LittleFreeMemoryShortensTheKeepTime) {
    probe->set(MemoryStatus{16 * kGiB, 900 * 1'048'576ull});
    auto speech_engine = start_engine();
    ASSERT_TRUE(speech_engine->transcribe({speech(), {}, "en"}).get());
    idle_waits(1);
    clock.advance(29s);
    idle_waits(2);
    EXPECT_EQ(script.models_alive.load(), 1);
    clock.advance(15s);
    EXPECT_TRUE(eventually([&] { return script.models_alive.load() == 0; }));
}

TEST_F(EngineThreadTest, FailureInsideAJobAnswersStoppedAndReloads) {
    velto::test::LogCapture logs;
    {
        std::lock_guard lk(busy_mu);
        busy_calls.clear();
    }
    auto speech_engine = start_engine();
    script.throw_on_decode = true;
    const auto failed = speech_engine->transcribe({speech(), {}, "en"}).get();
    ASSERT_FALSE(failed);
    EXPECT_EQ(failed.error().display(), "speech engine stopped");
    EXPECT_TRUE(logs.contains("speech engine panicked; it is loaded again for the next take"));
    EXPECT_EQ(script.models_alive.load(), 0);

    script.throw_on_decode = false;
    ASSERT_TRUE(speech_engine->transcribe({speech(), {}, "en"}).get());
    EXPECT_EQ(script.loads(), 2);
    EXPECT_TRUE(eventually([] {
        std::lock_guard lk(busy_mu);
        return busy_calls == std::vector<bool>{true, false, true, false};
    }));
}

TEST_F(EngineThreadTest, JobsRunInOrderAndTheThreadEndsWithTheLastHandle) {
    script.segments = {{segment("first")}, {segment("second")}};
    auto src = source();
    std::weak_ptr<ModelSource> watch = src;
    auto speech_engine = start_engine(std::move(src));
    auto a = speech_engine->transcribe({speech(), {}, "en"});
    auto b = speech_engine->transcribe({speech(), {}, "en"});
    EXPECT_EQ(a.get().value().text, "first");
    EXPECT_EQ(b.get().value().text, "second");
    speech_engine.reset();
    EXPECT_TRUE(watch.expired());  // the thread ended and let its state go before the handle was gone
    EXPECT_EQ(script.models_alive.load(), 0);
}

TEST_F(EngineThreadTest, DroppingTheLastHandleStopsTheRunningAndTheQueuedJobs) {
    script.hold_decodes = true;
    auto src = source();
    std::weak_ptr<ModelSource> watch = src;
    auto speech_engine = start_engine(std::move(src));
    auto running = speech_engine->transcribe({speech(), {}, "en"});
    std::vector<PendingTranscription> queued;
    for (int i = 0; i < 3; ++i) queued.push_back(speech_engine->transcribe({speech(), {}, "en"}));
    ASSERT_TRUE(eventually([&] { return script.decodes_held.load() == 1; }));

    const auto dropped = std::chrono::steady_clock::now();
    speech_engine.reset();
    EXPECT_LT(std::chrono::steady_clock::now() - dropped, 2s);  // no waiting for the queue to drain
    EXPECT_TRUE(watch.expired());
    EXPECT_EQ(script.models_alive.load(), 0);
    EXPECT_EQ(script.decodes_stopped.load(), 1);
    EXPECT_EQ(running.get(), TranscribeResult(std::unexpected(SpeechError::stopped())));
    for (auto& q : queued) EXPECT_EQ(q.get(), TranscribeResult(std::unexpected(SpeechError::stopped())));
    EXPECT_EQ(script.decodes().size(), 1u);  // the queued takes never reached the library
}

TEST_F(EngineThreadTest, AJobNobodyWaitsForIsSkippedOrStopped) {
    velto::test::LogCapture logs;
    script.hold_decodes = true;
    auto speech_engine = start_engine();
    std::optional<PendingTranscription> running = speech_engine->transcribe({speech(), {}, "en"});
    ASSERT_TRUE(eventually([&] { return script.decodes_held.load() == 1; }));
    speech_engine->transcribe({speech(), {}, "en"});  // dropped at once, while queued
    auto wanted = speech_engine->transcribe({speech(), {}, "en"});

    running.reset();  // the caller goes while its take is being decoded
    ASSERT_TRUE(eventually([&] { return script.decodes_stopped.load() == 1; }));
    script.hold_decodes = false;
    const auto answer = wanted.get();
    ASSERT_TRUE(answer) << answer.error().display();
    EXPECT_EQ(answer->text, "hello");
    EXPECT_EQ(script.decodes().size(), 2u);  // the stopped one and the wanted one; the dropped one was skipped
    EXPECT_TRUE(logs.contains("transcription stopped: nobody waits for it"));
    EXPECT_TRUE(logs.contains("transcription skipped: nobody waits for it"));
    EXPECT_EQ(script.models_alive.load(), 1);  // a stopped job is no failure: the model stays
}

// The warm-up (a transcription on the language state) runs only when no take waits for the load.
TEST_F(EngineThreadTest, AFreshLoadWarmsUpOnlyWhenNoTakeWaits) {
    auto warm_ups = [&] {
        std::lock_guard lk(script.mu);
        return std::count_if(script.transcribe_calls.begin(), script.transcribe_calls.end(),
                             [](const TranscribeCall& c) { return c.state == WorkingState::Language; });
    };
    {  // A take loads the model: it is the first transcription.
        auto speech_engine = start_engine();
        ASSERT_TRUE(speech_engine->transcribe({speech(), {}, "en"}).get());
        EXPECT_EQ(warm_ups(), 0);
    }
    {  // Loading ahead with nothing queued warms up.
        auto speech_engine = start_engine();
        speech_engine->prepare();
        ASSERT_TRUE(eventually([&] { return warm_ups() == 1; }));
        EXPECT_EQ(script.loads(), 2);
    }
    {  // A take that comes in while the model loads ahead of it is not kept waiting for a warm-up.
        std::atomic<bool> queued{false};
        script.before_load = [&] { ASSERT_TRUE(eventually([&] { return queued.load(); })); };
        auto speech_engine = start_engine();
        speech_engine->prepare();
        auto take = speech_engine->transcribe({speech(), {}, "en"});
        queued = true;
        ASSERT_TRUE(take.get());
        EXPECT_EQ(script.loads(), 3);
        EXPECT_EQ(warm_ups(), 1);
        script.before_load = nullptr;
    }
}

TEST_F(EngineThreadTest, LoadingFailuresReachTheCaller) {
    velto::test::LogCapture logs;
    auto speech_engine =
        start(std::make_shared<OneModel>(ModelCandidate{dir / "missing.bin", core::base::sha256_hex(""), 1}), probe,
              EngineOptions{lib, &clock, ProcessorFeatures{true, true, true, true}, 4});
    speech_engine->prepare();
    const auto r = speech_engine->transcribe({speech(), {}, "en"}).get();
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error().kind(), SpeechError::Kind::ModelUnavailable);
    EXPECT_TRUE(logs.contains(
        "speech engine not ready: speech model unavailable: the model file could not be read (NotFound)"));
}

// Processors the system reports free, one reading a second: each reading adds `free` seconds of
// idle time to the last.
struct ScriptedProcessors {
    std::mutex mu;
    std::optional<double> free = 2.0;
    double idle = 0;
    int readings = 0;

    ProcessorMeter::Read read() {
        return [this]() -> std::optional<platform::ProcessorTimes> {
            std::lock_guard lk(mu);
            if (!free) return std::nullopt;
            idle += *free;
            ++readings;
            platform::ProcessorTimes t;
            t.idle = std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::duration<double>(idle));
            t.at = std::chrono::steady_clock::time_point(std::chrono::seconds(readings));
            return t;
        };
    }
    void set(std::optional<double> f) {
        std::lock_guard lk(mu);
        free = f;
    }
};

TEST_F(EngineThreadTest, ATakeRunsOnNoMoreThreadsThanProcessorsWereFree) {
    velto::test::LogCapture logs;
    ScriptedProcessors processors;
    // Four processors: the engine's own count is two.
    auto speech_engine = start(
        source(), probe, EngineOptions{lib, &clock, ProcessorFeatures{true, true, true, true}, 4, processors.read()});
    struct Case {
        std::optional<double> free;
        bool prepared;
        int threads;
    } cases[] = {
        {1.0, false, 1}, {2.0, false, 2}, {1.1, true, 1}, {std::nullopt, false, 2}, {3.5, true, 2}, {0.2, false, 1},
    };
    for (const auto& c : cases) {
        processors.set(c.free);
        // A take's recording begins the window the reading covers, as the end of the last take does.
        if (c.prepared) speech_engine->prepare();
        ASSERT_TRUE(speech_engine->transcribe({speech(), {}, "en"}).get());
        const auto decodes = script.decodes();
        ASSERT_FALSE(decodes.empty());
        EXPECT_EQ(decodes.back().settings.threads, c.threads) << c.free.value_or(-1);
    }
    EXPECT_TRUE(logs.contains("speech engine: 1 of 2 threads for this take, 1.0 processors were free"));
}

TEST(ProcessorMeterTest, CountsIdleAndOwnTimeOverTheWindowAndNothingTooShortOrBackwards) {
    using platform::ProcessorTimes;
    using std::chrono::milliseconds;
    struct Case {
        milliseconds window, idle, own;
        std::optional<double> free;
    } cases[] = {
        {milliseconds(1'000), milliseconds(1'000), milliseconds(0), 1.0},
        {milliseconds(1'000), milliseconds(500), milliseconds(1'000), 1.5},  // its own threads ran
        {milliseconds(200), milliseconds(0), milliseconds(200), 1.0},
        {milliseconds(39), milliseconds(78), milliseconds(0), std::nullopt},  // too short to say
        {milliseconds(1'000), milliseconds(-10), milliseconds(0), std::nullopt},
    };
    for (const auto& c : cases) {
        std::vector<ProcessorTimes> readings{
            {std::chrono::seconds(100), std::chrono::seconds(5), std::chrono::steady_clock::time_point{}},
            {std::chrono::seconds(100) + c.idle, std::chrono::seconds(5) + c.own,
             std::chrono::steady_clock::time_point{} + c.window}};
        std::size_t next = 0;
        ProcessorMeter meter([&]() -> std::optional<ProcessorTimes> { return readings.at(next++); });
        const auto free = meter.free_since_mark();
        ASSERT_EQ(free.has_value(), c.free.has_value()) << c.window.count();
        if (free) {
            EXPECT_NEAR(*free, *c.free, 1e-9) << c.window.count();
        }
    }
    // A system that says nothing reads nothing.
    EXPECT_FALSE(ProcessorMeter([] { return std::optional<ProcessorTimes>(); }).free_since_mark());
}

TEST(ProcessorMeterTest, ThreadsForATakeKeepToTheFreeProcessors) {
    struct Case {
        int engine;
        std::optional<double> free;
        int threads;
    } cases[] = {
        {2, std::nullopt, 2}, {2, 0.0, 1}, {2, 1.0, 1}, {2, 1.5, 1}, {2, 1.75, 2},
        {2, 7.0, 2},          {8, 3.8, 4}, {8, 5.6, 5}, {1, 4.0, 1}, {4, std::numeric_limits<double>::quiet_NaN(), 4},
    };
    for (const auto& c : cases)
        EXPECT_EQ(threads_for_take(c.engine, c.free), c.threads) << c.engine << " " << c.free.value_or(-1);
}

TEST(ProcessorTimesTest, ThisProcessReadsItsOwnTimeAndTheProcessorsIdleTime) {
    const auto first = platform::processor_times();
    if (!first) GTEST_SKIP() << "the system says nothing of its processors' idle time";
    // Some processor time of this process's own between the readings, read as the test reads it:
    // spun until the process's own time is 20 ms on, however long a busy machine takes to give them
    // (at most 10 s). The C library's clock is no measure here: under Windows it counts wall time,
    // and a busy machine gave 20 ms of it for 10 ms of the process's own.
    const auto limit = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    volatile unsigned spin = 0;
    auto second = platform::processor_times();
    while (second && second->own - first->own < std::chrono::milliseconds(20) &&
           std::chrono::steady_clock::now() < limit) {
        for (unsigned i = 0; i < 100000; ++i) spin = spin + 1;
        second = platform::processor_times();
    }
    ASSERT_TRUE(second);
    EXPECT_GE(second->own - first->own, std::chrono::milliseconds(20));
    EXPECT_GE(second->idle, first->idle);
    EXPECT_GT(second->at, first->at);
}

}  // namespace
}  // namespace velto::speech::engine
