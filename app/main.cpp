#include "app/lifecycle/run.h"

int main(int argc, char** argv) { return velto::app::lifecycle::run(argc, argv); }
