/*
 * Opens a QCOW file with libqcow and presents the disk inside it as a container device.
 * OpenQcowDev tests the file length, the backing file and the encryption in turn, and builds a
 * CQcowDev only once the media size is known; until then it must release the libqcow handle itself
 * on each failing path. Afterwards the device owns the handle and answers byte reads from it.
 */
#include "storage/devices/qcow_dev.h"

#include <libqcow.h>

#include <algorithm>
#include <utility>

#include "platform/device_handle.h"
#include "storage/devices/byte_reader.h"

namespace velmora {
namespace {

// Turns a libqcow error into text and releases it. libqcow_error_free sets the caller's pointer to
// null through the reference, so the same variable can serve the next call.
std::string TakeError(libqcow_error_t*& error) {
  if (error == nullptr) return "unknown error";
  char text[4096] = {};
  libqcow_error_backtrace_sprint(error, text, sizeof(text));
  libqcow_error_free(&error);
  return LibraryErrorText(text);
}

// Errors from closing and freeing are released without being reported, and the reference leaves
// the caller's pointer null.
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
  // The size counts the terminating zero byte, so 1 would mean an empty name, which is not taken
  // as a backing file.
  return result == 1 && size > 1;
}

bool IsEncrypted(libqcow_file_t* file) {
  libqcow_error_t* error = nullptr;
  uint32_t method = LIBQCOW_ENCRYPTION_METHOD_NONE;
  const int result = libqcow_file_get_encryption_method(file, &method, &error);
  if (error) libqcow_error_free(&error);
  return result == 1 && method != LIBQCOW_ENCRYPTION_METHOD_NONE;
}

// The cluster size that the header gives (QCOW2/3: bits as a big-endian 32-bit word at 20;
// QCOW1: one byte at 32), or 0 when the header cannot be read or holds an absurd value.
uint64_t ClusterBytes(const std::string& path, uint64_t* fileBytes) {
  auto handle = platform::OpenDeviceHandle(path, nullptr);
  if (!handle) return 0;
  *fileBytes = handle->GetLength().value_or(0);
  uint8_t header[48] = {};
  if (!handle->ReadAt(header, sizeof(header), 0)) return 0;
  const ByteSpan bytes(header, sizeof(header));
  const uint32_t version = ReadBE32(bytes, 4).value_or(0);
  const uint32_t bits = version == 1 ? ReadU8(bytes, 32).value_or(0) : ReadBE32(bytes, 20).value_or(0);
  // A bits value of 16 gives clusters of 65536 bytes. The limits keep the shift defined, and a
  // result of 0 makes the caller skip its length test.
  return bits >= 9 && bits <= 30 ? uint64_t{1} << bits : 0;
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
    // The sign is tested before the cast, which would turn -1 into a huge size. A short read
    // counts as a failure.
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
    libqcow_file_free(&file, nullptr);
    return out;
  }
  // libqcow reads a whole cluster from the file and copies from it without looking at how
  // much arrived, so a file cut short inside its last cluster would be read past the end of
  // the library's buffer. Such a file is refused rather than read.
  uint64_t fileBytes = 0;
  const uint64_t clusterBytes = ClusterBytes(path, &fileBytes);
  // With clusters of 65536 bytes, a file of 200000 bytes leaves a remainder of 3392 and is
  // refused; one of 196608 bytes, three whole clusters, goes on.
  if (clusterBytes != 0 && fileBytes % clusterBytes != 0) {
    out.error = "the QCOW file ends inside a cluster: it was cut short (" + std::to_string(fileBytes) +
                " bytes, clusters of " + std::to_string(clusterBytes) + ")";
    FreeFile(file);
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
  // Clamped before the cast, since a size above INT64_MAX would come out negative.
  const auto bytes = static_cast<int64_t>(std::min<size64_t>(mediaBytes, INT64_MAX));
  // Ownership of the handle passes to the device here; its destructor closes and frees it.
  out.device = std::make_unique<CQcowDev>(file, bytes, std::vector<std::string>{path});
  return out;
}

}  // namespace velmora
