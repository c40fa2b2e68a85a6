/*
 * Steps through the stored extents with one cursor; a cursor equal to the run count means past the
 * end.
 */
#include "filetree/data_run_list.h"

namespace velmora {

DataRun* IDataRunList::First() {
  cursor_ = 0;
  return runs_.empty() ? nullptr : &runs_[0];
}

DataRun* IDataRunList::Next() {
  if (cursor_ < runs_.size()) {
    ++cursor_;
  }
  return cursor_ < runs_.size() ? &runs_[cursor_] : nullptr;
}

void IDataRunList::AddRun(const DataRun& run) { runs_.push_back(run); }

}  // namespace velmora
