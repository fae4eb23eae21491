#pragma once
// A line that a loop would write again and again, written only when it says something new: the
// loop gives the line each round and writes it when the gate answers true.
//
//     static core::base::ChangeGate listing;
//     if (listing.changed(line)) log_info(kTarget, "{}", line);
#include <mutex>
#include <optional>
#include <string>
#include <string_view>

namespace velto::core::base {

class ChangeGate {
public:
    // True when `line` differs from the line given the time before (the first line always does).
    bool changed(std::string_view line) {
        std::lock_guard lk(mu_);
        if (last_ && *last_ == line) return false;
        last_ = std::string(line);
        return true;
    }
    // The next line is written whatever it says.
    void forget() {
        std::lock_guard lk(mu_);
        last_.reset();
    }

private:
    std::mutex mu_;
    std::optional<std::string> last_;
};

}  // namespace velto::core::base
