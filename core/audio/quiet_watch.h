#pragma once
// Times how long the running meeting has heard no sound, tells the meeting supervisor when to ask
// whether it still records, and remembers the open question so that a click on its notification
// is accepted only when it answers that very question. Times are recording milliseconds from the
// meeting clock (paused time excluded).
#include <cstdint>
#include <mutex>
#include <optional>
#include <string>

namespace velto::core::audio {

struct QuietQuestion {
    std::string recording_id;
    std::string person_id;
    std::string token;
    bool operator==(const QuietQuestion&) const = default;
};

class QuietWatch {
public:
    static constexpr float kSoundLevel = 0.04f;
    static constexpr std::uint64_t kQuietLimitMs = 899'999;

    enum Answer : int { Nothing = 0, Ask = 1, Withdraw = 2 };
    enum Click : int { End = 0, KeepGoing = 1, NotOpen = 2 };
    // A tick measures the level, or resets the watch when the meeting pauses or ends.
    enum class Tick { Measure, Reset };
    // What the person chose on the question.
    enum class Choice { End, KeepGoing };

    // One supervisor tick: 0 nothing to do, 1 ask the still-recording question now, 2 withdraw the open question.
    int update(std::uint64_t now_ms, float level, Tick tick);
    // Stores the question that was shown, replacing any earlier one.
    void set_question(std::string recording_id, std::string person_id, std::string token);
    // A click on the question: 2 when it does not answer the open question, else 1 (keep going) or 0 (end).
    int is_open_question(Choice choice, const std::optional<std::string>& recording_id,
                         const std::optional<std::string>& person_id, const std::string& token, std::uint64_t now_ms);

    bool started() const { return started_; }
    bool told() const { return told_; }
    const std::optional<QuietQuestion>& question() const { return question_; }

private:
    bool started_ = false;
    bool told_ = false;
    std::uint64_t last_sound_ms_ = 0;
    std::optional<QuietQuestion> question_;
};

// The one watch of the process (one meeting records at a time). Callers hold `mu` for each call.
struct SharedQuietWatch {
    std::mutex mu;
    QuietWatch watch;
};
SharedQuietWatch& quiet_watch();

}  // namespace velto::core::audio
