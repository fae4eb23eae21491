/*
 * Checks how window places are read, saved, judged and put back. A fake window answers geometry
 * queries and writes down the changes made to it, while Places supplies a temporary folder and a
 * clock that moves when the test says so. Saves go directly through save_windows or delayed
 * through spawn_saver, and wait_idle lets the delayed ones finish before the file is read.
 * Applying a saved place starts a period in which delayed saves are dropped, and one test has
 * several threads save while another reads the file.
 */
#include "app/windows/window_state.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>

#include "core/base/strict_json.h"
#include "tests/support/temp_dir.h"

namespace velto::app::windows {
namespace {

using namespace std::chrono_literals;
using platform::WindowPoint;
using platform::WindowSize;
using platform::WorkArea;

// A window with an 8-pixel frame and a 31-pixel title bar on the monitors it is given; any query
// can be made to fail.
class FakeWindow final : public platform::WindowControl {
public:
    WindowPoint position{10, 20};
    WindowSize outer{1000, 700};
    // The frame's two sides give 2 x 8 = 16 in width; the title bar and the lower edge give 31 + 8
    // = 39 in height.
    WindowSize frame{16, 39};
    bool maximized = false, minimized = false, gone = false;
    std::vector<WorkArea> monitors{{0, 0, 1920, 1040}};
    // Changes in the order they were made, so tests can check the sequence as well as the result.
    std::vector<std::string> calls;

    std::expected<WindowPoint, std::string> outer_position() const override { return answer(position); }
    std::expected<WindowSize, std::string> outer_size() const override { return answer(outer); }
    std::expected<WindowSize, std::string> inner_size() const override {
        return answer(WindowSize{outer.width - frame.width, outer.height - frame.height});
    }
    std::expected<bool, std::string> is_maximized() const override { return answer(maximized); }
    std::expected<bool, std::string> is_minimized() const override { return answer(minimized); }
    std::expected<void, std::string> set_min_size(double w, double h) override {
        calls.push_back("min " + std::to_string(int(w)) + "x" + std::to_string(int(h)));
        return {};
    }
    std::expected<void, std::string> set_position(WindowPoint p) override {
        calls.push_back("position " + std::to_string(p.x) + "," + std::to_string(p.y));
        position = p;
        return {};
    }
    // Takes the inner size and adds the frame, as a real window does: 984x661 gives an outer size
    // of 1000x700.
    std::expected<void, std::string> set_size(WindowSize inner) override {
        calls.push_back("size " + std::to_string(inner.width) + "x" + std::to_string(inner.height));
        outer = {inner.width + frame.width, inner.height + frame.height};
        return {};
    }
    // Just recorded; `maximized` stays as it was, so a test sets it itself.
    std::expected<void, std::string> maximize() override {
        calls.push_back("maximize");
        return {};
    }
    std::expected<std::vector<WorkArea>, std::string> monitor_work_areas() const override { return answer(monitors); }
    std::expected<void, platform::OsError> set_capture_protection(platform::CaptureProtection) override { return {}; }

private:
    template <class T>
    std::expected<T, std::string> answer(T value) const {
        // Stands for a window closed in the meantime: the queries fail, while the calls that
        // change it still succeed.
        if (gone) return std::unexpected(std::string("the window is gone"));
        return value;
    }
};

struct Places {
    test::TempDir dir;
    std::chrono::steady_clock::time_point now = std::chrono::steady_clock::now();
    // The two times are the delay before a save and the period without saves after placing. The
    // clock function reads `now` through `this`, so `now` is declared before `places` and a Places
    // must stay where it was made.
    WindowPlaces places{dir.path(), {200ms, 2500ms, [this] { return now; }}};
    std::filesystem::path file() const { return dir / "window-state.json"; }
    std::string text() const { return std::filesystem::exists(file()) ? test::read_text(file()) : ""; }
};

TEST(WindowState, ReadingRules) {
    test::TempDir dir;
    const auto path = dir / "window-state.json";
    EXPECT_TRUE(read_window_state(path).empty()) << "no file";
    // An entry count of 0 can mean that the whole file was dropped: one bad entry, such as
    // "home":7, takes the good one with it. Unknown fields like "dpi" are ignored. Positions must
    // fit a signed 32-bit number, so 2147483648 is one too large, while sizes are unsigned, so
    // 4294967295 still reads. Fractions, negative sizes and text after the object are refused.
    const struct {
        std::string text;
        std::size_t entries;
    } cases[] = {
        {R"({"velto":{"x":-8,"y":0,"width":1296,"height":856}})", 1},
        {R"( {"velto":{"x":1,"y":2,"width":3,"height":4,"maximized":true,"dpi":96}} )", 1},
        {R"({"velto":{"x":1,"y":2,"width":3}})", 0},
        {R"({"velto":{"x":1,"y":2,"width":-3,"height":4}})", 0},
        {R"({"velto":{"x":2147483648,"y":2,"width":3,"height":4}})", 0},
        {R"({"velto":{"x":1,"y":2,"width":4294967295,"height":4}})", 1},
        {R"({"velto":{"x":1.5,"y":2,"width":3,"height":4}})", 0},
        {R"({"velto":{"x":1,"y":2,"width":3,"height":4},"home":7})", 0},
        {R"({"velto":{"x":1,"y":2,"width":3,"height":4}} x)", 0},
        {R"([])", 0},
        {"{\"velto\":{\"x\":1,", 0},
    };
    for (const auto& c : cases) {
        test::write_text(path, c.text);
        EXPECT_EQ(read_window_state(path).size(), c.entries) << c.text;
    }
    test::write_text(path, R"({"velto":{"x":1,"y":2,"width":3,"height":4}})");
    // A missing "maximized" reads as false.
    EXPECT_EQ(read_window_state(path).at("velto"), (Saved{1, 2, 3, 4, false}));

    // Labels are written in sorted order, whatever order they are given in, so equal places give
    // equal text.
    EXPECT_EQ(window_state_text({{"velto-local", {5, 6, 7, 8, true}}, {"velto", {-8, 0, 1296, 856, false}}}),
              R"({"velto":{"x":-8,"y":0,"width":1296,"height":856,"maximized":false},)"
              R"("velto-local":{"x":5,"y":6,"width":7,"height":8,"maximized":true}})");
}

TEST(WindowState, SavingKeepsNormalGeometryOfAMaximizedWindowAndOtherLabels) {
    Places p;
    FakeWindow w;
    test::write_text(p.file(), R"({"other":{"x":1,"y":2,"width":300,"height":400,"dpi":1}})");
    p.places.save_windows("velto", w);
    // The other window's entry survives, rewritten in the known form: its "dpi" is gone and
    // "maximized" has been added.
    EXPECT_EQ(p.text(), R"({"other":{"x":1,"y":2,"width":300,"height":400,"maximized":false},)"
                        R"("velto":{"x":10,"y":20,"width":1000,"height":700,"maximized":false}})");

    // Maximized with an earlier entry: that geometry, marked maximized.
    w.maximized = true;
    w.position = {-8, -8};
    w.outer = {1936, 1056};
    p.places.save_windows("velto", w);
    // The window now reports -8,-8 and 1936x1056, but the entry keeps 10,20 and 1000x700. Saving
    // the maximized geometry would leave no normal size to go back to.
    EXPECT_EQ(read_window_state(p.file()).at("velto"), (Saved{10, 20, 1000, 700, true}));
    // Maximized without one: the maximized geometry.
    p.places.save_windows("velto-local", w);
    EXPECT_EQ(read_window_state(p.file()).at("velto-local"), (Saved{-8, -8, 1936, 1056, true}));

    // Minimized, gone, or unchanged: the file is not touched.
    const auto before = std::filesystem::last_write_time(p.file());
    const std::string text = p.text();
    // The file's time is set back an hour so that a rewrite with the same text would still be
    // noticed.
    std::filesystem::last_write_time(p.file(), before - 1h);
    w.maximized = false;
    w.minimized = true;
    p.places.save_windows("velto", w);
    // Minimized is tried for a label with an entry and for one without: neither may change the
    // file.
    p.places.save_windows("home", w);
    w.minimized = false;
    w.gone = true;
    p.places.save_windows("home", w);
    w.gone = false;
    w.maximized = true;
    // Maximized again, with an entry already marked so: the result equals what is stored, and
    // nothing is written.
    p.places.save_windows("velto", w);
    EXPECT_EQ(p.text(), text);
    EXPECT_EQ(std::filesystem::last_write_time(p.file()), before - 1h);

    // An ill-formed file is replaced by one holding only the saved window.
    test::write_text(p.file(), "{broken");
    w.maximized = false;
    p.places.save_windows("velto", w);
    EXPECT_EQ(read_window_state(p.file()).size(), 1u);

    // Without a data folder nothing is loaded or saved.
    WindowPlaces nowhere(std::nullopt);
    nowhere.save_windows("velto", w);
    // No folder is a valid state: saving does nothing and loading finds nothing, without an error.
    EXPECT_EQ(nowhere.load_for_window("velto", w), std::nullopt);
}

TEST(WindowState, LoadingNeedsAPlausibleSizeAndEnoughOfAMonitor) {
    Places p;
    FakeWindow w;
    // The second monitor lies to the left of the primary, covering x from -1280 to 0.
    w.monitors = {{0, 0, 1920, 1040}, {-1280, 0, 1280, 984}};
    const struct {
        Saved saved;
        bool usable;
    } cases[] = {
        {{100, 100, 200, 20000, true}, true},   {{100, 100, 199, 800, false}, false},
        {{100, 100, 800, 20001, false}, false}, {{1800, 100, 800, 600, false}, true},  // 120 pixels on the primary
        {{1801, 100, 800, 600, false}, false},                                         // 119
        {{-2000, 100, 839, 600, false}, false},                                        // 119 on the left monitor
        {{-2000, 100, 840, 600, false}, true},  {{100, 920, 800, 600, false}, true},
        {{100, 921, 800, 600, false}, false},
    };
    for (const auto& c : cases) {
        test::write_text(p.file(), window_state_text({{"velto", c.saved}}));
        EXPECT_EQ(p.places.load_for_window("velto", w).has_value(), c.usable) << c.saved.x << "," << c.saved.y;
    }
    // The last case above is refused; a usable place is read back as it was saved.
    test::write_text(p.file(), window_state_text({{"velto", {100, 100, 800, 600, false}}}));
    ASSERT_TRUE(p.places.load_for_window("velto", w));
    EXPECT_EQ(p.places.load_for_window("velto", w)->maximized, false);
    EXPECT_EQ(p.places.load_for_window("velto-local", w), std::nullopt);
    // With no monitor reported there is nothing the place could overlap, so it is not used.
    w.monitors.clear();
    test::write_text(p.file(), window_state_text({{"velto", {100, 100, 800, 600, false}}}));
    EXPECT_EQ(p.places.load_for_window("velto", w), std::nullopt);
}

TEST(WindowState, ApplyingSetsTheOuterSizeAndHoldsSavesOff) {
    Places p;
    FakeWindow w;
    p.places.apply_saved(w, {-1200, 40, 1000, 700, true}, 800, 480);
    // The saved size is an outer one, but set_size takes an inner one. The first call sets
    // 1000x700 and makes the window 1016x739 outside; the excess of 16 and 39 is then taken off,
    // giving 984x661. The position is set before and after sizing, and maximizing comes last so
    // that the normal geometry is in place beneath it.
    EXPECT_EQ(w.calls, (std::vector<std::string>{"min 800x480", "position -1200,40", "size 1000x700", "size 984x661",
                                                 "position -1200,40", "maximize"}));
    EXPECT_EQ(w.outer, (WindowSize{1000, 700}));

    // The moves that placing causes are not saved; after 2.5 s moves are saved again.
    auto shared = std::make_shared<FakeWindow>();
    p.places.spawn_saver("velto", shared);
    // 2499 ms after placing is still inside the period of 2500 ms, so this move is dropped too;
    // one more millisecond ends it.
    p.now += 2499ms;
    p.places.spawn_saver("velto", shared);
    p.places.wait_idle();
    EXPECT_FALSE(std::filesystem::exists(p.file()));
    p.now += 1ms;
    p.places.spawn_saver("velto", shared);
    p.places.wait_idle();
    EXPECT_TRUE(std::filesystem::exists(p.file()));
}

TEST(WindowState, AMoveOfTheOtherWindowWithinTheDelayReplacesThePendingSave) {
    Places p;
    auto velto = std::make_shared<FakeWindow>();
    auto local = std::make_shared<FakeWindow>();
    local->position = {500, 50};
    p.places.spawn_saver("velto", velto);
    // There is one pending save for all windows, not one per label. This call replaces the save
    // waiting for "velto", so the file ends up with "velto-local" alone.
    p.places.spawn_saver("velto-local", local);
    p.places.wait_idle();
    const auto saved = read_window_state(p.file());
    EXPECT_EQ(saved.size(), 1u);
    EXPECT_EQ(saved.at("velto-local").x, 500);

    // A window gone before its save: nothing written.
    velto->gone = true;
    p.places.spawn_saver("velto", velto);
    p.places.wait_idle();
    EXPECT_EQ(read_window_state(p.file()).size(), 1u);
}

// Delayed saves and close requests from several threads never leave a torn or half-written file.
TEST(WindowState, ConcurrentSavesNeverTearTheFile) {
    Places p;
    std::atomic<bool> done{false};
    std::atomic<int> bad_reads{0};
    std::thread reader([&] {
        while (!done) {
            // The file does not exist until the first save, and that is no bad read.
            if (!std::filesystem::exists(p.file())) continue;
            const auto text = test::read_text(p.file());
            auto doc = core::base::parse_strict(text);
            // An empty object counts as bad as well, since each save leaves at least one entry.
            if (!doc || !doc->is_object() || doc->empty()) ++bad_reads;
        }
    });
    std::vector<std::thread> writers;
    for (int t = 0; t < 4; ++t)
        writers.emplace_back([&, t] {
            FakeWindow w;
            // Two threads share each label, so they compete for the same entry as well as for the
            // file.
            const std::string label = t % 2 ? "velto" : "velto-local";
            for (int i = 0; i < 50; ++i) {
                // The position changes with every step, for example 2005,5 for thread 2 at step 5;
                // an unchanged place would be skipped and nothing written.
                w.position = {t * 1000 + i, i};
                p.places.save_windows(label, w);
                // The saver gets its own copy, since it may run after this thread's window has
                // gone out of scope.
                if (i % 10 == 0) p.places.spawn_saver(label, std::make_shared<FakeWindow>(w));
            }
        });
    for (auto& w : writers) w.join();
    // The delayed saves finish before the reader is stopped, so it watches their writes too.
    p.places.wait_idle();
    done = true;
    reader.join();
    EXPECT_EQ(bad_reads, 0);
    // Both labels must survive: a save that read the file, changed it and wrote it back without a
    // lock could drop the other's entry.
    EXPECT_EQ(read_window_state(p.file()).size(), 2u);
    // The temporary file of a save must not be left behind.
    EXPECT_FALSE(std::filesystem::exists(p.dir / "window-state.json.tmp"));
}

}  // namespace
}  // namespace velto::app::windows
