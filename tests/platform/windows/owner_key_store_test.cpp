#include "platform/windows/owner_key_store.h"

#include <windows.h>
#include <gtest/gtest.h>
#include <wincred.h>

#include <algorithm>
#include <string>
#include <vector>

#include "platform/windows/wide_text.h"
#include "tests/platform/windows/run_name.h"

namespace velto::platform {
namespace {

// Items of this test run only, under a service of its own; removed again at the end (the store
// itself never deletes).
class WindowsOwnerKeyStore : public ::testing::Test {
protected:
    std::string service = test::run_name("com.velto.test-keys-");
    CredentialKeyStore store{service};
    std::vector<std::string> written;

    ~WindowsOwnerKeyStore() override {
        for (const auto& target : written) CredDeleteW(to_wide(target).c_str(), CRED_TYPE_GENERIC, 0);
    }
    std::string target(const std::string& item) { return item + "." + service; }
    bool put(const std::string& item, const std::string& value) {
        written.push_back(target(item));
        return store.put(item, value);
    }
    // Writes a credential directly, as another program might.
    void write_raw(const std::string& target_name, std::vector<BYTE> blob) {
        written.push_back(target_name);
        std::wstring t = to_wide(target_name);
        CREDENTIALW cred{};
        cred.Type = CRED_TYPE_GENERIC;
        cred.TargetName = t.data();
        cred.CredentialBlobSize = static_cast<DWORD>(blob.size());
        cred.CredentialBlob = blob.data();
        cred.Persist = CRED_PERSIST_LOCAL_MACHINE;
        ASSERT_TRUE(CredWriteW(&cred, 0));
    }
};

TEST_F(WindowsOwnerKeyStore, KeepsItemsAsUtf16CredentialsAndNeverOverwritesOne) {
    const std::string item = "k2.0f7cb0a6fe5494ca2edec485becd86d7.AABBCCDDEEFF";
    const std::string key = "000102030405060708090a0b0c0d0e0f";
    EXPECT_EQ(store.get(item).state, KeyRead::State::Absent);
    ASSERT_TRUE(put(item, key));
    EXPECT_EQ(store.get(item).value.view(), key);
    EXPECT_FALSE(put(item, "a0a1a2a3a4a5a6a7a8a9aaabacadaeaf"));
    EXPECT_EQ(store.get(item).value.view(), key);

    // The credential as Credential Manager holds it.
    PCREDENTIALW cred = nullptr;
    ASSERT_TRUE(CredReadW(to_wide(target(item)).c_str(), CRED_TYPE_GENERIC, 0, &cred));
    EXPECT_EQ(cred->Persist, static_cast<DWORD>(CRED_PERSIST_LOCAL_MACHINE));
    EXPECT_EQ(to_utf8(cred->UserName ? cred->UserName : L""), item);
    EXPECT_EQ(cred->CredentialBlobSize, 64u);
    CredFree(cred);

    // A mark "1" is one UTF-16 code unit: 2 bytes.
    ASSERT_TRUE(put("conflict.AABBCCDDEEFF", "1"));
    ASSERT_TRUE(CredReadW(to_wide(target("conflict.AABBCCDDEEFF")).c_str(), CRED_TYPE_GENERIC, 0, &cred));
    EXPECT_EQ(cred->CredentialBlobSize, 2u);
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(cred->CredentialBlob), 2), std::string("1\0", 2));
    CredFree(cred);

    // Text outside ASCII comes back unchanged.
    ASSERT_TRUE(put("setup.install", "Zo\xc3\xab \xf0\x9f\x8e\x99"));
    EXPECT_EQ(store.get("setup.install").value.view(), "Zo\xc3\xab \xf0\x9f\x8e\x99");
}

TEST_F(WindowsOwnerKeyStore, AnOddLengthBlobIsAFailure) {
    write_raw(target("odd"), {'1', 0, '2'});
    EXPECT_EQ(store.get("odd").state, KeyRead::State::Failed);
    EXPECT_FALSE(put("odd", "1"));                 // a failed read writes nothing
    write_raw(target("surrogate"), {0x00, 0xD8});  // an unpaired surrogate is no text either
    EXPECT_EQ(store.get("surrogate").state, KeyRead::State::Failed);
}

TEST_F(WindowsOwnerKeyStore, ListsTheItemsOfItsServiceWhateverTheCaseOfTheSuffix) {
    auto fresh = store.list();
    if (!fresh) GTEST_SKIP() << "CredEnumerateW fails on this system";
    EXPECT_EQ(*fresh, std::vector<std::string>{});  // a service nobody used yet lists nothing
    ASSERT_TRUE(put("k2.a", "x"));
    std::string upper_service = service;
    std::transform(upper_service.begin(), upper_service.end(), upper_service.begin(),
                   [](char c) { return static_cast<char>(c >= 'a' && c <= 'z' ? c - 32 : c); });
    write_raw("pending.b." + upper_service, {'x', 0});
    write_raw("elsewhere" + service, {'x', 0});  // no dot before the service
    auto names = store.list().value();
    std::sort(names.begin(), names.end());
    EXPECT_EQ(names, (std::vector<std::string>{"k2.a", "pending.b"}));
}

}  // namespace
}  // namespace velto::platform
