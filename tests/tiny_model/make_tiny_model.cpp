// Writes the tiny generated speech model as <folder>/speech-model/model.bin and its SHA-256 as
// <folder>/tiny_model_sha256.h, so that a test build of velto can ship it the way a release build
// ships its model (the digest compiled in).
#include <cstdio>
#include <filesystem>
#include <fstream>

#include "core/base/encoding.h"
#include "tests/support/tiny_whisper_model.h"

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: %s <folder>\n", argv[0]);
        return 2;
    }
    namespace fs = std::filesystem;
    const fs::path folder = argv[1];
    const fs::path model = folder / "speech-model" / "model.bin";
    fs::create_directories(model.parent_path());
    const std::string bytes = velto::test::tiny_whisper_model();
    std::ofstream(model, std::ios::binary).write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    const auto digest = velto::core::base::sha256_hex(bytes);
    std::ofstream(folder / "tiny_model_sha256.h") << "#define VELTO_SHIPPED_MODEL_SHA256 \"" << digest << "\"\n";
    return 0;
}
