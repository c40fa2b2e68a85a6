// The extent list of a carved file: one run in sectors of the scanned device (the "Raw
// Files" root has one sector per cluster and starts at sector 0).
#pragma once

#include "filetree/data_run_list.h"

namespace velmora {

class CRAWDataRunList : public IDataRunList {
 public:
  CRAWDataRunList() = default;
  ~CRAWDataRunList() override;

  bool IsResident() const override { return false; }
  int32_t GetResidentOffset() const override { return 0; }
};

}  // namespace velmora
