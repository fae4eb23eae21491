#include "app/settings/welcome.h"

#include <gtest/gtest.h>

#include "core/base/log.h"
#include "core/settings/settings_file.h"
#include "tests/support/log_capture.h"
#include "tests/support/temp_dir.h"

namespace velto::app::settings {
namespace {

namespace fs = std::filesystem;

TEST(Welcome, ShortcutWords) {
    // Interface texts for further languages: Portuguese has one of the words.
    const TextLookup texts = [](std::string_view language, std::string_view key) -> std::optional<std::string> {
        if (language == "pt" && key == "keyName.win") return "tecla Windows (pt)";
        return std::nullopt;
    };
    struct Case {
        std::string language, shortcut, words;
    };
    const std::vector<Case> cases = {
        {"de", "Ctrl+Win", "Strg + Windows-Taste"},
        {"en", "Ctrl+Win", "Ctrl + Windows key"},
        {"fr", "Win+Alt+M", "touche Windows + Alt + M"},
        {"es", "Right Alt+Space", "tecla Alt Gr + Espacio"},
        {"nl", "Right Ctrl+Shift", "rechter Ctrl-toets + Shift"},
        {"de", "ctrl+win", "Strg + Windows-Taste"},  // made canonical first
        {"de", "Off", "Off"},
        {"de-AT", "Ctrl+Win", "Ctrl + Windows key"},  // not a built-in code
        {"pt", "Ctrl+Shift+Win", "Ctrl + Shift + tecla Windows (pt)"},
        {"en", "Ctrl++ Win ", "Ctrl +  + Windows key"},  // not a shortcut: split as it is, empty part kept
        {"de", "ctrl + win", "Strg + Windows-Taste"},    // read as the key watch reads it
        {"de", "ctrl + wim", "ctrl + wim"},              // unparsable, and parts match case-sensitively
    };
    for (const auto& c : cases)
        EXPECT_EQ(shortcut_words(c.language, c.shortcut, texts), c.words) << c.language << " " << c.shortcut;
    EXPECT_EQ(shortcut_words("pt", "Win"), "Windows key");
}

TEST(Welcome, DismissSavesOnlyTheFirstTime) {
    test::TempDir dir;
    core::settings::SharedSettings shared;
    shared.path = dir / "settings.json";
    dismiss(shared);
    EXPECT_TRUE(shared.record.firstRunDone);
    EXPECT_NE(test::read_text(shared.path).find("\"firstRunDone\": true"), std::string::npos);
    fs::remove(shared.path);
    dismiss(shared);
    EXPECT_FALSE(fs::exists(shared.path));

    // A failed save is logged; the welcome stays dismissed in memory.
    velto::test::LogCapture logs;
    core::settings::SharedSettings blocked;
    blocked.path = dir / "blocked/settings.json";
    test::write_text(dir / "blocked", "a file where the folder should be");
    dismiss(blocked);
    EXPECT_TRUE(blocked.record.firstRunDone);
    ASSERT_EQ(logs.records().size(), 1u);
    EXPECT_EQ(logs.records()[0].target, "velto_windows_lib::welcome");
    EXPECT_TRUE(logs.records()[0].message.starts_with("setup: could not save settings: "));
}

}  // namespace
}  // namespace velto::app::settings
