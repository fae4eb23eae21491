#pragma once
#include <filesystem>
#include <string>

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

}  // namespace velto::test
