/*
 * Checks text dictated into programming tools. A spoken case command such as "camel case" joins
 * the words after it into one identifier, and strip_sentence_form takes away the capital and full
 * stop of ordinary prose. Both steps are tested apart and then once together through
 * apply_developer_text.
 */
#include "core/text/developer_text.h"

#include <gtest/gtest.h>

#include <string>

namespace velto::core::text {
namespace {

TEST(DeveloperText, CaseCommands) {
    // A command takes the words up to punctuation, a line break or the end: "snake case user id,
    // then..." stops at the comma and gives "user_id, then...". With no word to take, the command
    // stays in the text as spoken. Text without a command keeps even its double spaces and tabs.
    const std::pair<std::string, std::string> cases[] = {
        {"camel case get user name", "getUserName"},
        {"pascal case get user name", "GetUserName"},
        {"snake case get user name", "get_user_name"},
        {"kebab case get user name", "get-user-name"},
        {"screaming snake case max retries", "MAX_RETRIES"},
        {"constant case max retries", "MAX_RETRIES"},
        {"all caps max retries", "MAX_RETRIES"},
        {"camelcase get user", "getUser"},
        {"Camel Case Get User", "getUser"},
        {"camel case XML parser", "xmlParser"},
        {"pascal case XML parser", "XmlParser"},
        {"snake case user id, then...", "user_id, then..."},
        {"camel case open file now", "openFileNow"},
        {"call camel case get user", "call getUser"},
        {"snake-case user", "snake-case user"},
        {"snake case version 2", "version_2"},
        {"snake  case\tuser  id", "user_id"},
        {"snake case", "snake case"},
        {"snake case, then", "snake case, then"},
        {"snake case user\nnext line", "user\nnext line"},
        {"screaming snake case straße", "STRASSE"},
        {"no  commands\there, at all!", "no  commands\there, at all!"},
    };
    for (const auto& [input, expected] : cases) EXPECT_EQ(apply_case_commands(input), expected) << input;
}

TEST(DeveloperText, SentenceForm) {
    // Outer spaces go first, then one closing run of full stops and commas. In "done. ." the inner
    // space ends that run, so "done. " is left with its space.
    const std::pair<std::string, std::string> cases[] = {
        {"Run the tests.", "run the tests"},
        {"Hello, world.", "Hello, world"},
        {"NASA launch", "NASA launch"},
        {"I think", "I think"},
        {".,.,", ""},
        {"done. .", "done. "},
        {"  Ändere es,.  ", "ändere es"},
        {"", ""},
    };
    for (const auto& [input, expected] : cases) EXPECT_EQ(strip_sentence_form(input), expected) << input;
    EXPECT_EQ(apply_developer_text("Camel case get user."), "getUser");
    // The capital of "ß" is two letters, so the result can have more letters than the input.
    EXPECT_EQ(capitalize("ßa"), "SSa");
    EXPECT_EQ(capitalize(""), "");
}

}  // namespace
}  // namespace velto::core::text
