#pragma once
// File operations for store tests: the real ones, except that chosen operations on chosen files
// fail (tests run as root, where permissions cannot make them fail), and every call is counted.
#include <map>
#include <mutex>
#include <string>
#include <string_view>
#include <system_error>
#include <vector>

#include "core/store/file_ops.h"

namespace velto::test {

class FaultyFileOps : public core::store::FileOps {
public:
    enum class Op {
        Read,
        Write,
        Rename,
        Link,
        RenameNoReplace,
        Remove,
        RemoveTree,
        List,
        CreateDirectories,
        Status,
        Append
    };

    // From now on `op` fails with `error` on every path whose file name contains `name_part`
    // (for a rename or a link: the source's name).
    void fail(Op op, std::string name_part, std::errc error = std::errc::permission_denied);
    void heal();
    // How many times `op` ran on a path whose file name contains `name_part`.
    std::size_t count(Op op, std::string_view name_part = "") const;

    std::expected<std::string, core::base::ReadError> read(const std::filesystem::path& path,
                                                           std::uint64_t limit = core::base::kReadLimit) const override;
    std::error_code write(const std::filesystem::path& path, std::string_view bytes, core::store::Flush flush) override;
    // Counted and failed as a Write.
    std::error_code create_new(const std::filesystem::path& path, std::string_view bytes,
                               core::store::Flush flush) override;
    std::error_code append(const std::filesystem::path& path, std::string_view bytes,
                           core::store::Flush flush) override;
    std::error_code rename(const std::filesystem::path& from, const std::filesystem::path& to) override;
    std::error_code link(const std::filesystem::path& from, const std::filesystem::path& to) override;
    std::error_code rename_no_replace(const std::filesystem::path& from, const std::filesystem::path& to) override;
    std::error_code remove(const std::filesystem::path& path) override;
    std::error_code remove_tree(const std::filesystem::path& path) override;
    std::expected<std::vector<std::filesystem::path>, std::error_code> list(
        const std::filesystem::path& folder,
        core::store::FollowLinks follow = core::store::FollowLinks::No) const override;
    std::error_code create_directories(const std::filesystem::path& path) override;
    std::expected<core::store::EntryStatus, std::error_code> status(const std::filesystem::path& path,
                                                                    core::store::FollowLinks follow) const override;

private:
    // The error `op` gives on the path, after counting the call.
    std::error_code check(Op op, const std::filesystem::path& path) const;

    struct Fault {
        Op op;
        std::string name_part;
        std::errc error;
    };
    mutable std::mutex mu_;
    std::vector<Fault> faults_;
    mutable std::vector<std::pair<Op, std::string>> calls_;
};

}  // namespace velto::test
