#pragma once
// The pages of the maker's web site that the home page and the notices link to (help, terms,
// privacy, imprint, retention and deletion of data, and the support mail address), per language;
// and the notice the home page shows after the service ended the session. No state of its own: the
// notice key is the one process-wide slot of sign_in_texts.h.
#include <optional>
#include <string>
#include <string_view>

namespace velto::app::session {
class RemovalQueue;
}

namespace velto::app::ui {

// The address of a link kind ("help", "terms", "privacy", "imprint", "retention", "support") in a
// two-letter language ("de", "fr", "es", "nl"; any other gives English); none for another kind.
std::optional<std::string> site_link(std::string_view kind, std::string_view language);

// The text of the notice kept after the session ended; `take` forgets the notice instead. A deleted
// account's notice shows only once its local data is removed (per `removals`; none: never yet).
std::optional<std::string> sign_out_notice(std::string_view language, bool take, const session::RemovalQueue* removals);
// The retention page for that notice, while nobody is signed in and the deleted account's data is
// removed.
std::optional<std::string> sign_out_notice_link(std::string_view language, bool signed_in,
                                                const session::RemovalQueue* removals);

}  // namespace velto::app::ui
