/*
 * Passes the command line to RunProcessRole and returns its exit code.
 */
#include "gui/process_roles.h"

int main(int argc, char** argv) { return velmora::gui::RunProcessRole(argc, argv); }
