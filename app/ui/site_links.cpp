/*
 * Turns a link kind and a language into an address from one constant table, and decides when the
 * notice about an ended session and its link may show. Both notice functions read the shared key
 * slot afresh and put the deleted-account key through the same removal check, so text and link
 * wait for the same condition. The slot is written here only when a notice is taken.
 */
#include "app/ui/site_links.h"

#include <array>

#include "app/config/site.h"
#include "app/session/account_gone.h"
#include "app/ui/sign_in_texts.h"
#include "app/ui/ui_words.h"

namespace velto::app::ui {
namespace {

constexpr std::string_view kAccountDeleted = "signin.accountDeleted";

// Paths per language: de, fr, es, nl, and every other language.
struct Paths {
    std::string_view kind;
    std::array<std::string_view, 5> path;
};
constexpr Paths kPaths[] = {
    {"help", {"/de-de/help/", "/fr/help/", "/es-es/help/", "/nl/help/", "/en/help/"}},
    {"terms", {"/de-de/legal/agb/", "/en/legal/terms/", "/en/legal/terms/", "/en/legal/terms/", "/en/legal/terms/"}},
    {"privacy",
     {"/de-de/legal/datenschutz/", "/en/legal/privacy/", "/en/legal/privacy/", "/en/legal/privacy/",
      "/en/legal/privacy/"}},
    {"imprint",
     {"/de-de/legal/impressum/", "/fr/legal/mentions-legales/", "/es-es/legal/aviso-legal/", "/nl/legal/colofon/",
      "/en/legal/imprint/"}},
    {"retention",
     {"/de-de/help/privacy/aufbewahrung-loeschung/", "/fr/help/privacy/conservation-suppression/",
      "/es-es/help/privacy/retencion-eliminacion/", "/nl/help/privacy/opslag-verwijdering/",
      "/en/help/privacy/retention-and-deletion/"}},
};

// The index into Paths::path, so the order of these codes must match the order of the addresses in
// a row. "es" gives 2, which for "help" is "/es-es/help/"; "pt" gives 4, the English column.
std::size_t language_column(std::string_view language) {
    constexpr std::string_view columns[] = {"de", "fr", "es", "nl"};
    for (std::size_t i = 0; i < std::size(columns); ++i)
        if (language == columns[i]) return i;
    return 4;
}

bool deleted_account_removed(const session::RemovalQueue* removals) {
    return removals && removals->latest() && removals->latest_done();
}

}  // namespace

std::optional<std::string> site_link(std::string_view kind, std::string_view language) {
    if (kind == "support") return "mailto:" + std::string(config::kSupportAddress);
    for (const auto& paths : kPaths)
        if (paths.kind == kind)
            return "https://" + std::string(config::kSiteHost) + std::string(paths.path[language_column(language)]);
    return std::nullopt;
}

std::optional<std::string> sign_out_notice(std::string_view language, bool take,
                                           const session::RemovalQueue* removals) {
    // Clears the slot whatever key it holds; a caller that still needs the text must read it
    // first.
    if (take) {
        set_sign_out_notice_key(std::nullopt);
        return std::nullopt;
    }
    const auto key = sign_out_notice_key();
    if (!key) return std::nullopt;
    // The key stays in the slot while the removal is pending, so a later call can still show the
    // notice.
    if (*key == kAccountDeleted && !deleted_account_removed(removals)) return std::nullopt;
    return std::string(ui_words::text(language, *key));
}

std::optional<std::string> sign_out_notice_link(std::string_view language, bool signed_in,
                                                const session::RemovalQueue* removals) {
    // An empty slot compares unequal to the key, so it ends here too.
    if (signed_in || sign_out_notice_key() != kAccountDeleted) return std::nullopt;
    if (!deleted_account_removed(removals)) return std::nullopt;
    return site_link("retention", language);
}

}  // namespace velto::app::ui
