#include "app/run.h"

#include <fmt/format.h>

namespace velto::app {

int run(int, char**) {
    fmt::print("velto\n");
    return 0;
}

}  // namespace velto::app
