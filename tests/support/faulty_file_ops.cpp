/*
 * Puts a scripted failure in front of the real file operations. Each overridden operation first
 * hands its kind and path to check(), which records the call and looks for a matching fault. With
 * a match the override returns that error and the base class is not called, so the disk stays
 * untouched; without one the arguments go on to FileOps unchanged. Faults and recorded calls share
 * one mutex, which check() releases before the real operation starts.
 */
#include "tests/support/faulty_file_ops.h"

namespace velto::test {
namespace fs = std::filesystem;

void FaultyFileOps::fail(Op op, std::string name_part, std::errc error) {
    // Faults add up in the order they are given. A second fault for the same operation and name
    // does not replace the first, since check() stops at the first match; call heal() before
    // giving another error.
    std::lock_guard lk(mu_);
    faults_.push_back({op, std::move(name_part), error});
}

void FaultyFileOps::heal() {
    std::lock_guard lk(mu_);
    // Only the faults go. The recorded calls stay, so a count taken after healing still includes
    // those made before it.
    faults_.clear();
}

std::size_t FaultyFileOps::count(Op op, std::string_view name_part) const {
    std::lock_guard lk(mu_);
    std::size_t n = 0;
    // Each comparison adds 0 or 1. An empty part is found in every name, so the default argument
    // counts all calls of the operation.
    for (const auto& [o, name] : calls_) n += o == op && name.find(name_part) != std::string::npos;
    return n;
}

std::error_code FaultyFileOps::check(Op op, const fs::path& path) const {
    std::lock_guard lk(mu_);
    // Only the last component is matched: for "a/b/notes.json" the name is "notes.json", and a
    // fault on "b/" does not hit it.
    const std::string name = path.filename().string();
    // Recorded before the faults are searched, so a call that is made to fail counts too.
    calls_.emplace_back(op, name);
    for (const auto& f : faults_)
        if (f.op == op && name.find(f.name_part) != std::string::npos) return std::make_error_code(f.error);
    return {};
}

std::expected<std::string, core::base::ReadError> FaultyFileOps::read(const fs::path& path, std::uint64_t limit) const {
    if (auto ec = check(Op::Read, path)) {
        // read() reports a kind besides the code, so a fault of no_such_file_or_directory must
        // come out as Missing; any other error becomes Unreadable.
        const auto kind = ec == std::errc::no_such_file_or_directory ? core::base::ReadFailure::Missing
                                                                     : core::base::ReadFailure::Unreadable;
        return std::unexpected(core::base::ReadError{kind, ec.message(), ec});
    }
    return FileOps::read(path, limit);
}

std::error_code FaultyFileOps::write(const fs::path& path, std::string_view bytes, core::store::Flush flush) {
    if (auto ec = check(Op::Write, path)) return ec;
    return FileOps::write(path, bytes, flush);
}

std::error_code FaultyFileOps::create_new(const fs::path& path, std::string_view bytes, core::store::Flush flush) {
    if (auto ec = check(Op::Write, path)) return ec;
    return FileOps::create_new(path, bytes, flush);
}

std::error_code FaultyFileOps::append(const fs::path& path, std::string_view bytes, core::store::Flush flush) {
    if (auto ec = check(Op::Append, path)) return ec;
    return FileOps::append(path, bytes, flush);
}

std::error_code FaultyFileOps::rename(const fs::path& from, const fs::path& to) {
    if (auto ec = check(Op::Rename, from)) return ec;
    return FileOps::rename(from, to);
}

std::error_code FaultyFileOps::link(const fs::path& from, const fs::path& to) {
    if (auto ec = check(Op::Link, from)) return ec;
    return FileOps::link(from, to);
}

std::error_code FaultyFileOps::rename_no_replace(const fs::path& from, const fs::path& to) {
    if (auto ec = check(Op::RenameNoReplace, from)) return ec;
    return FileOps::rename_no_replace(from, to);
}

std::error_code FaultyFileOps::remove(const fs::path& path) {
    if (auto ec = check(Op::Remove, path)) return ec;
    return FileOps::remove(path);
}

std::error_code FaultyFileOps::remove_tree(const fs::path& path) {
    if (auto ec = check(Op::RemoveTree, path)) return ec;
    return FileOps::remove_tree(path);
}

std::expected<std::vector<fs::path>, std::error_code> FaultyFileOps::list(const fs::path& folder,
                                                                          core::store::FollowLinks follow) const {
    if (auto ec = check(Op::List, folder)) return std::unexpected(ec);
    return FileOps::list(folder, follow);
}

std::error_code FaultyFileOps::create_directories(const fs::path& path) {
    if (auto ec = check(Op::CreateDirectories, path)) return ec;
    return FileOps::create_directories(path);
}

std::expected<core::store::EntryStatus, std::error_code> FaultyFileOps::status(const fs::path& path,
                                                                               core::store::FollowLinks follow) const {
    if (auto ec = check(Op::Status, path)) return std::unexpected(ec);
    return FileOps::status(path, follow);
}

}  // namespace velto::test
