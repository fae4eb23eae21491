/*
 * Checks the cleaning up of old installer folders and the choice of the download page. The name
 * rule is tried first on bare strings. The sweep then runs over a real temporary folder tree, and
 * the test looks at its count, at what is left on disk and at the log. The page case compares only
 * the scheme and the end of each address.
 */
#include "app/updater/housekeeping.h"

#include <gtest/gtest.h>

#include "tests/support/log_capture.h"
#include "tests/support/temp_dir.h"

namespace velto::app::updater::housekeeping_test {
namespace {

namespace fs = std::filesystem;

TEST(Housekeeping, InstallerFolderNamesHaveExactlyTheirForm) {
    // The accepted form is the program's name, a version of three numbers with an optional suffix,
    // "-updater-" and exactly six letters or digits. So "aB3xY" fails with five characters,
    // "aB3xY9z" with seven, and "1.0" for want of a third number.
    const std::vector<std::pair<std::string, bool>> cases = {
        {"velto-1.0.5-updater-aB3xY9", true},
        {"velto-1.0.5-beta.1+b-updater-000000", true},
        {"velto-1.0-updater-aB3xY9", false},
        {"velto-1.0.5-updater-aB3xY", false},
        {"velto-1.0.5-updater-aB3xY9z", false},
        {"velto-1.0.5-updater-aB3x_9", false},
        {"velto-x.0.5-updater-aB3xY9", false},
        {"velto-.1.0.5-updater-aB3xY9", false},
        {"velto-1.0.5~-updater-aB3xY9", false},
        {"other-1.0.5-updater-aB3xY9", false},
        {"velto-", false},
        {"velto1.0.5-updater-aB3xY9", false},
    };
    for (const auto& [name, want] : cases) EXPECT_EQ(is_installer_folder_name(name, "velto"), want) << name;
}

TEST(Housekeeping, RemovesOnlyFoldersThatHoldNothingButInstallers) {
    test::TempDir temp("velto-housekeeping");
    // The folder is made even when the file list is empty, which gives the case of an installer
    // folder with nothing in it.
    const auto folder = [&](const std::string& name, std::vector<std::string> files) {
        fs::create_directories(temp.path() / name);
        for (const auto& f : files) test::write_text(temp.path() / name / f, "x");
        return temp.path() / name;
    };
    const auto gone = folder("velto-1.0.5-updater-aB3xY9", {"velto-1.0.5-installer.exe"});
    const auto empty = folder("velto-1.0.6-updater-000000", {});
    const auto msi = folder("velto-1.0.7-updater-zzzzzz", {"velto-1.0.7-installer.msi"});
    // One file that is no installer is enough to keep the folder.
    const auto with_log = folder("velto-1.0.5-updater-bB3xY9", {"velto-1.0.5-installer.exe", "install.log"});
    // The content alone would qualify, but the version has two numbers, so the name keeps this
    // folder.
    const auto one_dot = folder("velto-1.0-updater-aB3xY9", {"velto-1.0-installer.exe"});
    const auto nested = folder("velto-1.0.8-updater-cccccc", {});
    // A directory named like an installer does not count as one, so the folder around it stays.
    fs::create_directories(nested / "velto-sub-installer.exe");
    test::write_text(temp.path() / "velto-1.0.9-updater-dddddd", "a file, not a folder");
    // A link to a folder of the right form is neither followed nor removed.
    const auto target = folder("elsewhere", {"velto-2.0.0-installer.exe"});
    fs::create_directory_symlink(target, temp.path() / "velto-2.0.0-updater-eeeeee");
    const auto linked_in = folder("velto-2.0.1-updater-ffffff", {});
    // The same holds one level down: a link with an installer's name is not taken for an installer
    // file.
    fs::create_symlink(target / "velto-2.0.0-installer.exe", linked_in / "velto-2.0.1-installer.exe");

    test::LogCapture log;
    // The three are the folders with the .exe, with nothing and with the .msi.
    EXPECT_EQ(remove_old_installer_folders(temp.path(), "velto"), 3u);
    EXPECT_FALSE(fs::exists(gone));
    EXPECT_FALSE(fs::exists(empty));
    EXPECT_FALSE(fs::exists(msi));
    for (const auto& kept : {with_log, one_dot, nested, linked_in, target}) EXPECT_TRUE(fs::exists(kept)) << kept;
    EXPECT_TRUE(fs::exists(target / "velto-2.0.0-installer.exe"));
    // is_symlink looks at the link itself, while exists would follow it and say nothing about
    // whether the link was removed.
    EXPECT_TRUE(fs::is_symlink(temp.path() / "velto-2.0.0-updater-eeeeee"));
    EXPECT_TRUE(fs::exists(temp.path() / "velto-1.0.9-updater-dddddd"));
    EXPECT_TRUE(log.contains("update: 3 old installer folder(s) removed from the temp folder"));
    // A temp folder that does not exist counts as nothing to remove.
    EXPECT_EQ(remove_old_installer_folders(temp.path() / "missing", "velto"), 0u);
}

TEST(Housekeeping, TheDownloadPageFollowsTheLanguage) {
    // The code must match in full: "deu" gets the English page although it begins with "de", as do
    // the unlisted "ja" and the empty string.
    const std::vector<std::pair<std::string, std::string>> cases = {
        {"de", "/de-de/herunterladen/"}, {"fr", "/fr/telecharger/"}, {"es", "/es-es/descargar/"},
        {"it", "/it/scaricare/"},        {"nl", "/nl/downloaden/"},  {"pt", "/pt/transferir/"},
        {"ja", "/en/download/"},         {"", "/en/download/"},      {"deu", "/en/download/"},
    };
    for (const auto& [language, path] : cases) {
        const auto page = download_page(language);
        EXPECT_TRUE(page.starts_with("https://")) << page;
        EXPECT_TRUE(page.ends_with(path)) << language << ": " << page;
    }
}

}  // namespace
}  // namespace velto::app::updater::housekeeping_test
