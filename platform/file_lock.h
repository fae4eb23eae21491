#pragma once
// A lock file that says "this process works on these files": an open handle holding an exclusive
// lock over the whole file, which another process (or another handle of this one) cannot take
// while it is held and which the system lets go when the process ends, however it ends. Windows
// locks with LockFileEx (exclusive, failing at once, over the largest range) and tells files apart
// by GetFileInformationByHandle (volume serial number and file index); Linux locks with an open
// file description lock (fcntl F_OFD_SETLK, so a second handle of the same process is refused too)
// and tells files apart by fstat (device and inode).
//
// One try is blocking file work of a few system calls; nothing is shared, no locks of our own.
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>

namespace velto::platform {

struct LockTry;

class FileLock {
public:
    FileLock() = default;
    FileLock(FileLock&& other) noexcept;
    FileLock& operator=(FileLock&& other) noexcept;
    FileLock(const FileLock&) = delete;
    FileLock& operator=(const FileLock&) = delete;
    // Releases: deletes the file first, then closes the handle (which lets the lock go).
    ~FileLock();

    bool held() const { return native_ != kNone; }
    const std::filesystem::path& path() const { return path_; }
    // As the destructor; harmless when nothing is held.
    void release();

private:
    friend struct LockTry;
    friend LockTry try_lock_file(const std::filesystem::path& path);
    static constexpr std::intptr_t kNone = -1;
    FileLock(std::intptr_t native, std::filesystem::path path) : native_(native), path_(std::move(path)) {}
    // Each system's form: deletes the path, then closes the handle.
    static void delete_and_close(std::intptr_t native, const std::filesystem::path& path);
    std::intptr_t native_ = kNone;
    std::filesystem::path path_;
};

// The outcome of one try.
struct LockTry {
    enum class Kind {
        Locked,         // `lock` holds the file
        HeldElsewhere,  // another handle holds the lock
        Denied,         // opening the file was refused (access denied)
        OpenFailed,     // opening failed for another reason (`error`)
        LockFailed,     // the lock call failed for another reason than a held lock (`error`)
        NoIdentity,     // the two handles' identities cannot be read (`error`)
        Replaced,       // the path names another file than the locked handle by now: try again
    };
    Kind kind = Kind::OpenFailed;
    std::optional<FileLock> lock;
    std::string error;
};

// Opens the path for writing (made when missing, never emptied, shared for reading, writing and
// deleting), locks the whole file without waiting, then opens the path a second time and checks
// that both handles are the same file.
LockTry try_lock_file(const std::filesystem::path& path);

}  // namespace velto::platform
