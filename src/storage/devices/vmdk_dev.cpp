#include "storage/devices/vmdk_dev.h"

#include <libvmdk.h>

#include <algorithm>
#include <filesystem>
#include <random>
#include <sstream>
#include <string>
#include <system_error>
#include <utility>
#include <vector>

#include "platform/device_handle.h"
#include "storage/devices/byte_reader.h"

namespace velmora {
namespace {

std::string TakeError(libvmdk_error_t*& error) {
  if (error == nullptr) return "unknown error";
  char text[4096] = {};
  libvmdk_error_backtrace_sprint(error, text, sizeof(text));
  libvmdk_error_free(&error);
  return LibraryErrorText(text);
}

void FreeHandle(libvmdk_handle_t*& handle) {
  if (handle == nullptr) return;
  libvmdk_error_t* error = nullptr;
  libvmdk_handle_close(handle, &error);
  if (error) libvmdk_error_free(&error);
  libvmdk_handle_free(&handle, &error);
  if (error) libvmdk_error_free(&error);
}

std::string Folder(const std::string& path) {
  const auto slash = path.rfind('/');
  return slash == std::string::npos ? std::string(".") : path.substr(0, slash);
}

// True for a sparse extent that carries its own descriptor ("KDMV" and a non-zero descriptor
// offset, a little-endian sector number at 28): a monolithic sparse or stream-optimised disk,
// whose one extent is the file itself.
bool IsSelfDescribedSparse(const std::string& path) {
  auto handle = platform::OpenDeviceHandle(path, nullptr);
  uint8_t header[36] = {};
  if (!handle || !handle->ReadAt(header, sizeof(header), 0)) return false;
  const ByteSpan bytes(header, sizeof(header));
  return ReadLE32(bytes, 0).value_or(0) == 0x564d444bu && ReadLE64(bytes, 28).value_or(0) != 0;
}

// The file name (without folders) that the descriptor gives extent `index`; empty when the
// library gives none.
std::string ExtentName(libvmdk_handle_t* handle, int index) {
  libvmdk_error_t* error = nullptr;
  libvmdk_extent_descriptor_t* extent = nullptr;
  if (libvmdk_handle_get_extent_descriptor(handle, index, &extent, &error) != 1) {
    if (error) libvmdk_error_free(&error);
    return {};
  }
  std::string name;
  size_t size = 0;
  if (libvmdk_extent_descriptor_get_utf8_filename_size(extent, &size, &error) == 1 && size > 1 &&
      size < 4096) {
    name.resize(size);
    if (libvmdk_extent_descriptor_get_utf8_filename(extent, reinterpret_cast<uint8_t*>(name.data()), size,
                                                    &error) != 1) {
      name.clear();
    }
    name.resize(name.find('\0') == std::string::npos ? name.size() : name.find('\0'));
  }
  if (error) libvmdk_error_free(&error);
  libvmdk_extent_descriptor_free(&extent, nullptr);
  const auto slash = name.find_last_of("/\\");
  return slash == std::string::npos ? name : name.substr(slash + 1);
}

// The names the descriptor gives its extents, in its order.
std::vector<std::string> ExtentNames(libvmdk_handle_t* handle) {
  libvmdk_error_t* error = nullptr;
  int extents = 0;
  if (libvmdk_handle_get_number_of_extents(handle, &extents, &error) != 1) {
    if (error) libvmdk_error_free(&error);
    return {};
  }
  std::vector<std::string> names;
  names.reserve(static_cast<size_t>(std::max(extents, 0)));
  for (int i = 0; i < extents; ++i) names.push_back(ExtentName(handle, i));
  return names;
}

// A folder of our own in which the name that a self-described sparse disk gives its extent
// leads to the disk file itself: the library looks the extent up by that name, which is the
// disk's name when it was made, not after it was renamed or copied beside another version.
class ExtentAlias {
 public:
  static std::unique_ptr<ExtentAlias> Make(const std::string& disk, const std::string& extentName) {
    std::random_device device;
    std::ostringstream name;
    name << "velmora-vmdk-" << std::hex << device() << device();
    std::error_code ec;
    const auto folder = std::filesystem::temp_directory_path(ec) / name.str();
    if (ec || !std::filesystem::create_directory(folder, ec) || ec) return nullptr;
    auto alias = std::unique_ptr<ExtentAlias>(new ExtentAlias(folder));
    std::filesystem::create_symlink(std::filesystem::absolute(disk, ec), folder / extentName, ec);
    if (ec) return nullptr;
    return alias;
  }
  ~ExtentAlias() {
    std::error_code ignored;
    std::filesystem::remove_all(folder_, ignored);
  }
  ExtentAlias(const ExtentAlias&) = delete;
  ExtentAlias& operator=(const ExtentAlias&) = delete;
  std::string Folder() const { return folder_.string(); }

 private:
  explicit ExtentAlias(std::filesystem::path folder) : folder_(std::move(folder)) {}
  std::filesystem::path folder_;
};

class CVmdkDev : public CContainerDev {
 public:
  CVmdkDev(libvmdk_handle_t* handle, std::unique_ptr<ExtentAlias> alias, int64_t mediaBytes,
           std::vector<std::string> files)
      : CContainerDev(ContainerKind::Vmdk, mediaBytes, std::move(files)),
        handle_(handle),
        alias_(std::move(alias)) {}
  ~CVmdkDev() override { FreeHandle(handle_); }
  CVmdkDev(const CVmdkDev&) = delete;
  CVmdkDev& operator=(const CVmdkDev&) = delete;

 protected:
  bool ReadBytes(void* buffer, size_t length, uint64_t offset) override {
    libvmdk_error_t* error = nullptr;
    const ssize_t got =
        libvmdk_handle_read_buffer_at_offset(handle_, buffer, length, static_cast<off64_t>(offset), &error);
    if (error) libvmdk_error_free(&error);
    return got >= 0 && static_cast<size_t>(got) == length;
  }

 private:
  libvmdk_handle_t* handle_;
  // Removed after the handle is closed: the library may open the extent again while reading.
  std::unique_ptr<ExtentAlias> alias_;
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
    libvmdk_handle_free(&handle, nullptr);
    return out;
  }
  // The extents are named relative to the descriptor's folder; a self-described sparse disk is
  // its own extent, whatever name it was made under.
  std::string folder = Folder(path);
  std::unique_ptr<ExtentAlias> alias;
  const std::vector<std::string> extents = ExtentNames(handle);
  // The files the disk is made of: the descriptor, then each extent file it names.
  std::vector<std::string> files{path};
  if (extents.size() == 1 && !extents.front().empty() && IsSelfDescribedSparse(path)) {
    alias = ExtentAlias::Make(path, extents.front());
    if (alias) folder = alias->Folder();
  } else {
    for (const std::string& name : extents) {
      if (!name.empty()) files.push_back(std::string(folder).append("/").append(name));
    }
  }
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
  const auto bytes = static_cast<int64_t>(std::min<size64_t>(mediaBytes, INT64_MAX));
  out.device = std::make_unique<CVmdkDev>(handle, std::move(alias), bytes, std::move(files));
  return out;
}

}  // namespace velmora
