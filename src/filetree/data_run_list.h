// Where a file's bytes lie: its extents in order, with one read cursor.
#pragma once

#include <cstddef>
#include <cstdint>
#include <deque>

#include "filetree/data_run.h"

namespace velmora {

// The base of every file system's run list. A resident list (NTFS data inside the file
// record) holds one entry that is no cluster run: the absolute sector of the record and 1.
class IDataRunList {
 public:
  IDataRunList() = default;
  virtual ~IDataRunList() = default;
  IDataRunList(const IDataRunList&) = default;
  IDataRunList& operator=(const IDataRunList&) = default;

  virtual bool IsResident() const { return false; }
  // Byte offset of the data inside the record of a resident list; 0 otherwise.
  virtual int32_t GetResidentOffset() const { return 0; }

  // Moves the cursor to the first run; null when the list is empty.
  DataRun* First();
  // Advances the cursor; null once past the last run.
  DataRun* Next();
  bool IsEnd() const { return cursor_ >= runs_.size(); }
  // Appends a copy. Pointers handed out by First and Next stay valid (a deque never moves
  // its elements on push_back).
  void AddRun(const DataRun& run);

  size_t GetRunCount() const { return runs_.size(); }
  // The runs without touching the cursor, for readers that share the list.
  const std::deque<DataRun>& GetRuns() const { return runs_; }

  // Whether the sparse runs are holes the file really has: an NTFS attribute flagged sparse
  // or compressed reads its holes as zeros, and they take no room on the disk. A sparse run
  // in an attribute without those flags is damage, not a promise of zeros.
  void SetHolesAreReal(bool real) { holesAreReal_ = real; }
  bool HolesAreReal() const { return holesAreReal_; }

 private:
  std::deque<DataRun> runs_;
  size_t cursor_ = 0;
  bool holesAreReal_ = false;
};

}  // namespace velmora
