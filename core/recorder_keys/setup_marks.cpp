/*
 * Decides, for one person and one recorder, what stands in the way of a key set-up, and files
 * marks and keys without replacing a stored item. The conflict and refusal queries upper-case the
 * recorder ID, ask this run's memory, then the key store, and take any doubt as a yes.
 * ConflictMarks keeps in memory what the store did not take, while RefusalMarks keeps each refusal
 * added in this run. Other persons' keys are judged from one listing of item names, sorted into
 * four sets from which the KeyMarks functions draw a verdict. The take-over functions share one
 * slot under its own mutex.
 */
#include "core/recorder_keys/setup_marks.h"

#include <algorithm>

#include "core/recorder_keys/key_marks.h"
#include "platform/secret_text.h"

namespace velto::core::recorder_keys {
namespace {

// Tests the form only. A text with separators fails even when 32 digits would remain without them,
// so strip_separators has to come first.
bool is_key_text(std::string_view text) {
    return text.size() == 32 && std::all_of(text.begin(), text.end(), [](char c) {
               return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
           });
}

// A failed read is not Absent, so the callers, which all test for "not absent", treat a failure
// like a stored item.
bool absent(const KeyRead& read) { return read.state == KeyRead::State::Absent; }

// Sets drop duplicates and give an ascending order, whatever order the store lists its names in.
struct Gathered {
    std::set<std::string> pending, confirmed, cleared, taken_over;
};
// None means that the ID is no recorder ID; the names themselves cannot make it fail.
std::optional<Gathered> gather_in(const std::vector<std::string>& names, std::string_view person,
                                  std::string_view recorder_id) {
    const auto id = setup_marks::upper_recorder_id(recorder_id);
    if (!id) return std::nullopt;
    const auto m = item_name::recorder_marks(person, *id, names);
    return Gathered{{m.pending_others.begin(), m.pending_others.end()},
                    {m.confirmed_others.begin(), m.confirmed_others.end()},
                    {m.cleared.begin(), m.cleared.end()},
                    {m.taken_over.begin(), m.taken_over.end()}};
}

// None has two causes that the caller cannot tell apart: the store could not be listed, or the ID
// is no recorder ID.
std::optional<Gathered> gather(KeyStore& store, std::string_view person, std::string_view recorder_id) {
    const auto names = store.list();
    if (!names) return std::nullopt;
    return gather_in(*names, person, recorder_id);
}

}  // namespace

bool ConflictMarks::run_holds(const KeyPair& pair) const {
    std::lock_guard lk(mu_);
    return pairs_.contains(pair);
}
void ConflictMarks::hold(const KeyPair& pair) {
    std::lock_guard lk(mu_);
    pairs_.insert(pair);
}
void ConflictMarks::release(const KeyPair& pair) {
    std::lock_guard lk(mu_);
    pairs_.erase(pair);
}

// IDs are compared exactly later on, so the caller passes the upper-cased form, as mark_refused
// does.
void RefusalMarks::add(std::string_view person, std::string_view recorder_id, std::string_view mark) {
    std::lock_guard lk(mu_);
    marks_.emplace(std::string(person), std::string(recorder_id), std::string(mark));
}
bool RefusalMarks::holds(std::string_view person, std::string_view recorder_id, std::string_view mark) const {
    std::lock_guard lk(mu_);
    return marks_.contains({std::string(person), std::string(recorder_id), std::string(mark)});
}
// One refused key is enough, whichever mark it has.
bool RefusalMarks::holds_any(std::string_view person, std::string_view recorder_id) const {
    std::lock_guard lk(mu_);
    return std::any_of(marks_.begin(), marks_.end(),
                       [&](const auto& t) { return std::get<0>(t) == person && std::get<1>(t) == recorder_id; });
}

TakeoverConsent& takeover_consent() {
    static auto* slot = new TakeoverConsent;  // never destroyed: tasks may use it while the process ends
    return *slot;
}

namespace setup_marks {

// A new yes replaces an earlier one, even one for another person or recorder, so at most one is
// open at a time.
void remember_takeover_yes(TakeoverConsent& slot, std::string_view person, std::string_view recorder_id,
                           std::string text) {
    std::string id(recorder_id);
    std::transform(id.begin(), id.end(), id.begin(), [](char c) { return c >= 'a' && c <= 'z' ? c - 32 : c; });
    std::lock_guard lk(slot.mu_);
    slot.yes_ = TakeoverConsent::Yes{std::string(person), std::move(id), std::move(text)};
}
void forget_takeover_yes(TakeoverConsent& slot) {
    std::lock_guard lk(slot.mu_);
    slot.yes_.reset();
}
std::optional<std::string> take_takeover_yes(TakeoverConsent& slot, std::string_view person,
                                             std::string_view recorder_id) {
    std::string id(recorder_id);
    std::transform(id.begin(), id.end(), id.begin(), [](char c) { return c >= 'a' && c <= 'z' ? c - 32 : c; });
    std::lock_guard lk(slot.mu_);
    // The slot is emptied before the comparison, so a wrong question uses up the yes too. After a
    // yes for "AB1", asking for "AB2" gives none, and asking for "AB1" after that also gives none.
    auto yes = std::exchange(slot.yes_, std::nullopt);
    if (!yes || yes->person != person || yes->recorder_id != id) return std::nullopt;
    return std::move(yes->text);
}

// The form is checked after upper-casing, so an ID typed in lower case passes. Bytes outside a to
// z stay as they are and are left to is_recorder_id.
std::optional<std::string> upper_recorder_id(std::string_view recorder_id) {
    std::string id(recorder_id);
    std::transform(id.begin(), id.end(), id.begin(), [](char c) { return c >= 'a' && c <= 'z' ? c - 32 : c; });
    if (!is_recorder_id(id)) return std::nullopt;
    return id;
}

bool is_in_conflict(ConflictMarks& marks, std::string_view person, std::string_view recorder_id) {
    const auto id = upper_recorder_id(recorder_id);
    if (!id) return true;
    // The store lacks the marks held here, so asking the store alone would miss them.
    if (marks.run_holds({std::string(person), *id})) return true;
    KeyStore& store = marks.handle().store();
    const auto own = item_name::conflict(person, *id);
    if (!own || !absent(store.get(*own))) return true;
    // This mark blocks the recorder for each person, so the person's own mark being absent is not
    // enough for a no.
    const auto everyone = item_name::conflict_for_everyone(*id);
    return !everyone || !absent(store.get(*everyone));
}

bool mark_in_conflict(ConflictMarks& marks, std::string_view person, std::string_view recorder_id) {
    const auto id = upper_recorder_id(recorder_id);
    // Nothing is held for such a text, and nothing needs to be: is_in_conflict answers true for it
    // anyway.
    if (!id) return false;
    const auto name = item_name::conflict(person, *id);
    const KeyPair pair{std::string(person), *id};
    // A failed read writes nothing: the pair stays held for this run, so the conflict is never lost.
    const bool stored = name && marks.handle().put_mark_if_absent(*name) != KeyStoreHandle::MarkWrite::NotWritten;
    // Once the store has the mark, the copy in memory is dropped, and from then on the store alone
    // decides. A later removal of the stored mark therefore takes effect within this run.
    if (stored) {
        marks.release(pair);
        return true;
    }
    marks.hold(pair);
    return false;
}

bool is_refused(const RefusalMarks& marks, std::string_view person, std::string_view recorder_id) {
    const auto id = upper_recorder_id(recorder_id);
    if (!id) return true;
    if (marks.holds_any(person, *id)) return true;
    // Anything but a clear No counts as refused, an answer the store could not give included.
    return key_store::has_refusal_mark(marks.handle().store(), person, *id) != key_store::Answer::No;
}

bool mark_refused(RefusalMarks& marks, std::string_view person, std::string_view recorder_id, std::string_view mark) {
    const auto id = upper_recorder_id(recorder_id);
    if (!id || !is_mark(mark)) return false;
    // Held in memory before the store is tried, so the refusal counts in this run even when the
    // write fails. Unlike a conflict mark, it stays in memory after a successful write.
    marks.add(person, *id, mark);
    const auto name = item_name::refused(person, *id, mark);
    return name && marks.handle().put_mark_if_absent(*name) != KeyStoreHandle::MarkWrite::NotWritten;
}

KeyWrite write_key_item(const KeyStoreHandle& handle, std::string_view item, std::string_view key_text) {
    if (!is_key_text(key_text)) return KeyWrite::Failed;
    // The read and the write share one hold of the handle's lock. With two separate holds, another
    // writer using that lock could file a key in between, and this put would replace it.
    return handle.locked([&](KeyStore& store) {
        if (!absent(store.get(item))) return KeyWrite::Present;  // the read value wipes itself
        std::string lower(key_text);
        std::transform(lower.begin(), lower.end(), lower.begin(),
                       [](char c) { return c >= 'A' && c <= 'Z' ? c + 32 : c; });
        const platform::SecretText text(std::move(lower));
        return store.put(item, text.view()) ? KeyWrite::Written : KeyWrite::Failed;
    });
}

// Failed covers an ID of the wrong form, an item name that cannot be built, a key text of the
// wrong form and a put that the store refused.
KeyWrite file_pending_key(const KeyStoreHandle& handle, std::string_view person, std::string_view recorder_id,
                          std::string_view key_text) {
    const auto name = is_recorder_id(recorder_id) ? item_name::pending(person, recorder_id) : std::nullopt;
    return name ? write_key_item(handle, *name, key_text) : KeyWrite::Failed;
}

KeyWrite file_confirmed_key(const KeyStoreHandle& handle, std::string_view person, std::string_view recorder_id,
                            std::string_view key_text) {
    const auto name = is_recorder_id(recorder_id) ? item_name::confirmed(person, recorder_id) : std::nullopt;
    return name ? write_key_item(handle, *name, key_text) : KeyWrite::Failed;
}

// Both lists come from one listing, so they describe the same moment. Cleared marks take part in
// the first list only.
std::optional<OthersUnfinished> others_unfinished(KeyStore& store, std::string_view person,
                                                  std::string_view recorder_id) {
    const auto g = gather(store, person, recorder_id);
    if (!g) return std::nullopt;
    return OthersUnfinished{
        recorder_keys::key_marks::others_not_covered(g->pending, g->confirmed, g->cleared, g->taken_over),
        recorder_keys::key_marks::others_covered_not_excluded(g->pending, g->confirmed, g->taken_over)};
}

KeyMarks key_marks(KeyStore& store, std::string_view person, std::string_view recorder_id) {
    const auto names = store.list();
    if (!names) return {KeyMarks::Kind::Unreadable, {}};
    return key_marks_in(*names, person, recorder_id);
}

KeyMarks key_marks_in(const std::vector<std::string>& names, std::string_view person, std::string_view recorder_id) {
    const auto g = gather_in(names, person, recorder_id);
    if (!g) return {KeyMarks::Kind::Unreadable, {}};
    // Checked first, so it wins when both lists have entries; stopped_by is then left empty
    // although others may also be stopping this person.
    if (!recorder_keys::key_marks::others_covered_not_excluded(g->pending, g->confirmed, g->taken_over).empty())
        return {KeyMarks::Kind::AnotherHoldsBoth, {}};
    auto stopping = recorder_keys::key_marks::others_not_covered(g->pending, g->confirmed, g->cleared, g->taken_over);
    if (!stopping.empty()) return {KeyMarks::Kind::StoppedBy, std::move(stopping)};
    return {KeyMarks::Kind::Nothing, {}};
}

// Unreadable gives none instead of a number, so it cannot be mistaken for 0, nothing in the way.
std::optional<int> other_keys_verdict(const KeyMarks& marks) {
    switch (marks.kind) {
        case KeyMarks::Kind::Nothing: return 0;
        case KeyMarks::Kind::StoppedBy: return 1;
        case KeyMarks::Kind::AnotherHoldsBoth: return 2;
        case KeyMarks::Kind::Unreadable: break;
    }
    return std::nullopt;
}

// Of the four combinations two are clear and give none: the live switch alone, and test settings
// alone.
std::optional<std::string> test_server_notice(bool live, const std::vector<std::string>& test_settings) {
    const std::string sw(kLiveSwitch);
    if (!live && test_settings.empty())
        return "This test build talks to no server: set " + sw + "=1 for the live server, or a test server.";
    if (!live || test_settings.empty()) return std::nullopt;
    std::string names;
    // The separator is left out before the first name only: settings A and B give "A, B".
    for (const auto& s : test_settings) names += (names.empty() ? "" : ", ") + s;
    return sw + "=1 is set together with a test-server setting (" + names + "): nothing is sent. Clear one of them.";
}

// "AA:BB-01" becomes "AABB01". Other characters, spaces included, stay, and the result is not
// checked.
std::string strip_separators(std::string_view text) {
    std::string out;
    for (char c : text)
        if (c != '-' && c != ':') out += c;
    return out;
}

}  // namespace setup_marks
}  // namespace velto::core::recorder_keys
