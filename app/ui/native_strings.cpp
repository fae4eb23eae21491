#include "app/ui/native_strings.h"

#include <algorithm>
#include <map>
#include <memory>
#include <mutex>

#include "app/ui/texts_data.h"
#include "core/base/ascii.h"
#include "core/base/unicode.h"

namespace velto::app::ui::native_strings {
namespace {

// The text without Unicode white space at its start.
std::string_view skip_white(std::string_view text) {
    const auto trimmed = core::base::trim_white(text);
    if (trimmed.empty()) return {};
    return text.substr(static_cast<std::size_t>(trimmed.data() - text.data()));
}

// A parsed line: its source text and translation, when it has the form and an allowed source.
std::optional<std::pair<std::string, std::string>> read_line(std::string_view line) {
    auto key = quoted(line);
    if (!key || !menu_source_known(key->first)) return std::nullopt;
    auto rest = skip_white(key->second);
    if (!rest.starts_with('=')) return std::nullopt;
    auto value = quoted(skip_white(rest.substr(1)));
    if (!value || !core::base::trim_white(value->second).starts_with(';')) return std::nullopt;
    return std::pair{std::move(key->first), std::move(value->first)};
}

struct Cache {
    std::mutex mu;
    std::map<std::string_view, std::shared_ptr<const Table>> tables;
};

Cache& cache() {
    // Never destroyed: menus may be built on threads that outlive static destruction.
    static auto* c = new Cache();
    return *c;
}

}  // namespace

bool menu_source_known(std::string_view source) {
    return std::ranges::any_of(kMenuItems, [&](const MenuItem& item) { return item.source == source; });
}

std::optional<std::string_view> menu_source(std::string_view key) {
    const auto at = std::ranges::find(kMenuItems, key, &MenuItem::key);
    if (at == kMenuItems.end()) return std::nullopt;
    return at->source;
}

std::optional<std::pair<std::string, std::string_view>> quoted(std::string_view text) {
    if (!text.starts_with('"')) return std::nullopt;
    std::string out;
    for (std::size_t i = 1; i < text.size(); ++i) {
        const char c = text[i];
        if (c == '"') return std::pair{std::move(out), text.substr(i + 1)};
        if (c != '\\') {
            out.push_back(c);
            continue;
        }
        if (++i == text.size()) return std::nullopt;
        const char escaped = text[i];
        out.push_back(escaped == 'n' ? '\n' : escaped == 't' ? '\t' : escaped);
    }
    return std::nullopt;
}

Table parse(std::string_view table_text) {
    Table table;
    while (!table_text.empty()) {
        const auto end = table_text.find('\n');
        std::string_view line = table_text.substr(0, end);
        table_text.remove_prefix(end == std::string_view::npos ? table_text.size() : end + 1);
        if (line.ends_with('\r')) line.remove_suffix(1);
        if (auto entry = read_line(core::base::trim_white(line))) table.insert_or_assign(entry->first, entry->second);
    }
    return table;
}

std::optional<std::string_view> language_code(std::string_view tag) {
    tag = core::base::trim_white(tag);
    std::string prefix = core::base::ascii_lower(tag.substr(0, tag.find_first_of("-_")));
    if (prefix == "iw") prefix = "he";
    if (prefix == "no" || prefix == "nn") prefix = "nb";
    if (prefix == "tl") prefix = "fil";
    const auto& codes = texts_data::kMenuLanguages;
    const auto at = std::find(codes.begin(), codes.end(), prefix);
    if (at == codes.end()) return std::nullopt;
    return *at;
}

std::optional<std::string> text(std::string_view language, std::string_view source) {
    const auto& codes = texts_data::kMenuLanguages;
    const auto at = std::find(codes.begin(), codes.end(), language);
    if (at == codes.end()) return std::nullopt;
    std::shared_ptr<const Table> table;
    {
        auto& c = cache();
        std::lock_guard lk(c.mu);
        auto& slot = c.tables[*at];
        if (!slot) slot = std::make_shared<const Table>(parse(texts_data::kMenuTables[at - codes.begin()]));
        table = slot;
    }
    const auto found = table->find(std::string(source));
    if (found == table->end() || core::base::trim_white(found->second).empty()) return std::nullopt;
    return found->second;
}

}  // namespace velto::app::ui::native_strings
