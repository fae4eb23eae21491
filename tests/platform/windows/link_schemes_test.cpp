#include "platform/link_schemes.h"

#include <windows.h>

#include <gtest/gtest.h>

#include <fmt/format.h>

#include "platform/process.h"
#include "platform/windows/wide_text.h"

namespace velto::platform {
namespace {

// Each run works on a scheme of its own and removes its key again.
class WindowsLinkSchemes : public ::testing::Test {
protected:
    void TearDown() override { RegDeleteTreeW(HKEY_CURRENT_USER, key.c_str()); }
    // The value as the registry holds it; none when absent.
    std::optional<std::wstring> raw(const std::wstring& path, const wchar_t* name) {
        DWORD type = 0;
        wchar_t buffer[512] = {};
        DWORD size = sizeof buffer;
        if (RegGetValueW(HKEY_CURRENT_USER, path.c_str(), name, RRF_RT_REG_SZ, &type, buffer, &size) != ERROR_SUCCESS)
            return std::nullopt;
        return std::wstring(buffer);
    }
    SchemeRegistration ok(const std::filesystem::path& target) {
        auto done = register_link_scheme(scheme, target);
        EXPECT_TRUE(done.has_value()) << (done ? std::string() : done.error().text);
        return done.value_or(SchemeRegistration::Unchanged);
    }

    std::string scheme = fmt::format("com.velto.test{}", current_pid());
    std::wstring key = L"Software\\Classes\\" + to_wide(scheme);
    std::filesystem::path program = L"C:\\Program Files\\Velto caf\u00e9\\velto.exe";
};

TEST_F(WindowsLinkSchemes, WrittenOnceReadBackAndWrittenAgainOnlyWhenItDiffers) {
    ASSERT_EQ(registered_link_command(scheme).value(), std::nullopt);

    EXPECT_EQ(ok(program), SchemeRegistration::Written);
    EXPECT_EQ(raw(key, nullptr), L"URL:" + to_wide(scheme));
    EXPECT_EQ(raw(key, L"URL Protocol"), L"");
    const std::string command = "\"C:\\Program Files\\Velto caf\xc3\xa9\\velto.exe\" \"%1\"";
    EXPECT_EQ(raw(key + L"\\shell\\open\\command", nullptr), to_wide(command));
    EXPECT_EQ(registered_link_command(scheme).value(), command);

    // The same program again: nothing is written (a changed value would stay changed).
    ASSERT_EQ(RegSetKeyValueW(HKEY_CURRENT_USER, key.c_str(), L"Probe", REG_SZ, L"x", 4), ERROR_SUCCESS);
    EXPECT_EQ(ok(program), SchemeRegistration::Unchanged);

    // Another program, or a command someone else changed, is written over.
    EXPECT_EQ(ok(L"D:\\velto\\velto.exe"), SchemeRegistration::Written);
    EXPECT_EQ(registered_link_command(scheme).value(), "\"D:\\velto\\velto.exe\" \"%1\"");
    const std::wstring other = L"\"C:\\other.exe\" \"%1\"";
    ASSERT_EQ(RegSetKeyValueW(HKEY_CURRENT_USER, (key + L"\\shell\\open\\command").c_str(), nullptr, REG_SZ,
                              other.c_str(), static_cast<DWORD>((other.size() + 1) * sizeof(wchar_t))),
              ERROR_SUCCESS);
    EXPECT_EQ(ok(L"D:\\velto\\velto.exe"), SchemeRegistration::Written);
    EXPECT_EQ(ok(L"D:\\velto\\velto.exe"), SchemeRegistration::Unchanged);
}

TEST_F(WindowsLinkSchemes, ANameThatIsNoSchemeIsRefusedUntouched) {
    for (std::string_view bad : {"", "1velto", "velto\\..\\Run", "velto links"}) {
        EXPECT_FALSE(register_link_scheme(bad, program)) << bad;
        EXPECT_FALSE(registered_link_command(bad)) << bad;
    }
}

}  // namespace
}  // namespace velto::platform
