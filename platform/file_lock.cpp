#include "platform/file_lock.h"

#include <utility>

namespace velto::platform {

FileLock::FileLock(FileLock&& other) noexcept
    : native_(std::exchange(other.native_, kNone)), path_(std::move(other.path_)) {}

FileLock& FileLock::operator=(FileLock&& other) noexcept {
    if (this != &other) {
        release();
        native_ = std::exchange(other.native_, kNone);
        path_ = std::move(other.path_);
    }
    return *this;
}

FileLock::~FileLock() { release(); }

void FileLock::release() {
    if (native_ == kNone) return;
    // Deleting first: the name goes while the lock still keeps others out.
    delete_and_close(std::exchange(native_, kNone), path_);
}

}  // namespace velto::platform
