/*
 * Passes the command line to console_main and returns its exit status.
 */
#include "frontend/console_main.h"

int main(int argc, char** argv) { return kalvora::console_main(argc, argv); }
