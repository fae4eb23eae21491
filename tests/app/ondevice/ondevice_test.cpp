#include "app/ondevice/ondevice.h"

#include <gtest/gtest.h>

#include "core/settings/settings_file.h"
#include "tests/support/temp_dir.h"

namespace velto::app::ondevice {
namespace {

namespace fs = std::filesystem;

class OnDeviceCommands : public ::testing::Test {
protected:
    test::TempDir dir{"velto-ondevice"};
    core::settings::SharedSettings shared;
    OnDeviceContext context{shared, dir.path(), [] { return true; }};

    void load(const std::string& file_text) {
        shared.path = dir.path() / "settings.json";
        test::write_text(shared.path, file_text);
        shared.record = core::settings::load(shared.path).first;
    }
};

TEST_F(OnDeviceCommands, ReadsTheStoredChoice) {
    const std::pair<std::string, OnDeviceEngine> cases[] = {
        {"{}", OnDeviceEngine::Auto},
        {R"({"ondeviceEngine":"pc"})", OnDeviceEngine::Pc},
        {R"({"ondeviceEngine":"model"})", OnDeviceEngine::Model},
        {R"({"ondeviceEngine":{"pc":null}})", OnDeviceEngine::Pc},
        {R"({"ondeviceEngine":{"pc":1}})", OnDeviceEngine::Auto},
        {R"({"ondeviceEngine":"PC"})", OnDeviceEngine::Auto},
        {R"({"ondeviceEngine":{}})", OnDeviceEngine::Auto},
        {R"({"ondeviceEngine":{"pc":null,"model":null}})", OnDeviceEngine::Auto},
        {R"({"ondeviceEngine":2})", OnDeviceEngine::Auto},
        {R"({"ondeviceEngine":null})", OnDeviceEngine::Auto},
    };
    for (const auto& [file, want] : cases) {
        load(file);
        EXPECT_EQ(engine_setting(shared.record), want) << file;
    }
}

TEST_F(OnDeviceCommands, ViewIsOffWithNoModels) {
    load(R"({"ondeviceEngine":"pc","enabled":true,"models":["whisper-tiny-int8"]})");
    EXPECT_EQ(ondevice_view(context).dump(), R"({"enabled":false,"engine":"pc","pcModel":true,"models":[]})");
    context.pc_model_present = [] { return false; };
    load("{}");
    EXPECT_EQ(ondevice_view(context).dump(), R"({"enabled":false,"engine":"auto","pcModel":false,"models":[]})");
}

TEST_F(OnDeviceCommands, EngineChoiceIsSavedKeepingOtherKeys) {
    load(R"({"someFutureKey":{"a":1},"ondeviceEngine":"pc"})");
    auto view = ondevice_act(context, {{"action", "engine"}, {"engine", "model"}, {"extra", 1}});
    ASSERT_TRUE(view.has_value()) << view.error();
    EXPECT_EQ((*view)["engine"], "model");
    const auto reread = core::settings::load(shared.path).first;
    EXPECT_EQ(engine_setting(reread), OnDeviceEngine::Model);
    ASSERT_TRUE(reread.extra.contains("someFutureKey"));
    EXPECT_EQ(reread.extra.at("someFutureKey"), nlohmann::json({{"a", 1}}));
}

TEST_F(OnDeviceCommands, FailedSaveKeepsTheChoice) {
    load(R"({"ondeviceEngine":"pc"})");
    shared.path = dir.path() / "missing-folder" / "sub" / "settings.json";
    fs::create_directories(dir.path() / "missing-folder");
    test::write_text(dir.path() / "missing-folder" / "sub", "a file where a folder should be");
    auto view = ondevice_act(context, {{"action", "engine"}, {"engine", "auto"}});
    ASSERT_FALSE(view.has_value());
    EXPECT_EQ(engine_setting(shared.record), OnDeviceEngine::Pc);
}

TEST_F(OnDeviceCommands, ModelActions) {
    load("{}");
    const fs::path tiny = dir.path() / "ondevice-models" / "whisper-tiny-int8";
    struct Case {
        nlohmann::json act;
        std::optional<std::string> error;
    };
    const Case cases[] = {
        {{{"action", "download"}, {"model", "whisper-small-int8"}}, "notOffered"},
        {{{"action", "download"}, {"model", "whisper-huge"}}, "unknownModel"},
        {{{"action", "cancel"}, {"model", "whisper-tiny-int8"}}, std::nullopt},
        {{{"action", "cancel"}, {"model", "../x"}}, "unknownModel"},
        {{{"action", "delete"}, {"model", "whisper-tiny-int8"}}, std::nullopt},
        {{{"action", "delete"}, {"model", ".."}}, "unknownModel"},
    };
    for (const auto& c : cases) {
        auto view = ondevice_act(context, c.act);
        if (c.error) {
            ASSERT_FALSE(view.has_value()) << c.act.dump();
            EXPECT_EQ(view.error(), *c.error);
        } else {
            EXPECT_TRUE(view.has_value()) << c.act.dump();
        }
    }
    fs::create_directories(tiny / "inner");
    test::write_text(tiny / "inner" / "f", "x");
    ASSERT_TRUE(ondevice_act(context, {{"action", "delete"}, {"model", "whisper-tiny-int8"}}).has_value());
    EXPECT_FALSE(fs::exists(tiny));
    EXPECT_TRUE(fs::exists(dir.path() / "ondevice-models"));
}

TEST(ReadAct, RefusesWhatDoesNotRead) {
    for (const auto& bad :
         {nlohmann::json::object(), nlohmann::json{{"action", "fly"}}, nlohmann::json{{"action", "engine"}},
          nlohmann::json{{"action", "engine"}, {"engine", "PC"}}, nlohmann::json{{"action", "delete"}},
          nlohmann::json{{"action", "delete"}, {"model", 3}}}) {
        EXPECT_FALSE(read_act(bad).has_value()) << bad.dump();
    }
    auto ok = read_act({{"action", "engine"}, {"engine", {{"model", nullptr}}}});
    ASSERT_TRUE(ok.has_value());
    EXPECT_EQ(ok->engine, OnDeviceEngine::Model);
}

}  // namespace
}  // namespace velto::app::ondevice
