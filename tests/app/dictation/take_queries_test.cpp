#include "app/dictation/take_queries.h"

#include <gtest/gtest.h>

#include "core/dictation_held/held_takes.h"
#include "tests/app/dictation/dictation_rig.h"

namespace velto::app::dictation {
namespace {

using core::settings::SpeechMode;
using test_support::kAnn;
using test_support::kBen;

class TakeQueriesTest : public test_support::DictationRig {
protected:
    void hold(const std::string& id, std::uint64_t at, std::uint64_t length) {
        ASSERT_TRUE(core::dictation_held::write_take(core::dictation_held::held_folder(state->data_folder), id,
                                                     std::vector<float>{0.1f}, at, length, sealer));
    }
};

TEST_F(TakeQueriesTest, HeldTakeIdsAreTheSignedInPersonsOldestFirst) {
    hold(kBen, 5, 6);
    EXPECT_TRUE(held_take_ids(*state).empty()) << "another person's takes only";
    hold(kAnn, 30, 400);
    hold(kAnn, 7, 1200);
    EXPECT_EQ(held_take_ids(*state), (std::vector<std::string>{"7-1200", "30-400"}));
    sign_out();
    EXPECT_TRUE(held_take_ids(*state).empty());
    EXPECT_FALSE(signed_in_id(*state));
}

TEST_F(TakeQueriesTest, AKeptTakeBelongsToItsPersonOnly) {
    EXPECT_FALSE(kept_take_is_mine(*state));
    state->kept_take.with([](std::optional<state::KeptTake>& k) {
        k = state::KeptTake{kAnn, {0.1f}, std::nullopt, 2500};
    });
    EXPECT_TRUE(kept_take_is_mine(*state));
    EXPECT_EQ(kept_take_length(*state), 2500u);

    sign_in(kBen, "tok-ben");
    EXPECT_FALSE(kept_take_is_mine(*state));
    EXPECT_FALSE(kept_take_length(*state));
    forget_kept_take_of(*state, kBen);
    EXPECT_TRUE(state->kept_take.copy());
    forget_kept_take_of(*state, kAnn);
    EXPECT_FALSE(state->kept_take.copy());

    state->kept_take.with([](std::optional<state::KeptTake>& k) { k = state::KeptTake{kAnn, {}, std::nullopt, 1}; });
    sign_out();
    EXPECT_FALSE(kept_take_is_mine(*state));
    forget_kept_take(*state);
    EXPECT_FALSE(state->kept_take.copy());
}

TEST_F(TakeQueriesTest, ARetryStartsForTheOnDeviceEngineOrWhenAskedAlways) {
    struct Case {
        SpeechMode mode;
        RetryAlways always;
        bool starts;
    };
    for (const Case& c :
         {Case{SpeechMode::Local, RetryAlways::No, true}, Case{SpeechMode::Local, RetryAlways::Yes, true},
          Case{SpeechMode::Server, RetryAlways::No, false}, Case{SpeechMode::Server, RetryAlways::Yes, true}}) {
        use(c.mode);
        int started = 0;
        retry_held_soon(*state, c.always, [&] { ++started; });
        EXPECT_EQ(started, c.starts ? 1 : 0);
    }
}

}  // namespace
}  // namespace velto::app::dictation
