#pragma once
#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

namespace velto::test {

// A fresh folder under the system temp folder, removed with everything in it at the end of its scope.
class TempDir {
public:
    explicit TempDir(const std::string& prefix = "velto-test");
    ~TempDir();
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;
    const std::filesystem::path& path() const { return path_; }
    std::filesystem::path operator/(const std::string& name) const { return path_ / name; }

private:
    std::filesystem::path path_;
};

// Writes a file (making its folders) for a test's fixture; throws on failure.
void write_text(const std::filesystem::path& path, const std::string& text);
std::string read_text(const std::filesystem::path& path);

// Makes a file of `size` bytes that holds no data on disk (its length set, nothing written), for the
// tests of what a hostile large file costs a reader.
void write_sparse(const std::filesystem::path& path, std::uintmax_t size);

// The names of the files in `folder` set aside as unreadable (".unreadable-" in the name).
std::vector<std::string> unreadable_copies(const std::filesystem::path& folder);

// Makes a symbolic link at `link` to `target` (a folder link when `folder`); false where this
// system makes none (wine refuses them), so that a test of what a link does can skip there.
bool try_link(const std::filesystem::path& target, const std::filesystem::path& link, bool folder = false);

}  // namespace velto::test
