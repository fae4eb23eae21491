/*
 * Looks up texts by key in two stores: the sorted built-in rows, found by binary search, and one
 * map per further language, filled on first use. Plain lookups try the language's own text and
 * then the English row; menu texts put the menu strings in front of that, and counted texts put a
 * plural variant in front of the menu text. The maps sit in process-wide slots that are written
 * once and only read afterwards, which is why views into them can be handed out.
 */
#include "app/ui/ui_words.h"

#include <algorithm>
#include <array>
#include <atomic>
#include <mutex>
#include <nlohmann/json.hpp>

#include "app/ui/native_strings.h"
#include "app/ui/texts_data.h"
#include "core/base/panic.h"
#include "core/base/unicode.h"

namespace velto::app::ui {
namespace {

using texts_data::BuiltinRow;

// Shorter keys first, then by bytes: the order the build sorts the rows in.
bool key_before(std::string_view a, std::string_view b) {
    // The binary search relies on this being the order of the rows: "b.c" comes before "a.bc"
    // because it is shorter. With another order, keys that exist would not be found.
    if (a.size() != b.size()) return a.size() < b.size();
    return a < b;
}

const BuiltinRow* builtin_row(std::string_view key) {
    const BuiltinRow* begin = texts_data::kBuiltinRows;
    const BuiltinRow* end = begin + texts_data::kBuiltinCount;
    const auto at = std::lower_bound(begin, end, key,
                                     [](const BuiltinRow& row, std::string_view k) { return key_before(row.key, k); });
    // The search gives the first row not before the key, which for an absent key is a different
    // row or the end.
    if (at == end || at->key != key) return nullptr;
    return at;
}

bool blank(std::string_view text) { return core::base::trim_white(text).empty(); }

// The table is written only under the once-guard and must not change later, as returned views
// point into it. The counter is atomic because load_count reads it without passing the guard.
struct Slot {
    std::once_flag once;
    ui_words_more::Table table;
    std::atomic<std::size_t> loads{0};
};

std::array<Slot, texts_data::kFurtherCount>& slots() {
    // Never destroyed: lookups may run on threads that outlive static destruction.
    static auto* s = new std::array<Slot, texts_data::kFurtherCount>();
    return *s;
}

// The index serves kFurtherLanguages, kWordsTables and the slots alike, so all three must keep the
// same order.
std::optional<std::size_t> slot_index(std::string_view language) {
    const auto& codes = texts_data::kFurtherLanguages;
    const auto at = std::find(codes.begin(), codes.end(), language);
    if (at == codes.end()) return std::nullopt;
    return static_cast<std::size_t>(at - codes.begin());
}

void load_language(std::size_t index) {
    // Counted before the table is looked at, so a language with an empty table also reads 1 after
    // its first lookup.
    slots()[index].loads.fetch_add(1);
    const std::string_view json = texts_data::kWordsTables[index];
    if (json.empty()) return;  // no table for this language: it falls back to English
    auto table = ui_words_more::parse_table(json);
    if (!table)
        core::base::panic_with("words/" + std::string(texts_data::kFurtherLanguages[index]) +
                               ".json: " + table.error());
    slots()[index].table = std::move(*table);
}

}  // namespace

namespace ui_words_more {

std::expected<Table, std::string> parse_table(std::string_view json) {
    nlohmann::json doc;
    try {
        doc = nlohmann::json::parse(json);
    } catch (const nlohmann::json::exception& e) {
        return std::unexpected(std::string(e.what()));
    }
    if (!doc.is_object()) return std::unexpected(std::string("not an object"));
    Table table;
    table.reserve(doc.size());
    for (auto& [key, value] : doc.items()) {
        // One member of another type refuses the whole table: {"a":"x","b":1} gives the error for
        // "b", and "a" is not kept.
        if (!value.is_string()) return std::unexpected("the member " + key + " is not a text");
        table.insert_or_assign(key, value.get<std::string>());
    }
    return table;
}

std::optional<std::string_view> lookup(const Table& table, std::string_view key) {
    const auto found = table.find(key);
    if (found == table.end() || blank(found->second)) return std::nullopt;
    return std::string_view(found->second);
}

// Asking for the count does not load the table.
std::size_t load_count(std::string_view language) {
    const auto index = slot_index(language);
    return index ? slots()[*index].loads.load() : 0;
}

std::optional<std::string_view> text(std::string_view language, std::string_view key) {
    const auto index = slot_index(language);
    if (!index) return std::nullopt;
    auto& slot = slots()[*index];
    // Returning from the guard also makes the finished table visible to this thread, so the lookup
    // below needs no lock.
    std::call_once(slot.once, [i = *index] { load_language(i); });
    return lookup(slot.table, key);
}

}  // namespace ui_words_more

namespace ui_words {

std::optional<std::string_view> other_text(std::string_view language, std::string_view key) {
    // Sends "fil", the one three-letter code, straight to the further tables.
    if (language.size() != 2) return ui_words_more::text(language, key);
    if (language == "en" || language == "de") return std::nullopt;  // the built-in table's own columns
    if (language == "fr" || language == "es" || language == "nl") {
        const auto* row = builtin_row(key);
        if (!row) return std::nullopt;
        return language == "fr" ? row->fr : language == "es" ? row->es : row->nl;
    }
    return ui_words_more::text(language, key);
}

std::string_view text(std::string_view language, std::string_view key) {
    // English and German get nothing from other_text and take their column from the row below. A
    // further language without the key lands on the same row and takes the English column.
    if (const auto other = other_text(language, key)) return *other;
    const auto* row = builtin_row(key);
    if (!row) return {};
    return language == "de" ? row->de : row->en;
}

std::string menu_text(std::string_view language, std::string_view key) {
    if (language != "de" && language != "en")
        if (const auto source = native_strings::menu_source(key))
            if (auto native = native_strings::text(language, *source)) {
                std::string out;
                std::string_view rest = *native;
                // Each round moves the text before the mark to `out` and drops it and the two
                // bytes of "%@" from `rest`. "A %@ B" leaves " B" in `rest`, which is appended
                // after the loop.
                for (auto at = rest.find("%@"); at != std::string_view::npos; at = rest.find("%@")) {
                    out.append(rest.substr(0, at)).append("{time}");
                    rest.remove_prefix(at + 2);
                }
                return out.append(rest);
            }
    return std::string(text(language, key));
}

std::string counted_text(std::string_view language, std::string_view key, std::uint64_t count) {
    const auto category = plural_category(language, count);
    std::string out;
    // The key itself carries the wording for "one" and "other"; the remaining categories look for
    // a key of their own, such as "key.few". A missing variant leaves `out` empty, which leads to
    // the menu text.
    if (category != "one" && category != "other") {
        std::string variant(key);
        variant.append(".").append(category);
        if (const auto found = ui_words_more::text(language, variant)) out = *found;
    }
    if (out.empty()) out = menu_text(language, key);
    const std::string digits = std::to_string(count);
    // The search goes on behind the digits just written: with 12, "{n}/{n}" becomes "12/{n}" and
    // the next search starts at 2.
    for (auto at = out.find("{n}"); at != std::string::npos; at = out.find("{n}", at + digits.size()))
        out.replace(at, 3, digits);
    return out;
}

}  // namespace ui_words

std::string fill_marks(std::string_view text, std::string_view api_host) {
    std::string out(text);
    const auto fill = [&out](std::string_view mark, std::string_view value) {
        // Going on behind the inserted value keeps a value that contains its own mark from being
        // filled again without end.
        for (auto at = out.find(mark); at != std::string::npos; at = out.find(mark, at + value.size()))
            out.replace(at, mark.size(), value);
    };
    fill(kApiHostMark, api_host);
    fill(kSupportAddressMark, kSupportAddress);
    return out;
}

}  // namespace velto::app::ui
