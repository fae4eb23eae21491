#include "app/ui/notices.h"

#include <gtest/gtest.h>

#include "app/state/app_state.h"
#include "app/tray/tray.h"
#include "app/ui/ui_words.h"
#include "platform/bluetooth_rules.h"
#include "tests/support/fake_app.h"
#include "tests/support/temp_dir.h"

namespace velto::app::ui {
namespace notices_test {

void set_notice_language(state::AppState& state, std::string language) {
    std::lock_guard lk(state.settings->lock);
    state.settings->record.uiLanguage = std::move(language);
}

// The texts velto shows outside its pages when a system part fails follow the interface language:
// the web runtime's notice with its buttons, and the advice of a failing Windows Bluetooth call.
TEST(InterfaceLanguageNotices, TheRuntimeNoticeAndTheBluetoothAdviceSpeakTheInterfaceLanguage) {
    test::TempDir dir;
    test::FakeApp app;
    auto state = state::make_app_state(core::service::Environment::Prod, dir.path());
    app.state().manage(state);
    for (const std::string language : {"de", "ja", "sw", "en"}) {
        SCOPED_TRACE(language);
        set_notice_language(*state, language);
        const auto words = pages_notice_words(app);
        EXPECT_EQ(words.missing, ui_words::text(language, "runtime.missing"));
        EXPECT_EQ(words.too_old, ui_words::text(language, "runtime.tooOld"));
        EXPECT_EQ(words.folder_empty, ui_words::text(language, "runtime.folderEmpty"));
        EXPECT_EQ(words.not_started, ui_words::text(language, "runtime.notStarted"));
        EXPECT_EQ(words.stopped, ui_words::text(language, "runtime.stopped"));
        EXPECT_EQ(words.window_given_up, ui_words::text(language, "runtime.windowGivenUp"));
        EXPECT_NE(words.window_given_up, words.stopped);
        EXPECT_EQ(words.copy_address, ui_words::text(language, "runtime.copyAddress"));
        EXPECT_EQ(words.close, ui_words::text(language, "runtime.close"));
        EXPECT_NE(words.too_old.find("{minimum}"), std::string::npos) << "the shell fills the marks";
        if (language != "en") {
            EXPECT_NE(words.close, ui_words::text("en", "runtime.close"));
        }

        tray::rebuild_menu(app);
        const auto failed = platform::bluetooth_rules::error_of_hresult(0x80040154);
        EXPECT_EQ(failed.text, "bluetooth call failed (0x80040154). " +
                                   std::string(ui_words::text(language, "bluetooth.callFailed")));
    }
    EXPECT_EQ(ui_words::text("en", "bluetooth.callFailed"), platform::bluetooth_rules::kCallFailedAdvice)
        << "the platform's own English is the catalogue's";
    platform::bluetooth_rules::set_call_failed_advice("");
}

}  // namespace notices_test
}  // namespace velto::app::ui
