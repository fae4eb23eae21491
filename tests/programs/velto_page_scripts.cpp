// Prints the script a web window runs before its pages, for the origin given, so that the page
// tests run the very text the program registers.
#include <cstdio>
#include <string>

#include "app/handoff/handoff.h"

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: velto_page_scripts <origin>\n");
        return 2;
    }
    const std::string script = velto::app::handoff::init_script(argv[1]);
    std::fwrite(script.data(), 1, script.size(), stdout);
    return 0;
}
