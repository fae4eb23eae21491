/*
 * Runs a small state machine over supervisor ticks and clicks. Measuring ticks keep the time of
 * the last sound, and once the quiet passes the limit update() returns Ask a single time. The
 * question handed to set_question() is what is_open_question() later matches a click against.
 * Sound, a reset or a matching click closes it again.
 */
#include "core/audio/quiet_watch.h"

#include <openssl/crypto.h>

namespace velto::core::audio {

int QuietWatch::update(std::uint64_t now_ms, float level, Tick tick) {
    if (tick == Tick::Reset) {
        started_ = false;
        told_ = false;
        if (question_) {
            question_.reset();
            return Withdraw;
        }
        return Nothing;
    }
    if (!started_) {
        started_ = true;
        last_sound_ms_ = now_ms;
        return Nothing;
    }
    if (level >= kSoundLevel) {
        last_sound_ms_ = now_ms;
        if (told_) {
            told_ = false;
            question_.reset();
            return Withdraw;
        }
        return Nothing;
    }
    // A clock that steps back counts as no quiet, since the unsigned subtraction would wrap. With
    // the last sound at 1,000, a tick at 900,999 gives 899,999 and stays silent; one at 901,000
    // gives 900,000 and asks.
    const std::uint64_t quiet = now_ms > last_sound_ms_ ? now_ms - last_sound_ms_ : 0;
    if (quiet > kQuietLimitMs && !told_) {
        told_ = true;
        return Ask;
    }
    return Nothing;
}

void QuietWatch::set_question(std::string recording_id, std::string person_id, std::string token) {
    question_ = QuietQuestion{std::move(recording_id), std::move(person_id), std::move(token)};
}

int QuietWatch::is_open_question(Choice choice, const std::optional<std::string>& recording_id,
                                 const std::optional<std::string>& person_id, const std::string& token,
                                 std::uint64_t now_ms) {
    if (!question_ || !recording_id || !person_id) return NotOpen;
    // The question's id is a secret of the notification: compared without telling how much matched.
    const bool same_token = token.size() == question_->token.size() &&
                            CRYPTO_memcmp(token.data(), question_->token.data(), token.size()) == 0;
    if (*recording_id != question_->recording_id || *person_id != question_->person_id || !same_token) return NotOpen;
    // A matching click uses the question up, so a second click on it gets NotOpen.
    question_.reset();
    const bool keep_going = choice == Choice::KeepGoing;
    // End leaves the watch unstarted, so the next measuring tick begins a new quiet period.
    started_ = keep_going;
    if (keep_going) last_sound_ms_ = now_ms;
    told_ = false;
    return keep_going ? KeepGoing : End;
}

SharedQuietWatch& quiet_watch() {
    static SharedQuietWatch watch;
    return watch;
}

}  // namespace velto::core::audio
