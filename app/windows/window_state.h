#pragma once
// Window places: the two web windows ("velto" and "velto-local") reopen where the person left them.
// One entry per window label is kept in "window-state.json" in the data folder, written 0.8 s after
// the last move or resize of either window and at once on a close request, and a newly built window
// gets its kept place when that place still fits the screens.
//
// Locks: one process-wide lock covers each read, change, write and rename of the file, so a delayed
// save and a close request never write the file at the same time; it is written to a temporary
// name, flushed and renamed. The hold-off instant has its own lock, held only to read or set it.
// One timer thread per WindowPlaces runs the delayed saves; a later move replaces the pending save
// (of either window), so at most one save is pending. Window queries made by a save may wait for
// the shell's event loop. A save still pending when the WindowPlaces ends is dropped.
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <thread>

#include "core/base/stop.h"
#include "platform/window_control.h"

namespace velto::app::windows {

inline constexpr std::string_view kWindowStateFileName = "window-state.json";
inline constexpr std::string_view kWindowStateLogTarget = "velto_windows_lib::window_state";

// One window's kept place: its outer frame in physical virtual-screen pixels. A maximized window
// keeps the last normal geometry that was kept before it was maximized.
struct Saved {
    std::int32_t x = 0;
    std::int32_t y = 0;
    std::uint32_t width = 0;
    std::uint32_t height = 0;
    bool maximized = false;
    bool operator==(const Saved&) const = default;
};

// Kept places by window label, in ascending byte order of the label.
using SavedPlaces = std::map<std::string, Saved>;

// The whole file; anything missing, unreadable or ill-formed reads as an empty map.
SavedPlaces read_window_state(const std::filesystem::path& path);
// The compact form written to the file: {"velto":{"x":-8,"y":0,"width":1296,"height":856,"maximized":false}}.
std::string window_state_text(const SavedPlaces& places);

// Whether the label is one of the two windows whose places are kept.
bool keeps_place(std::string_view label);

class WindowPlaces {
public:
    struct Options {
        std::chrono::milliseconds save_delay{800};
        std::chrono::milliseconds hold_off{2500};
        // The present instant for the hold-off (tests move it by hand).
        std::function<std::chrono::steady_clock::time_point()> now = [] { return std::chrono::steady_clock::now(); };
    };

    // `data_folder`: none when it cannot be resolved; then nothing is loaded or saved.
    explicit WindowPlaces(std::optional<std::filesystem::path> data_folder);
    WindowPlaces(std::optional<std::filesystem::path> data_folder, Options options);
    ~WindowPlaces();
    WindowPlaces(const WindowPlaces&) = delete;
    WindowPlaces& operator=(const WindowPlaces&) = delete;

    // The usable kept place of the label: a size of 200 to 20000 each way that overlaps some
    // monitor's work area by at least 120 pixels both ways.
    std::optional<Saved> load_for_window(std::string_view label, const platform::WindowControl& window) const;
    // Gives the window its kept place, outer size included; each step runs even when one before failed.
    void apply_saved(platform::WindowControl& window, const Saved& saved, double min_width, double min_height);
    // Moves and resizes in the next 2.5 s are taken for the program's own placing and not saved.
    void hold_off_saves();
    // A move or resize: saves the window's place after the save delay unless another move of either
    // window comes first, or nothing when saves are held off.
    void spawn_saver(std::string label, std::shared_ptr<platform::WindowControl> window);
    // Writes the window's current place now (a close request).
    void save_windows(std::string_view label, const platform::WindowControl& window);

    // Waits until no delayed save is pending or running.
    void wait_idle();

private:
    void timer_loop(core::base::StopToken stop);
    std::filesystem::path file() const { return *folder_ / kWindowStateFileName; }

    std::optional<std::filesystem::path> folder_;
    Options options_;

    std::mutex hold_mu_;
    std::optional<std::chrono::steady_clock::time_point> hold_until_;

    struct DueSave {
        std::string label;
        std::shared_ptr<platform::WindowControl> window;
        std::chrono::steady_clock::time_point due;
    };
    std::mutex timer_mu_;
    core::base::StopCondition timer_cv_;
    std::optional<DueSave> pending_;
    bool saving_ = false;
    core::base::StopThread timer_;
};

}  // namespace velto::app::windows
