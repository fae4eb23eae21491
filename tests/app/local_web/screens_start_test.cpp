/*
 * Checks which screens the app serves: the index compiled into the program, or a pack installed
 * under the data folder whose signature fits the given key. The second test takes one data folder
 * through three states, with nothing installed, with a signed pack and with the same pack under
 * another key, so its steps depend on their order. The last test covers the setting and the
 * environment variable that turn local screens on.
 */
#include "app/local_web/screens_start.h"

#include <gtest/gtest.h>

#include "app/local_web/builtin_pack.h"
#include "app/state/app_state.h"
#include "core/screens/installed.h"
#include "tests/support/minisign_key.h"
#include "tests/support/screens_pack.h"
#include "tests/support/temp_dir.h"

namespace velto::app::local_web {
namespace {

// Must equal the version inside the compiled-in index, so it has to change together with that
// index.
constexpr std::uint64_t kAppPack = 1796988942;

TEST(ScreensStart, TheCompiledInIndexIsTheScreensFolder) {
    const auto summary = core::screens::index_summary(builtin_index_text());
    ASSERT_TRUE(summary);
    EXPECT_EQ(summary->pack_version, kAppPack);
    EXPECT_EQ(summary->screens_api, 1u);
    auto index = core::screens::ScreensIndex::build(builtin_index_text(), "pack.bin");
    ASSERT_TRUE(index);
    for (const auto* name : {"/index.html", "/settings.html", "/404.html", "/app.js", "/app.css"})
        EXPECT_TRUE(index->find(name)) << name;
    // Stops the test on a wrong count, because the next line reads element 0.
    ASSERT_EQ(index->patterns().size(), 2u);
    EXPECT_EQ(index->patterns()[0].name, "/notes/zzKPidzz.html");
}

TEST(ScreensStart, AnInstalledPackIsServedElseTheOneThatCameWithTheApp) {
    test::TempDir data{"velto-screens-start"};
    test::MinisignKey key;
    // Nothing installed: the pack that came with the program, at its version.
    auto index = load_screens_index(data.path(), key.public_key());
    ASSERT_TRUE(index);
    EXPECT_TRUE(index->find("/settings.html"));
    EXPECT_EQ(core::screens::newest_pack_version().load(), kAppPack);
    EXPECT_NE(core::screens::serving_pack_version().load(), 0u);

    // The version is 8 above kAppPack, so newest_pack_version() shows which of the two packs was
    // counted.
    const auto folder = data.path() / "screens" / "v1796988950";
    const auto pack = test::write_test_pack(folder, test::sample_pack_files(), 1796988950);
    test::write_text(folder / "index.json", pack.index_text);
    // The signature covers the exact text written to index.json; a changed index would have to be
    // signed again.
    test::write_text(folder / "index.json.sig", key.sign(pack.index_text));
    // A leftover temporary folder with a higher number than the installed pack. It must not count
    // as the newest version, and loading removes it.
    test::write_text(data.path() / "screens" / "tmp-1796988951" / "index.json", "{}");
    index = load_screens_index(data.path(), key.public_key());
    ASSERT_TRUE(index);
    EXPECT_EQ(index->pack_path(), folder / "pack.bin");
    EXPECT_TRUE(index->find("/recordings/zzKPidzz.html"));
    EXPECT_EQ(core::screens::newest_pack_version().load(), 1796988950u);
    EXPECT_FALSE(std::filesystem::exists(data.path() / "screens" / "tmp-1796988951"));

    // Another key: the installed pack is not used, and goes.
    test::MinisignKey other;
    index = load_screens_index(data.path(), other.public_key());
    EXPECT_TRUE(index->find("/settings.html"));
    EXPECT_FALSE(std::filesystem::exists(folder));
}

TEST(ScreensStart, LocalScreensWantedBySettingOrExactlyOne) {
    ASSERT_TRUE(local_screens_location());  // the test build names one
    state::AppState state;
    // With a fresh settings record the answers in the loop hang on the variable alone; the unset
    // case shows that the record's default does not ask for local screens.
    state.settings = std::make_shared<core::settings::SharedSettings>();
    // The value is compared as text, neither trimmed nor read as a number: " 1" and "01" are
    // refused although both could be read as one.
    const std::vector<std::pair<std::optional<std::string>, bool>> cases = {
        {std::nullopt, false}, {"1", true}, {"10", false}, {"01", false}, {" 1", false}, {"", false}, {"true", false}};
    for (const auto& [value, wanted] : cases) {
        platform::MapEnvironment env;
        if (value) env.set("VELTO_LOCAL_SCREENS", *value);
        EXPECT_EQ(local_screens_wanted(state, env), wanted) << value.value_or("(unset)");
    }
    state.settings->record.localScreens = true;
    // The setting is enough by itself, as this environment is empty.
    EXPECT_TRUE(local_screens_wanted(state, platform::MapEnvironment()));
}

}  // namespace
}  // namespace velto::app::local_web
