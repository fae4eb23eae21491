/*
 * Reads the environment once, on first use, and turns it into the command lines and wait factor
 * the tests use. Both settings are kept in function-local statics, so changing the variables later
 * in the process has no effect.
 */
#include "tests/support/program_under_test.h"

#include <cstdlib>
#include <sstream>

namespace velto::test {
namespace {

std::string env_text(const char* name) {
    // An unset variable and an empty one look the same to the callers.
    const char* v = std::getenv(name);
    return v ? v : "";
}

}  // namespace

const std::optional<ProgramUnderTest>& program_under_test() {
    static const std::optional<ProgramUnderTest> chosen = []() -> std::optional<ProgramUnderTest> {
        ProgramUnderTest p;
        p.program = env_text("VELTO_E2E_PROGRAM");
        // Without a program the wrapper, first arguments and data folder are ignored; the time
        // scale is read separately and still applies.
        if (p.program.empty()) return std::nullopt;
        p.wrapper = env_text("VELTO_E2E_WRAPPER");
        std::istringstream words(env_text("VELTO_E2E_FIRST_ARGS"));
        for (std::string w; words >> w;) p.first_args.push_back(w);
        if (const std::string data = env_text("VELTO_E2E_LOCAL_DATA"); !data.empty()) p.local_data = data;
        return p;
    }();
    return chosen;
}

std::vector<std::string> command_line(const std::string& program, const std::vector<std::string>& args) {
    const auto& chosen = program_under_test();
    std::vector<std::string> line;
    // Compared as exact text: another spelling of the same path is started directly.
    if (!chosen || program != chosen->program) {
        line.push_back(program);
    } else {
        // With wrapper wine64, program velto.exe, first argument --dev-shell and args {"x"} the
        // line is wine64 velto.exe --dev-shell x.
        if (!chosen->wrapper.empty()) line.push_back(chosen->wrapper);
        line.push_back(program);
        line.insert(line.end(), chosen->first_args.begin(), chosen->first_args.end());
    }
    line.insert(line.end(), args.begin(), args.end());
    return line;
}

std::optional<std::vector<std::string>> system_program(const std::string& name) {
    const auto& chosen = program_under_test();
    // A chosen program without a wrapper gives nothing too, as there is nothing to start the other
    // program with.
    if (!chosen || chosen->wrapper.empty()) return std::nullopt;
    return std::vector<std::string>{chosen->wrapper, name};
}

double time_scale() {
    static const double scale = [] {
        // atof gives 0 for unset or non-numeric text, which becomes 1. Likewise 0.5 becomes 1, 3
        // stays 3 and 50 becomes 20, so waits are not shortened.
        const double s = std::atof(env_text("VELTO_E2E_TIME_SCALE").c_str());
        return s < 1.0 ? 1.0 : (s > 20.0 ? 20.0 : s);
    }();
    return scale;
}

}  // namespace velto::test
