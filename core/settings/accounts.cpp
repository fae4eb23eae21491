/*
 * Looks up, stores and deletes what the settings hold per account: ids kept in lists, and single
 * values paired with the id of their owner. Changes are made on the Settings object, which also
 * notes them: changed keys for the pairs, removed entries for the voice edit lists. Removing an
 * account runs the forget step first and then also drops values without an owner.
 */
#include "core/settings/accounts.h"

#include <algorithm>
#include <array>
#include <string>
#include <vector>

namespace velto::core::settings {
namespace {

using List = std::vector<std::string> Settings::*;

// Position is the link: entry i here goes with flags[i] and kVoiceEditLists[i] in
// set_voice_edit_answers, so the three orders have to change together.
constexpr std::array<List, 4> kLists = {&Settings::voiceEditCloudFor, &Settings::voiceEditCloudAnsweredFor,
                                        &Settings::voiceEditLocalFor, &Settings::voiceEditLocalAnsweredFor};

bool holds(const std::vector<std::string>& list, std::string_view account) {
    return std::find(list.begin(), list.end(), account) != list.end();
}

bool owns(const std::optional<std::string>& owner, std::string_view account) { return owner && *owner == account; }

void clear_pair(Settings& s, std::optional<std::string> Settings::*value, std::optional<std::string> Settings::*owner,
                std::string_view value_key, std::string_view owner_key) {
    s.changed_keys.emplace(value_key);
    s.changed_keys.emplace(owner_key);
    (s.*value).reset();
    (s.*owner).reset();
}

}  // namespace

VoiceEditAnswers voice_edit_answers_for(const Settings& s, std::optional<std::string_view> account) {
    if (!account) return {};
    return {holds(s.voiceEditCloudFor, *account), holds(s.voiceEditCloudAnsweredFor, *account),
            holds(s.voiceEditLocalFor, *account), holds(s.voiceEditLocalAnsweredFor, *account)};
}

void set_voice_edit_answers(Settings& s, std::string_view account, VoiceEditAnswers answers) {
    const std::array<bool, 4> flags = {answers.cloud, answers.cloud_answered, answers.local, answers.local_answered};
    for (std::size_t i = 0; i < kLists.size(); ++i) {
        auto& list = s.*kLists[i];
        // Erasing before adding keeps the id in the list at most once, however often the same
        // answer is set.
        std::erase_if(list, [&](const std::string& id) { return id == account; });
        std::pair<std::string, std::string> entry{std::string(kVoiceEditLists[i]), std::string(account)};
        if (flags[i]) {
            list.emplace_back(account);
            s.removed_entries.erase(entry);
        } else {
            // Noted even if the id was not in the list. With only cloud true, the id lands in the
            // first list and three removals are noted.
            s.removed_entries.insert(std::move(entry));
        }
    }
}

bool mentions_account(const Settings& s, std::string_view account) {
    for (List list : kLists)
        if (holds(s.*list, account)) return true;
    return holds(s.meetingQuestionOffFor, account) || owns(s.meetingLanguageFor, account) ||
           owns(s.accountLanguageFor, account);
}

// The account text has to live outside s, since strings equal to it are erased on the way.
void forget_account(Settings& s, std::string_view account) {
    std::erase_if(s.meetingQuestionOffFor, [&](const std::string& id) { return id == account; });
    set_voice_edit_answers(s, account, {});
    if (owns(s.meetingLanguageFor, account))
        clear_pair(s, &Settings::meetingLanguage, &Settings::meetingLanguageFor, "meetingLanguage",
                   "meetingLanguageFor");
    if (owns(s.accountLanguageFor, account))
        clear_pair(s, &Settings::accountLanguage, &Settings::accountLanguageFor, "accountLanguage",
                   "accountLanguageFor");
}

void remove_account(Settings& s, std::string_view account) {
    // Resets the owner of a pair this account holds. For account "a", a value owned by "a" goes
    // here, one without an owner goes below, and one owned by "b" stays.
    forget_account(s, account);
    // "Empty" is an owner that is not set; an empty text names no account either.
    if (!s.meetingLanguageFor || s.meetingLanguageFor->empty()) {
        s.changed_keys.emplace("meetingLanguage");
        s.changed_keys.emplace("meetingLanguageFor");
        s.meetingLanguage.reset();
    }
    if (!s.accountLanguageFor || s.accountLanguageFor->empty()) {
        s.changed_keys.emplace("accountLanguage");
        s.changed_keys.emplace("accountLanguageFor");
        s.accountLanguage.reset();
    }
}

}  // namespace velto::core::settings
