#pragma once
// The dictation totals of one person: how many dictations, words and milliseconds of speech, the
// words per application and the days with dictations, counted on this PC for as long as the person
// uses it. Kept as a small plain JSON file per person in the folder "dictation-totals"; when no
// usable file exists they are seeded from the person's history. A damaged file is moved aside to
// "<stem>.bak". Plain file work on the calling thread; the loaded person's own files are read and
// written with the totals lock held (see app/totals).
#include <cstdint>
#include <expected>
#include <filesystem>
#include <map>
#include <string>
#include <string_view>
#include <system_error>
#include <tuple>
#include <vector>

#include "core/base/record.h"
#include "core/history/history.h"
#include "core/store/file_ops.h"

namespace velto::core::dictation_totals {

inline constexpr std::size_t kMaxApps = 200;
inline constexpr std::size_t kMaxDays = 730;
inline constexpr std::size_t kMaxAppNameChars = 80;
// The most a totals file can sensibly hold (200 applications' names and 730 days are under 40 KiB).
// A larger file is not read: it is damaged, moved aside as one that does not parse.
inline constexpr std::uint64_t kTotalsReadLimit = 256u << 10;

struct Totals {
    std::uint32_t version = 0;  // 1 once anything was counted
    bool seeded = false;        // built from the history; a file without it is not used
    std::uint64_t dictations = 0;
    std::uint64_t words = 0;
    std::uint64_t spoken_ms = 0;                // recording time of the dictations whose length is known
    std::uint64_t timed_words = 0;              // the words of those same dictations
    std::map<std::string, std::uint64_t> apps;  // words by application; "" collects the rest
    std::vector<std::string> days;              // YYYY-MM-DD, ascending, at most 730
    bool operator==(const Totals&) const = default;

    // Counts one dictation; its day is taken at `offset_minutes` east of UTC.
    void count(const history::HistoryItem& item, std::int32_t offset_minutes);

    static constexpr bool kAlsoReadsAsArray = true;
    static constexpr auto fields() {
        using namespace core::base;
        return std::tuple{with_default("version", &Totals::version),
                          with_default("seeded", &Totals::seeded),
                          with_default("dictations", &Totals::dictations),
                          with_default("words", &Totals::words),
                          with_default("spokenMs", &Totals::spoken_ms),
                          with_default("timedWords", &Totals::timed_words),
                          with_default("apps", &Totals::apps),
                          with_default("days", &Totals::days)};
    }
};

// The compact JSON object of the file (also the dictation_totals command's answer).
std::string to_json(const Totals& totals);

// Words: maximal runs of characters that are not Unicode white space.
std::uint64_t word_count(std::string_view text);
// The local calendar day of a time in ms since 1970 at an offset in minutes, as YYYY-MM-DD.
std::string day_of(std::uint64_t at_ms, std::int32_t offset_minutes);

// Totals built from a history list (newest first), seeded.
Totals seeded_from(const std::vector<history::HistoryItem>& items, std::int32_t offset_minutes);

enum class TotalsSource { Read, Seeded, Recovered };
std::string_view source_name(TotalsSource source);

// "id-" and the id's first 64 ASCII letters, digits and hyphens; "unknown" when none.
std::string file_stem_for(std::string_view id);
std::filesystem::path file_for(const std::filesystem::path& totals_folder, std::string_view id);

// What the file holds, without seeding.
struct FileRead {
    enum class Kind { Missing, Unreadable, Parsed, Damaged };
    Kind kind = Kind::Missing;
    Totals totals;          // when Parsed
    std::error_code error;  // when Unreadable
};
FileRead read_file(const std::filesystem::path& path, store::FileOps& ops = store::real_file_ops());

// Moves a damaged file to "<stem>.bak", replacing an older one; a failure is logged.
void move_aside(const std::filesystem::path& path, store::FileOps& ops = store::real_file_ops());

struct ReadOrSeed {
    Totals totals;
    TotalsSource source = TotalsSource::Read;
    bool unreadable = false;  // the file is there but could not be read; it must not be written over
};
// The person's totals as read, or seeded from the history (saved unless the file could not be read).
ReadOrSeed read_or_seed(const std::filesystem::path& path, const std::vector<history::HistoryItem>& seed,
                        std::int32_t offset_minutes, store::FileOps& ops = store::real_file_ops());

// Writes the file through "<stem>.tmp" (flushed, then renamed); the temporary stays on failure.
std::error_code save(const std::filesystem::path& path, const Totals& totals,
                     store::FileOps& ops = store::real_file_ops());

// Removes the file, its ".tmp" and its ".bak"; failures are logged and the others still tried.
void remove_files(const std::filesystem::path& path, store::FileOps& ops = store::real_file_ops());
// Whether the file, its ".tmp" or its ".bak" may still exist.
bool files_left(const std::filesystem::path& path, store::FileOps& ops = store::real_file_ops());
void remove_for(const std::filesystem::path& totals_folder, std::string_view id,
                store::FileOps& ops = store::real_file_ops());
// Removes the totals files of everyone but this person.
void remove_others(const std::filesystem::path& totals_folder, std::string_view id,
                   store::FileOps& ops = store::real_file_ops());

}  // namespace velto::core::dictation_totals
