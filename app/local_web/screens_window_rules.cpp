#include "app/local_web/screens_window_rules.h"

#include <boost/url/url.hpp>

#include "app/local_web/callers.h"
#include "app/ui/web_downloads.h"
#include "app/ui/web_rules.h"

namespace velto::app::local_web {

bool on_local_window_navigation(platform::App& app, boost::urls::url_view web, std::string_view target) {
    const bool allowed = on_navigation(app, target, web, NoteHandoff::Yes);
    if (allowed) ui::mark_page_changed(ui::kLocalWebWindowLabel, app.current_url(ui::kLocalWebWindowLabel), target);
    return allowed;
}

void on_local_window_new_window(platform::App& app, boost::urls::url_view web, std::string_view target) {
    // Whatever is not the local origin's goes to the browser inside the rule itself.
    (void)on_navigation(app, target, web, NoteHandoff::No);
}

int local_window_question(int kind) { return kind == 0 ? 0 : 2; }

platform::WebWindowHandlers local_window_handlers(boost::urls::url_view web_view) {
    platform::WebWindowHandlers h;
    const boost::urls::url web(web_view);
    h.navigation = [web](platform::App& app, const std::string& target) {
        return on_local_window_navigation(app, web, target);
    };
    h.new_window = [web](platform::App& app, const std::string& target) {
        on_local_window_new_window(app, web, target);
    };
    h.question = [](platform::App&, int kind) { return local_window_question(kind); };
    ui::set_download_handlers(h);
    return h;
}

}  // namespace velto::app::local_web
