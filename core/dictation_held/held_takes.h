#pragma once
// Dictation takes held on this PC until the person agrees to processing: one sealed audio file per
// take (16-bit mono PCM at 16 kHz without a header, sealed under the person's account id), in a
// folder per person under "dictations-held" of the data folder. Everything the store knows of a
// take is in its file name, "<at_ms>-<length_ms>.velto-audio"; while a take is written only the
// same name with the extension "partial" exists, so a cut-off write is never listed.
//
// The same folders hold the takes whose transcription failed for any other reason, until the
// person tries them again or discards them: "<at_ms>-<length_ms>.velto-retry" (written as
// "<stem>.retry-partial"), whose sealed content is the name of the application the take was
// dictated into (a 4-byte little-endian length, its bytes, a zero byte after an odd length)
// followed by the PCM. Nothing
// retries them by itself; the sign-out removes them with the rest of the person's dictations.
//
// Lock: one process-wide blocking lock (held_lock()) serialises writing, listing and the removal
// of the takes of accounts that are gone (gone_accounts.h), so that no take is written into a
// folder that is being set aside or deleted. It is held for the file work only. Opening a take
// takes no lock: the gone mark it checks keeps it from reading a set-aside account's takes.
// Every operation blocks on the file system: call them on the blocking pool.
#include <cstdint>
#include <expected>
#include <filesystem>
#include <functional>
#include <mutex>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "core/sealed_audio/sealed_audio.h"
#include "core/store/file_ops.h"
#include "platform/sealer.h"

namespace velto::core::dictation_held {

inline constexpr std::string_view kHeldFolderName = "dictations-held";
inline constexpr std::string_view kGoneFolderName = "accounts-gone";
inline constexpr std::string_view kTakeExtension = "velto-audio";
inline constexpr std::string_view kPartialExtension = "partial";
inline constexpr std::string_view kFailedExtension = "velto-retry";
inline constexpr std::string_view kFailedPartialExtension = "retry-partial";
inline constexpr std::string_view kDoneExtension = "audio-done";
inline constexpr std::string_view kFailedDoneExtension = "retry-done";
inline constexpr std::string_view kFailedUnreadableExtension = "retry-unreadable";
// The longest application name kept with a failed take; a longer one is left out.
inline constexpr std::size_t kMaxTargetAppBytes = 1024;
inline constexpr std::string_view kGoneMarkExtension = ".pending";
// The longest length a take's name may carry: an hour, six times the longest dictation. A name
// that says more is not one velto wrote (a take is never that long), and its number would only
// swell the lengths the status and the sign-out question add up; it is not listed.
inline constexpr std::uint64_t kLongestTakeMs = 3'600'000;
// The longest tag kept of an account id.
inline constexpr std::size_t kMaxTagChars = 64;

inline constexpr std::string_view kStillDeleting = "what was held for this account before is still being deleted";
inline constexpr std::string_view kAccountGone = "the account is gone";
inline constexpr std::string_view kNotAFailedTake = "the file is not a kept dictation";

using sealed_audio::AudioError;

// What a take waits for: the person's consent to processing (a pass retries it by itself once it
// is given), or another try the person asks for after a transcription that failed otherwise.
enum class HeldKind { Consent, Failed };

// One held take as the listing finds it.
struct HeldTake {
    std::filesystem::path path;
    std::uint64_t at_ms = 0;      // when it was held (ms since 1970), maybe raised to make the name unique
    std::uint64_t length_ms = 0;  // the take's length
    bool operator==(const HeldTake&) const = default;
};

// The held folder of a data folder.
std::filesystem::path held_folder(const std::filesystem::path& data_folder);

// The account id's ASCII letters, digits and hyphens, at most 64 of them; "unknown" when none is left.
std::string tag_for(std::string_view account_id);
// "<held folder>/user-<tag>".
std::filesystem::path person_folder(const std::filesystem::path& held, std::string_view account_id);
// "<held folder>/accounts-gone/user-<tag>.pending".
std::filesystem::path gone_mark_path(const std::filesystem::path& held, std::string_view account_id);
// True when the mark's metadata can be read; any error counts as not marked.
bool is_marked_gone(const std::filesystem::path& held, std::string_view account_id,
                    const store::FileOps& ops = store::real_file_ops());

// The (at_ms, length_ms) of a take's file name, or nothing when the name is not one: the part
// after the last dot must be exactly "velto-audio", the part before it two unsigned 64-bit decimal
// numbers (digits, an optional leading "+", no overflow) joined by the first hyphen, the length at
// most kLongestTakeMs.
std::optional<std::pair<std::uint64_t, std::uint64_t>> parse_take_name(std::string_view file_name,
                                                                       HeldKind kind = HeldKind::Consent);
// How the status names a take: "<at_ms>-<length_ms>", its file name without the extension.
std::string take_id(const HeldTake& take);

// The process-wide lock of the held folder (see above).
std::mutex& held_lock();

// Writes the take under a fresh name; its at_ms is raised by one while a file of that name exists.
// A person marked gone gets no new take unless a sweep of the gone accounts completes first (the
// error then reads kStillDeleting). A failed write leaves no final file; the temporary one is
// removed where possible. Takes held_lock().
std::expected<HeldTake, AudioError> write_take(const std::filesystem::path& held, std::string_view account_id,
                                               std::span<const float> samples, std::uint64_t at_ms,
                                               std::uint64_t length_ms, const platform::Sealer& sealer,
                                               store::FileOps& ops = store::real_file_ops());

// The person's takes, oldest first (ties: the shorter first). Never fails: a missing or unreadable
// folder, or a person marked gone, gives an empty list; other files are neither listed nor touched.
// Takes held_lock().
std::vector<HeldTake> list_takes(const std::filesystem::path& held, std::string_view account_id,
                                 const store::FileOps& ops = store::real_file_ops());

// The take's samples, or the error text (kAccountGone while the person is marked gone). A file
// none of whose records opens is an error; a record that does not open among others reads as silence.
std::expected<std::vector<float>, std::string> open_take(const std::filesystem::path& held,
                                                         const std::filesystem::path& take_path,
                                                         const platform::Sealer& sealer, std::string_view account_id);

// A failed take read back: its samples and the application it was dictated into.
struct FailedTake {
    std::vector<float> samples;
    std::optional<std::string> target_app;
};

// Whether the name is one the held folders give their files: a take of either kind, or one being
// written or done.
bool is_held_file_name(std::string_view name);

// Writes a take that failed for another reason than consent, as write_take does (same lock, same
// naming, same gone-account rule), with the application's name sealed beside the audio.
std::expected<HeldTake, AudioError> write_failed_take(const std::filesystem::path& held, std::string_view account_id,
                                                      std::span<const float> samples,
                                                      const std::optional<std::string>& target_app, std::uint64_t at_ms,
                                                      std::uint64_t length_ms, const platform::Sealer& sealer,
                                                      store::FileOps& ops = store::real_file_ops());
// The person's failed takes, oldest first, as list_takes gives the consent ones. Takes held_lock().
std::vector<HeldTake> list_failed_takes(const std::filesystem::path& held, std::string_view account_id,
                                        const store::FileOps& ops = store::real_file_ops());
// The failed take the status names "<at_ms>-<length_ms>", when the person has it.
std::optional<HeldTake> find_failed_take(const std::filesystem::path& held, std::string_view account_id,
                                         std::string_view id, const store::FileOps& ops = store::real_file_ops());
// A failed take's samples and application, or the error text (kAccountGone while marked gone).
std::expected<FailedTake, std::string> open_failed_take(const std::filesystem::path& held,
                                                        const std::filesystem::path& take_path,
                                                        const platform::Sealer& sealer, std::string_view account_id);
// Removes one failed take of the person (one that list_failed_takes gives); a take already gone is
// no error. Takes held_lock().
std::error_code remove_failed_take(const std::filesystem::path& held, std::string_view account_id, const HeldTake& take,
                                   store::FileOps& ops = store::real_file_ops());
// Sets aside a failed take of the person (one that list_failed_takes gives) whose file reads but
// does not open as a take: renamed, bytes and all, to "<stem>.retry-unreadable", which nothing
// lists, tries or counts any more; the sign-out removes it with the rest. Takes held_lock().
std::error_code set_aside_unreadable_take(const std::filesystem::path& held, std::string_view account_id,
                                          const HeldTake& take, store::FileOps& ops = store::real_file_ops());
// Removes all the person's failed takes (the sign-out), with what cut-off writes, done ones and
// set-aside ones left; gives how many could not be removed.
std::size_t remove_failed_takes(const std::filesystem::path& held, std::string_view account_id,
                                store::FileOps& ops = store::real_file_ops());

// How a text was kept once (keep_once).
struct KeptOnce {
    bool kept = false;     // what `keep` answered; false: the take is back under its own name
    std::error_code left;  // the done file stays (the next tidy removes it): its removal, or the rename back, failed
};

// Keeps a take's text at most once: the take (one that the listing of its kind gives) is renamed to
// its done name, then `keep` runs (it keeps the text and answers true, or declines and answers
// false, and the take gets its name back), then the done file is removed. An error when the take
// could not be renamed: `keep` did not run and the take stays. A quit between the rename and the
// removal leaves only a done file. Takes held_lock() for each file step, never around `keep`.
std::expected<KeptOnce, std::error_code> keep_once(const std::filesystem::path& held, std::string_view account_id,
                                                   const HeldTake& take, HeldKind kind,
                                                   const std::function<bool()>& keep,
                                                   store::FileOps& ops = store::real_file_ops());
// Removes the person's done takes of both kinds; gives how many could not be removed. Takes held_lock().
std::size_t remove_done_takes(const std::filesystem::path& held, std::string_view account_id,
                              store::FileOps& ops = store::real_file_ops());

}  // namespace velto::core::dictation_held
