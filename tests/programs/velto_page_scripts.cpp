// Prints a script the app's windows run before their pages, so that the page tests run the very
// text the program registers:
//   velto_page_scripts <origin>                       the web-window script
//   velto_page_scripts screens <api origin> <handle>  the screens script
//   velto_page_scripts layer <origin>                 the Your velto layer script
//   velto_page_scripts home <origin>                  the home-functions script
#include <cstdio>
#include <string>
#include <string_view>

#include "app/handoff/handoff.h"
#include "app/handoff/page_scripts.h"

int main(int argc, char** argv) {
    namespace handoff = velto::app::handoff;
    std::string script;
    const std::string_view kind = argc > 1 ? argv[1] : "";
    if (argc == 2) {
        script = handoff::init_script(argv[1]);
    } else if (argc == 4 && kind == "screens") {
        script = handoff::screens_script(argv[2], argv[3]);
    } else if (argc == 3 && kind == "layer") {
        script = handoff::layer_script(argv[2]);
    } else if (argc == 3 && kind == "home") {
        script = handoff::home_functions_script(argv[2]);
    } else {
        std::fprintf(stderr,
                     "usage: velto_page_scripts <origin> | screens <api> <handle> | layer <origin> | "
                     "home <origin>\n");
        return 2;
    }
    std::fwrite(script.data(), 1, script.size(), stdout);
    return 0;
}
