// An account the service reports as deleted, with the real velto: a session check finds it gone and
// velto removes what this PC holds of it (history, totals, settings entries, notes-watch entries,
// held takes, recordings) while another account's entries stay; the home window hears
// "pending-changed". The mark goes once everything has been found gone for 30 s and the web
// profile is cleared; then the sign-in page tells her that her account was deleted.
#include <gtest/gtest.h>

#include <thread>

#include "app/ui/ui_words.h"
#include "core/dictation_totals/totals_file.h"
#include "core/history/history_folder.h"
#include "core/meeting/pending_meeting.h"
#include "core/store/notes_watch.h"
#include "tests/support/signed_in_run.h"

namespace velto::test {
namespace account_gone_test {

namespace fs = std::filesystem;
using nlohmann::json;
constexpr const char* kBen = "0f8fad5b-d9cb-469f-a165-70867728950e";

class AccountGoneTest : public SignedInRun {
protected:
    AccountGoneTest() : SignedInRun("hello") {
        service.on("GET", "/v1/me/processing-consent", [this](const RecordedRequest&) {
            return gone ? ScriptedResponse::json(401, R"({"error":"account_deleted"})")
                        : ScriptedResponse::json(200, R"({"state":"not_granted"})");
        });
    }
    // What is left of the person in the data folder, by place.
    std::vector<std::string> left_of(const std::string& id) const {
        std::vector<std::string> out;
        if (core::history::has_files_for(data() / "dictations", id)) out.push_back("history");
        if (core::dictation_totals::files_left(core::dictation_totals::file_for(data() / "dictation-totals", id)))
            out.push_back("totals");
        if (core::store::NotesWatch::in(data()).mentions(id)) out.push_back("notes watch");
        if (read_text(data() / "settings.json").find(id) != std::string::npos) out.push_back("settings");
        if (fs::exists(data() / "dictations-held" / ("user-" + id))) out.push_back("held");
        if (fs::exists(data() / "meetings-pending" / core::meeting::owner_folder_name(id))) out.push_back("recordings");
        return out;
    }

    std::atomic<bool> gone{false};
};

TEST_F(AccountGoneTest, ASessionCheckThatFindsTheAccountDeletedRemovesItsDataFromThisPC) {
    settings(json{{"speechMode", "server"}, {"voiceEditLocalFor", json::array({kAnn, kBen})}});
    // Ann's and Ben's things on this PC before the start.
    for (const std::string id : {kAnn, kBen}) {
        write_text(data() / "dictations" / (core::history::file_stem_for(id) + ".bin"), "sealed history");
        write_text(core::dictation_totals::file_for(data() / "dictation-totals", id),
                   R"({"version":1,"seeded":true,"dictations":3,"words":42,"spokenMs":0,"timedWords":0,"apps":{},)"
                   R"("days":["2026-12-15"]})");
        core::store::NotesWatch::in(data()).add({id, "rec-" + id, "", 1, std::nullopt, false}, 1);
        write_text(data() / "dictations-held" / ("user-" + id) / "1-1000.velto-audio", "held take");
    }
    ChildProcess velto(velto_binary(), {}, home.env);
    DevShellClient shell(velto);
    ASSERT_TRUE(sign_in(shell)) << log();
    command(shell, "open_meetings_folder");
    write_text(data() / "meetings-pending" / core::meeting::owner_folder_name(kAnn) / "m1.velto-audio", "audio");
    ASSERT_EQ(left_of(kAnn).size(), 6u) << json(left_of(kAnn)).dump();

    // The service says Ann's account is deleted: the check that a refused reply starts finds it so.
    gone = true;
    service.on("GET", "/v1/me", ScriptedResponse::json(401, R"({"error":"account_deleted"})"));
    command(shell, "consent_active");
    ASSERT_TRUE(eventually([&] { return left_of(kAnn).empty(); }, std::chrono::seconds(60)))
        << json(left_of(kAnn)).dump() << "\n"
        << log();
    EXPECT_EQ(command(shell, "status")["signedIn"], false);
    // Ben's entries stay (his history and totals went when Ann signed in, as they always do).
    EXPECT_TRUE(core::store::NotesWatch::in(data()).mentions(kBen));
    EXPECT_NE(read_text(data() / "settings.json").find(kBen), std::string::npos);
    EXPECT_TRUE(eventually([&] {
        for (const auto& e : shell.window_route("home", "GET", "events").body)
            if (e.value("event", "") == "pending-changed") return true;
        return false;
    })) << "the moved recordings are told to the home window";

    // The mark stays until everything has been found gone for 30 s and the web profile that held
    // Ann's pages has been cleared (the sign-out clears it).
    const fs::path mark = data() / "accounts-deleted" / (std::string(kAnn) + ".pending");
    const auto all_gone_at = std::chrono::steady_clock::now();
    EXPECT_TRUE(fs::exists(mark));
    ASSERT_TRUE(eventually([&] { return !fs::exists(mark); }, std::chrono::seconds(150))) << log();
    EXPECT_GE(std::chrono::steady_clock::now() - all_gone_at, std::chrono::seconds(29));
    EXPECT_FALSE(fs::exists(data() / "web-profile-clear.pending"));
    // Her data gone from this PC, the sign-in page says why she was signed out, with the page on
    // the retention and deletion of data.
    json status;
    EXPECT_TRUE(eventually([&] {
        status = command(shell, "status");
        return status.value("signInNotice", json()) == json(app::ui::ui_words::text("en", "signin.accountDeleted"));
    })) << status.dump();
    EXPECT_NE(status.value("signInNoticeLink", json("")).get<std::string>().find("/retention-and-deletion/"),
              std::string::npos)
        << status.dump();
    quit(shell, velto);
}

}  // namespace account_gone_test
}  // namespace velto::test
