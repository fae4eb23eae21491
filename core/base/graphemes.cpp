#include "core/base/graphemes.h"

#include <unicode/brkiter.h>
#include <unicode/utext.h>

#include <memory>

#include "core/base/unicode.h"

namespace velto::core::base {

std::vector<std::string_view> grapheme_clusters(std::string_view text) {
    std::vector<std::string_view> out;
    if (text.empty()) return out;
    UErrorCode status = U_ZERO_ERROR;
    std::unique_ptr<icu::BreakIterator> breaks(
        icu::BreakIterator::createCharacterInstance(icu::Locale::getRoot(), status));
    // A UTF-8 UText: the iterator's positions are byte offsets into the text.
    UText* utext = utext_openUTF8(nullptr, text.data(), static_cast<int64_t>(text.size()), &status);
    if (U_FAILURE(status) || !breaks || !utext) {
        if (utext) utext_close(utext);
        // Without ICU's data every byte sequence stays whole: one cluster, never a cut character.
        out.push_back(text);
        return out;
    }
    breaks->setText(utext, status);
    std::int32_t start = breaks->first();
    for (std::int32_t end = breaks->next(); end != icu::BreakIterator::DONE; start = end, end = breaks->next())
        out.push_back(text.substr(static_cast<std::size_t>(start), static_cast<std::size_t>(end - start)));
    breaks.reset();
    utext_close(utext);
    return out;
}

std::string shorten_to_clusters(std::string_view text, std::size_t max) {
    if (max == 0) return {};
    const auto clusters = grapheme_clusters(text);
    if (clusters.size() <= max) return std::string(text);
    std::string out;
    for (std::size_t i = 0; i + 1 < max; ++i) out += clusters[i];
    return out + "\u2026";
}

std::string shorten_to_clusters(std::string_view text, std::size_t max, std::size_t max_code_points) {
    if (max == 0 || max_code_points == 0) return {};
    std::string out = shorten_to_clusters(text, max);
    if (char_count(out) <= max_code_points) return out;
    // Whole clusters while they leave room for the ellipsis.
    const auto clusters = grapheme_clusters(out);
    std::string kept;
    std::size_t points = 0;
    for (const auto cluster : clusters) {
        const std::size_t n = char_count(cluster);
        if (points + n + 1 > max_code_points) {
            if (kept.empty()) {
                std::size_t end = 0;
                for (; end < cluster.size() && points + 1 < max_code_points; ++points)
                    (void)char_at(cluster, end, &end);
                kept.assign(cluster.substr(0, end));
            }
            break;
        }
        kept += cluster;
        points += n;
    }
    return kept + "\u2026";
}

}  // namespace velto::core::base
