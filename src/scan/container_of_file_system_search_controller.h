// Something that runs several scan controllers together.
#pragma once

#include "scan/file_system_search_controller.h"

namespace velmora {

class IContainerofFileSystemSearchController {
 public:
  virtual ~IContainerofFileSystemSearchController() = default;
  // Adds a controller (not owned) after those already added.
  virtual void AddController(IFileSystemSearchController* controller) = 0;
};

}  // namespace velmora
