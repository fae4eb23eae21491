#pragma once
// The set-up's decisions over the key store and this run's state: whether a recorder is in
// conflict for a person (and how a conflict is marked), whether it refused a key before, the
// person's yes to a take-over, filing a key item only when it is absent, which other persons'
// unfinished keys stand in the way, the notice of a test build without a server, and the
// normalising of an address text.
//
// Everything answers in the safe direction: a text that is no recorder ID, or a key store that
// cannot be read, counts as in conflict, refused, key present, so nothing is overwritten and no
// key is sent on a guess. A mark the store refuses lives in memory for the rest of the run.
// No lock of this file is held while the key store is called.
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <tuple>
#include <vector>

#include "core/recorder_keys/key_store.h"

namespace velto::core::recorder_keys {

// The recorder IDs marked in conflict in this run because the store would not keep the mark.
class ConflictMarks {
public:
    explicit ConflictMarks(KeyStoreHandle handle) : handle_(std::move(handle)) {}
    const KeyStoreHandle& handle() const { return handle_; }

    bool run_holds(const KeyPair& pair) const;
    void hold(const KeyPair& pair);
    void release(const KeyPair& pair);

private:
    KeyStoreHandle handle_;
    mutable std::mutex mu_;
    std::set<KeyPair> pairs_;
};

// The keys a recorder refused in this run: (person, recorder ID, mark).
class RefusalMarks {
public:
    explicit RefusalMarks(KeyStoreHandle handle) : handle_(std::move(handle)) {}
    const KeyStoreHandle& handle() const { return handle_; }

    void add(std::string_view person, std::string_view recorder_id, std::string_view mark);
    bool holds(std::string_view person, std::string_view recorder_id, std::string_view mark) const;
    bool holds_any(std::string_view person, std::string_view recorder_id) const;

private:
    KeyStoreHandle handle_;
    mutable std::mutex mu_;
    std::set<std::tuple<std::string, std::string, std::string>> marks_;
};

// The person's yes to a take-over (or to "Erase and use here") of exactly one recorder, with the
// text the connection flow keeps beside it. Used at most once: taking it always empties it. Reached
// through setup_marks::remember_takeover_yes, forget_takeover_yes and take_takeover_yes.
class TakeoverConsent;
namespace setup_marks {
void remember_takeover_yes(TakeoverConsent& slot, std::string_view person, std::string_view recorder_id,
                           std::string text);
void forget_takeover_yes(TakeoverConsent& slot);
// The text, when the yes was given by this person for this recorder (ID in either case).
std::optional<std::string> take_takeover_yes(TakeoverConsent& slot, std::string_view person,
                                             std::string_view recorder_id);
}  // namespace setup_marks

class TakeoverConsent {
private:
    friend void setup_marks::remember_takeover_yes(TakeoverConsent&, std::string_view, std::string_view, std::string);
    friend void setup_marks::forget_takeover_yes(TakeoverConsent&);
    friend std::optional<std::string> setup_marks::take_takeover_yes(TakeoverConsent&, std::string_view,
                                                                     std::string_view);

    std::mutex mu_;
    struct Yes {
        PersonTag person;
        RecorderId recorder_id;  // upper-cased
        std::string text;
    };
    std::optional<Yes> yes_;
};
// The process's one slot.
TakeoverConsent& takeover_consent();

namespace setup_marks {

// The ID upper-cased (ASCII); none when it is then no recorder ID.
std::optional<std::string> upper_recorder_id(std::string_view recorder_id);

bool is_in_conflict(ConflictMarks& marks, std::string_view person, std::string_view recorder_id);
// True when the mark is in the key store; false when it is held only for this run (the store
// refused it or could not be read) or the ID is no recorder ID.
bool mark_in_conflict(ConflictMarks& marks, std::string_view person, std::string_view recorder_id);
bool is_refused(const RefusalMarks& marks, std::string_view person, std::string_view recorder_id);
// Holds the refusal for this run and files its mark item; true when the item is in the store.
bool mark_refused(RefusalMarks& marks, std::string_view person, std::string_view recorder_id, std::string_view mark);

enum class KeyWrite { Written, Present, Failed };
// Puts the key text (32 hex digits, either case; stored in lower case) under the item when a read
// under the handle's lock says it is absent; a failed read counts as present. A text of another
// form is refused (Failed) without touching the store.
KeyWrite write_key_item(const KeyStoreHandle& handle, std::string_view item, std::string_view key_text);
// The ID must already be a recorder ID.
KeyWrite file_pending_key(const KeyStoreHandle& handle, std::string_view person, std::string_view recorder_id,
                          std::string_view key_text);
KeyWrite file_confirmed_key(const KeyStoreHandle& handle, std::string_view person, std::string_view recorder_id,
                            std::string_view key_text);

// Other persons around one person and recorder: those whose unfinished key stops this person,
// and those who hold an unfinished and a confirmed key; none when the store cannot be listed.
struct OthersUnfinished {
    std::vector<std::string> stopping;
    std::vector<std::string> both;
    bool operator==(const OthersUnfinished&) const = default;
};
std::optional<OthersUnfinished> others_unfinished(KeyStore& store, std::string_view person,
                                                  std::string_view recorder_id);

// What other persons' keys mean for this person and recorder.
struct KeyMarks {
    enum class Kind { Nothing, StoppedBy, AnotherHoldsBoth, Unreadable };
    Kind kind = Kind::Nothing;
    std::vector<std::string> stopped_by;  // StoppedBy: ascending, not empty
    bool operator==(const KeyMarks&) const = default;
};
KeyMarks key_marks(KeyStore& store, std::string_view person, std::string_view recorder_id);
// The same over names already listed.
KeyMarks key_marks_in(const std::vector<std::string>& names, std::string_view person, std::string_view recorder_id);
// As a number: 0 nothing in the way, 1 another person's unfinished key counts, 2 another person's
// confirmed key counts; none when unreadable.
std::optional<int> other_keys_verdict(const KeyMarks& marks);

// For a build that talks to a test server only when told to: the notice when no server is chosen
// or the live switch is set beside test-server settings (`test_settings`: the names of those set);
// none when the choice is clear.
inline constexpr std::string_view kLiveSwitch = "VELTO_RECORDER_LIVE";
std::optional<std::string> test_server_notice(bool live, const std::vector<std::string>& test_settings);

// The text without "-" and ":".
std::string strip_separators(std::string_view text);

}  // namespace setup_marks
}  // namespace velto::core::recorder_keys
