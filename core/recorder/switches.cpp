/*
 * Reads the recorder's feature switches from environment variables into a plain value, a missing
 * variable counting as on or off by the chosen defaults; in both modes import needs connect and
 * uploads need import.
 */
#include "core/recorder/switches.h"

#include "core/base/unicode.h"

namespace velto::core::recorder {
namespace {

bool is_zero(const platform::Environment& env, std::string_view name) {
    const auto value = env.get(name);
    return value && base::trim_white(*value) == "0";
}

bool is_one(const platform::Environment& env, std::string_view name) {
    const auto value = env.get(name);
    return value && *value == "1";
}

}  // namespace

RecorderSwitches RecorderSwitches::from_env(bool defaults_on, const platform::Environment& env) {
    RecorderSwitches s;
    if (defaults_on) {
        s.live = true;
        // Leaving here keeps import and its uploads off whatever their variables say, while live,
        // already set, stays on.
        if (is_zero(env, "VELTO_RECORDER_CONNECT")) return s;
        s.connect = s.connect_also = true;
        if (is_zero(env, "VELTO_RECORDER_IMPORT")) return s;
        s.import = true;
        s.import_upload = !is_zero(env, "VELTO_RECORDER_IMPORT_UPLOAD");
        return s;
    }
    s.connect = s.connect_also = is_one(env, "VELTO_RECORDER_CONNECT");
    s.import = s.connect && is_one(env, "VELTO_RECORDER_IMPORT");
    s.live = is_one(env, "VELTO_RECORDER_LIVE");
    s.import_upload = s.import && is_one(env, "VELTO_RECORDER_IMPORT_UPLOAD");
    return s;
}

RecorderSwitches RecorderSwitches::current() { return from_env(true, platform::system_environment()); }

}  // namespace velto::core::recorder
