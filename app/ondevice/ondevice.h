#pragma once
// On-device meeting transcription as the interface sees it: the catalogue of on-device models,
// the person's engine choice (kept in the settings file under "ondeviceEngine"), the view of both
// and the bodies of the commands ondevice_view and ondevice_act. Model downloads are not offered.
#include <array>
#include <atomic>
#include <cstdint>
#include <expected>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "core/base/record.h"
#include "core/settings/shared.h"

namespace velto::app::ondevice {

enum class OnDeviceEngine : std::uint8_t { Auto = 0, Pc = 1, Model = 2 };
std::string_view engine_name(OnDeviceEngine engine);
// "auto", "pc" or "model", or an object with exactly that one key holding null.
std::optional<OnDeviceEngine> engine_from_json(const nlohmann::json& value);

inline constexpr std::string_view kEngineKey = "ondeviceEngine";

// The stored choice; auto when it is missing or unusable. Call with the settings lock held.
OnDeviceEngine engine_setting(const core::settings::Settings& settings);

struct ModelFile {
    std::string_view name;
    std::string_view sha256;
    std::uint64_t bytes;
};
struct ModelSpec {
    std::string_view id;
    std::array<ModelFile, 3> files;  // encoder, decoder, tokens
};
const std::vector<ModelSpec>& model_catalogue();
bool is_catalogue_id(std::string_view id);

struct DownloadState {
    std::atomic<std::uint8_t> cancel{0};
};
std::shared_ptr<DownloadState> find_download(std::string_view id);

struct ModelRow {
    std::string id;
    std::uint64_t sizeMb = 0;
    bool installed = false;
    bool downloading = false;
    std::uint64_t doneMb = 0;
    std::optional<std::string> error;
    bool operator==(const ModelRow&) const = default;
    static constexpr auto fields() {
        using namespace core::base;
        return std::make_tuple(required("id", &ModelRow::id), required("sizeMb", &ModelRow::sizeMb),
                               required("installed", &ModelRow::installed),
                               required("downloading", &ModelRow::downloading), required("doneMb", &ModelRow::doneMb),
                               optional("error", &ModelRow::error));
    }
};

struct OnDeviceView {
    bool enabled = false;
    OnDeviceEngine engine = OnDeviceEngine::Auto;
    bool pcModel = false;
    std::vector<ModelRow> models;
    static constexpr auto fields() {
        using namespace core::base;
        return std::make_tuple(required("enabled", &OnDeviceView::enabled), required("engine", &OnDeviceView::engine),
                               required("pcModel", &OnDeviceView::pcModel), required("models", &OnDeviceView::models));
    }
};
// The engine as its name, for the view's writer.
nlohmann::ordered_json write_value(const OnDeviceEngine& engine);
nlohmann::ordered_json view_json(const OnDeviceView& view);

struct Act {
    enum class Kind { Engine, Download, Cancel, Delete };
    Kind kind = Kind::Engine;
    OnDeviceEngine engine = OnDeviceEngine::Auto;
    std::string model;
};
// The argument of ondevice_act; an error text names what does not read.
std::expected<Act, std::string> read_act(const nlohmann::json& value);

// What the commands need of the application's state.
struct OnDeviceContext {
    core::settings::SharedSettings& settings;
    std::filesystem::path data_folder;
    // Whether the PC speech model is present (asked under the settings lock).
    std::function<bool()> pc_model_present;
};

OnDeviceView view_state(OnDeviceContext& context);
std::expected<OnDeviceView, std::string> act(OnDeviceContext& context, const Act& action);
// Removes data_folder/ondevice-models/<id>; a folder that is not there counts as removed.
std::expected<void, std::string> remove_model_folder(const std::filesystem::path& data_folder, std::string_view id);

// The command bodies: the view as JSON, or the failure text.
nlohmann::ordered_json ondevice_view(OnDeviceContext& context);
std::expected<nlohmann::ordered_json, std::string> ondevice_act(OnDeviceContext& context,
                                                                const nlohmann::json& act_arg);

}  // namespace velto::app::ondevice
