#include "platform/toast.h"

#include <fmt/format.h>

namespace velto::platform {
namespace {

bool is_ascii_alnum(char c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9'); }

constexpr std::string_view kVisual =
    R"(<visual><binding template="ToastGeneric"><text>{}</text><text>{}</text></binding></visual>)";

std::string visual(std::string_view title, std::string_view body) {
    return fmt::format(fmt::runtime(kVisual), xml_escape(title), xml_escape(body));
}

std::string action(std::string_view label, std::string_view arguments) {
    return fmt::format(R"(<action content="{}" activationType="protocol" arguments="{}"/>)", xml_escape(label),
                       xml_escape(arguments));
}

}  // namespace

std::string xml_escape(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    for (const char c : text) {
        switch (c) {
            case '"': out += "&quot;"; break;
            case '&': out += "&amp;"; break;
            case '\'': out += "&apos;"; break;
            case '<': out += "&lt;"; break;
            case '>': out += "&gt;"; break;
            case '\t':
            case '\n':
            case '\r': out += c; break;
            default:
                // Other control characters are not allowed in an XML document, not even as references.
                if (static_cast<unsigned char>(c) >= 0x20) out += c;
        }
    }
    return out;
}

std::string group_for(std::optional<std::string_view> text) {
    std::string group = "v";
    for (const char c : text.value_or(std::string_view())) {
        if (!is_ascii_alnum(c)) continue;
        group += c;
        if (group.size() == 16) break;
    }
    return group.size() > 1 ? group : std::string("velto");
}

std::string plain_toast_xml(std::string_view title, std::string_view body) {
    return "<toast>" + visual(title, body) + "</toast>";
}

std::string action_toast_xml(std::string_view title, std::string_view body, std::string_view launch,
                             std::span<const ToastAction> buttons) {
    std::string actions;
    for (std::size_t i = 0; i < buttons.size() && i < kMaxToastButtons; ++i)
        actions += action(buttons[i].label, buttons[i].arguments);
    return fmt::format(
        R"(<toast duration="long" activationType="protocol" launch="{}">{}<actions>{}</actions></toast>)",
        xml_escape(launch), visual(title, body), actions);
}

std::string protocol_toast_xml(std::string_view title, std::string_view body, std::string_view button,
                               std::string_view launch) {
    return fmt::format(
        R"(<toast duration="long" activationType="protocol" launch="{}">{}<actions>{}</actions></toast>)",
        xml_escape(launch), visual(title, body), action(button, launch));
}

}  // namespace velto::platform
