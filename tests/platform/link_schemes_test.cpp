#include "platform/link_schemes.h"

#include <gtest/gtest.h>

#include <fstream>
#include <sstream>

#include "tests/support/temp_dir.h"

namespace velto::platform {
namespace {

std::string read(const std::filesystem::path& p) {
    std::ifstream in(p);
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
}

TEST(LinuxLinkSchemes, ADesktopEntryWrittenOnceReadBackAndWrittenAgainOnlyWhenItDiffers) {
    test::TempDir dir;
    const MapEnvironment env({{"LOCALAPPDATA", dir.path().string()}});
    const auto entry = dir.path() / "applications" / "velto-com.velto.dictation.desktop";
    ASSERT_EQ(registered_link_command("com.velto.dictation", env).value(), std::nullopt);

    const std::filesystem::path program = "/opt/velto \"test\"/$HOME/velto";
    ASSERT_EQ(register_link_scheme("com.velto.dictation", program, env), SchemeRegistration::Written);
    const std::string text = read(entry);
    EXPECT_NE(text.find("\nMimeType=x-scheme-handler/com.velto.dictation;\n"), std::string::npos) << text;
    EXPECT_EQ(registered_link_command("com.velto.dictation", env).value(), R"("/opt/velto \"test\"/\$HOME/velto" %u)");
    EXPECT_EQ(register_link_scheme("com.velto.dictation", program, env), SchemeRegistration::Unchanged);
    EXPECT_EQ(register_link_scheme("com.velto.dictation", "/usr/bin/velto", env), SchemeRegistration::Written);
    EXPECT_EQ(registered_link_command("com.velto.dictation", env).value(), R"("/usr/bin/velto" %u)");

    // Only the entry is left in its folder; a scheme that is none is refused without a file.
    EXPECT_FALSE(register_link_scheme("../velto", program, env));
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir.path() / "applications"), {}), 1);
}

}  // namespace
}  // namespace velto::platform
