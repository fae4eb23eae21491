#include "core/desktop_signs/desktop_signs.h"

#include <algorithm>
#include <cmath>

#include "core/base/ascii.h"

namespace velto::core::desktop_signs {
namespace {

constexpr std::string_view kOpenNote = "com.velto.dictation://open-note";

void put(std::vector<std::uint8_t>& px, std::size_t at, std::uint8_t r, std::uint8_t g, std::uint8_t b) {
    px[at] = r;
    px[at + 1] = g;
    px[at + 2] = b;
    px[at + 3] = 255;
}

float distance(std::uint32_t x, std::uint32_t y, float cx, float cy) {
    const float dx = static_cast<float>(x) + 0.5F - cx;
    const float dy = static_cast<float>(y) + 0.5F - cy;
    return std::sqrt(dx * dx + dy * dy);
}

}  // namespace

std::vector<std::uint8_t> icon_with_dot(const std::vector<std::uint8_t>& rgba, std::uint32_t width,
                                        std::uint32_t height, std::uint32_t colour) {
    auto out = rgba;
    if (width == 0 || height == 0 || out.size() != std::size_t{width} * height * 4) return out;
    const auto m = static_cast<float>(std::min(width, height));
    const float cx = 0.7F * static_cast<float>(width);
    const float cy = 0.7F * static_cast<float>(height);
    const auto r = static_cast<std::uint8_t>(colour & 0xFF);
    const auto g = static_cast<std::uint8_t>((colour >> 8) & 0xFF);
    const auto b = static_cast<std::uint8_t>((colour >> 16) & 0xFF);
    for (std::uint32_t y = 0; y < height; ++y)
        for (std::uint32_t x = 0; x < width; ++x) {
            const float d = distance(x, y, cx, cy);
            const std::size_t at = (std::size_t{y} * width + x) * 4;
            if (d <= 0.25F * m)
                put(out, at, r, g, b);
            else if (d <= 0.31F * m)
                put(out, at, 255, 255, 255);
        }
    return out;
}

std::vector<std::uint8_t> badge_dot(std::uint32_t size) {
    std::vector<std::uint8_t> out(std::size_t{size} * size * 4, 0);
    const float s = static_cast<float>(size);
    const float c = 0.5F * s;
    for (std::uint32_t y = 0; y < size; ++y)
        for (std::uint32_t x = 0; x < size; ++x) {
            const float d = distance(x, y, c, c);
            const std::size_t at = (std::size_t{y} * size + x) * 4;
            if (d <= 0.4F * s)
                put(out, at, 229, 57, 53);
            else if (d <= 0.5F * s)
                put(out, at, 255, 255, 255);
        }
    return out;
}

bool is_plain_id(std::string_view text) {
    if (text.empty() || text.size() > 128) return false;
    return std::all_of(text.begin(), text.end(), [](char c) {
        return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' || c == '_';
    });
}

std::optional<std::string> open_note_id(std::string_view text) {
    while (!text.empty() && text.back() == '/') text.remove_suffix(1);
    if (text.size() <= kOpenNote.size() ||
        !base::equals_ignore_ascii_case(text.substr(0, kOpenNote.size()), kOpenNote) || text[kOpenNote.size()] != '/')
        return std::nullopt;
    const auto id = text.substr(kOpenNote.size() + 1);
    if (!is_plain_id(id)) return std::nullopt;
    return std::string(id);
}

bool is_https(boost::urls::url_view address) { return address.scheme() == "https"; }

}  // namespace velto::core::desktop_signs
