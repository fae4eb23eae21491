/*
 * Resolves a capture source to an audio device. System sound goes straight to the default output,
 * while a microphone request tries the stored pick through the cache, then the default input, then
 * the communications microphone. The pick and the cache have separate mutexes that are never held
 * together: the pick is copied out under its own lock before the cache is touched. Each cache
 * entry carries the name it was looked up for, so a lookup that ends after the pick has changed is
 * not mistaken for the new pick.
 */
#include "speech/capture/microphone_choice.h"

#include <unicode/uchar.h>
#include <unicode/unistr.h>

#include <algorithm>
#include <thread>

#include "core/base/ascii.h"
#include "core/base/log.h"
#include "platform/process.h"

namespace velto::speech::capture {

std::string_view source_name(CaptureSource source) {
    return source == CaptureSource::Microphone ? "Microphone" : "SystemAudio";
}

namespace {

// Steps by code point, because a character may take two UTF-16 units. Empty text never enters the
// loop and counts as blank.
bool blank(const std::string& text) {
    const icu::UnicodeString u = icu::UnicodeString::fromUTF8(text);
    for (int32_t i = 0; i < u.length();) {
        const UChar32 c = u.char32At(i);
        if (!u_isUWhiteSpace(c)) return false;
        i += U16_LENGTH(c);
    }
    return true;
}

// Only the text is lowered, so the needles must already be in lower case.
bool contains_any(std::string_view text, std::initializer_list<std::string_view> needles) {
    const std::string lower = core::base::ascii_lower(text);
    return std::ranges::any_of(needles, [&](std::string_view n) { return lower.find(n) != std::string::npos; });
}

}  // namespace

MicrophoneChoice::MicrophoneChoice(std::shared_ptr<platform::AudioHost> host, core::base::Clock& clock)
    : host_(std::move(host)), clock_(clock) {}

void MicrophoneChoice::set_picked_microphone(std::optional<std::string> name) {
    if (name && blank(*name)) name.reset();
    {
        std::lock_guard lk(pick_mu_);
        pick_ = std::move(name);
    }
    forget_picked_device();
}

std::optional<std::string> MicrophoneChoice::picked_microphone() const {
    std::lock_guard lk(pick_mu_);
    return pick_;
}

void MicrophoneChoice::refresh_picked_device() {
    const auto pick = picked_microphone();
    if (!pick) {
        forget_picked_device();
        return;
    }
    // The devices are listed before the lock is taken, so a slow listing here does not hold up
    // device_for. A null result is stored as well, as a miss with its time.
    auto device = find_input_device(*pick);
    std::lock_guard lk(cache_mu_);
    cache_ = CacheEntry{*pick, clock_.steady_now(), std::move(device)};
}

bool MicrophoneChoice::forget_picked_device() {
    std::lock_guard lk(cache_mu_);
    const bool had_device = cache_ && cache_->device;
    cache_.reset();
    return had_device;
}

std::vector<InputDevice> MicrophoneChoice::input_devices() const {
    std::vector<InputDevice> out;
    auto devices = host_->input_devices();
    // A failed listing looks the same to callers as a machine without microphones.
    if (!devices) return out;
    for (auto& d : *devices) {
        if (!d || !d->offers_input()) continue;
        auto name = d->name();
        if (!name) continue;
        out.push_back({std::move(*name), d});
    }
    return out;
}

platform::DevicePtr MicrophoneChoice::find_input_device(std::string_view name) const {
    for (auto& entry : input_devices())
        if (entry.name == name) return entry.device;
    return nullptr;
}

std::vector<std::string> MicrophoneChoice::input_device_names() const {
    std::vector<std::string> names;
    for (auto& entry : input_devices())
        if (std::ranges::find(names, entry.name) == names.end()) names.push_back(std::move(entry.name));
    return names;
}

platform::DevicePtr MicrophoneChoice::device_for(CaptureSource source) {
    if (source == CaptureSource::SystemAudio) return host_->default_output_device();

    if (const auto pick = picked_microphone()) {
        std::lock_guard lk(cache_mu_);
        const auto now = clock_.steady_now();
        // A found device is reused at any age, a miss only for less than 30 s. A miss stored at
        // 100 s still counts at 129 s and goes on to the default input; at 130 s the devices are
        // listed again.
        if (cache_ && cache_->name == *pick && (cache_->device || now - cache_->at < kMissedPickKept)) {
            if (cache_->device) return cache_->device;
        } else {
            // The lock stays held during the listing, so a second caller waits and then uses the
            // new entry instead of listing again.
            auto device = find_input_device(*pick);
            cache_ = CacheEntry{*pick, now, device};
            if (device) return device;
        }
    }
    if (auto device = host_->default_input_device()) return device;
    if (auto name = communications_microphone_name()) return find_input_device(*name);
    return nullptr;
}

std::optional<std::string> MicrophoneChoice::communications_microphone_name() const {
    // The Windows form initialises its own COM apartment, which must not clash with the caller's.
    std::optional<std::string> name;
    try {
        std::thread t([&] {
            platform::set_thread_name("velto-mic-for-calls");
            // An exception that left the thread function would end the process, so it becomes a
            // missing name.
            try {
                name = host_->communications_microphone_name();
            } catch (...) {
                name.reset();
            }
        });
        // The thread writes to a local variable by reference, so it must have ended before the
        // name is read or the function returns.
        t.join();
    } catch (const std::system_error&) {
        return std::nullopt;
    }
    if (name && name->empty()) return std::nullopt;
    return name;
}

std::shared_ptr<MicrophoneChoice> process_microphones() {
    static const auto choice =
        std::make_shared<MicrophoneChoice>(platform::system_audio_host(), core::base::system_clock());
    return choice;
}

bool is_device_in_use(std::string_view text) {
    // One Windows error in three spellings: 0x8889000a read as a signed 32-bit number is
    // -2004287478.
    return contains_any(text, {"0x8889000a", "(os error -2004287478)", "audclnt_e_device_in_use"});
}

}  // namespace velto::speech::capture
