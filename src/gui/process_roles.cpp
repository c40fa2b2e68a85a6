#include "gui/process_roles.h"

#include <cstdio>
#include <cstring>

#include "gui/worker.h"

namespace velmora::gui {

int RunProcessRole(int argc, char** argv) {
  if (argc < 2 || std::strcmp(argv[1], "-run") == 0) return RunWorker(argc, argv);
  std::fprintf(stderr, "Invlidate command line param.\n");
  return 2;
}

}  // namespace velmora::gui
