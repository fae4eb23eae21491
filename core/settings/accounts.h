#pragma once
// Settings entries that belong to one account: the voice-edit answers, the meeting question switch and
// the meeting and interface languages kept for an account. These change the record only; the caller saves
// it while still holding its settings lock. They fill the record's bookkeeping so that a merge with a file
// that was unreadable at start does not bring back what was taken out here.
#include <optional>
#include <string_view>

#include "core/settings/settings.h"

namespace velto::core::settings {

// Whether one account is in voiceEditCloudFor, voiceEditCloudAnsweredFor, voiceEditLocalFor and
// voiceEditLocalAnsweredFor, in that order.
struct VoiceEditAnswers {
    bool cloud = false;
    bool cloud_answered = false;
    bool local = false;
    bool local_answered = false;
    bool operator==(const VoiceEditAnswers&) const = default;
};

// With no account (nobody signed in) every answer is false.
VoiceEditAnswers voice_edit_answers_for(const Settings& settings, std::optional<std::string_view> account);

// Puts the account into exactly those voice-edit lists whose answer is set (at the end) and takes it out of
// the others, remembering each removal for the rest of the run.
void set_voice_edit_answers(Settings& settings, std::string_view account, VoiceEditAnswers answers);

// True when any entry of the record belongs to the account. Ids compare byte for byte.
bool mentions_account(const Settings& settings, std::string_view account);

// Removes every entry of the account.
void forget_account(Settings& settings, std::string_view account);

// forget_account, and also drops a meeting or account language that no longer belongs to any account.
void remove_account(Settings& settings, std::string_view account);

}  // namespace velto::core::settings
