#include "core/update/prehash.h"

#include <gtest/gtest.h>

#include "core/base/encoding.h"

namespace velto::core::update::prehash_test {
namespace {

TEST(Prehash, IsBlake2b512OfTheBytesHoweverTheyArePieced) {
    Prehash pieces;
    pieces.update("a");
    pieces.update("");
    pieces.update("bc");
    const auto digest = pieces.finish();
    ASSERT_TRUE(digest);
    EXPECT_EQ(
        *digest,
        *base::hex_decode(
            "ba80a53f981c4d0d6a2797b69f12f6e94c212f14685ac4b74b12bb6fdbffa2d17d87c5392aab792dc252d5de4533cc9518d38aa"
            "8dbf1925ab92386edd4009923"));
    EXPECT_EQ(prehash("abc"), digest);
}

// A body appended to piece by piece as a download fills it: into room made ahead, or into a buffer
// that moves as it grows (settled first); pieces smaller and larger than what the thread takes.
TEST(GrowingPrehash, GivesTheDigestOfTheWholeBodyWhileItGrowsOrMoves) {
    std::string source(3 * GrowingPrehash::kPiece + 12'345, '\0');
    for (std::size_t i = 0; i < source.size(); ++i) source[i] = static_cast<char>((i * 7919) % 251);
    const auto whole = prehash(source);
    struct Case {
        std::string name;
        bool room_ahead;
        std::size_t piece;
    };
    for (const auto& c : std::vector<Case>{{"room ahead, small pieces", true, 16'384},
                                           {"moving buffer, small pieces", false, 16'384},
                                           {"moving buffer, large pieces", false, GrowingPrehash::kPiece + 1},
                                           {"one piece", true, source.size()}}) {
        GrowingPrehash hash;
        std::string body;
        if (c.room_ahead) body.reserve(source.size());
        for (std::size_t at = 0; at < source.size(); at += c.piece) {
            const auto piece = std::string_view(source).substr(at, c.piece);
            if (body.size() + piece.size() > body.capacity()) hash.settle();
            body.append(piece);
            hash.grown(body);
        }
        hash.settle();
        EXPECT_EQ(hash.finish(std::string(body)), whole) << c.name;
    }
    // Given up halfway: nothing is left running.
    GrowingPrehash dropped;
    dropped.grown(std::string_view(source).substr(0, 2 * GrowingPrehash::kPiece));
}

}  // namespace
}  // namespace velto::core::update::prehash_test
