#pragma once
// Keeps the log records written while it is alive (those that pass the logger's filter), so a test
// can check what was logged, and that a secret was not.
#include <memory>
#include <mutex>
#include <string_view>
#include <vector>

#include "core/base/log.h"

namespace velto::test {

class LogCapture {
public:
    LogCapture()
        : kept_(std::make_shared<Kept>()),
          watch_(core::base::detail::watch_log([kept = kept_](const core::base::LogRecord& record) {
              std::lock_guard lk(kept->mu);
              kept->records.push_back(record);
          })) {}
    LogCapture(const LogCapture&) = delete;
    LogCapture& operator=(const LogCapture&) = delete;

    std::vector<core::base::LogRecord> records() const {
        std::lock_guard lk(kept_->mu);
        return kept_->records;
    }
    // True when some kept record's message contains the text.
    bool contains(std::string_view text) const {
        std::lock_guard lk(kept_->mu);
        for (const auto& r : kept_->records)
            if (r.message.find(text) != std::string::npos) return true;
        return false;
    }

private:
    struct Kept {
        mutable std::mutex mu;
        std::vector<core::base::LogRecord> records;
    };
    std::shared_ptr<Kept> kept_;
    std::shared_ptr<void> watch_;
};

}  // namespace velto::test
