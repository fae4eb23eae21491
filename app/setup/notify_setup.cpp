#include "app/setup/notify_setup.h"

#include "app/local_web/screens_window.h"
#include "app/notify/notes_watch.h"
#include "app/state/shell_life.h"
#include "app/state/subsystems.h"
#include "core/desktop_signs/desktop_signs.h"

namespace velto::app::setup {
namespace {

class NoteLinks final : public state::Notes {
public:
    std::optional<std::string> open_note_id(std::string_view text) override {
        return core::desktop_signs::open_note_id(text);
    }
    void open_note(platform::App& app, const std::string& note_id) override { notify::open_note(app, note_id); }
};

}  // namespace

void install_note_alerts() {
    notify::set_note_opener([](platform::App& a, const std::string& path) { local_web::open_screens_window(a, path); });
    auto n = state::subsystems();
    if (!std::dynamic_pointer_cast<NoteLinks>(n.notes)) {
        n.notes = std::make_shared<NoteLinks>();
        state::set_subsystems(std::move(n));
    }
}

}  // namespace velto::app::setup
