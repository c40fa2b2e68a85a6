// libFuzzer target: arbitrary bytes as an image container file (E01, VHD, VHDX, VMDK, QCOW),
// opened as a SOURCE is and read at its start, middle and end. The bytes are written to a
// file of the process's own, because the container libraries open files by name; an EWF
// segment must end in ".E01" to be found.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "storage/devices/source_open.h"

namespace {

// The process's own folder, removed when the fuzzer exits.
class FuzzFolder {
 public:
  FuzzFolder() {
    std::random_device device;
    std::ostringstream name;
    name << "velmora-fuzz-containers-" << std::hex << device() << device();
    path_ = std::filesystem::temp_directory_path() / name.str();
    std::filesystem::create_directories(path_);
  }
  ~FuzzFolder() {
    std::error_code ignored;
    std::filesystem::remove_all(path_, ignored);
  }
  const std::filesystem::path& Path() const { return path_; }

 private:
  std::filesystem::path path_;
};

const std::filesystem::path& Folder() {
  static const FuzzFolder folder;
  return folder.Path();
}

void ReadAround(velmora::IStorageDev& device) {
  const int64_t sectors = device.GetSectorCount();
  std::vector<uint8_t> buffer(64 * velmora::SECTOR_SIZE);
  for (const int64_t start : {int64_t{0}, sectors / 2, std::max<int64_t>(0, sectors - 64)}) {
    device.ReadSectors(buffer.data(), start, 64);
  }
}

}  // namespace

// libewf 20140813 loses the buffer of a chunk that fails to inflate (allocated in
// libewf_chunk_data_initialize, never freed): a leak inside the system library, not here.
extern "C" const char* __lsan_default_suppressions() { return "leak:libewf_chunk_data_initialize\n"; }

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const bool ewf = size >= 3 && data[0] == 'E' && data[1] == 'V' && data[2] == 'F';
  const std::filesystem::path path = Folder() / (ewf ? "seed.E01" : "seed.vmdk");
  {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(data), static_cast<std::streamsize>(size));
  }
  velmora::SourceOpenResult opened = velmora::OpenSource(path.string());
  if (opened.ok) ReadAround(*opened.source.device);
  std::error_code ignored;
  std::filesystem::remove(path, ignored);
  return 0;
}
