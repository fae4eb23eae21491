#include "app/velto_import/hold_points.h"

#ifndef VELTO_IMPORT_HOLD_POINTS
#define VELTO_IMPORT_HOLD_POINTS 0
#endif

#if VELTO_IMPORT_HOLD_POINTS
#include <atomic>
#include <charconv>
#include <condition_variable>
#include <mutex>
#include <optional>
#include <string>

#include "app/velto_import/rows.h"
#include "core/base/log.h"
#include "core/store/file_ops.h"
#include "platform/environment.h"
#endif

namespace velto::app::velto_import {

#if VELTO_IMPORT_HOLD_POINTS
namespace {

struct HoldPlace {
    std::string name;
    unsigned times = 1;
};

std::optional<HoldPlace> hold_place_asked() {
    static const std::optional<HoldPlace> asked = []() -> std::optional<HoldPlace> {
        const auto text = platform::system_environment().get("VELTO_TEST_IMPORT_HOLD");
        if (!text || text->empty()) return std::nullopt;
        HoldPlace place;
        const auto at = text->find('@');
        place.name = text->substr(0, at);
        if (at != std::string::npos) {
            const auto* first = text->data() + at + 1;
            const auto* last = text->data() + text->size();
            if (std::from_chars(first, last, place.times).ptr != last || place.times == 0) return std::nullopt;
        }
        return place;
    }();
    return asked;
}

}  // namespace

void hold_for_test(std::string_view place) {
    const auto asked = hold_place_asked();
    if (!asked || asked->name != place) return;
    static std::atomic<unsigned> reached{0};
    if (reached.fetch_add(1) + 1 != asked->times) return;
    core::base::log_warn(kImportTarget, "velto import: held at {} for a test", place);
    static std::mutex mu;
    static std::condition_variable never;
    std::unique_lock lk(mu);
    never.wait(lk, [] { return false; });
}

namespace {

const std::optional<std::string>& fail_place_asked() {
    static const std::optional<std::string> asked = []() -> std::optional<std::string> {
        auto text = platform::system_environment().get("VELTO_TEST_IMPORT_FAIL");
        if (!text || text->empty()) return std::nullopt;
        return text;
    }();
    return asked;
}

}  // namespace

bool fail_once_for_test(std::string_view place) {
    const auto& asked = fail_place_asked();
    if (!asked || *asked != place) return false;
    static std::atomic<bool> failed{false};
    if (failed.exchange(true)) return false;
    core::base::log_warn(kImportTarget, "velto import: {} fails once for a test", place);
    return true;
}

bool refused_for_test(std::string_view place, const std::filesystem::path& folder) {
    const auto& asked = fail_place_asked();
    if (!asked || *asked != place) return false;
    return core::store::exists(core::store::real_file_ops(), folder / kRefusedForTest);
}
#else
void hold_for_test(std::string_view) {}
bool fail_once_for_test(std::string_view) { return false; }
bool refused_for_test(std::string_view, const std::filesystem::path&) { return false; }
#endif

bool hold_points_built() { return VELTO_IMPORT_HOLD_POINTS != 0; }

}  // namespace velto::app::velto_import
