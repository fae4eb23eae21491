#pragma once
// The second half of setting up a recorder from this PC, after the person typed its ID ending:
// decide once more before any link, link to the picked recorder and check the link reached it,
// make (or pick) the pending owner key and file it before it goes out, send it once within 15 s
// of the link, read the recorder's answer (OK, WAIT and then OK, ERR), read its ID back, file the
// marks that make every later step recoverable, and confirm the key with the set-up service.
//
// The pending key is filed before it is sent and kept on every stop, so a later run sends the
// SAME key; a second key is never made while one is pending. A take-over or an "Erase and use
// here" that the recorder refuses once (without a WAIT) may try once more with the same key.
// The key itself never reaches a line: the key command is logged as "APP&SK&<redacted>".
//
// Blocks its caller (the link, the recorder, the service) on the context's clock.
#include <expected>
#include <optional>
#include <string>
#include <string_view>

#include "core/recorder_keys/item_name.h"
#include "core/recorder_setup/prepare.h"

namespace velto::core::recorder_setup {

inline constexpr std::uint32_t kWantedMtu = 247;
inline constexpr std::chrono::seconds kKeyReplyWait{10};
inline constexpr std::chrono::seconds kWaitListening{120};
inline constexpr std::chrono::seconds kIdReplyWait{3};
inline constexpr int kIdTries = 3;

// Runs the send and the confirm; the outcome with the mark of the key it worked with (none when
// it stopped before a key was picked).
SetupResult finish(SetupContext& context, const recorder::PickedRecorder& picked, PreparedSetup prepared);

// Without facts the rules of a plain set-up; with facts `send_decision`.
Verdict send_verdict(const SendCheck& check, const std::optional<SetupFacts>& facts);

// None for a plain set-up (no typed yes).
std::optional<SetupFacts> offer_facts(const PreparedSetup& prepared, const recorder::PickedRecorder& picked,
                                      const SetupContext& context);

// A new key filed as pending (only when absent): its mark, or the sentence why not.
std::expected<std::string, std::string> make_pending_key(const recorder_keys::KeyStoreHandle& keys,
                                                         std::string_view person, std::string_view recorder_id,
                                                         platform::RandomSource& random);

// Files `refused.<person>.<ID>.<mark>`; true when the store holds it, false when it holds for
// this run only (or the ID or mark is out of form: then nothing is held).
bool mark_refused(recorder_keys::RefusalMarks& refusals, std::string_view person, std::string_view recorder_id,
                  std::string_view mark);

// The recorder ID of a confirmed-key entry of a key listing; none for the other entries.
std::optional<std::string> picked_id(const recorder_keys::key_store::ListedKey& entry);

// After a confirmed set-up: other persons' unfinished keys for the recorder, seen before the key
// went out and still there, no longer stop this person (cleared marks, and take-over marks after a
// take-over). Nothing of their keys is read, sent or removed.
void clear_other_persons_blocks(const SetupContext& context, std::string_view person, std::string_view recorder_id,
                                std::string_view mark, const recorder_keys::item_name::RecorderMarks& before,
                                bool takeover);

}  // namespace velto::core::recorder_setup
