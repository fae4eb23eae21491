#include "platform/microphone_consent.h"

#include <algorithm>

namespace velto::platform {
namespace {

bool is_space(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\v' || c == '\f'; }

std::string_view trimmed(std::string_view text) {
    while (!text.empty() && is_space(text.front())) text.remove_prefix(1);
    while (!text.empty() && is_space(text.back())) text.remove_suffix(1);
    return text;
}

bool same_word(std::string_view text, std::string_view word) {
    return text.size() == word.size() && std::equal(text.begin(), text.end(), word.begin(), [](char a, char b) {
               const auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; };
               return lower(a) == lower(b);
           });
}

}  // namespace

MicrophonePrivacy privacy_from_switches(std::span<const std::optional<std::string>> switches) {
    bool any = false;
    bool all_allow = true;
    for (const auto& value : switches) {
        if (!value) continue;
        any = true;
        const auto word = trimmed(*value);
        if (same_word(word, "Deny")) return MicrophonePrivacy::Denied;
        if (!same_word(word, "Allow")) all_allow = false;
    }
    return any && all_allow ? MicrophonePrivacy::Allowed : MicrophonePrivacy::Unknown;
}

std::string consent_name_of(std::string_view program_path) {
    std::string name(program_path);
    std::replace_if(
        name.begin(), name.end(), [](char c) { return c == '\\' || c == '/'; }, '#');
    return name;
}

bool uses_microphone_now(std::optional<std::uint64_t> start, std::optional<std::uint64_t> stop) {
    return start && stop && *start != 0 && *stop == 0;
}

}  // namespace velto::platform
