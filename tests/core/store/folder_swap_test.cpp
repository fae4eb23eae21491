// The door's walks against another program of the person's that swaps one of velto's folders for a
// link to a folder of the person's own files while velto sweeps or removes it (a sync tool, a move
// to another disk). The swap is atomic and runs in a loop on a thread of its own; whatever moment
// the walk meets, nothing of the person's is removed.
#include <gtest/gtest.h>

#ifdef __linux__
#include <fcntl.h>
#include <stdio.h>
#endif

#include <atomic>
#include <chrono>
#include <thread>

#include "core/store/file_ops.h"
#include "tests/support/temp_dir.h"

namespace velto::test::folder_swap_test {
namespace {

namespace fs = std::filesystem;
using core::store::FileOps;

#ifdef __linux__

constexpr int kNames = 6;
constexpr int kTrials = 400;
constexpr auto kTimeLimit = std::chrono::seconds(4);

std::string own_name(int i) { return std::to_string(i) + ".json"; }

// One trial's folders: velto's folder (its own files, a folder of them inside), a folder of the
// person's with files of the same names, and a link to it beside velto's folder, which the swapper
// exchanges with velto's folder again and again until it is told to stop.
class Swapper {
public:
    Swapper(const fs::path& root, const fs::path& velto_folder)
        : folder_(velto_folder), link_(root / "swap"), person_(root / "person") {
        for (int i = 0; i < kNames; ++i) {
            write_text(person_ / own_name(i), "mine");
            write_text(person_ / "inner" / own_name(i), "mine");
            write_text(folder_ / own_name(i), "velto's");
            write_text(folder_ / "inner" / own_name(i), "velto's");
        }
        fs::create_directory_symlink(person_, link_);
        thread_ = std::thread([this] {
            while (!stop_.load()) {
                if (::renameat2(AT_FDCWD, folder_.c_str(), AT_FDCWD, link_.c_str(), RENAME_EXCHANGE) != 0) return;
                swaps_.fetch_add(1);
            }
        });
        // The walk is only worth running against a swapper that has begun.
        const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(5);
        while (swaps_.load() < 2 && std::chrono::steady_clock::now() < until) std::this_thread::yield();
    }
    ~Swapper() { stop(); }
    void stop() {
        stop_.store(true);
        if (thread_.joinable()) thread_.join();
    }
    // How many of the person's files are gone or changed.
    int person_files_lost() const {
        int lost = 0;
        for (int i = 0; i < kNames; ++i)
            for (const auto& at : {person_ / own_name(i), person_ / "inner" / own_name(i)}) {
                std::error_code ec;
                lost += !fs::is_regular_file(fs::symlink_status(at, ec)) || read_text(at) != "mine";
            }
        return lost;
    }

private:
    fs::path folder_, link_, person_;
    std::atomic<bool> stop_{false};
    std::atomic<int> swaps_{0};
    std::thread thread_;
};

struct Walk {
    std::string what;
    std::function<void(FileOps&, const fs::path&)> run;
};

TEST(FolderSwap, AWalkOrRemovalOfAFolderSwappedForALinkRemovesNothingOfThePersons) {
    const Walk walks[] = {
        {"the own-files sweep",
         [](FileOps& ops, const fs::path& folder) {
             (void)core::store::remove_own_files(
                 ops, folder, [](std::string_view name) { return core::store::extension_of(name) == "json"; },
                 "velto_core::store", "swept", "files");
         }},
        {"the tree removal", [](FileOps& ops, const fs::path& folder) { (void)ops.remove_tree(folder); }},
    };
    FileOps ops;
    for (const auto& walk : walks) {
        int trials = 0;
        int lost = 0;
        const auto until = std::chrono::steady_clock::now() + kTimeLimit;
        for (; trials < kTrials && lost == 0 && std::chrono::steady_clock::now() < until; ++trials) {
            TempDir dir("velto-swap");
            const fs::path folder = dir / "velto-folder";
            Swapper swapper(dir.path(), folder);
            walk.run(ops, folder);
            swapper.stop();
            lost = swapper.person_files_lost();
        }
        EXPECT_EQ(lost, 0) << walk.what << " removed the person's files through the link (trial " << trials << ")";
    }
}

#endif

}  // namespace
}  // namespace velto::test::folder_swap_test
