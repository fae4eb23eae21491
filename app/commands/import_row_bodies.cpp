#include "app/commands/import_row_bodies.h"

#include "app/local_web/screens_window.h"
#include "app/velto_import/row_commands.h"
#include "core/service/helpers.h"

namespace velto::app::commands {

Answer velto_import_remove_body(Args& a) {
    const auto id = a.text("id");
    const bool confirmed = a.boolean("confirmed");
    if (!a.ok()) return read_failure(a);
    auto state = a.state();
    if (auto done = velto_import::remove_row(a.app(), *state, a.window_label(), id, confirmed); !done)
        return std::unexpected(done.error());
    return nullptr;
}

Answer velto_import_try_again_body(Args& a) {
    const auto id = a.text("id");
    if (!a.ok()) return read_failure(a);
    auto state = a.state();
    if (auto done = velto_import::try_row_again(a.app(), *state, a.window_label(), id); !done)
        return std::unexpected(done.error());
    return nullptr;
}

// {"gone": true} for a note the account no longer holds (its row left the list); else the note
// opens in the web window and the answer is {"gone": false}.
Answer velto_import_open_body(Args& a) {
    const auto id = a.text("id");
    if (!a.ok()) return read_failure(a);
    auto state = a.state();
    auto note = velto_import::row_note_to_open(a.app(), *state, a.window_label(), id);
    if (!note) return std::unexpected(note.error());
    if (*note) local_web::open_screens_window(a.app(), "/recordings/" + core::service::encode_path_segment(**note));
    return platform::Json{{"gone", !*note}};
}

}  // namespace velto::app::commands
