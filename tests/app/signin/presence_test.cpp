// The recorder side of a sign-out against the fake service: the list of keys seen working loses the
// person, and the move service hears that this PC no longer holds a key.
#include <gtest/gtest.h>

#include <fstream>

#include "app/signin/presence.h"
#include "app/signin/sign_out.h"
#include "core/base/log.h"
#include "core/recorder_keys/item_name.h"
#include "core/velto_move/proven_list.h"
#include "tests/app/signin/signin_fixture.h"
#include "tests/support/log_capture.h"

namespace velto::app::signin {
namespace {

using namespace test_support;
namespace vm = core::velto_move;

constexpr const char* kClientId = "0f8fad5b-d9cb-469f-a165-70867728950e";

// Every test here starts with a proven list on disk and nobody signed in. The fixture's tests
// reach the list only through sign_out or forget_person_on_this_pc, then read the file back.
class PresenceTest : public SignInFlowTest {
protected:
    void SetUp() override {
        const auto tag = *core::recorder_keys::person_tag(kUserId);
        // Three entries: a proven key and an owed one for the person, and a proven key under
        // another tag. The other entry shares the key text 00112233AABB with the person's, so a
        // removal that matched by key instead of by tag would show up as a missing line.
        write(vm::kProvenFile, "proven " + tag + " 00112233AABB 0123456789abcdef\nowed " + tag +
                                   " 00112233AABC\nproven other 00112233AABB 1111111111111111\n");
        // Each test starts from the file, not from what an earlier one cached.
        std::lock_guard lk(proven_list_cache().mu);
        proven_list_cache().loaded = false;
    }
    void write(std::string_view name, const std::string& text) {
        std::ofstream(dir.path() / name, std::ios::binary) << text;
    }
    // Reads the disk and not the cache, so the tests judge what was really written.
    std::string proven() const {
        std::ifstream in(dir.path() / vm::kProvenFile);
        return {std::istreambuf_iterator<char>(in), {}};
    }
    std::size_t deletes() const { return service.requests_to("DELETE", std::string(kPresencePath)).size(); }
};

TEST_F(PresenceTest, AnAnsweredRemovalDropsThePersonsProvenAndOwedEntries) {
    // The space in front and the line end behind must not reach the server: the body expected
    // below holds the bare id.
    write(vm::kClientFile, std::string(" ") + kClientId + "\r\n");
    service.keep_bodies(true);
    service.on("DELETE", std::string(kPresencePath), ScriptedResponse::json(204, ""));
    sign_in_directly();
    velto::test::LogCapture logs;
    sign_out(*state, ui);

    const auto sent = service.requests_to("DELETE", std::string(kPresencePath));
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_EQ(sent[0].body, std::string(R"({"clientId":")") + kClientId + "\"}");
    EXPECT_EQ(sent[0].header("authorization"), "Bearer tok");
    EXPECT_TRUE(logs.contains("Your velto: the server no longer counts this PC as a key holder"));
    EXPECT_EQ(proven(), "proven other 00112233AABB 1111111111111111\n");
}

TEST_F(PresenceTest, WithoutAnAnswerOrAClientIdTheOwedEntriesStay) {
    const auto tag = *core::recorder_keys::person_tag(kUserId);
    // The person's proven entry goes in every case, and the owed one stays until the server has
    // answered with success. The rewritten file lists proven entries before owed ones, unlike the
    // seeded text, so the order matters in this comparison.
    const std::string kept = "proven other 00112233AABB 1111111111111111\nowed " + tag + " 00112233AABC\n";
    struct Case {
        std::string client;  // empty: no file
        int status;
        std::size_t deletes;
        std::string line;
    };
    // A 404 follows a request that was sent but does not settle the owed entry. The other two
    // cases send nothing, since a malformed id and an absent file both leave no client id to name,
    // even though the service would answer 204.
    const Case cases[] = {
        {kClientId, 404, 1, "Your velto: the sign-out's presence removal answered 404"},
        {"not-a-uuid", 204, 0, ""},
        {"", 204, 0, ""},
    };
    for (const auto& c : cases) {
        // Run by hand because the case before has rewritten the list.
        SetUp();
        std::filesystem::remove(dir.path() / vm::kClientFile);
        if (!c.client.empty()) write(vm::kClientFile, c.client);
        service.on("DELETE", std::string(kPresencePath), ScriptedResponse::json(c.status, ""));
        service.clear_requests();
        sign_in_directly();
        velto::test::LogCapture logs;
        sign_out(*state, ui);
        EXPECT_EQ(deletes(), c.deletes) << c.client;
        if (!c.line.empty()) {
            EXPECT_TRUE(logs.contains(c.line)) << c.line;
        }
        EXPECT_EQ(proven(), kept) << c.client;
    }
}

TEST_F(PresenceTest, TheRecorderSwitchOffSendsNothingAndNobodyTouchesNothing) {
    // Answers "0" for every variable, so the recorder switch reads as off.
    struct Env final : platform::Environment {
        std::optional<std::string> get(std::string_view) const override { return "0"; }
    } off;
    write(vm::kClientFile, kClientId);
    const std::string before = proven();
    forget_person_on_this_pc(*state, off);  // nobody signed in
    EXPECT_EQ(proven(), before);
    sign_in_directly();
    forget_person_on_this_pc(*state, off);
    EXPECT_EQ(deletes(), 0u);
    // The switch stops the request, not the local cleanup: the signed-in person's proven entry is
    // gone all the same.
    EXPECT_EQ(proven().find("00112233AABB 0123456789abcdef"), std::string::npos);
}

}  // namespace
}  // namespace velto::app::signin
