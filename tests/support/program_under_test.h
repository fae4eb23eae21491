#pragma once
// The velto that the end-to-end tests start. By default the build's own program; another build of
// it is named by the environment of the test run, so that the same tests drive it unchanged:
//
//   VELTO_E2E_PROGRAM      the program to start instead (velto.exe, say)
//   VELTO_E2E_WRAPPER      the program that starts it (wine64): the named program becomes its first
//                          argument; also what starts the other programs of that system a test asks for
//   VELTO_E2E_FIRST_ARGS   arguments put before a test's own at every start, split at spaces
//                          (velto.exe opens its dev shell when asked: --dev-shell)
//   VELTO_E2E_LOCAL_DATA   the local application data folder that program keeps its data in, when it
//                          does not take it from LOCALAPPDATA (the wine prefix's AppData/Local)
//   VELTO_E2E_TIME_SCALE   how many times longer every wait of the tests lasts (1 when unset; at most 20)
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace velto::test {

struct ProgramUnderTest {
    std::string program;
    std::string wrapper;  // empty: started directly
    std::vector<std::string> first_args;
    std::optional<std::filesystem::path> local_data;
};

// The program named by the environment; nothing when the tests start the build's own.
const std::optional<ProgramUnderTest>& program_under_test();

// The command line that starts `program` with `args`: through the wrapper, with the first arguments,
// when it is the program under test; as given otherwise. The first element is the file to run.
std::vector<std::string> command_line(const std::string& program, const std::vector<std::string>& args);

// Starts one of the other programs of the system under test (notepad.exe under wine): the wrapper's
// command line for it; nothing when the tests drive the build's own program.
std::optional<std::vector<std::string>> system_program(const std::string& name);

// How many times longer the waits of the tests last.
double time_scale();

}  // namespace velto::test
