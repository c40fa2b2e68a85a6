/*
 * Supplies NTFS tests with the golden entries of an image and with raw access to the records of
 * one test volume. The constructor loads the image into memory and reads the MFT's runs once;
 * record lookups then turn a number into a sector through those runs and read it from the device.
 * Error() has to be checked first, because after a failed unpacking there is no device to read.
 */
#include "scanners/ntfs/ntfs_volume.h"

#include <cstdio>
#include <fstream>
#include <iterator>
#include <sstream>

#include "scanners/ntfs/mft_extents.h"
#include "scanners/ntfs/mft_layout.h"
#include "scanners/ntfs/ntfs_boot_sector.h"
#include "support/image_fixture.h"

namespace velmora::test {

std::vector<GoldenEntry> LoadGolden(const std::string& relativePath) {
  std::vector<GoldenEntry> entries;
  std::ifstream in(TestDataPath(relativePath));
  std::string line;
  while (std::getline(in, line)) {
    std::istringstream fields(line);
    GoldenEntry e;
    std::string deleted, size, mtime, record;
    std::getline(fields, record, '\t');
    std::getline(fields, deleted, '\t');
    std::getline(fields, size, '\t');
    std::getline(fields, mtime, '\t');
    std::getline(fields, e.sha256, '\t');
    // The path is read last and up to the end of the line, so a tab inside it would survive.
    std::getline(fields, e.path);
    // std::stoll throws on text that is no number, so a blank or malformed line ends the load with
    // an exception.
    e.record = std::stoll(record);
    e.deleted = deleted == "1";
    e.size = std::stoll(size);
    e.mtimeUnixNs = std::stoll(mtime);
    entries.push_back(e);
  }
  return entries;
}

int64_t FileTimeToUnixNs(uint64_t fileTime) {
  constexpr int64_t kEpochDifference = 116444736000000000;  // 1601 to 1970 in 100 ns
  // One unit past the 1970 epoch, 116444736000000001, gives 100.
  return (static_cast<int64_t>(fileTime) - kEpochDifference) * 100;
}

NtfsImage::NtfsImage() {
  ImageFixture fixture("ntfs/ntfs_files.img.gz");
  if (!fixture.Ok()) {
    error_ = fixture.Error();
    return;
  }
  std::ifstream in(fixture.Path(), std::ios::binary);
  std::vector<uint8_t> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  device_ = std::make_unique<MemoryDev>(std::move(bytes), DEV_VOLUME);
  const auto boot = BootSector();
  if (!ReadMftExtents(*device_, 0, boot, mftRuns_)) error_ = "the MFT runs of the image could not be read";
}

std::vector<uint8_t> NtfsImage::BootSector() {
  std::vector<uint8_t> sector(512);
  device_->ReadSectors(sector.data(), 0, 1);
  return sector;
}

int32_t NtfsImage::SectorsPerCluster() { return *NtfsBootSector(BootSector()).SectorsPerCluster(); }
int32_t NtfsImage::RecordSize() { return FileRecordSize(BootSector()); }

int64_t NtfsImage::RecordSectorOf(int64_t recordNumber) {
  const MftLayout layout{0, SectorsPerCluster(), RecordSize(), &mftRuns_};
  return MftRecordSector(layout, recordNumber).value_or(-1);
}

std::vector<uint8_t> NtfsImage::RawRecord(int64_t recordNumber) {
  std::vector<uint8_t> record(static_cast<size_t>(RecordSize()));
  const int64_t sector = RecordSectorOf(recordNumber);
  // A record outside the runs (sector -1) or a failed read yields an empty vector.
  if (sector < 0 || !device_->ReadSectors(record.data(), sector, RecordSize() / 512)) record.clear();
  return record;
}

}  // namespace velmora::test
