#include "dev_service/said_words.h"

#include <algorithm>
#include <map>

#include <fmt/format.h>

#include "platform/dev_shell/index_page.h"
#include "platform/dev_shell/said_loudness.h"
#include "platform/wav.h"

namespace velto::dev_service {
namespace {

namespace shell = platform::dev_shell;

constexpr std::size_t kWordsWaiting = 16;

}  // namespace

void WaitingWords::add(SaidWords words) {
    waiting_.push_back(std::move(words));
    while (waiting_.size() > kWordsWaiting) waiting_.pop_front();
}

void WaitingWords::restore(std::deque<SaidWords> waiting) {
    waiting_ = std::move(waiting);
    while (waiting_.size() > kWordsWaiting) waiting_.pop_front();
}

std::string WaitingWords::take_for(const std::vector<std::uint8_t>& wav) {
    std::vector<float> take;
    if (auto parsed = platform::parse_wav(wav)) take = shell::wav_loudness(*parsed);
    // The newest words first: of two says of the same sentence, the later one is the take's.
    std::vector<shell::LoudnessRange> taken;
    std::map<std::size_t, std::string> held;  // place in the take -> words
    for (auto it = waiting_.end(); it != waiting_.begin();) {
        --it;
        if (it->loudness.empty()) continue;
        const auto at = shell::find_loudness(take, it->loudness, taken);
        if (!at) continue;
        taken.push_back({*at, *at + it->loudness.size()});
        held.emplace(*at, std::move(it->text));
        it = waiting_.erase(it);
    }
    if (held.empty()) {
        const auto plain = std::ranges::find_if(waiting_, [](const SaidWords& w) { return w.loudness.empty(); });
        if (plain == waiting_.end()) return {};
        std::string text = std::move(plain->text);
        waiting_.erase(plain);
        return text;
    }
    std::string text;
    for (auto& [at, words] : held) text += (text.empty() ? "" : " ") + words;
    return text;
}

std::string WaitingWords::page_section() const {
    std::string body = "<p>Words waiting for their take:";
    if (waiting_.empty()) return body + " none</p>\n";
    body += "</p>\n<ul id=\"waiting-words\">\n";
    for (const auto& w : waiting_)
        body += fmt::format("<li><code>{}</code>, said at {}: {}</li>\n", shell::html_escape(w.text),
                            shell::html_escape(w.said_at),
                            w.loudness.empty() ? "for the next take (handed without their sound)"
                                               : "for the take whose audio holds them (none has yet)");
    return body + "</ul>\n";
}

}  // namespace velto::dev_service
