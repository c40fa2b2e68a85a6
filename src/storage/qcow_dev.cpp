/*
 * Opens a QCOW image through libqcow and presents its media as a read-only container device.
 * OpenQcowDev takes the image through initialising, opening, two refusals and a size query, and
 * each failure returns a text in the error field with no device. The library handle belongs to
 * that function until the device is built, and to the device from then on, so exactly one side
 * frees it.
 */
#include "storage/qcow_dev.h"

#include <libqcow.h>

#include <algorithm>
#include <utility>

namespace velmora {
namespace {

// Turns the library's error into text and frees it; freeing also resets the caller's pointer to
// null, so the same variable can serve the next call.
std::string TakeError(libqcow_error_t*& error) {
  if (error == nullptr) return "unknown error";
  char text[4096] = {};
  libqcow_error_backtrace_sprint(error, text, sizeof(text));
  libqcow_error_free(&error);
  return LibraryErrorText(text);
}

// Errors from closing are dropped, because the handle must be freed whether or not the close
// succeeded.
void FreeFile(libqcow_file_t*& file) {
  if (file == nullptr) return;
  libqcow_error_t* error = nullptr;
  libqcow_file_close(file, &error);
  if (error) libqcow_error_free(&error);
  libqcow_file_free(&file, &error);
  if (error) libqcow_error_free(&error);
}

bool HasBackingFile(libqcow_file_t* file) {
  libqcow_error_t* error = nullptr;
  size_t size = 0;
  const int result = libqcow_file_get_utf8_backing_filename_size(file, &size, &error);
  if (error) libqcow_error_free(&error);
  // The size counts the terminating zero, so a size of 1 is an empty name and means no backing
  // file.
  return result == 1 && size > 1;
}

bool IsEncrypted(libqcow_file_t* file) {
  libqcow_error_t* error = nullptr;
  uint32_t method = LIBQCOW_ENCRYPTION_METHOD_NONE;
  const int result = libqcow_file_get_encryption_method(file, &method, &error);
  if (error) libqcow_error_free(&error);
  return result == 1 && method != LIBQCOW_ENCRYPTION_METHOD_NONE;
}

class CQcowDev : public CContainerDev {
 public:
  CQcowDev(libqcow_file_t* file, int64_t mediaBytes, std::vector<std::string> files)
      : CContainerDev(ContainerKind::Qcow, mediaBytes, std::move(files)), file_(file) {}
  ~CQcowDev() override { FreeFile(file_); }
  CQcowDev(const CQcowDev&) = delete;
  CQcowDev& operator=(const CQcowDev&) = delete;

 protected:
  bool ReadBytes(void* buffer, size_t length, uint64_t offset) override {
    libqcow_error_t* error = nullptr;
    const ssize_t got =
        libqcow_file_read_buffer_at_offset(file_, buffer, length, static_cast<off64_t>(offset), &error);
    if (error) libqcow_error_free(&error);
    // A short read counts as a failure, so the caller never takes a partly filled buffer for data.
    return got >= 0 && static_cast<size_t>(got) == length;
  }

 private:
  libqcow_file_t* file_;
};

}  // namespace

ContainerOpen OpenQcowDev(const std::string& path) {
  ContainerOpen out;
  libqcow_error_t* error = nullptr;
  libqcow_file_t* file = nullptr;
  if (libqcow_file_initialize(&file, &error) != 1) {
    out.error = TakeError(error);
    return out;
  }
  if (libqcow_file_open(file, path.c_str(), LIBQCOW_OPEN_READ, &error) != 1) {
    out.error = "not a readable QCOW disk: " + TakeError(error);
    // The open failed, so there is nothing to close and the handle is only freed.
    libqcow_file_free(&file, nullptr);
    return out;
  }
  if (HasBackingFile(file)) {
    out.error = "the QCOW disk holds only its differences from a backing file, which is not read";
    FreeFile(file);
    return out;
  }
  if (IsEncrypted(file)) {
    out.error = "the QCOW disk is encrypted";
    FreeFile(file);
    return out;
  }
  size64_t mediaBytes = 0;
  if (libqcow_file_get_media_size(file, &mediaBytes, &error) != 1) {
    out.error = "not a readable QCOW disk: " + TakeError(error);
    FreeFile(file);
    return out;
  }
  // The library's size is unsigned; without the cap, 2^63 bytes would turn negative in the cast.
  const auto bytes = static_cast<int64_t>(std::min<size64_t>(mediaBytes, INT64_MAX));
  out.device = std::make_unique<CQcowDev>(file, bytes, std::vector<std::string>{path});
  return out;
}

}  // namespace velmora
