#include "storage/devices/ewf_dev.h"

#include <libewf.h>

#include <algorithm>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "storage/devices/ewf_segment_gap.h"

namespace velmora {
namespace {

std::string TakeError(libewf_error_t*& error) {
  if (error == nullptr) return "unknown error";
  char text[4096] = {};
  libewf_error_backtrace_sprint(error, text, sizeof(text));
  libewf_error_free(&error);
  return LibraryErrorText(text);
}

class CEwfDev : public CContainerDev {
 public:
  CEwfDev(libewf_handle_t* handle, int64_t mediaBytes, std::vector<std::string> files,
          std::shared_ptr<EwfStandInFolder> standIn)
      : CContainerDev(ContainerKind::Ewf, mediaBytes, std::move(files)),
        handle_(handle),
        standIn_(std::move(standIn)) {}
  ~CEwfDev() override {
    libewf_error_t* error = nullptr;
    libewf_handle_close(handle_, &error);
    libewf_handle_free(&handle_, &error);
    if (error) libewf_error_free(&error);
  }
  CEwfDev(const CEwfDev&) = delete;
  CEwfDev& operator=(const CEwfDev&) = delete;

 protected:
  bool ReadBytes(void* buffer, size_t length, uint64_t offset) override {
    libewf_error_t* error = nullptr;
    const ssize_t got =
        libewf_handle_read_random(handle_, buffer, length, static_cast<off64_t>(offset), &error);
    if (error) libewf_error_free(&error);
    if (got < 0 || static_cast<size_t>(got) != length) return false;
    return !TouchesChecksumError(offset / SECTOR_SIZE, (offset + length + SECTOR_SIZE - 1) / SECTOR_SIZE);
  }

 private:
  // The library fills a chunk that it cannot deliver (its segment is missing, it fails its
  // checksum or does not inflate) with zeros and still reports the read as complete; it
  // records the chunk's sectors in its list of checksum errors, which is asked here.
  bool TouchesChecksumError(uint64_t first, uint64_t end) {
    libewf_error_t* error = nullptr;
    uint32_t errors = 0;
    if (libewf_handle_get_number_of_checksum_errors(handle_, &errors, &error) != 1) {
      if (error) libewf_error_free(&error);
      return false;
    }
    for (uint32_t i = 0; i < errors; ++i) {
      uint64_t start = 0;
      uint64_t count = 0;
      if (libewf_handle_get_checksum_error(handle_, i, &start, &count, &error) != 1) {
        if (error) libewf_error_free(&error);
        continue;
      }
      if (start < end && first < start + count) return true;
    }
    return false;
  }

  libewf_handle_t* handle_;
  // The folder of a stand-in for a missing segment; removed after the handle is closed.
  std::shared_ptr<EwfStandInFolder> standIn_;
};

// Opens the set from `names`; the media size in `mediaBytes`. Null with `reason` set when the
// library refuses it.
libewf_handle_t* OpenSet(const std::vector<std::string>& names, size64_t& mediaBytes, std::string& reason) {
  libewf_error_t* error = nullptr;
  libewf_handle_t* handle = nullptr;
  if (libewf_handle_initialize(&handle, &error) != 1) {
    reason = TakeError(error);
    return nullptr;
  }
  std::vector<char*> list;
  list.reserve(names.size());
  for (const std::string& name : names) list.push_back(const_cast<char*>(name.c_str()));
  const int opened =
      libewf_handle_open(handle, list.data(), static_cast<int>(list.size()), LIBEWF_OPEN_READ, &error);
  if (opened != 1 || libewf_handle_get_media_size(handle, &mediaBytes, &error) != 1) {
    reason = "not a readable EWF segment set: " + TakeError(error);
    libewf_handle_close(handle, nullptr);
    libewf_handle_free(&handle, nullptr);
    return nullptr;
  }
  return handle;
}

}  // namespace

ContainerOpen OpenEwfDev(const std::string& path) {
  ContainerOpen out;
  size64_t mediaBytes = 0;
  // One segment missing between the first and the last: a stand-in takes its place, so that
  // the later segments are read too.
  if (std::unique_ptr<EwfGapFill> fill = FillEwfSegmentGap(path)) {
    std::string ignored;
    if (libewf_handle_t* handle = OpenSet(fill->segments, mediaBytes, ignored)) {
      const auto bytes = static_cast<int64_t>(std::min<size64_t>(mediaBytes, INT64_MAX));
      out.device = std::make_unique<CEwfDev>(handle, bytes, std::move(fill->existing), fill->folder);
      return out;
    }
  }
  libewf_error_t* error = nullptr;
  char** names = nullptr;
  int nameCount = 0;
  if (libewf_glob(path.c_str(), path.size(), LIBEWF_FORMAT_UNKNOWN, &names, &nameCount, &error) != 1) {
    out.error = "cannot find the segment files: " + TakeError(error);
    return out;
  }
  std::vector<std::string> files(names, names + nameCount);
  libewf_glob_free(names, nameCount, nullptr);
  libewf_handle_t* handle = OpenSet(files, mediaBytes, out.error);
  if (handle == nullptr) return out;
  const auto bytes = static_cast<int64_t>(std::min<size64_t>(mediaBytes, INT64_MAX));
  out.device = std::make_unique<CEwfDev>(handle, bytes, std::move(files), nullptr);
  return out;
}

}  // namespace velmora
