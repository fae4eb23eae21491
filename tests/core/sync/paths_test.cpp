/*
 * Checks how text is percent-encoded for sync requests, and the note and list paths built from it.
 */
#include "core/sync/paths.h"

#include <gtest/gtest.h>

namespace velto::test::sync_paths_test {

using namespace core::sync;

TEST(SyncPaths, ValuesAreEncodedByteByByteAndIdsStayOneSegment) {
    const std::pair<std::string, std::string> cases[] = {
        {"a b/c", "a%20b%2Fc"},
        {"\xC3\xBC", "%C3%BC"},  // ü
        {"\n", "%0A"},
        {"AZaz09-_.!~*'()", "AZaz09-_.!~*'()"},
        {"", ""},
        {"x+y%z?&=#", "x%2By%25z%3F%26%3D%23"},
    };
    for (const auto& [text, encoded] : cases) EXPECT_EQ(encode_component(text), encoded) << text;

    const auto paths = note_paths("a/b");
    // A raw slash in the id would add a path segment, so it becomes %2F; a raw plus in a query is
    // often read as a space, hence %2B.
    EXPECT_EQ(paths.detail, "/v1/recordings/a%2Fb/detail");
    EXPECT_EQ(paths.organization, "/v1/recordings/a%2Fb/organization");
    EXPECT_EQ(list_page_after("c/d+e"), "/v1/recordings?limit=100&cursor=c%2Fd%2Be");
}

}  // namespace velto::test::sync_paths_test
