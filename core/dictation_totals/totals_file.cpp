/*
 * Counts dictations into a per-person Totals record and keeps that record as a JSON file.
 * read_or_seed is the way in: it asks read_file what is on disk, then either returns those totals
 * or rebuilds them by running Totals::count over the history, and saves the result unless the
 * existing file could not be read. All additions saturate, and the application and day lists are
 * bounded, so a record stays small however long it is used. The file functions share the names
 * made by file_stem_for, which the removal of other people's files matches in reverse.
 */
#include "core/dictation_totals/totals_file.h"

#include <fmt/format.h>
#include <algorithm>
#include <limits>

#include "core/base/log.h"
#include "core/base/record_write.h"
#include "core/base/unicode.h"
#include "core/base/utf8.h"

namespace velto::core::dictation_totals {
namespace fs = std::filesystem;
namespace {

constexpr std::string_view kTarget = "velto_core::dictation_totals";

void add_to(std::uint64_t& total, std::uint64_t more) {
    // Compares against the room left, so the sum itself never wraps: with a total two below the
    // maximum, adding 5 gives the maximum, and it stays there.
    total = total > std::numeric_limits<std::uint64_t>::max() - more ? std::numeric_limits<std::uint64_t>::max()
                                                                     : total + more;
}

fs::path with_extension(const fs::path& path, std::string_view ext) {
    fs::path p = path;
    p.replace_extension(ext);
    return p;
}

// The civil date of a day number counted from 1970-01-01 (proleptic Gregorian).
std::string civil(std::int64_t days) {
    // Moves day 0 to 0000-03-01, so that a leap day is the last day of its counting year and month
    // lengths follow one formula. Day 0 becomes 719468: era 4, day 135080 of the era, year 369 of
    // the era, day 306 of that year, month index 10, which gives 1970-01-01.
    days += 719468;
    const std::int64_t era = (days >= 0 ? days : days - 146096) / 146097;
    const std::int64_t doe = days - era * 146097;
    const std::int64_t yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
    const std::int64_t doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
    const std::int64_t mp = (5 * doy + 2) / 153;
    const std::int64_t d = doy - (153 * mp + 2) / 5 + 1;
    const std::int64_t m = mp < 10 ? mp + 3 : mp - 9;
    // January and February close the March-based year, so they belong to the next civil year.
    const std::int64_t y = yoe + era * 400 + (m <= 2);
    return fmt::format("{:04}-{:02}-{:02}", y, m, d);
}

// The application name as counted: trimmed, at most 80 characters.
std::string app_name(std::string_view raw) {
    const std::string_view trimmed = core::base::trim_white(raw);
    std::size_t i = 0;
    // Steps by whole characters, so the cut at the limit falls between characters and not inside a
    // multi-byte one.
    for (std::size_t n = 0; i < trimmed.size() && n < kMaxAppNameChars; ++n) core::base::char_at(trimmed, i, &i);
    return std::string(trimmed.substr(0, i));
}

}  // namespace

std::uint64_t word_count(std::string_view text) {
    std::uint64_t words = 0;
    bool in_word = false;
    for (std::size_t i = 0; i < text.size();) {
        const bool white = core::base::is_white_space(core::base::char_at(text, i, &i));
        // Only the step from white space, or from the start, into a word counts, so repeated,
        // leading and trailing spaces add nothing: "  a  b " gives 2.
        if (!white && !in_word) ++words;
        in_word = !white;
    }
    return words;
}

std::string day_of(std::uint64_t at_ms, std::int32_t offset_minutes) {
    constexpr std::uint64_t kCap = (std::uint64_t{1} << 62) - 1;
    const std::int64_t t =
        at_ms >= (std::uint64_t{1} << 63) ? static_cast<std::int64_t>(kCap) : static_cast<std::int64_t>(at_ms);
    const std::int64_t local = t + std::int64_t{offset_minutes} * 60'000;
    constexpr std::int64_t kDay = 86'400'000;
    // Rounds down for negative times too, where plain division would round towards zero: at_ms 0
    // at an offset of -60 minutes is -3,600,000 ms, hence day -1, 1969-12-31.
    const std::int64_t day = local >= 0 ? local / kDay : -((-local + kDay - 1) / kDay);
    return civil(day);
}

void Totals::count(const history::HistoryItem& item, std::int32_t offset_minutes) {
    const std::uint64_t n = word_count(item.text);
    version = 1;
    add_to(dictations, 1);
    add_to(words, n);
    // A duration of 0 means the length is not known. Such a dictation adds to neither sum, so
    // spoken_ms and timed_words always cover the same dictations and can be divided by each other.
    if (item.duration_ms != 0) {
        add_to(spoken_ms, item.duration_ms);
        add_to(timed_words, n);
    }
    if (item.target_app && n != 0) {
        std::string name = app_name(*item.target_app);
        if (!name.empty()) {
            // Once the map is full, a new name is counted under "", while names already present
            // keep growing. The "" entry may come on top of the 200 names.
            if (!apps.contains(name) && apps.size() >= kMaxApps) name.clear();
            add_to(apps[name], n);
        }
    }
    std::string day = day_of(item.at_ms, offset_minutes);
    // Dates in this form sort as text in calendar order, so the list stays ascending and free of
    // duplicates even when the history arrives newest first.
    auto at = std::lower_bound(days.begin(), days.end(), day);
    if (at != days.end() && *at == day) return;
    days.insert(at, std::move(day));
    // Drops from the front, the oldest days. When the list is full, a day older than all the
    // others is inserted and dropped again at once.
    if (days.size() > kMaxDays)
        days.erase(days.begin(), days.begin() + static_cast<std::ptrdiff_t>(days.size() - kMaxDays));
}

std::string to_json(const Totals& totals) { return core::base::to_json_text(totals); }

Totals seeded_from(const std::vector<history::HistoryItem>& items, std::int32_t offset_minutes) {
    Totals t;
    t.version = 1;
    // Set even for an empty history; read_or_seed accepts only a file with this mark and would
    // otherwise seed again at each start.
    t.seeded = true;
    for (const auto& item : items) t.count(item, offset_minutes);
    return t;
}

std::string_view source_name(TotalsSource source) {
    switch (source) {
        case TotalsSource::Read: return "Read";
        case TotalsSource::Seeded: return "Seeded";
        case TotalsSource::Recovered: return "Recovered";
    }
    return "Read";
}

std::string file_stem_for(std::string_view id) {
    std::string kept;
    for (char c : id) {
        if (kept.size() == 64) break;
        if ((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-') kept += c;
    }
    // The prefix keeps the fallback apart from real ids: an id spelled "unknown" gives
    // "id-unknown", and "a.b" gives "id-ab".
    return kept.empty() ? "unknown" : "id-" + kept;
}

fs::path file_for(const fs::path& totals_folder, std::string_view id) {
    return totals_folder / (file_stem_for(id) + ".json");
}

FileRead read_file(const fs::path& path, store::FileOps& ops) {
    auto bytes = ops.read(path, kTotalsReadLimit);
    if (!bytes) {
        if (bytes.error().kind == base::ReadFailure::Missing) return {};
        // Being too large is a lasting state and counts as damage, so the file gets moved aside.
        // Other read errors may pass and leave the file where it is.
        if (base::is_too_large(bytes.error())) {
            core::base::log_warn(kTarget,
                                 "dictation totals: the file is larger than the {} bytes it can hold; not read",
                                 kTotalsReadLimit);
            return {FileRead::Kind::Damaged, {}, {}};
        }
        return {FileRead::Kind::Unreadable, {}, bytes.error().code};
    }
    auto totals = core::base::from_text<Totals>(*bytes);
    if (!totals) return {FileRead::Kind::Damaged, {}, {}};
    return {FileRead::Kind::Parsed, std::move(*totals), {}};
}

void move_aside(const fs::path& path, store::FileOps& ops) {
    if (auto ec = ops.rename(path, with_extension(path, "bak")))
        core::base::log_warn(kTarget, "dictation totals: the unreadable file could not be moved aside: {}",
                             store::kind_name(ec));
}

ReadOrSeed read_or_seed(const fs::path& path, const std::vector<history::HistoryItem>& seed,
                        std::int32_t offset_minutes, store::FileOps& ops) {
    FileRead read = read_file(path, ops);
    if (read.kind == FileRead::Kind::Parsed && read.totals.seeded)
        return {std::move(read.totals), TotalsSource::Read, false};
    if (read.kind == FileRead::Kind::Unreadable) {
        core::base::log_warn(kTarget, "dictation totals cannot be read now: {}", store::kind_name(read.error));
        // Nothing is saved here, because the file may still hold good counts that a save would
        // replace with the smaller seeded ones.
        return {seeded_from(seed, offset_minutes), TotalsSource::Seeded, true};
    }
    TotalsSource source = TotalsSource::Seeded;
    if (read.kind == FileRead::Kind::Damaged) {
        // Must come before the save below, which writes to the same path.
        move_aside(path, ops);
        source = TotalsSource::Recovered;
    }
    ReadOrSeed out{seeded_from(seed, offset_minutes), source, false};
    // A failed save is only logged; the caller still gets usable totals.
    if (auto ec = save(path, out.totals, ops))
        core::base::log_warn(kTarget, "dictation totals not saved: {}", store::kind_name(ec));
    return out;
}

std::error_code save(const fs::path& path, const Totals& totals, store::FileOps& ops) {
    if (auto ec = ops.create_directories(path.parent_path())) return ec;
    return store::write_replacing(ops, path, to_json(totals), with_extension(path, "tmp").filename().string());
}

void remove_files(const fs::path& path, store::FileOps& ops) {
    for (const auto& p : {path, with_extension(path, "tmp"), with_extension(path, "bak")}) {
        if (auto ec = ops.remove(p); ec && !store::is_not_found(ec))
            core::base::log_warn(kTarget, "dictation totals not removed: {}", store::kind_name(ec));
    }
}

bool files_left(const fs::path& path, store::FileOps& ops) {
    for (const auto& p : {path, with_extension(path, "tmp"), with_extension(path, "bak")}) {
        auto st = ops.status(p, store::FollowLinks::Yes);
        // Any error other than "not found" counts as left, so a file that cannot be checked is not
        // reported as removed.
        if (st || !store::is_not_found(st.error())) return true;
    }
    return false;
}

void remove_for(const fs::path& totals_folder, std::string_view id, store::FileOps& ops) {
    remove_files(file_for(totals_folder, id), ops);
}

namespace {
// "id-<letters, digits, dashes>" or "unknown", as file_stem_for gives them.
bool is_totals_stem(std::string_view stem) {
    if (stem == "unknown") return true;
    // 67 is the three characters of "id-" plus the 64 that file_stem_for keeps at most; a bare
    // "id-" is never produced by it.
    if (!stem.starts_with("id-") || stem.size() == 3 || stem.size() > 67) return false;
    return std::all_of(stem.begin() + 3, stem.end(), [](char c) {
        return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-';
    });
}

// The stem of a name of the totals folder's grammar: "<stem>.json", "<stem>.bak", "<stem>.tmp" or
// a temporary "<stem>.tmp-<12 hex>"; empty for any other name.
std::string_view totals_stem_of(std::string_view name) {
    if (const auto temp = base::tmp_base_of(name); !temp.empty()) {
        // Cuts the four characters of ".tmp" to leave the stem.
        const std::string_view stem = temp.substr(0, temp.size() - 4);
        return is_totals_stem(stem) ? stem : std::string_view();
    }
    const std::string_view ext = store::extension_of(name);
    if (ext != "tmp" && ext != "bak" && ext != "json") return {};
    const std::string_view stem = name.substr(0, name.size() - ext.size() - 1);
    return is_totals_stem(stem) ? stem : std::string_view();
}
}  // namespace

void remove_others(const fs::path& totals_folder, std::string_view id, store::FileOps& ops) {
    const std::string own = file_stem_for(id);
    store::remove_own_files(
        ops, totals_folder,
        [&](std::string_view name) {
            const auto stem = totals_stem_of(name);
            // Names outside the grammar give an empty stem and are left alone, as are the person's
            // own file, backup and temporaries.
            return !stem.empty() && stem != own;
        },
        kTarget, "dictation totals of others", "files");
}

}  // namespace velto::core::dictation_totals
