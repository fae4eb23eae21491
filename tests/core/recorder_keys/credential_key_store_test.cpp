// The recorder flows' key store over Windows' Credential Manager, as velto.exe builds it: the
// store's failures reach the log as the two warnings, without details, and "absent" stays silent.
// Runs in the Windows core suite under wine.
#if defined(_WIN32)
#include <windows.h>
#include <wincred.h>

#include <gtest/gtest.h>

#include "core/recorder_keys/key_store.h"
#include "platform/windows/owner_key_store.h"
#include "tests/platform/windows/run_name.h"
#include "tests/support/log_capture.h"

namespace velto::core::recorder_keys {
namespace credential_key_store_test {

std::wstring wide(const std::string& text) { return std::wstring(text.begin(), text.end()); }

TEST(CredentialKeyStore, AnOddBlobIsAFailureWithTheWarningAndAbsentIsSilent) {
    const std::string service = platform::test::run_name("com.velto.test-core-keys-");
    auto store = key_store::logged(std::make_shared<platform::CredentialKeyStore>(service));
    const std::string target = "odd." + service;
    std::wstring t = wide(target);
    BYTE blob[] = {'1', 0, '2'};
    CREDENTIALW cred{};
    cred.Type = CRED_TYPE_GENERIC;
    cred.TargetName = t.data();
    cred.CredentialBlobSize = sizeof blob;
    cred.CredentialBlob = blob;
    cred.Persist = CRED_PERSIST_LOCAL_MACHINE;
    ASSERT_TRUE(CredWriteW(&cred, 0));

    test::LogCapture log;
    EXPECT_EQ(store->get("absent").state, KeyRead::State::Absent);
    EXPECT_TRUE(log.records().empty());
    EXPECT_EQ(store->get("odd").state, KeyRead::State::Failed);
    EXPECT_FALSE(store->put("odd", "1"));  // a failed read writes nothing
    const auto records = log.records();
    ASSERT_EQ(records.size(), 2u);
    EXPECT_EQ(records[0].message, "recorder key store: an item could not be read");
    EXPECT_EQ(records[1].message, "recorder key store: an item could not be read");
    const auto listed = store->list();
    if (listed) {
        EXPECT_EQ(*listed, std::vector<std::string>{"odd"});
    }
    CredDeleteW(t.c_str(), CRED_TYPE_GENERIC, 0);
}

}  // namespace credential_key_store_test
}  // namespace velto::core::recorder_keys
#endif
