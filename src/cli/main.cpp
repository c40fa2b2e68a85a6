/*
 * Passes the command line to RunCli, whose result becomes the exit status.
 */
#include "cli/cli.h"

int main(int argc, char** argv) { return velmora::cli::RunCli(argc, argv); }
