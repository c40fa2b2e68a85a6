/*
 * Opens a VMDK disk through libvmdk and presents its media as a read-only container device.
 * Opening has two stages, first the file at the given path and then the extent files that hold the
 * data; the media size is asked for last. Until the device is built, each failure path releases
 * the handle itself, and afterwards the device's destructor does.
 */
#include "storage/vmdk_dev.h"

#include <libvmdk.h>

#include <algorithm>
#include <utility>

namespace velmora {
namespace {

std::string TakeError(libvmdk_error_t*& error) {
  if (error == nullptr) return "unknown error";
  char text[4096] = {};
  libvmdk_error_backtrace_sprint(error, text, sizeof(text));
  libvmdk_error_free(&error);
  return LibraryErrorText(text);
}

// Each error is freed before the next call, which needs a null error pointer to start from.
void FreeHandle(libvmdk_handle_t*& handle) {
  if (handle == nullptr) return;
  libvmdk_error_t* error = nullptr;
  libvmdk_handle_close(handle, &error);
  if (error) libvmdk_error_free(&error);
  libvmdk_handle_free(&handle, &error);
  if (error) libvmdk_error_free(&error);
}

// "/images/a.vmdk" gives "/images"; a bare "a.vmdk" gives ".", the current folder.
std::string Folder(const std::string& path) {
  const auto slash = path.rfind('/');
  return slash == std::string::npos ? std::string(".") : path.substr(0, slash);
}

class CVmdkDev : public CContainerDev {
 public:
  CVmdkDev(libvmdk_handle_t* handle, int64_t mediaBytes, std::vector<std::string> files)
      : CContainerDev(ContainerKind::Vmdk, mediaBytes, std::move(files)), handle_(handle) {}
  ~CVmdkDev() override { FreeHandle(handle_); }
  CVmdkDev(const CVmdkDev&) = delete;
  CVmdkDev& operator=(const CVmdkDev&) = delete;

 protected:
  bool ReadBytes(void* buffer, size_t length, uint64_t offset) override {
    libvmdk_error_t* error = nullptr;
    const ssize_t got =
        libvmdk_handle_read_buffer_at_offset(handle_, buffer, length, static_cast<off64_t>(offset), &error);
    if (error) libvmdk_error_free(&error);
    // The sign is tested before the cast, because -1 would become a huge unsigned number.
    return got >= 0 && static_cast<size_t>(got) == length;
  }

 private:
  libvmdk_handle_t* handle_;
};

}  // namespace

ContainerOpen OpenVmdkDev(const std::string& path) {
  ContainerOpen out;
  libvmdk_error_t* error = nullptr;
  libvmdk_handle_t* handle = nullptr;
  if (libvmdk_handle_initialize(&handle, &error) != 1) {
    out.error = TakeError(error);
    return out;
  }
  if (libvmdk_handle_open(handle, path.c_str(), LIBVMDK_OPEN_READ, &error) != 1) {
    out.error = "not a readable VMDK disk: " + TakeError(error);
    // A handle that never opened needs no close, unlike on the later failure paths.
    libvmdk_handle_free(&handle, nullptr);
    return out;
  }
  // The extents are named relative to the descriptor's folder.
  const std::string folder = Folder(path);
  // The order matters: the folder must be set before the extents are opened, and if setting it
  // fails the second call is skipped.
  if (libvmdk_handle_set_extent_data_files_path(handle, folder.c_str(), folder.size(), &error) != 1 ||
      libvmdk_handle_open_extent_data_files(handle, &error) != 1) {
    out.error = "cannot open the extent files of the VMDK disk: " + TakeError(error);
    FreeHandle(handle);
    return out;
  }
  size64_t mediaBytes = 0;
  if (libvmdk_handle_get_media_size(handle, &mediaBytes, &error) != 1) {
    out.error = "not a readable VMDK disk: " + TakeError(error);
    FreeHandle(handle);
    return out;
  }
  // Capped so that the unsigned size cannot become negative as a signed one.
  const auto bytes = static_cast<int64_t>(std::min<size64_t>(mediaBytes, INT64_MAX));
  // From here the device owns the handle, so it must not be freed in this function.
  out.device = std::make_unique<CVmdkDev>(handle, bytes, std::vector<std::string>{path});
  return out;
}

}  // namespace velmora
