#include "tests/platform/windows/child.h"

#include <windows.h>

#include "platform/crash_capture.h"
#include "platform/single_instance.h"

#include <chrono>
#include <filesystem>
#include <fstream>
#include <thread>

namespace velto::platform::test {

int run_child(const std::vector<std::string>& args) {
    const std::string& role = args[0];
    if (role == "sleep" && args.size() == 2) {
        std::this_thread::sleep_for(std::chrono::milliseconds(std::stoi(args[1])));
        return 0;
    }
    // write-args FILE ARGS...: writes each further argument as its length, a colon and its bytes.
    if (role == "write-args" && args.size() >= 2) {
        std::ofstream out(args[1] + ".tmp", std::ios::binary);
        for (std::size_t i = 2; i < args.size(); ++i) out << args[i].size() << ':' << args[i];
        out.close();
        return MoveFileExW(std::filesystem::path(args[1] + ".tmp").c_str(), std::filesystem::path(args[1]).c_str(),
                           MOVEFILE_REPLACE_EXISTING)
                   ? 0
                   : 1;
    }
    // second-start FOLDER ARGS...: starts as a later copy; exit 0 when it handed over.
    if (role == "second-start" && args.size() >= 2) {
        SecondStart self{std::vector<std::string>(args.begin() + 2, args.end()), "C:\\work dir"};
        auto inst = SingleInstance::start(args[1], self, {});
        if (!inst) return 4;
        return (*inst)->role() == SingleInstance::Role::HandedOver ? 0 : 3;
    }
    // crash FILE: installs the crash capture, which writes what it was handed to FILE, and crashes.
    if (role == "crash" && args.size() == 2) {
        SetErrorMode(SEM_FAILCRITICALERRORS | SEM_NOGPFAULTERRORBOX);
        const std::filesystem::path file = args[1];
        install_crash_capture([file](const Crash& crash) {
            std::ofstream(file, std::ios::binary) << crash.type << '\n'
                                                  << crash.value << '\n'
                                                  << crash.frames.size() << '\n';
            // Ended here: wine would start its debugger for the crash and wait for it.
            TerminateProcess(GetCurrentProcess(), 3);
        });
        volatile int* nowhere = nullptr;
        *nowhere = 1;
        return 5;
    }
    return 2;
}

}  // namespace velto::platform::test
