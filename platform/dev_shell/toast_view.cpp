/*
 * Turns a notice's XML into plain text lines, buttons and a launch link by searching for fixed tag
 * spellings, without an XML parser. read_toast cuts out the pieces, attribute() picks values from
 * a single tag, and both pass what they find through unescape. It therefore depends on the exact
 * shapes the notices are written in: a <text> tag with attributes, for instance, is not seen.
 */
#include "platform/dev_shell/toast_view.h"

namespace velto::platform::dev_shell {
namespace {

// The five entities a notice's document uses, back to their characters.
std::string unescape(std::string_view text) {
    static constexpr std::pair<std::string_view, char> kEntities[] = {
        {"&quot;", '"'}, {"&amp;", '&'}, {"&apos;", '\''}, {"&lt;", '<'}, {"&gt;", '>'}};
    std::string out;
    for (std::size_t i = 0; i < text.size();) {
        bool replaced = false;
        if (text[i] == '&')
            for (const auto& [entity, c] : kEntities)
                if (text.substr(i).starts_with(entity)) {
                    out += c;
                    // Stepping over the whole entity keeps this to one pass: "&amp;lt;" comes out
                    // as "&lt;", not as "<".
                    i += entity.size();
                    replaced = true;
                    break;
                }
        if (!replaced) out += text[i++];
    }
    return out;
}

// The value of the attribute inside one tag's text.
std::optional<std::string> attribute(std::string_view tag, std::string_view name) {
    // The leading space stops a match inside a longer attribute name that merely ends in this one.
    const std::string key = " " + std::string(name) + "=\"";
    const auto at = tag.find(key);
    if (at == std::string_view::npos) return std::nullopt;
    const auto start = at + key.size();
    const auto end = tag.find('"', start);
    if (end == std::string_view::npos) return std::nullopt;
    return unescape(tag.substr(start, end - start));
}

}  // namespace

ToastView read_toast(std::string_view xml) {
    ToastView view;
    // Cut at the first '>', so a later tag's attribute cannot be taken for the notice's own.
    if (xml.starts_with("<toast")) view.launch = attribute(xml.substr(0, xml.find('>')), "launch");
    for (auto at = xml.find("<text>"); at != std::string_view::npos; at = xml.find("<text>", at + 1)) {
        const auto end = xml.find("</text>", at);
        if (end == std::string_view::npos) break;
        // 6 is the length of "<text>".
        view.lines.push_back(unescape(xml.substr(at + 6, end - at - 6)));
    }
    for (auto at = xml.find("<action "); at != std::string_view::npos; at = xml.find("<action ", at + 1)) {
        const auto tag = xml.substr(at, xml.find('>', at) - at);
        view.buttons.push_back({attribute(tag, "content").value_or(""), attribute(tag, "arguments").value_or("")});
    }
    return view;
}

}  // namespace velto::platform::dev_shell
