#include "app/signin/start_tasks.h"

#include "app/neighbours.h"

namespace velto::app::signin {

void sign_in_at_start(platform::App& app, const std::function<bool(platform::App&)>& begin) {
    if (begin(app)) app.emit_to(kHomeWindow, kSignInStarted, platform::Json());
}

}  // namespace velto::app::signin
