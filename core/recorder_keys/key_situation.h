#pragma once
// What this PC holds for one person and one recorder, from the key store alone: no key, a
// pending key (made here, not yet confirmed by the server), a confirmed key made here, one that
// came from elsewhere, items that do not add up, an old item from before keys were kept per
// person, or another person's key for the same recorder. Also the narrower questions asked over
// the same reading. Everything here only reads; every failure ends in Unreadable, DoesNotAddUp,
// none or false, never in a guess that lets a key be made or sent. Key bytes read here are wiped.
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "core/recorder_keys/key_marks.h"
#include "core/recorder_keys/key_store.h"
#include "platform/secret_text.h"

namespace velto::core::recorder_keys {

struct KeySituation {
    // The numbers are fixed; the names are the texts the set-up's step log shows.
    enum class Kind {
        None = 0,
        Pending = 1,
        Confirmed = 2,
        OtherKey = 3,
        Unreadable = 4,
        Orphan = 5,
        PendingOfAnother = 6,
        UnconfirmedOfAnother = 7,
        ConfirmedOfAnother = 8,
        PendingBesideConfirmedOfAnother = 9,
    };
    Kind kind = Kind::None;
    std::string mark;  // Pending, Confirmed, OtherKey, PendingBesideConfirmedOfAnother: the key's refusal mark
    bool operator==(const KeySituation&) const = default;
};
std::string_view situation_name(KeySituation::Kind kind);

// This person's own items for the recorder.
struct HeldKey {
    enum class Kind { None, Pending, Both, ConfirmedOnly, DoesNotAddUp };
    Kind kind = Kind::None;
    std::string mark;
    bool operator==(const HeldKey&) const = default;
};

KeySituation key_situation(KeyStore& store, std::string_view person, std::string_view recorder_id);
HeldKey held_key(KeyStore& store, std::string_view person, std::string_view recorder_id,
                 const std::vector<key_store::ListedKey>& listing);
// As held_key, with the accepted marks already read (none: they could not be).
HeldKey held_key_with(KeyStore& store, std::string_view person, std::string_view recorder_id,
                      const std::vector<key_store::ListedKey>& listing,
                      const std::optional<std::set<std::string>>& accepted);

// The fingerprints worth comparing with the server: the first, and the list of one or two.
struct HeldFingerprints {
    std::string first;
    std::vector<std::string> all;
    bool operator==(const HeldFingerprints&) const = default;
};
std::optional<HeldFingerprints> held_fingerprints(KeyStore& store, std::string_view person,
                                                  std::string_view recorder_id, KeyNotes& notes);
std::optional<std::string> confirmed_key_fingerprint(KeyStore& store, std::string_view person,
                                                     std::string_view recorder_id);
// The pending key's text when its refusal mark is the given one.
std::optional<platform::SecretText> pending_key_with_mark(KeyStore& store, std::string_view person,
                                                          std::string_view recorder_id, std::string_view mark);
// Whether the pending key with this mark is also the confirmed one.
bool pending_is_confirmed(KeyStore& store, std::string_view person, std::string_view recorder_id,
                          std::string_view mark);

}  // namespace velto::core::recorder_keys
