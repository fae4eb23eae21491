#pragma once
// A text that holds a secret (a key's text, a value read from the key store): its buffer is
// overwritten with zeros over its whole capacity when it is dropped, replaced or moved from.
// Copies are explicit (`copy`), so a secret is never duplicated by accident.
#include <cstddef>
#include <string>
#include <string_view>
#include <utility>

namespace velto::platform {

// Overwrites the bytes with zeros through a volatile pointer, so the compiler keeps the writes.
inline void wipe_bytes(void* bytes, std::size_t size) {
    auto* p = static_cast<volatile unsigned char*>(bytes);
    for (std::size_t i = 0; i < size; ++i) p[i] = 0;
}

// Wipes the string over its whole capacity, then empties it.
inline void wipe_string(std::string& text) {
    wipe_bytes(text.data(), text.capacity());
    text.clear();
}

class SecretText {
public:
    SecretText() = default;
    // Takes the text over; the caller's string is left empty.
    explicit SecretText(std::string&& text) : text_(std::move(text)) { wipe_string(text); }
    static SecretText copy(std::string_view text) {
        SecretText s;
        s.text_.reserve(text.size());
        s.text_.append(text);
        return s;
    }
    SecretText(SecretText&& other) noexcept : text_(std::move(other.text_)) { wipe_string(other.text_); }
    SecretText& operator=(SecretText&& other) noexcept {
        if (this != &other) {
            wipe_string(text_);
            text_ = std::move(other.text_);
            wipe_string(other.text_);
        }
        return *this;
    }
    SecretText(const SecretText&) = delete;
    SecretText& operator=(const SecretText&) = delete;
    ~SecretText() { wipe_string(text_); }

    std::string_view view() const { return text_; }
    std::size_t size() const { return text_.size(); }
    bool empty() const { return text_.empty(); }
    void wipe() { wipe_string(text_); }

private:
    std::string text_;
};

}  // namespace velto::platform
