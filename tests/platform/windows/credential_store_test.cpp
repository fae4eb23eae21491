#include "platform/windows/credential_store.h"

#include <gtest/gtest.h>
#include <wincred.h>

#include <string>

#include "platform/windows/wide_text.h"
#include "tests/platform/windows/run_name.h"

namespace velto::platform {
namespace {

using namespace std::string_literals;

// A service name of this test run only, so runs never see each other's items.
std::string run_service() { return test::run_name("com.velto.test-"); }

TEST(WindowsCredentialStore, KeepsReplacesAndDeletesAGenericCredential) {
    const std::string service = run_service();
    const CredentialItem item{"session", service};
    WindowsCredentialStore& store = static_cast<WindowsCredentialStore&>(system_credential_store());
    EXPECT_EQ(store.read(item), std::nullopt);
    EXPECT_TRUE(store.remove(item).has_value());  // nothing there counts as deleted

    const std::string doc = R"({"token":"t","user":{"id":"u","email":null,"name":"Zo\u00eb"}})"s + '\0' + "\xc3\xa9";
    ASSERT_TRUE(store.write(item, doc).has_value());
    EXPECT_EQ(store.read(item), doc);

    // The item as Credential Manager holds it: the bytes exactly, the user name, local machine.
    PCREDENTIALW cred = nullptr;
    ASSERT_TRUE(CredReadW(to_wide("session." + service).c_str(), CRED_TYPE_GENERIC, 0, &cred));
    EXPECT_EQ(cred->Type, static_cast<DWORD>(CRED_TYPE_GENERIC));
    EXPECT_EQ(cred->Persist, static_cast<DWORD>(CRED_PERSIST_LOCAL_MACHINE));
    EXPECT_EQ(to_utf8(cred->UserName ? cred->UserName : L""), "session");
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(cred->CredentialBlob), cred->CredentialBlobSize), doc);
    CredFree(cred);

    ASSERT_TRUE(store.write(item, "second").has_value());
    EXPECT_EQ(store.read(item), "second");
    const CredentialItem other{"owner-key", service};
    EXPECT_EQ(store.read(other), std::nullopt);

    EXPECT_TRUE(store.remove(item).has_value());
    EXPECT_TRUE(store.remove(item).has_value());
    EXPECT_EQ(store.read(item), std::nullopt);
}

}  // namespace
}  // namespace velto::platform
