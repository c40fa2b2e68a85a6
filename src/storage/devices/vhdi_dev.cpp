/*
 * Opens a VHD or VHDX file through libvhdi and serves its contents as a container device.
 * OpenChain opens the file and, as long as a disk is a differencing one, the parent it names,
 * linking each parent to its child. OpenVhdiDev then asks the first file for the media size and
 * type and hands the handles to CVhdiDev. Until that hand-over OpenVhdiDev frees the chain on
 * failure; afterwards the device's destructor does. Reads go to the first handle alone, and the
 * library takes from the parents what the child lacks.
 */
#include "storage/devices/vhdi_dev.h"

#include <libvhdi.h>

#include <algorithm>
#include <utility>

#include "platform/block_devices.h"

namespace velmora {
namespace {

// A chain of differencing disks longer than this is taken as a loop of parents.
constexpr int MAX_PARENT_DEPTH = 16;

// Consumes the error: the library frees it and sets the pointer to null, so the variable can go
// into another call.
std::string TakeError(libvhdi_error_t*& error) {
  if (error == nullptr) return "unknown error";
  char text[4096] = {};
  libvhdi_error_backtrace_sprint(error, text, sizeof(text));
  libvhdi_error_free(&error);
  return LibraryErrorText(text);
}

// Clears the error between close and free, because the second call needs an empty error pointer.
void FreeFile(libvhdi_file_t*& file) {
  if (file == nullptr) return;
  libvhdi_error_t* error = nullptr;
  libvhdi_file_close(file, &error);
  if (error) libvhdi_error_free(&error);
  libvhdi_file_free(&file, &error);
  if (error) libvhdi_error_free(&error);
}

// "/img/a.vhdx" gives "/img" and "a.vhdx" gives "."; "/a.vhdx" gives an empty text, which still
// works because callers append "/".
std::string Folder(const std::string& path) {
  const auto slash = path.rfind('/');
  return slash == std::string::npos ? std::string(".") : path.substr(0, slash);
}

// The parent's name as the differencing disk records it (VHD keeps a Windows path, VHDX a
// relative or absolute one), or empty.
std::string ParentName(libvhdi_file_t* file) {
  libvhdi_error_t* error = nullptr;
  size_t size = 0;
  // The size comes from the file, so it is capped before it decides an allocation.
  if (libvhdi_file_get_utf8_parent_filename_size(file, &size, &error) != 1 || size == 0 || size > 65536) {
    if (error) libvhdi_error_free(&error);
    return {};
  }
  std::string name(size, '\0');
  if (libvhdi_file_get_utf8_parent_filename(file, reinterpret_cast<uint8_t*>(name.data()), size, &error) !=
      1) {
    if (error) libvhdi_error_free(&error);
    return {};
  }
  // The reported size counts the terminating zero, which would otherwise stay inside the path and
  // the error text.
  name.resize(name.find('\0') == std::string::npos ? name.size() : name.find('\0'));
  return name;
}

// Where the parent named `name` is: the name itself, then its last component beside `child`.
std::string FindParent(const std::string& child, std::string name) {
  // With slashes only, the last component can be cut off below: "C:\vm\base.vhd" ends up as
  // "base.vhd".
  std::replace(name.begin(), name.end(), '\\', '/');
  // A relative name is tried from the child's folder first: "..\base.vhdx" in "/img/c.vhdx"
  // becomes "/img/../base.vhdx". The colon test keeps names with a drive letter out.
  if (!name.empty() && name.front() != '/' && name.find(':') == std::string::npos) {
    std::string beside = Folder(child) + "/" + name;
    if (platform::InspectPath(beside).kind == platform::PathKind::RegularFile) return beside;
  }
  if (platform::InspectPath(name).kind == platform::PathKind::RegularFile) return name;
  const auto slash = name.rfind('/');
  const std::string base = slash == std::string::npos ? name : name.substr(slash + 1);
  std::string beside = Folder(child) + "/" + base;
  if (!base.empty() && platform::InspectPath(beside).kind == platform::PathKind::RegularFile) return beside;
  return {};
}

// Opens `path` and, for a differencing disk, its parents. On success `chain` holds the opened
// files from `path` to the last parent, and `files` their paths.
bool OpenChain(const std::string& path, std::vector<libvhdi_file_t*>& chain, std::vector<std::string>& files,
               std::string& reason) {
  std::string current = path;
  // Depth 0 is the disk itself, so at most 17 files are opened: the disk and 16 parents.
  for (int depth = 0; depth <= MAX_PARENT_DEPTH; ++depth) {
    libvhdi_error_t* error = nullptr;
    libvhdi_file_t* file = nullptr;
    if (libvhdi_file_initialize(&file, &error) != 1) {
      reason = TakeError(error);
      return false;
    }
    if (libvhdi_file_open(file, current.c_str(), LIBVHDI_OPEN_READ, &error) != 1) {
      reason =
          (depth == 0 ? "not a readable virtual disk: " : "cannot open the parent disk " + current + ": ") +
          TakeError(error);
      libvhdi_file_free(&file, nullptr);
      return false;
    }
    // The parent is linked before it joins the chain, so on failure it must be freed here; the
    // files already in the chain stay with the caller.
    if (!chain.empty() && libvhdi_file_set_parent_file(chain.back(), file, &error) != 1) {
      reason = "the parent disk " + current + " does not fit: " + TakeError(error);
      FreeFile(file);
      return false;
    }
    chain.push_back(file);
    files.push_back(current);
    uint32_t diskType = 0;
    if (libvhdi_file_get_disk_type(file, &diskType, &error) != 1) {
      if (error) libvhdi_error_free(&error);
      return true;
    }
    if (diskType != LIBVHDI_DISK_TYPE_DIFFERENTIAL) return true;
    const std::string name = ParentName(file);
    const std::string parent = FindParent(current, name);
    if (parent.empty()) {
      reason = "the parent disk \"" + name + "\" of this differencing disk is not found";
      return false;
    }
    current = parent;
  }
  reason = "the chain of parent disks is longer than " + std::to_string(MAX_PARENT_DEPTH);
  return false;
}

class CVhdiDev : public CContainerDev {
 public:
  CVhdiDev(ContainerKind kind, std::vector<libvhdi_file_t*> chain, int64_t mediaBytes,
           std::vector<std::string> files)
      : CContainerDev(kind, mediaBytes, std::move(files)), chain_(std::move(chain)) {}
  ~CVhdiDev() override {
    // The chain runs from child to parent, so each child is closed before the parent it reads
    // through.
    for (auto& file : chain_) FreeFile(file);
  }
  CVhdiDev(const CVhdiDev&) = delete;
  CVhdiDev& operator=(const CVhdiDev&) = delete;

 protected:
  bool ReadBytes(void* buffer, size_t length, uint64_t offset) override {
    libvhdi_error_t* error = nullptr;
    const ssize_t got = libvhdi_file_read_buffer_at_offset(chain_.front(), buffer, length,
                                                           static_cast<off64_t>(offset), &error);
    if (error) libvhdi_error_free(&error);
    // A short read is a failure too: 512 bytes got of 4096 asked returns false.
    return got >= 0 && static_cast<size_t>(got) == length;
  }

 private:
  // The disk opened first, then its parents; each child reads through the next.
  std::vector<libvhdi_file_t*> chain_;
};

}  // namespace

ContainerOpen OpenVhdiDev(const std::string& path) {
  ContainerOpen out;
  std::vector<libvhdi_file_t*> chain;
  std::vector<std::string> files;
  if (!OpenChain(path, chain, files, out.error)) {
    for (auto& file : chain) FreeFile(file);
    return out;
  }
  libvhdi_error_t* error = nullptr;
  size64_t mediaBytes = 0;
  int fileType = LIBVHDI_FILE_TYPE_UNKNOWN;
  if (libvhdi_file_get_media_size(chain.front(), &mediaBytes, &error) != 1 ||
      libvhdi_file_get_file_type(chain.front(), &fileType, &error) != 1) {
    out.error = "not a readable virtual disk: " + TakeError(error);
    for (auto& file : chain) FreeFile(file);
    return out;
  }
  const auto kind = fileType == LIBVHDI_FILE_TYPE_VHDX ? ContainerKind::Vhdx : ContainerKind::Vhd;
  // Without the clamp, a size above INT64_MAX would turn negative in the cast.
  const auto bytes = static_cast<int64_t>(std::min<size64_t>(mediaBytes, INT64_MAX));
  out.device = std::make_unique<CVhdiDev>(kind, std::move(chain), bytes, std::move(files));
  return out;
}

}  // namespace velmora
