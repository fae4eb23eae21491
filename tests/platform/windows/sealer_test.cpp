#include "platform/windows/sealer.h"

#include <gtest/gtest.h>

#include <string>

namespace velto::platform {
namespace {

using namespace std::string_literals;

const std::string kLabel = "velto-quay-lumen-7\0person-a"s;

TEST(WindowsSealer, RoundTripsUnderItsOwnLabelOnly) {
    const Sealer& sealer = user_sealer();
    const std::string plain = "a dictated sentence\0with a zero byte"s;
    auto sealed = sealer.seal(plain, kLabel);
    ASSERT_TRUE(sealed.has_value()) << sealed.error();
    EXPECT_EQ(sealed->find("a dictated sentence"), std::string::npos);
    auto opened = sealer.open(*sealed, kLabel);
    ASSERT_TRUE(opened.has_value()) << opened.error();
    EXPECT_EQ(*opened, plain);

    // Another owner, a label without its zero byte, one changed label byte, no label: none opens.
    for (const std::string& other :
         {"velto-quay-lumen-7\0person-b"s, "velto-quay-lumen-7person-a"s, "velto-quay-lumen-8\0person-a"s, ""s}) {
        EXPECT_FALSE(sealer.open(*sealed, other).has_value());
    }
    // A changed signature does not open.
    std::string changed = *sealed;
    changed.back() = static_cast<char>(changed.back() ^ 0x01);
    auto broken = sealer.open(changed, kLabel);
    ASSERT_FALSE(broken.has_value());
    EXPECT_NE(broken.error().find("(0x"), std::string::npos) << broken.error();
    // Every sealed form starts as the sealer says, whatever it holds.
    EXPECT_EQ(sealer.sealed_start().size(), 20u);
    for (const std::string& text : {""s, plain, std::string(70'000, 'x')}) {
        auto form = sealer.seal(text, kLabel);
        ASSERT_TRUE(form.has_value()) << form.error();
        EXPECT_TRUE(form->starts_with(sealer.sealed_start())) << text.size();
    }
}

TEST(WindowsSealer, EmptyInputAndEmptyLabelAreSealedToo) {
    const Sealer& sealer = user_sealer();
    auto sealed = sealer.seal("", "");
    ASSERT_TRUE(sealed.has_value()) << sealed.error();
    EXPECT_FALSE(sealed->empty());
    auto opened = sealer.open(*sealed, "");
    ASSERT_TRUE(opened.has_value()) << opened.error();
    EXPECT_TRUE(opened->empty());
    // An empty label is still a label: the form sealed without one does not open under another.
    EXPECT_FALSE(sealer.open(*sealed, "x").has_value());
}

TEST(WindowsSealer, ErrorTextsCarryTheHresult) {
    // A Win32 code becomes its HRESULT; zero and negative values are kept as they are.
    EXPECT_TRUE(protection_error_text(ERROR_INVALID_DATA).ends_with(" (0x8007000D)"))
        << protection_error_text(ERROR_INVALID_DATA);
    EXPECT_TRUE(protection_error_text(0).ends_with("(0x00000000)")) << protection_error_text(0);
    // A value with no system message is the HRESULT alone.
    EXPECT_EQ(protection_error_text(0xA0F0F0F0u), "0xA0F0F0F0");
}

// What the last data-protection call was given (the recorder passes the call on to the system).
struct SeenCall {
    const wchar_t* description = L"unset";
    std::string entropy;
    bool entropy_given = false;
    bool reserved = true;
    bool prompt = true;
    DWORD flags = 0xFFFFFFFF;
};
SeenCall seen;

void record(LPCWSTR description, const DATA_BLOB* entropy, PVOID reserved, const CRYPTPROTECT_PROMPTSTRUCT* prompt,
            DWORD flags) {
    seen.description = description;
    seen.entropy_given = entropy != nullptr;
    seen.entropy = entropy ? std::string(reinterpret_cast<const char*>(entropy->pbData), entropy->cbData) : "";
    seen.reserved = reserved != nullptr;
    seen.prompt = prompt != nullptr;
    seen.flags = flags;
}

BOOL WINAPI recording_protect(DATA_BLOB* in, LPCWSTR description, DATA_BLOB* entropy, PVOID reserved,
                              CRYPTPROTECT_PROMPTSTRUCT* prompt, DWORD flags, DATA_BLOB* out) {
    record(description, entropy, reserved, prompt, flags);
    return CryptProtectData(in, description, entropy, reserved, prompt, flags, out);
}

BOOL WINAPI recording_unprotect(DATA_BLOB* in, LPWSTR* description, DATA_BLOB* entropy, PVOID reserved,
                                CRYPTPROTECT_PROMPTSTRUCT* prompt, DWORD flags, DATA_BLOB* out) {
    record(description ? L"asked for" : nullptr, entropy, reserved, prompt, flags);
    return CryptUnprotectData(in, description, entropy, reserved, prompt, flags, out);
}

TEST(WindowsSealer, AsksForTheCurrentUsersProtectionWithoutPromptOrDescription) {
    const DpapiSealer sealer(DataProtectionCalls{recording_protect, recording_unprotect});
    for (const std::string& label : {kLabel, ""s}) {
        seen = {};
        auto sealed = sealer.seal("plain", label);
        ASSERT_TRUE(sealed.has_value()) << sealed.error();
        // The user's own protection: no CRYPTPROTECT_LOCAL_MACHINE, nothing but "no user interface".
        EXPECT_EQ(seen.flags, static_cast<DWORD>(CRYPTPROTECT_UI_FORBIDDEN));
        EXPECT_EQ(seen.flags & CRYPTPROTECT_LOCAL_MACHINE, 0u);
        EXPECT_EQ(seen.description, nullptr);
        EXPECT_TRUE(seen.entropy_given);  // also for an empty label
        EXPECT_EQ(seen.entropy, label);
        EXPECT_FALSE(seen.reserved);
        EXPECT_FALSE(seen.prompt);

        seen = {};
        ASSERT_EQ(sealer.open(*sealed, label).value(), "plain");
        EXPECT_EQ(seen.flags, static_cast<DWORD>(CRYPTPROTECT_UI_FORBIDDEN));
        EXPECT_EQ(seen.description, nullptr);
        EXPECT_TRUE(seen.entropy_given);
        EXPECT_EQ(seen.entropy, label);
        EXPECT_FALSE(seen.reserved);
        EXPECT_FALSE(seen.prompt);
    }
}

TEST(WindowsSealer, KeylessSealerRefusesBothWays) {
    EXPECT_EQ(keyless_sealer().seal("x", "y").error(), kNoOwnerKeyText);
    EXPECT_EQ(keyless_sealer().open("x", "y").error(), kNoOwnerKeyText);
}

}  // namespace
}  // namespace velto::platform
