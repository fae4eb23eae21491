/*
 * File helpers for tests: a scoped folder under the system's temporary folder, and functions that
 * make or inspect fixture files. Setup trouble is thrown as an exception, while clean-up and
 * try_link() take an error code, as failing there is no reason to end a test.
 */
#include "tests/support/temp_dir.h"

#include <fmt/format.h>

#include <cstdlib>
#include <fstream>
#include <random>
#include <sstream>
#include <stdexcept>

namespace velto::test {

TempDir::TempDir(const std::string& prefix) {
    // A new folder of a random name (create_directory fails on a name that is taken).
    std::random_device random;
    for (int attempt = 0; attempt < 100; ++attempt) {
        auto candidate = std::filesystem::temp_directory_path() / fmt::format("{}-{:08x}", prefix, random());
        std::error_code ec;
        // False without an error means that the folder was there already. Going on to another name
        // then keeps two test programs running at once out of each other's folder.
        if (std::filesystem::create_directory(candidate, ec) && !ec) {
            path_ = std::move(candidate);
            return;
        }
    }
    throw std::runtime_error("no temporary folder could be made");
}

TempDir::~TempDir() {
    std::error_code ec;
    // The error code form, because an exception leaving a destructor would end the whole program.
    std::filesystem::remove_all(path_, ec);
}

void write_text(const std::filesystem::path& path, const std::string& text) {
    if (path.has_parent_path()) std::filesystem::create_directories(path.parent_path());
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out << text;
    // One check covers both a failed open and a failed write, as writing to a stream that did not
    // open leaves it failed.
    if (!out) throw std::runtime_error("cannot write " + path.string());
}

std::string read_text(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    if (!in) throw std::runtime_error("cannot read " + path.string());
    std::ostringstream ss;
    ss << in.rdbuf();
    return ss.str();
}

void write_sparse(const std::filesystem::path& path, std::uintmax_t size) {
    // Makes the parent folders and empties an older file first, so that the whole length set next
    // reads as zeros.
    write_text(path, "");
    std::filesystem::resize_file(path, size);
}

std::vector<std::string> unreadable_copies(const std::filesystem::path& folder) {
    std::vector<std::string> names;
    for (const auto& e : std::filesystem::directory_iterator(folder))
        if (e.path().filename().string().find(".unreadable-") != std::string::npos)
            names.push_back(e.path().filename().string());
    return names;
}

bool try_link(const std::filesystem::path& target, const std::filesystem::path& link, bool folder) {
    std::error_code ec;
    if (folder)
        std::filesystem::create_directory_symlink(target, link, ec);
    else
        std::filesystem::create_symlink(target, link, ec);
    return !ec;
}

}  // namespace velto::test
