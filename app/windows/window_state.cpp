#include "app/windows/window_state.h"

#include <algorithm>
#include <limits>
#include <optional>

#include <fmt/format.h>

#include "core/base/atomic_file.h"
#include "core/base/log.h"
#include "core/base/stop.h"
#include "core/base/strict_json.h"
#include "core/store/file_ops.h"
#include "platform/process.h"

namespace velto::app::windows {
namespace {

constexpr std::uint32_t kMinSide = 200;
constexpr std::uint32_t kMaxSide = 20000;
constexpr std::int64_t kMinOverlap = 120;

// Every read, change and replace of a window-state file, in the whole process.
std::mutex& file_mutex() {
    static std::mutex mu;
    return mu;
}

template <class T>
std::optional<T> integer_field(const nlohmann::ordered_json& entry, const char* name) {
    const auto it = entry.find(name);
    if (it == entry.end()) return std::nullopt;
    if (it->is_number_unsigned()) {
        const auto v = it->get<std::uint64_t>();
        if (v > static_cast<std::uint64_t>(std::numeric_limits<T>::max())) return std::nullopt;
        return static_cast<T>(v);
    }
    if (it->is_number_integer()) {
        const auto v = it->get<std::int64_t>();
        if (v < static_cast<std::int64_t>(std::numeric_limits<T>::min()) ||
            v > static_cast<std::int64_t>(std::numeric_limits<T>::max()))
            return std::nullopt;
        return static_cast<T>(v);
    }
    return std::nullopt;
}

std::optional<Saved> entry_of(const nlohmann::ordered_json& entry) {
    if (!entry.is_object()) return std::nullopt;
    const auto x = integer_field<std::int32_t>(entry, "x");
    const auto y = integer_field<std::int32_t>(entry, "y");
    const auto width = integer_field<std::uint32_t>(entry, "width");
    const auto height = integer_field<std::uint32_t>(entry, "height");
    if (!x || !y || !width || !height) return std::nullopt;
    Saved saved{*x, *y, *width, *height, false};
    if (const auto it = entry.find("maximized"); it != entry.end()) {
        if (!it->is_boolean()) return std::nullopt;
        saved.maximized = it->get<bool>();
    }
    return saved;
}

bool overlaps_enough(const Saved& s, const platform::WorkArea& a) {
    const std::int64_t horizontal = std::min<std::int64_t>(std::int64_t{s.x} + s.width, std::int64_t{a.x} + a.width) -
                                    std::max<std::int64_t>(s.x, a.x);
    const std::int64_t vertical = std::min<std::int64_t>(std::int64_t{s.y} + s.height, std::int64_t{a.y} + a.height) -
                                  std::max<std::int64_t>(s.y, a.y);
    return horizontal >= kMinOverlap && vertical >= kMinOverlap;
}

}  // namespace

namespace {
// The places a window-state file holds; none when its text is not one velto wrote.
std::optional<SavedPlaces> places_of(std::string_view text) {
    auto doc = core::base::parse_strict(text);
    if (!doc || !doc->is_object()) return std::nullopt;
    SavedPlaces places;
    for (const auto& [label, value] : doc->items()) {
        auto saved = entry_of(value);
        if (!saved) return std::nullopt;
        places.emplace(label, *saved);
    }
    return places;
}
}  // namespace

SavedPlaces read_window_state(const std::filesystem::path& path) {
    auto text = core::base::read_file(path);
    if (!text) return {};
    return places_of(*text).value_or(SavedPlaces{});
}

std::string window_state_text(const SavedPlaces& places) {
    std::string out = "{";
    for (const auto& [label, s] : places) {
        if (out.size() > 1) out += ',';
        out += fmt::format("{}:{{\"x\":{},\"y\":{},\"width\":{},\"height\":{},\"maximized\":{}}}",
                           nlohmann::json(label).dump(), s.x, s.y, s.width, s.height, s.maximized);
    }
    return out + "}";
}

bool keeps_place(std::string_view label) { return label == "velto" || label == "velto-local"; }

WindowPlaces::WindowPlaces(std::optional<std::filesystem::path> data_folder)
    : WindowPlaces(std::move(data_folder), Options{}) {}

WindowPlaces::WindowPlaces(std::optional<std::filesystem::path> data_folder, Options options)
    : folder_(std::move(data_folder)), options_(std::move(options)), timer_([this](core::base::StopToken stop) {
          platform::set_thread_name("velto-places");
          timer_loop(stop);
      }) {}

WindowPlaces::~WindowPlaces() {
    timer_.request_stop();
    timer_cv_.notify_all();
}

std::optional<Saved> WindowPlaces::load_for_window(std::string_view label,
                                                   const platform::WindowControl& window) const {
    if (!folder_) return std::nullopt;
    SavedPlaces places;
    {
        std::lock_guard lk(file_mutex());
        places = read_window_state(file());
    }
    const auto it = places.find(std::string(label));
    if (it == places.end()) return std::nullopt;
    const Saved& s = it->second;
    if (s.width < kMinSide || s.width > kMaxSide || s.height < kMinSide || s.height > kMaxSide) return std::nullopt;
    const auto areas = window.monitor_work_areas();
    if (!areas) return std::nullopt;
    if (std::ranges::any_of(*areas, [&](const platform::WorkArea& a) { return overlaps_enough(s, a); })) return s;
    return std::nullopt;
}

void WindowPlaces::apply_saved(platform::WindowControl& window, const Saved& saved, double min_width,
                               double min_height) {
    hold_off_saves();
    (void)window.set_min_size(min_width, min_height);
    (void)window.set_position({saved.x, saved.y});
    (void)window.set_size({saved.width, saved.height});
    // The size set is the inner area's: take the frame off so that the outer size is the kept one.
    const auto outer = window.outer_size();
    const auto inner = window.inner_size();
    if (outer && inner) {
        const std::uint32_t frame_w = outer->width > inner->width ? outer->width - inner->width : 0;
        const std::uint32_t frame_h = outer->height > inner->height ? outer->height - inner->height : 0;
        (void)window.set_size(
            {saved.width > frame_w ? saved.width - frame_w : 0, saved.height > frame_h ? saved.height - frame_h : 0});
    }
    (void)window.set_position({saved.x, saved.y});
    if (saved.maximized) (void)window.maximize();
}

void WindowPlaces::hold_off_saves() {
    std::lock_guard lk(hold_mu_);
    hold_until_ = options_.now() + options_.hold_off;
}

void WindowPlaces::spawn_saver(std::string label, std::shared_ptr<platform::WindowControl> window) {
    {
        std::lock_guard lk(hold_mu_);
        if (hold_until_ && options_.now() < *hold_until_) return;
    }
    {
        std::lock_guard lk(timer_mu_);
        pending_ = DueSave{std::move(label), std::move(window), std::chrono::steady_clock::now() + options_.save_delay};
    }
    timer_cv_.notify_all();
}

void WindowPlaces::save_windows(std::string_view label, const platform::WindowControl& window) {
    if (!folder_) return;
    // Ask the window before taking the file lock: its answers may wait for the event loop.
    const auto position = window.outer_position();
    const auto size = window.outer_size();
    const bool maximized = window.is_maximized().value_or(false);
    const bool minimized = window.is_minimized().value_or(false);

    std::lock_guard lk(file_mutex());
    // A file at the name that is not velto's window state is set aside with its bytes first; one
    // that cannot be read now is never written over.
    const auto text = core::store::read_own(
        core::store::real_file_ops(), file(), [](std::string_view t) { return places_of(t).has_value(); },
        kWindowStateLogTarget, "window state");
    if (!text && text.error().kind == core::base::ReadFailure::Unreadable) return;
    SavedPlaces places = text ? places_of(*text).value_or(SavedPlaces{}) : SavedPlaces{};
    const auto old_it = places.find(std::string(label));
    // Points into `places`, which is not changed before the last use.
    const Saved* old = old_it == places.end() ? nullptr : &old_it->second;
    Saved next;
    if (minimized) {
        if (!old) return;
        next = *old;
    } else if (maximized && old) {
        next = *old;
        next.maximized = true;
    } else {
        if (!position || !size) return;
        next = {position->x, position->y, size->width, size->height, maximized};
    }
    if (old && *old == next) return;
    places[std::string(label)] = next;
    core::base::AtomicWriteOptions options;
    options.temp_name = std::string(kWindowStateFileName) + ".tmp";
    if (auto written = core::base::write_file_atomic(file(), window_state_text(places), options); !written)
        core::base::log_warn(kWindowStateLogTarget, "window state: {}", written.error());
}

void WindowPlaces::wait_idle() {
    std::unique_lock lk(timer_mu_);
    timer_cv_.wait(lk, [&] { return !pending_ && !saving_; });
}

void WindowPlaces::timer_loop(core::base::StopToken stop) {
    std::unique_lock lk(timer_mu_);
    while (!stop.stop_requested()) {
        if (!pending_) {
            timer_cv_.wait(lk, stop, [&] { return pending_.has_value(); });
            continue;
        }
        const auto due = pending_->due;
        if (std::chrono::steady_clock::now() < due) {
            // Woken early by a newer move (which moves the due time) or by the end.
            timer_cv_.wait_until(lk, stop, due, [&] { return !pending_ || pending_->due != due; });
            continue;
        }
        DueSave job = std::move(*pending_);
        pending_.reset();
        saving_ = true;
        lk.unlock();
        save_windows(job.label, *job.window);
        job.window.reset();
        lk.lock();
        saving_ = false;
        timer_cv_.notify_all();
    }
}

}  // namespace velto::app::windows
