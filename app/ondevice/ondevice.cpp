#include "app/ondevice/ondevice.h"

#include <map>
#include <mutex>

#include "core/base/log.h"
#include "core/base/record_write.h"
#include "core/base/try.h"
#include "core/settings/settings_file.h"
#include "core/store/file_ops.h"
#include "speech/meeting/ondevice.h"

namespace velto::app::ondevice {

namespace fs = std::filesystem;

namespace {

// The digests are not read by anything in this build; the tokens files share one.
constexpr std::string_view kTinyEncoderSha = "0000000000000000000000000000000000000000000000000000000000000001";
constexpr std::string_view kTinyDecoderSha = "0000000000000000000000000000000000000000000000000000000000000002";
constexpr std::string_view kSmallEncoderSha = "0000000000000000000000000000000000000000000000000000000000000003";
constexpr std::string_view kSmallDecoderSha = "0000000000000000000000000000000000000000000000000000000000000004";
constexpr std::string_view kTokensSha = "0000000000000000000000000000000000000000000000000000000000000005";

std::mutex downloads_lock;
std::map<std::string, std::shared_ptr<DownloadState>, std::less<>>& downloads() {
    static std::map<std::string, std::shared_ptr<DownloadState>, std::less<>> table;
    return table;
}

void mark_cancel(std::string_view id) {
    if (auto state = find_download(id)) state->cancel.store(1);
}

}  // namespace

std::string_view engine_name(OnDeviceEngine engine) {
    switch (engine) {
        case OnDeviceEngine::Auto: return "auto";
        case OnDeviceEngine::Pc: return "pc";
        case OnDeviceEngine::Model: return "model";
    }
    return "auto";
}

std::optional<OnDeviceEngine> engine_from_json(const nlohmann::json& value) {
    const auto by_name = [](const std::string& name) -> std::optional<OnDeviceEngine> {
        if (name == "auto") return OnDeviceEngine::Auto;
        if (name == "pc") return OnDeviceEngine::Pc;
        if (name == "model") return OnDeviceEngine::Model;
        return std::nullopt;
    };
    if (value.is_string()) return by_name(value.get<std::string>());
    if (value.is_object() && value.size() == 1 && value.begin().value().is_null()) return by_name(value.begin().key());
    return std::nullopt;
}

OnDeviceEngine engine_setting(const core::settings::Settings& settings) {
    const auto it = settings.extra.find(std::string(kEngineKey));
    if (it == settings.extra.end()) return OnDeviceEngine::Auto;
    return engine_from_json(it->second).value_or(OnDeviceEngine::Auto);
}

const std::vector<ModelSpec>& model_catalogue() {
    static const std::vector<ModelSpec> table = {
        {"whisper-tiny-int8",
         {{{"tiny-encoder.int8.onnx", kTinyEncoderSha, 12'937'772},
           {"tiny-decoder.int8.onnx", kTinyDecoderSha, 89'855'401},
           {"tiny-tokens.txt", kTokensSha, 816'730}}}},
        {"whisper-small-int8",
         {{{"small-encoder.int8.onnx", kSmallEncoderSha, 112'442'483},
           {"small-decoder.int8.onnx", kSmallDecoderSha, 262'226'114},
           {"small-tokens.txt", kTokensSha, 816'730}}}},
    };
    return table;
}

bool is_catalogue_id(std::string_view id) {
    for (const auto& model : model_catalogue())
        if (model.id == id) return true;
    return false;
}

std::shared_ptr<DownloadState> find_download(std::string_view id) {
    std::lock_guard lock(downloads_lock);
    const auto it = downloads().find(id);
    return it == downloads().end() ? nullptr : it->second;
}

nlohmann::ordered_json write_value(const OnDeviceEngine& engine) { return engine_name(engine); }

nlohmann::ordered_json view_json(const OnDeviceView& view) { return core::base::write_value(view); }

std::expected<Act, std::string> read_act(const nlohmann::json& value) {
    if (!value.is_object()) return std::unexpected(std::string("invalid type: expected an object"));
    const auto action = value.find("action");
    if (action == value.end()) return std::unexpected(std::string("missing field `action`"));
    if (!action->is_string()) return std::unexpected(std::string("invalid type for `action`: expected a string"));
    const std::string name = action->get<std::string>();
    Act out;
    if (name == "engine") {
        const auto engine = value.find("engine");
        if (engine == value.end()) return std::unexpected(std::string("missing field `engine`"));
        auto choice = engine_from_json(*engine);
        if (!choice) return std::unexpected(std::string("unknown variant for `engine`: expected auto, pc or model"));
        out.kind = Act::Kind::Engine;
        out.engine = *choice;
        return out;
    }
    if (name == "download")
        out.kind = Act::Kind::Download;
    else if (name == "cancel")
        out.kind = Act::Kind::Cancel;
    else if (name == "delete")
        out.kind = Act::Kind::Delete;
    else
        return std::unexpected("unknown variant `" + name + "`, expected one of engine, download, cancel, delete");
    const auto model = value.find("model");
    if (model == value.end()) return std::unexpected(std::string("missing field `model`"));
    if (!model->is_string()) return std::unexpected(std::string("invalid type for `model`: expected a string"));
    out.model = model->get<std::string>();
    return out;
}

OnDeviceView view_state(OnDeviceContext& context) {
    OnDeviceView view;
    view.enabled = speech::meeting::env_forces_local();
    std::lock_guard lock(context.settings.lock);
    view.engine = engine_setting(context.settings.record);
    view.pcModel = context.pc_model_present && context.pc_model_present();
    return view;
}

std::expected<void, std::string> remove_model_folder(const fs::path& data_folder, std::string_view id) {
    const auto ec = core::store::real_file_ops().remove_tree(data_folder / "ondevice-models" / std::string(id));
    if (ec && !core::store::is_not_found(ec)) return std::unexpected(ec.message());
    if (!ec) core::base::log_info("velto_windows_lib::ondevice", "on-device model: removed 1 model folder");
    return {};
}

std::expected<OnDeviceView, std::string> act(OnDeviceContext& context, const Act& action) {
    switch (action.kind) {
        case Act::Kind::Engine: {
            {
                std::lock_guard lock(context.settings.lock);
                core::settings::Settings copy = context.settings.record;
                copy.extra[std::string(kEngineKey)] = std::string(engine_name(action.engine));
                if (auto saved = core::settings::save(copy, context.settings.path); !saved)
                    return std::unexpected(saved.error().text());
                context.settings.record = std::move(copy);
            }
            return view_state(context);
        }
        case Act::Kind::Download:
            return std::unexpected(std::string(is_catalogue_id(action.model) ? "notOffered" : "unknownModel"));
        case Act::Kind::Cancel:
            if (!is_catalogue_id(action.model)) return std::unexpected(std::string("unknownModel"));
            mark_cancel(action.model);
            return view_state(context);
        case Act::Kind::Delete:
            // Only catalogue ids name folders, so an id can never reach outside ondevice-models.
            if (!is_catalogue_id(action.model)) return std::unexpected(std::string("unknownModel"));
            mark_cancel(action.model);
            VELTO_TRY(remove_model_folder(context.data_folder, action.model));
            return view_state(context);
    }
    return std::unexpected(std::string("unknownModel"));
}

nlohmann::ordered_json ondevice_view(OnDeviceContext& context) { return view_json(view_state(context)); }

std::expected<nlohmann::ordered_json, std::string> ondevice_act(OnDeviceContext& context,
                                                                const nlohmann::json& act_arg) {
    auto action = read_act(act_arg);
    if (!action) return std::unexpected(action.error());
    auto view = act(context, *action);
    if (!view) return std::unexpected(view.error());
    return view_json(*view);
}

}  // namespace velto::app::ondevice
