#include "app/velto_import/removal.h"

#include <atomic>
#include <mutex>

#include "core/store/file_ops.h"
#include "core/velto_import/files.h"
#include "platform/local_time.h"

namespace velto::app::velto_import {
namespace {

namespace vi = core::velto_import;
std::atomic<std::uint64_t>& last_look_record() {
    static std::atomic<std::uint64_t> at{0};
    return at;
}

std::filesystem::path leaving_path(const state::AppState& state, std::string_view user_id) {
    return vi::import_folder(state.data_folder, user_id) / std::string(vi::kLeavingFile);
}

}  // namespace

std::uint64_t last_look_ms() { return last_look_record().load(); }
void forget_last_look() { last_look_record().store(0); }

std::uint64_t leaving_count(const state::AppState& state, std::string_view user_id) {
    std::lock_guard lk(vi::file_lock());
    auto list = vi::read_waiting(core::store::real_file_ops(), leaving_path(state, user_id));
    if (!list) return 0;
    std::uint64_t n = 0;
    for (const auto& w : *list) n += w.owner == user_id ? 1 : 0;
    return n;
}

vi::Stamp stamp_in_five_minutes(std::chrono::system_clock::time_point now) {
    const auto civil = platform::local_civil_time(now + std::chrono::seconds(300));
    if (!civil) return {};
    return vi::Stamp{static_cast<std::int32_t>(civil->year),    static_cast<std::uint32_t>(civil->month),
                     static_cast<std::uint32_t>(civil->day),    static_cast<std::uint32_t>(civil->hour),
                     static_cast<std::uint32_t>(civil->minute), static_cast<std::uint32_t>(civil->second)};
}

vi::Stamp stamp_in_five_minutes() { return stamp_in_five_minutes(std::chrono::system_clock::now()); }

bool differs_from_key(const vi::Waiting& entry, const vi::Waiting& key) {
    return entry.owner != key.owner || entry.mac12 != key.mac12 || entry.dir != key.dir || entry.name != key.name ||
           entry.sha256 != key.sha256;
}

}  // namespace velto::app::velto_import
