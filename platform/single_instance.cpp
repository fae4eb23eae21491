#include "platform/single_instance.h"

#include <fmt/format.h>

namespace velto::platform {
namespace {

void put_u32(std::string& out, std::uint32_t v) {
    for (int i = 0; i < 4; ++i) out.push_back(static_cast<char>((v >> (8 * i)) & 0xff));
}

bool get_u32(std::string_view& in, std::uint32_t& v) {
    if (in.size() < 4) return false;
    v = 0;
    for (int i = 0; i < 4; ++i) v |= static_cast<std::uint32_t>(static_cast<unsigned char>(in[i])) << (8 * i);
    in.remove_prefix(4);
    return true;
}

}  // namespace

std::string encode_second_start(const SecondStart& s) {
    std::string out;
    put_u32(out, static_cast<std::uint32_t>(s.args.size()));
    for (const auto& a : s.args) {
        put_u32(out, static_cast<std::uint32_t>(a.size()));
        out += a;
    }
    put_u32(out, static_cast<std::uint32_t>(s.working_dir.size()));
    out += s.working_dir;
    return out;
}

std::expected<SecondStart, std::string> decode_second_start(std::string_view in) {
    auto text = [&](std::string& out) {
        std::uint32_t n = 0;
        if (!get_u32(in, n) || n > in.size()) return false;
        out.assign(in.substr(0, n));
        in.remove_prefix(n);
        return true;
    };
    SecondStart s;
    std::uint32_t count = 0;
    if (!get_u32(in, count) || count > in.size() / 4)
        return std::unexpected(std::string("The hand-over is cut short."));
    s.args.resize(count);
    for (auto& a : s.args)
        if (!text(a)) return std::unexpected(std::string("The hand-over is cut short."));
    if (!text(s.working_dir)) return std::unexpected(std::string("The hand-over is cut short."));
    if (!in.empty()) return std::unexpected(std::string("The hand-over has bytes after its end."));
    return s;
}

std::string frame_second_start(const SecondStart& s) {
    const std::string body = encode_second_start(s);
    std::string framed;
    put_u32(framed, static_cast<std::uint32_t>(body.size()));
    return framed + body;
}

std::optional<std::string> hand_over_too_long(const SecondStart& s) {
    const std::size_t length = encode_second_start(s).size();
    if (length <= kMaxHandOverBytes) return std::nullopt;
    return fmt::format("{} ({} bytes) are more than it takes ({} bytes) and were not handed to it", kNotHandedOver,
                       length, kMaxHandOverBytes);
}

std::uint32_t frame_length(std::span<const char, 4> prefix) {
    std::string_view in(prefix.data(), prefix.size());
    std::uint32_t n = 0;
    get_u32(in, n);
    return n;
}

}  // namespace velto::platform
