/*
 * Works out what the key store holds for one person and one recorder by reading the items and
 * checking them against each other. The main question takes one listing, rules out old items, gets
 * a verdict on other people's marks, reduces the person's own items to one held kind and combines
 * the two in a nested switch. Two helpers find the confirmed and the pending key and report
 * trouble through a `bad` flag, which must be looked at before the result, since an empty result
 * alone means only that there is no such key. The fingerprint question also consults the key
 * notes.
 */
#include "core/recorder_keys/key_situation.h"

#include <algorithm>

#include "core/base/crypto.h"
#include "core/recorder_keys/item_name.h"
#include "core/recorder_keys/setup_marks.h"
#include "core/recorder_keys/superseded.h"

namespace velto::core::recorder_keys {
namespace {

using key_store::ListedKey;
using Kind = KeySituation::Kind;
using Held = HeldKey::Kind;

// The form check is not redundant: a malformed ID given by the caller matches nothing, even an
// item that carries the same malformed ID.
bool matches(const ListedKey& e, ListedKey::Kind kind, std::string_view recorder_id) {
    return e.kind == kind && is_recorder_id(e.id) && e.id == recorder_id;
}

// An old one-part item named by this recorder's ID, or by no ID at all.
bool has_orphan(const std::vector<ListedKey>& listing, std::string_view recorder_id) {
    return std::any_of(listing.begin(), listing.end(), [&](const ListedKey& e) {
        // An old item without a proper ID cannot be tied to a recorder, so it counts for whichever
        // one is asked about. One with the proper ID of another recorder does not.
        return e.kind == ListedKey::Kind::Old && (e.id == recorder_id || !is_recorder_id(e.id));
    });
}

// The confirmed key: the first matching entry read as a key; none with `bad` set when a matching
// entry holds no key or there is a second one.
std::optional<OwnerKey> confirmed_of(const std::vector<ListedKey>& listing, std::string_view recorder_id, bool& bad) {
    std::optional<OwnerKey> key;
    for (const auto& e : listing) {
        if (!matches(e, ListedKey::Kind::Confirmed, recorder_id)) continue;
        // The loop goes on after the first key only to reach this test. A second confirmed entry
        // is bad even if it holds the same key.
        if (key || e.key.state != owner_key::ItemKey::State::Key) {
            bad = true;
            return std::nullopt;
        }
        key = e.key.key;
    }
    return key;
}

// The pending key, when there is a matching pending entry; `bad` set when it cannot be read.
std::optional<OwnerKey> pending_of(KeyStore& store, std::string_view person, const std::vector<ListedKey>& listing,
                                   std::string_view recorder_id, bool& bad) {
    for (const auto& e : listing) {
        if (!matches(e, ListedKey::Kind::Pending, recorder_id)) continue;
        // Unlike the confirmed key, which comes from the listing entry, the pending key is read
        // from the store by its name. The first matching entry decides.
        const auto name = item_name::pending(person, e.id);
        auto read = name ? owner_key::read_item(store, *name) : owner_key::ItemKey{};
        if (read.state != owner_key::ItemKey::State::Key) {
            bad = true;
            return std::nullopt;
        }
        return read.key;
    }
    return std::nullopt;
}

std::optional<platform::SecretText> pending_text(KeyStore& store, std::string_view person,
                                                 std::string_view recorder_id) {
    const auto name = item_name::pending(person, recorder_id);
    if (!name) return std::nullopt;
    KeyRead read = store.get(*name);
    // The text is handed on only if it parses as a key, and it is moved, so it stays in its secret
    // holder.
    if (read.state != KeyRead::State::Present || !owner_key::from_hex(read.value.view())) return std::nullopt;
    return std::move(read.value);
}

}  // namespace

std::string_view situation_name(KeySituation::Kind kind) {
    switch (kind) {
        case Kind::None: return "None";
        case Kind::Pending: return "Pending";
        case Kind::Confirmed: return "Confirmed";
        case Kind::OtherKey: return "OtherKey";
        case Kind::Unreadable: return "Unreadable";
        case Kind::Orphan: return "Orphan";
        case Kind::PendingOfAnother: return "PendingOfAnother";
        case Kind::UnconfirmedOfAnother: return "UnconfirmedOfAnother";
        case Kind::ConfirmedOfAnother: return "ConfirmedOfAnother";
        case Kind::PendingBesideConfirmedOfAnother: return "PendingBesideConfirmedOfAnother";
    }
    // Reached only by a value outside the enum, which then reads like any other failure.
    return "Unreadable";
}

HeldKey held_key(KeyStore& store, std::string_view person, std::string_view recorder_id,
                 const std::vector<ListedKey>& listing) {
    // The accepted marks come from a further listing of the store, made after the caller's.
    // key_situation calls held_key_with directly to stay on one listing.
    return held_key_with(store, person, recorder_id, listing, key_marks::accepted_marks(store, person, recorder_id));
}

HeldKey held_key_with(KeyStore& store, std::string_view person, std::string_view recorder_id,
                      const std::vector<ListedKey>& listing, const std::optional<std::set<std::string>>& accepted) {
    bool bad = false;
    const auto confirmed = confirmed_of(listing, recorder_id, bad);
    // Tested before the pending key is looked up, so an unreadable or doubled confirmed item ends
    // the reading at once.
    if (bad) return {Held::DoesNotAddUp, {}};
    const auto pending = pending_of(store, person, listing, recorder_id, bad);
    if (bad || !accepted) return {Held::DoesNotAddUp, {}};

    HeldKey held;
    // An accepted mark without any key of the person's own is a contradiction, so None needs an
    // empty set.
    if (!confirmed && !pending) return {accepted->empty() ? Held::None : Held::DoesNotAddUp, {}};
    if (confirmed && pending) {
        // Both items must hold the same key bytes. The comparison takes the same time wherever
        // they differ.
        if (!base::constant_time_equal(confirmed->view(), pending->view())) return {Held::DoesNotAddUp, {}};
        held = {Held::Both, owner_key::refusal_mark(*confirmed)};
    } else if (confirmed) {
        held = {Held::ConfirmedOnly, owner_key::refusal_mark(*confirmed)};
    } else {
        held = {Held::Pending, owner_key::refusal_mark(*pending)};
    }
    // Every accepted mark must name the held key. With mark M1, the sets {} and {M1} pass, while
    // {M1, M2} does not.
    for (const auto& m : *accepted)
        if (m != held.mark) return {Held::DoesNotAddUp, {}};
    return held;
}

KeySituation key_situation(KeyStore& store, std::string_view person, std::string_view recorder_id) {
    // One listing answers every question here; only the keys of this recorder are read.
    const auto names = store.list();
    if (!names) return {Kind::Unreadable, {}};
    const auto listing = key_store::list_keys_in(store, person, *names, recorder_id);
    // Comes before everything else: an old item gives Orphan even when a good key of this person
    // is also there.
    if (has_orphan(listing, recorder_id)) return {Kind::Orphan, {}};
    const auto verdict = setup_marks::other_keys_verdict(setup_marks::key_marks_in(*names, person, recorder_id));
    if (!verdict) return {Kind::Unreadable, {}};
    const HeldKey held =
        held_key_with(store, person, recorder_id, listing, key_marks::accepted_marks_in(*names, person, recorder_id));
    // The same held kind ends differently by verdict: Held::None gives None for 0,
    // UnconfirmedOfAnother for 1 and ConfirmedOfAnother for any other number.
    switch (*verdict) {
        case 0:
            switch (held.kind) {
                case Held::None: return {Kind::None, {}};
                case Held::Pending: return {Kind::Pending, held.mark};
                // Only a confirmed key with its equal pending item beside it counts as made here;
                // a confirmed item alone becomes OtherKey on the next line.
                case Held::Both: return {Kind::Confirmed, held.mark};
                case Held::ConfirmedOnly: return {Kind::OtherKey, held.mark};
                case Held::DoesNotAddUp: return {Kind::Unreadable, {}};
            }
            break;
        case 1:
            switch (held.kind) {
                case Held::Both:
                case Held::ConfirmedOnly: return {Kind::PendingOfAnother, {}};
                // The person's own pending key keeps its plain result here; only the default
                // branch gives it a separate kind.
                case Held::Pending: return {Kind::Pending, held.mark};
                case Held::None: return {Kind::UnconfirmedOfAnother, {}};
                case Held::DoesNotAddUp: return {Kind::Unreadable, {}};
            }
            break;
        default:
            switch (held.kind) {
                case Held::Pending: return {Kind::PendingBesideConfirmedOfAnother, held.mark};
                case Held::None: return {Kind::ConfirmedOfAnother, {}};
                case Held::Both:
                case Held::ConfirmedOnly:
                // In this branch, items that do not add up share the result of a confirmed key;
                // the two branches above return Unreadable for them.
                case Held::DoesNotAddUp: return {Kind::PendingOfAnother, {}};
            }
            break;
    }
    // Reached only if the held kind is outside its enum.
    return {Kind::Unreadable, {}};
}

std::optional<HeldFingerprints> held_fingerprints(KeyStore& store, std::string_view person,
                                                  std::string_view recorder_id, KeyNotes& notes) {
    const auto listing = key_store::list_keys_for(store, person, recorder_id);
    if (!listing || has_orphan(*listing, recorder_id)) return std::nullopt;
    bool bad = false;
    const auto confirmed_key = confirmed_of(*listing, recorder_id, bad);
    if (bad) return std::nullopt;
    std::optional<std::string> confirmed;
    // The assignment inside the condition is intended: a key that is there but yields no
    // fingerprint ends in none, while an absent key just leaves `confirmed` empty.
    if (confirmed_key && !(confirmed = superseded::key_fingerprint_text(*confirmed_key))) return std::nullopt;
    const auto pending_key = pending_of(store, person, *listing, recorder_id, bad);
    if (bad) return std::nullopt;
    std::optional<std::string> pending;
    if (pending_key && !(pending = superseded::key_fingerprint_text(*pending_key))) return std::nullopt;
    const auto accepted = key_marks::accepted_marks(store, person, recorder_id);
    if (!accepted) return std::nullopt;

    if (!confirmed && !pending) return std::nullopt;
    if (!confirmed) {
        // A pending key alone is worth comparing in two cases: it was refused and has no accepted
        // mark, or a newer key was noted. With an accepted mark the refusal is not even looked up,
        // so only the newer note counts.
        const bool refused = accepted->empty() && notes.is_refused_key(person, recorder_id, *pending);
        if (refused || notes.has_newer_note(person, recorder_id, *pending))
            return HeldFingerprints{*pending, {*pending}};
        return std::nullopt;
    }
    if (!pending) return HeldFingerprints{*confirmed, {*confirmed}};
    // Looser than held_key_with, where two different keys never add up: here they pass as long as
    // nothing was accepted. Confirmed F1 and pending F2 without accepted marks give first F1 and
    // the list F1, F2.
    if (*confirmed != *pending && !accepted->empty()) return std::nullopt;
    return HeldFingerprints{*confirmed, {*confirmed, *pending}};
}

std::optional<std::string> confirmed_key_fingerprint(KeyStore& store, std::string_view person,
                                                     std::string_view recorder_id) {
    const auto listing = key_store::list_keys_for(store, person, recorder_id);
    if (!listing) return std::nullopt;
    for (const auto& e : *listing) {
        // Entries without a readable key are skipped, where confirmed_of would report them as bad,
        // and a second confirmed entry does not matter. The first one that yields a fingerprint is
        // the answer.
        if (!matches(e, ListedKey::Kind::Confirmed, recorder_id) || e.key.state != owner_key::ItemKey::State::Key)
            continue;
        if (auto fp = superseded::key_fingerprint_text(e.key.key)) return fp;
    }
    return std::nullopt;
}

std::optional<platform::SecretText> pending_key_with_mark(KeyStore& store, std::string_view person,
                                                          std::string_view recorder_id, std::string_view mark) {
    auto text = pending_text(store, person, recorder_id);
    if (!text) return std::nullopt;
    const auto key = owner_key::from_hex(text->view());
    // The mark ties the answer to the key the caller has in mind: if the pending item holds a
    // different key by now, the result is none.
    if (!key || owner_key::refusal_mark(*key) != mark) return std::nullopt;  // the text wipes itself
    std::string lower(text->view());
    // Only A to Z change, by plain character arithmetic without a locale, so the caller gets one
    // spelling: "AB0F" becomes "ab0f".
    std::transform(lower.begin(), lower.end(), lower.begin(), [](char c) { return c >= 'A' && c <= 'Z' ? c + 32 : c; });
    return platform::SecretText(std::move(lower));
}

bool pending_is_confirmed(KeyStore& store, std::string_view person, std::string_view recorder_id,
                          std::string_view mark) {
    const auto listing = key_store::list_keys_for(store, person, recorder_id);
    if (!listing || has_orphan(*listing, recorder_id)) return false;
    const HeldKey held = held_key(store, person, recorder_id, *listing);
    // Both already implies equal key bytes and no accepted mark for a different key, so comparing
    // the mark is enough to know that the caller's key is the confirmed one.
    return held.kind == Held::Both && held.mark == mark;
}

}  // namespace velto::core::recorder_keys
