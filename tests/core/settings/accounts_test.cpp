/*
 * Checks how account ids are added to, found in and dropped from a settings record held in memory,
 * with no file involved. The tests fill the id lists and language owners directly, call one
 * function and compare the resulting fields. They also watch changed_keys and removed_entries, the
 * notes a later save can merge by. Ids match exactly, including case.
 */
#include "core/settings/accounts.h"

#include <gtest/gtest.h>

namespace velto::core::settings {
namespace {

using Ids = std::vector<std::string>;

TEST(SettingsAccounts, SettingAnswersMovesTheIdToTheEndAndRemembersRemovals) {
    Settings s;
    // The repeated id shows both paths: clearing "b" leaves both copies of "a", while answering
    // for "a" drops both and appends one, giving {"b", "a"}.
    s.voiceEditCloudFor = {"a", "b", "a"};
    Settings cleared = s;
    set_voice_edit_answers(cleared, "b", {});
    EXPECT_EQ(cleared.voiceEditCloudFor, (Ids{"a", "a"}));
    EXPECT_EQ(cleared.removed_entries.size(), 4u);  // a pair for every list, whether or not b was in it

    set_voice_edit_answers(s, "a", {.cloud = true, .local_answered = true});
    EXPECT_EQ(s.voiceEditCloudFor, (Ids{"b", "a"}));
    EXPECT_EQ(s.voiceEditLocalAnsweredFor, Ids{"a"});
    // The two answers left false become removals even though their lists were empty. The two set
    // to true leave no removal behind.
    EXPECT_EQ(s.removed_entries, (std::set<std::pair<std::string, std::string>>{{"voiceEditCloudAnsweredFor", "a"},
                                                                                {"voiceEditLocalFor", "a"}}));
    EXPECT_EQ(voice_edit_answers_for(s, "a"), (VoiceEditAnswers{.cloud = true, .local_answered = true}));
    EXPECT_EQ(voice_edit_answers_for(s, std::nullopt), VoiceEditAnswers{});
    EXPECT_EQ(voice_edit_answers_for(s, "A"), VoiceEditAnswers{});  // ids are case-sensitive

    // Setting an answer again takes the pair back out of the removals.
    set_voice_edit_answers(s, "a", {.cloud = true, .cloud_answered = true, .local = true, .local_answered = true});
    EXPECT_TRUE(s.removed_entries.empty());
}

TEST(SettingsAccounts, MentionsEveryKindOfEntry) {
    struct Case {
        const char* what;
        void (*fill)(Settings&);
    };
    // Each case fills one place an id can stand in, so a place overlooked by mentions_account or
    // forget_account fails under its own name.
    const Case cases[] = {
        {"cloud", [](Settings& s) { s.voiceEditCloudFor = {"x"}; }},
        {"cloud answered", [](Settings& s) { s.voiceEditCloudAnsweredFor = {"x"}; }},
        {"local", [](Settings& s) { s.voiceEditLocalFor = {"x"}; }},
        {"local answered", [](Settings& s) { s.voiceEditLocalAnsweredFor = {"x"}; }},
        {"meeting question", [](Settings& s) { s.meetingQuestionOffFor = {"x"}; }},
        {"meeting language", [](Settings& s) { s.meetingLanguageFor = "x"; }},
        {"account language", [](Settings& s) { s.accountLanguageFor = "x"; }},
    };
    for (const auto& c : cases) {
        Settings s;
        c.fill(s);
        EXPECT_TRUE(mentions_account(s, "x")) << c.what;
        EXPECT_FALSE(mentions_account(s, "X")) << c.what;
        forget_account(s, "x");
        EXPECT_FALSE(mentions_account(s, "x")) << c.what;
    }
    Settings languages_only;
    // Only the owner field counts as a mention. A language whose text happens to equal the id does
    // not.
    languages_only.meetingLanguage = "x";
    EXPECT_FALSE(mentions_account(languages_only, "x"));
}

TEST(SettingsAccounts, ForgetAndRemoveTreatOwnedAndOwnerlessLanguagesApart) {
    Settings s;
    s.meetingQuestionOffFor = {"a", "b", "a"};
    s.meetingLanguage = "de";
    s.meetingLanguageFor = "a";
    s.accountLanguage = "fr";
    s.accountLanguageFor = "b";

    Settings other = s;
    // "c" owns nothing here, so forgetting it must leave the languages alone and mark no key as
    // changed.
    forget_account(other, "c");
    EXPECT_EQ(other.meetingLanguage, std::optional<std::string>("de"));
    EXPECT_TRUE(other.changed_keys.empty());

    forget_account(s, "a");
    EXPECT_EQ(s.meetingQuestionOffFor, Ids{"b"});
    EXPECT_FALSE(s.meetingLanguage);
    EXPECT_FALSE(s.meetingLanguageFor);
    EXPECT_EQ(s.accountLanguage, std::optional<std::string>("fr"));
    // The language and its owner are cleared together and both marked. The shortened
    // meetingQuestionOffFor list is not among the marked keys.
    EXPECT_EQ(s.changed_keys, (std::set<std::string>{"meetingLanguage", "meetingLanguageFor"}));

    // An ownerless language stays with forget, and goes with remove for any id.
    Settings ownerless;
    ownerless.meetingLanguage = "nl";
    ownerless.accountLanguage = "es";
    ownerless.accountLanguageFor = "b";
    // The copy keeps the starting record intact, so forget and remove are compared on the same
    // input.
    Settings forgotten = ownerless;
    forget_account(forgotten, "z");
    EXPECT_EQ(forgotten.meetingLanguage, std::optional<std::string>("nl"));
    remove_account(ownerless, "z");
    EXPECT_FALSE(ownerless.meetingLanguage);
    EXPECT_EQ(ownerless.accountLanguage, std::optional<std::string>("es"));  // still owned by b
    EXPECT_TRUE(ownerless.changed_keys.contains("meetingLanguage"));
    EXPECT_FALSE(ownerless.changed_keys.contains("accountLanguage"));
}

}  // namespace
}  // namespace velto::core::settings
