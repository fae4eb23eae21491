#pragma once
// Whether a recording may leave the recorder: the waiting entry made when a recording became a
// note, the gate the removal pass asks before it works at all, and the per-file check against the
// recorder's listing and what the account holds. Pure.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "core/velto_import/decisions.h"
#include "core/velto_import/records.h"
#include "core/velto_import/saved_answer.h"

namespace velto::core::velto_import {

inline constexpr std::uint64_t kRemovalLookMs = 300'000;  // between two looks that found entries
inline constexpr std::uint32_t kMaxSent = 5;

// None for an empty upload, a cut recording, a digest not of 64 characters, a row without its
// listed number, a folder or name no command may carry, or no recorder ID.
std::optional<Waiting> waiting_for_row(const Row& row, const std::pair<std::uint64_t, std::string>& digest);

enum class RemovalBlock : std::uint8_t {
    SwitchOff,
    NotSignedIn,
    LetGo,
    NothingWaits,
    NotAnswered,
    TooSoon,
    RemoveOff,
    NoConsent,
    NotBound,
    NoDeviceId
};
std::string_view removal_block_name(RemovalBlock block);

struct RemovalGate {
    ImportSwitches switches;
    std::string pass_person;
    std::optional<std::string> signed_in;
    bool let_go = false;
    bool something_waits = false;
    std::uint8_t answered = 0;  // 1: leaving-answered.json holds true
    std::optional<std::uint64_t> last_look_ms;
    std::uint64_t now_ms = 0;
    bool remove_off_pending = false;
    std::uint8_t account_switch = 2;  // 1 on, 0 off, 2 not set or not read
    std::uint8_t consent = 2;         // 1 active, 0 not, 2 not read
    DeviceMatch device;
    std::optional<std::string> device_id;
};
std::optional<RemovalBlock> may_remove_now(const RemovalGate& gate);

// Whether a recorder file's name lets it leave the recorder at all: it carries a recording time
// (stamp_from_name) of 2024 or later. A file named otherwise (a name the recorder did not give it,
// "CON.opus", "~$tmp.opus") stays on the recorder whatever the account holds: nothing tells that
// it is a finished recording of the recorder's own.
bool name_lets_it_leave(std::string_view name);

// 11: the file may be deleted now; 12: the recorder does not list it; anything else: it stays.
enum class RemovalCheck : std::uint8_t {
    SwitchNotOn = 0,
    NoStoredAudio = 1,
    NotSavedYet = 2,
    NoSize = 3,
    SizeDiffers = 4,
    NoDigest = 5,
    DigestDiffers = 6,
    StampNotPast = 7,
    ListingDiffers = 8,
    SentTooOften = 9,
    NameUnsafe = 10,
    MayGo = 11,
    NotListed = 12,
};
RemovalCheck removal_check(const Waiting& entry, const std::vector<ListedFile>& listing, const SavedAnswer& answer,
                           const Stamp& compare_to);

// Why a saved recording stays on the recorder for good, as its row keeps it and the rows view
// passes it on: its name holds no recording time; the recorder's file is not the one the account
// holds, or the account cannot be asked about it (listed twice, its length changed, a name no
// command may carry, nothing to compare it with); the recorder did not take it after every try.
inline constexpr std::string_view kStaysNoRecordingTime = "noRecordingTime";
inline constexpr std::string_view kStaysNotMatched = "notMatched";
inline constexpr std::string_view kStaysNotTaken = "notTaken";
// Why a recording can never become a note and stays on the recorder, as its failed row keeps it:
// its name cannot stand in a command, so the recorder cannot be asked for it; the recorder announces
// it larger than a recording velto imports, or with no bytes. Trying again changes none of them.
inline constexpr std::string_view kStaysNameNotAskable = "nameNotAskable";
inline constexpr std::string_view kStaysTooLarge = "tooLarge";
// The recorder announces the file with no bytes at all, pass after pass: there is nothing to copy.
inline constexpr std::string_view kStaysEmptyOnVelto = "emptyOnVelto";
// Why a failed row's recording cannot go up: the recorder no longer has its file, and the copy this
// PC kept of it does not read whole (Try again stays offered: it copies the file again should the
// recorder list it once more).
inline constexpr std::string_view kStaysCopyDamaged = "copyDamaged";
inline bool stays_unimported(const std::optional<std::string>& stays) {
    return stays && (*stays == kStaysNameNotAskable || *stays == kStaysTooLarge || *stays == kStaysEmptyOnVelto);
}
// The reason a check gives an entry that can never leave (it is then dropped), none while it may
// still leave in a later look.
std::optional<std::string_view> never_leaves(RemovalCheck check, const Waiting& entry);

// What a look does with an entry, from its check: nothing leaves the list on one listing. A file
// the listing does not show, or shows otherwise than it was saved, leaves only after
// kLooksToDrop such looks in a row (at once when velto asked the recorder to take it); an entry the
// account does not hold as this file (not saved yet, no size or digest, another size or digest)
// is asked about for kLooksUnsettled looks (about a day of a linked recorder's looks), then stays
// on the recorder for good, its row saying why.
inline constexpr std::uint32_t kLooksToDrop = 3;
inline constexpr std::uint32_t kLooksUnsettled = 288;
struct LookDecision {
    enum class Kind : std::uint8_t { Ask, Keep, Gone, Stays };
    Kind kind = Kind::Keep;
    std::optional<std::string_view> why;  // Stays
    Waiting entry;                        // the entry with its counts of this look
};
LookDecision look_decision(RemovalCheck check, const Waiting& entry);

}  // namespace velto::core::velto_import
