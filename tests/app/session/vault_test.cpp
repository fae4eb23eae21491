#include "app/session/vault.h"

#include <gtest/gtest.h>

#include "core/base/log.h"
#include "core/crash/known_secrets.h"
#include "core/crash/scrub_text.h"
#include "tests/support/log_capture.h"
#include "tests/support/memory_credential_store.h"

namespace velto::app::session {
namespace {

TEST(StoredSession, WrittenForm) {
    const Stored s{"tok", {"u1", std::nullopt, std::nullopt}};
    EXPECT_EQ(stored_json(s), R"({"token":"tok","user":{"id":"u1","email":null,"name":null}})");
    EXPECT_EQ(parse_stored(stored_json(s)), s);
    const Stored full{"t\"1", {"u1", "a@b.c", "Ann \xC3\xA9"}};
    EXPECT_EQ(parse_stored(stored_json(full)), full);
}

TEST(StoredSession, ATokenLoadedOrSavedIsRemovedFromEveryLogLine) {
    core::crash::forget_remembered_secrets();
    const std::string loaded = "kept-session-token-read-from-the-store-0001";
    const std::string saved = "kept-session-token-written-to-the-store-002";
    ASSERT_TRUE(parse_stored(R"({"token":")" + loaded + R"(","user":{"id":"u"}})"));
    (void)stored_json(Stored{saved, {"u", std::nullopt, std::nullopt}});
    EXPECT_EQ(core::crash::scrub_text("sent " + loaded + " and " + saved).str(), "sent [removed] and [removed]");
    core::crash::forget_remembered_secrets();
}

TEST(StoredSession, ReadForms) {
    const Stored bare{"t", {"u", std::nullopt, std::nullopt}};
    struct Case {
        const char* doc;
        std::optional<Stored> result;
    };
    const Case cases[] = {
        {R"( {"user":{"id":"u"},"token":"t"} )", bare},
        {R"({"token":"t","x":1,"user":{"id":"u","email":null,"y":[1]}})", bare},
        {R"(["t",["u","a@b.c",null]])", Stored{"t", {"u", "a@b.c", std::nullopt}}},
        {R"({"token":"t"})", std::nullopt},
        {R"({"token":"t","user":{"email":"a"}})", std::nullopt},
        {R"({"token":"t","user":{"id":"u"}} x)", std::nullopt},
        {R"({"token":"t","token":"t","user":{"id":"u"}})", std::nullopt},
        {R"({"token":"t","user":{"id":"u","email":5}})", std::nullopt},
        {"", std::nullopt},
        {"{\"token\":\"\xFF\",\"user\":{\"id\":\"u\"}}", std::nullopt},
    };
    for (const auto& c : cases) EXPECT_EQ(parse_stored(c.doc), c.result) << c.doc;
}

TEST(Vault, SaveLoadDeleteAndRefusals) {
    test::MemoryCredentialStore store;
    Vault vault(store);
    const Stored s{"tok-secret", {"u1", "a@b.c", std::nullopt}};
    EXPECT_EQ(vault.load(), std::nullopt);
    ASSERT_TRUE(vault.save(s));
    EXPECT_EQ(vault.load(), s);
    EXPECT_EQ(store.read(kSessionItem), stored_json(s));

    {
        // A damaged item: one warning with its length, never its bytes.
        velto::test::LogCapture damaged;
        store.put(kSessionItem, R"({"token":"tok-secret","user":)");
        EXPECT_EQ(vault.load(), std::nullopt);
        const auto records = damaged.records();
        ASSERT_EQ(records.size(), 1u);
        EXPECT_EQ(records[0].level, core::base::LogLevel::Warn);
        EXPECT_EQ(records[0].message,
                  "session: the stored session is damaged (29 bytes) and is not used; sign in again");
    }
    store.put(kSessionItem, "not json");
    EXPECT_EQ(vault.load(), std::nullopt);
    EXPECT_EQ(store.read(kSessionItem), "not json");  // left in place

    EXPECT_TRUE(vault.save(std::nullopt));
    EXPECT_TRUE(vault.save(std::nullopt));

    velto::test::LogCapture logs;
    store.refuse_write = true;
    EXPECT_FALSE(vault.save(s));
    EXPECT_TRUE(logs.contains("credential store: Access is denied. (5)"));
    EXPECT_FALSE(logs.contains("tok-secret"));
    store.refuse_remove = true;
    EXPECT_FALSE(vault.delete_item());
}

}  // namespace
}  // namespace velto::app::session
