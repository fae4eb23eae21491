/*
 * Decides whether a saved recording may be deleted from the recorder, working only on values
 * handed in. A finished upload first becomes a waiting entry, then a gate says whether a removal
 * pass may work at all. For each entry the listing and the account's answer are reduced to one
 * verdict, and that verdict to a decision to ask, keep or drop. Checks run in a fixed order and
 * the first that fails names the result. Nothing is remembered between calls, so the look counts
 * add up only if the caller keeps the entry handed back.
 */
#include "core/velto_import/removal_decisions.h"

#include <algorithm>
#include <array>
#include <tuple>

#include "core/base/unicode.h"
#include "core/recorder/wire.h"
#include "core/velto_import/keys.h"

namespace velto::core::velto_import {
namespace {

// Folds A to Z only and leaves other bytes as they are, whatever the locale; digests are compared
// through it.
std::string lower_ascii(std::string_view text) {
    std::string out(text);
    for (char& c : out)
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c + 32);
    return out;
}

bool safe_names(std::string_view dir, std::string_view name) {
    return recorder::wire::is_command_safe_name(dir) && recorder::wire::is_command_safe_name(name);
}

}  // namespace

std::optional<Waiting> waiting_for_row(const Row& row, const std::pair<std::uint64_t, std::string>& digest) {
    const auto& [count, hex] = digest;
    if (count == 0 || row.cut || hex.size() != 64 || !row.listed_seconds || !safe_names(row.dir, row.name))
        return std::nullopt;
    // A row may hold the recorder text instead of an ID, so it is read again here, and a row
    // without an ID gives no entry.
    const auto id = mac12(row.mac12);
    if (!id) return std::nullopt;
    // The last 0 is `sent`; `misses` and `unsettled` keep their default of 0.
    return Waiting{row.owner, *id, row.dir, row.name, count, lower_ascii(hex), *row.listed_seconds, 0};
}

bool name_lets_it_leave(std::string_view name) {
    const auto stamp = stamp_from_name(name);
    // A stamp in December 2023 gives false, one in January 2024 true.
    return stamp && stamp->year >= 2024;
}

std::string_view removal_block_name(RemovalBlock block) {
    // Indexed by the enumerator's number, so the names must keep the order of RemovalBlock:
    // TooSoon is 5 and takes the sixth name.
    static constexpr std::array<std::string_view, 10> kNames = {
        "SwitchOff", "NotSignedIn", "LetGo",     "NothingWaits", "NotAnswered",
        "TooSoon",   "RemoveOff",   "NoConsent", "NotBound",     "NoDeviceId"};
    return kNames[static_cast<std::size_t>(block)];
}

std::optional<RemovalBlock> may_remove_now(const RemovalGate& g) {
    using B = RemovalBlock;
    if (!g.switches.import || !g.switches.import_upload) return B::SwitchOff;
    if (g.pass_person.empty() || !g.signed_in || *g.signed_in != g.pass_person) return B::NotSignedIn;
    if (g.let_go) return B::LetGo;
    if (!g.something_waits) return B::NothingWaits;
    if (g.answered != 1) return B::NotAnswered;
    if (g.last_look_ms) {
        // A clock set back counts as no time waited instead of wrapping to a huge number. With a
        // last look at 1,000,000, a pass at 1,299,999 is too soon and one at 1,300,000 goes on.
        const auto waited = g.now_ms > *g.last_look_ms ? g.now_ms - *g.last_look_ms : 0;
        if (waited < kRemovalLookMs) return B::TooSoon;
    }
    // Compared with 1, so a switch or consent that was not read (2) blocks just as an off one (0)
    // does.
    if (g.remove_off_pending || g.account_switch != 1) return B::RemoveOff;
    if (g.consent != 1) return B::NoConsent;
    if (g.device.kind != DeviceMatch::Kind::Found) return B::NotBound;
    if (!g.device_id || base::trim_white(*g.device_id).empty()) return B::NoDeviceId;
    return std::nullopt;
}

RemovalCheck removal_check(const Waiting& entry, const std::vector<ListedFile>& listing, const SavedAnswer& answer,
                           const Stamp& compare_to) {
    using C = RemovalCheck;
    const ListedFile* listed = nullptr;
    std::size_t found = 0;
    for (const auto& f : listing)
        if (f.dir == entry.dir && f.name == entry.name) {
            listed = &f;
            ++found;
        }
    if (found == 0) return C::NotListed;
    if (found > 1) return C::ListingDiffers;
    // An account that did not report the switch holds none here, which blocks like false.
    if (answer.remove_once_saved != true) return C::SwitchNotOn;
    if (!answer.with_audio) return C::NoStoredAudio;
    if (!safe_names(entry.dir, entry.name)) return C::NameUnsafe;
    const std::string key = entry.dir + "/" + entry.name;
    const auto stamp = stamp_from_name(listed->name);
    const auto fields = [](const Stamp& s) { return std::tie(s.year, s.month, s.day, s.hour, s.minute, s.second); };
    // Compared from year down to second; a stamp equal to `compare_to` passes, one a second later
    // does not.
    if (!stamp || !name_lets_it_leave(listed->name) || fields(*stamp) > fields(compare_to)) return C::StampNotPast;
    if (listed->seconds != entry.listed_seconds) return C::ListingDiffers;
    const bool pending = std::any_of(answer.pending_uploads.begin(), answer.pending_uploads.end(),
                                     [&](const service::PendingUpload& p) { return p.fileId == key; });
    // A pending upload of the same key outweighs stored audio, so a file listed under both is not
    // saved yet.
    if (pending || std::find(answer.with_audio->begin(), answer.with_audio->end(), key) == answer.with_audio->end())
        return C::NotSavedYet;
    const auto stored = answer.audio.find(key);
    if (stored == answer.audio.end() || !stored->second.byte_size || *stored->second.byte_size == 0) return C::NoSize;
    if (*stored->second.byte_size != entry.byte_size) return C::SizeDiffers;
    const auto theirs = stored->second.sha256 ? base::trim_white(*stored->second.sha256) : std::string_view{};
    if (theirs.empty()) return C::NoDigest;
    if (entry.sha256.size() != 64 || lower_ascii(theirs) != lower_ascii(entry.sha256)) return C::DigestDiffers;
    // Tested last, so only an entry that matched in everything else gets this verdict. `sent` of 5
    // may still go, 6 may not.
    if (entry.sent > kMaxSent) return C::SentTooOften;
    return C::MayGo;
}

std::optional<std::string_view> never_leaves(RemovalCheck check, const Waiting& entry) {
    using C = RemovalCheck;
    switch (check) {
        case C::StampNotPast:
            // A time still ahead passes later; a name without one never does.
            if (name_lets_it_leave(entry.name)) return std::nullopt;
            return kStaysNoRecordingTime;
        // look_decision handles this verdict before it asks here, so that its count of looks
        // applies first.
        case C::ListingDiffers:
        case C::NameUnsafe: return kStaysNotMatched;
        case C::SentTooOften: return kStaysNotTaken;
        default: return std::nullopt;
    }
}

LookDecision look_decision(RemovalCheck check, const Waiting& entry) {
    using C = RemovalCheck;
    using K = LookDecision::Kind;
    LookDecision d{K::Keep, std::nullopt, entry};
    // Adds one, stops at the highest value instead of wrapping to 0, and returns the new count.
    const auto count = [](std::uint32_t& n) { return n = n < UINT32_MAX ? n + 1 : n; };
    switch (check) {
        // With `sent` at 0, the first two looks keep the entry and the third drops it.
        case C::NotListed:
            // Asked to leave and then not listed: taken. Otherwise one listing may have missed it.
            if (entry.sent > 0 || count(d.entry.misses) >= kLooksToDrop) d.kind = K::Gone;
            return d;
        case C::ListingDiffers:
            // Shares `misses` with the unlisted case, so two looks without the file and one with
            // another length also reach 3.
            if (count(d.entry.misses) >= kLooksToDrop) d = {K::Stays, kStaysNotMatched, d.entry};
            return d;
        case C::NotSavedYet:
        case C::NoSize:
        case C::SizeDiffers:
        case C::NoDigest:
        case C::DigestDiffers:
            d.entry.misses = 0;
            // Nothing here sets `unsettled` back, so these looks need not follow one another.
            if (count(d.entry.unsettled) >= kLooksUnsettled) d = {K::Stays, kStaysNotMatched, d.entry};
            return d;
        default: break;
    }
    d.entry.misses = 0;
    if (const auto why = never_leaves(check, entry)) return {K::Stays, why, d.entry};
    if (check == C::MayGo) d.kind = K::Ask;
    return d;
}

}  // namespace velto::core::velto_import
