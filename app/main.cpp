#include "app/run.h"

int main(int argc, char** argv) { return velto::app::run(argc, argv); }
