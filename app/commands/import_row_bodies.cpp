#include "app/commands/import_row_bodies.h"

#include "app/velto_import/row_commands.h"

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

}  // namespace velto::app::commands
