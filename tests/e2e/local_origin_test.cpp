// The local origin in the real velto: only the screens window reaches it, its pages come from the
// screens pack that comes with the program, and the pages' web storage goes through "/__state"
// into the signed-in person's sealed store, where the next run finds it again.
#include <gtest/gtest.h>

#include <filesystem>

#include "core/store/read_store.h"
#include "tests/support/signed_in_run.h"

namespace velto::test::local_origin_test {
namespace {

using nlohmann::json;
constexpr const char* kScreens = "velto-local";

class LocalOriginTest : public SignedInRun {
protected:
    LocalOriginTest() : SignedInRun("unused") {}

    std::optional<json> window(DevShellClient& shell, const std::string& label) {
        for (const auto& w : shell.windows())
            if (w["label"] == label) return w;
        return std::nullopt;
    }
};

TEST_F(LocalOriginTest, TheScreensWindowKeepsItsPageStorageSealedForThePerson) {
    {
        ChildProcess velto(velto_binary(), {}, home.env);
        DevShellClient shell(velto);
        ready(shell);
        ASSERT_TRUE(shell.open_window(kScreens, "http://velto.localhost/notes"));
        ASSERT_TRUE(shell.open_window("velto", "http://velto.localhost/notes"));

        // A path the pack does not hold: its not-found page, with a page's headers.
        const auto lost = shell.window_request(kScreens, "GET", "/notes");
        EXPECT_EQ(lost.status, 404);
        EXPECT_TRUE(lost.headers.contains("Content-Security-Policy"));
        EXPECT_NE(lost.body.find("This page is not here"), std::string::npos);
        // Another window is refused whatever it asks; so are page methods other than GET.
        EXPECT_EQ(shell.window_request("velto", "GET", "/__state").status, 403);
        EXPECT_EQ(shell.window_request(kScreens, "POST", "/notes").status, 403);
        EXPECT_EQ(shell.window_request(kScreens, "OPTIONS", "/notes").status, 403);
        EXPECT_EQ(shell.window_request(kScreens, "HEAD", "/notes").status, 403);

        const auto stored = shell.window_request(kScreens, "POST", "/__state",
                                                 R"({"scope":"local","key":"mirt:theme","value":"dark"})");
        EXPECT_EQ(stored.status, 200);
        EXPECT_EQ(stored.body, "{}");
        EXPECT_EQ(stored.headers.at("Content-Type"), "application/json");
        EXPECT_EQ(stored.headers.at("Cache-Control"), "no-store");
        EXPECT_EQ(
            shell.window_request(kScreens, "POST", "/__state", R"({"scope":"session","key":"tab","value":"2"})").status,
            200);
        EXPECT_EQ(shell.window_request(kScreens, "POST", "/__state", R"({"scope":"Local"})").status, 400);
        EXPECT_EQ(shell.window_request(kScreens, "GET", "/__state").body,
                  R"({"local":{"mirt:theme":"dark"},"session":{"tab":"2"}})");
        // The theme choice gives the screens window the light window theme.
        const auto screens = window(shell, kScreens);
        ASSERT_TRUE(screens);
        EXPECT_EQ((*screens)["theme"], "light");

        // On disk the storage is one sealed record of the read store.
        const auto record = data() / "read-store" / core::store::file_name_for("page-storage");
        ASSERT_TRUE(std::filesystem::exists(record));
        EXPECT_EQ(read_text(record).find("mirt:theme"), std::string::npos);
        quit(shell, velto);
    }

    // The next run of the same person finds the local storage; the session storage is gone.
    ChildProcess velto(velto_binary(), {}, home.env);
    DevShellClient shell(velto);
    ready(shell);
    ASSERT_TRUE(shell.open_window(kScreens, "http://velto.localhost/"));
    EXPECT_EQ(shell.window_request(kScreens, "GET", "/__state").body,
              R"({"local":{"mirt:theme":"dark"},"session":{}})");
    quit(shell, velto);
}

}  // namespace
}  // namespace velto::test::local_origin_test
