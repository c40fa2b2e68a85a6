// Reads every record of a volume made by mkntfs and ntfs-3g through the reader and compares
// names, paths, sizes, times, states and contents with the golden dump written while the
// volume was made.
#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <memory>

#include "filetree/utf.h"
#include "scanners/file_system_probes.h"
#include "scanners/ntfs/mft_record.h"
#include "scanners/ntfs/ntfs_boot_sector.h"
#include "scanners/ntfs/ntfs_file_properties.h"
#include "scanners/ntfs/ntfs_resident_data.h"
#include "scanners/ntfs/ntfs_system_files.h"
#include "scanners/ntfs/ntfs_volume.h"
#include "scanners/ntfs/ntfs_volume_label.h"

namespace velmora::test {
namespace {

// The node is owned here, but its properties are not: they are released into it as a raw pointer
// and deleted in TearDown.
struct ReadFile {
  std::unique_ptr<CFileNode> node;
  int64_t parent = -1;
  bool metafile = false;
};

class NtfsImageTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_EQ(image_.Error(), "");
    ReadAllRecords();
  }

  // Fills the map that the tests read from. Records that cannot be read or prepared, or that give
  // no properties, are left out, so a missing key means the reader refused that number.
  void ReadAllRecords() {
    const int64_t recordSectors = image_.RecordSize() / 512;
    // Converts the MFT's clusters to records: with 8 sectors per cluster and 1024-byte records of
    // 2 sectors, each cluster holds 4.
    const int64_t total = image_.MftRuns().TotalClusters() * image_.SectorsPerCluster() / recordSectors;
    for (int64_t number = 0; number < total; ++number) {
      auto bytes = image_.RawRecord(number);
      // The order matters: the header is looked at only after the record has been prepared.
      // Extension records hold overflow attributes of another file, so they are not files
      // themselves.
      if (bytes.empty() || !PrepareFileRecord(bytes) || NtfsRecordHeader(bytes).IsExtension()) continue;
      ReadFile file;
      file.metafile = IsNtfsMetafileRecord(bytes);
      NtfsFileRecordSet records(bytes, static_cast<uint64_t>(image_.RecordSectorOf(number)));
      auto props = MakeProperties(records, records.BaseSector(), &file.parent, image_.SectorsPerCluster());
      if (!props) continue;
      file.node = std::make_unique<CFileNode>();
      file.node->SetProperties(props.release());
      files_[number] = std::move(file);
    }
  }

  // Must run while the nodes still exist, since they hold the only pointers to the properties.
  void TearDown() override {
    for (auto& [number, file] : files_) {
      if (file.node) delete file.node->GetProperties();
    }
  }

  std::string PathOf(int64_t number) {
    std::string path;
    // Climbs the parent links until record 5, the root folder, whose own name is left out. The
    // depth limit ends the walk if parents form a loop, and a parent that was not read shows as a
    // leading "?".
    for (int depth = 0; depth < 64 && number != 5; ++depth) {
      auto it = files_.find(number);
      if (it == files_.end()) return "?" + path;
      auto* props = it->second.node->GetProperties();
      const std::string name =
          Utf16ToUtf8(std::u16string(props->GetName(), static_cast<size_t>(props->GetNameLength())));
      path = path.empty() ? name : name + "/" + path;
      number = it->second.parent;
    }
    return path;
  }

  CNTFSFileProperties* Props(int64_t number) {
    return static_cast<CNTFSFileProperties*>(files_.at(number).node->GetProperties());
  }

  // Rebuilds a file from its runs, cluster by cluster, then cuts the slack after the last byte. It
  // suits uncompressed data only, as the clusters are taken as they are.
  std::vector<uint8_t> ContentThroughRuns(CNTFSFileProperties* props) {
    std::vector<uint8_t> content;
    const int32_t spc = image_.SectorsPerCluster();
    std::vector<uint8_t> cluster(static_cast<size_t>(spc) * 512);
    for (const DataRun& run : props->GetDataRunList()->GetRuns()) {
      for (int64_t i = 0; i < run.clusterCount; ++i) {
        // Cleared each time because a sparse run reads nothing and must give zeros, not the
        // previous cluster's bytes.
        std::fill(cluster.begin(), cluster.end(), 0);
        if (!run.IsSparse()) {
          EXPECT_TRUE(image_.Device().ReadSectors(cluster.data(), (run.startCluster + i) * spc, spc));
        }
        content.insert(content.end(), cluster.begin(), cluster.end());
      }
    }
    if (content.size() > static_cast<size_t>(props->GetSize()))
      content.resize(static_cast<size_t>(props->GetSize()));
    return content;
  }

  NtfsImage image_;
  std::map<int64_t, ReadFile> files_;
};

TEST_F(NtfsImageTest, EveryGoldenEntryMatchesItsRecord) {
  const auto golden = LoadGolden("ntfs/ntfs_files.golden.tsv");
  ASSERT_GT(golden.size(), 200u);
  for (const GoldenEntry& e : golden) {
    SCOPED_TRACE(e.path);
    // Has to stop the test on a missing record, because the lookup in Props would throw.
    ASSERT_TRUE(files_.count(e.record)) << "record " << e.record;
    CNTFSFileProperties* props = Props(e.record);
    EXPECT_EQ(PathOf(e.record), e.path);
    EXPECT_EQ(props->GetState() == FILE_STATE_DELETED, e.deleted);
    FileTime mtime = 0;
    EXPECT_EQ(FileTimeToUnixNs(*props->GetModificationTime(&mtime)), e.mtimeUnixNs);
    const bool directory = (props->GetAttributes() & ATTR_DIRECTORY) != 0;
    // The golden dump writes "-" instead of a hash for a folder, and folders have no content to
    // compare.
    EXPECT_EQ(directory, e.sha256 == "-");
    if (directory) continue;
    EXPECT_EQ(props->GetSize(), e.size);
    IDataRunList* runs = props->GetDataRunList();
    ASSERT_NE(runs, nullptr);
    // Resident values are read out of the record and plain files through their runs. A compressed
    // file with runs gets no content check, since its clusters hold packed data.
    if (runs->IsResident()) {
      std::vector<uint8_t> value(4096);
      size_t length = 0;
      ASSERT_TRUE(ReadResidentData(files_.at(e.record).node.get(), image_.Device(), value.data(),
                                   value.size(), &length));
      value.resize(length);
      EXPECT_EQ(Sha256Hex(value), e.sha256);
    } else if ((props->GetAttributes() & ATTR_COMPRESSED) == 0) {
      EXPECT_EQ(Sha256Hex(ContentThroughRuns(props)), e.sha256);
    }
  }
}

TEST_F(NtfsImageTest, ExistingUserFilesAreExactlyTheGoldenOnes) {
  std::vector<int64_t> expected;
  for (const GoldenEntry& e : LoadGolden("ntfs/ntfs_files.golden.tsv")) {
    if (!e.deleted) expected.push_back(e.record);
  }
  std::vector<int64_t> found;
  for (const auto& [number, file] : files_) {
    // Numbers below 16 are reserved for the system, and state 0 leaves out deleted files.
    if (!file.metafile && number >= 16 && file.node->GetProperties()->GetState() == 0)
      found.push_back(number);
  }
  // The found numbers come from a map and are already ascending, so just the golden list needs
  // sorting before the two are compared.
  std::sort(expected.begin(), expected.end());
  EXPECT_EQ(found, expected);
}

// Asserts on records 0 to 11 and from 64 upward; the numbers between are deliberately left
// unchecked.
TEST_F(NtfsImageTest, TheMetafileFilterTakesTheSystemFilesOnly) {
  // mkntfs makes the root folder "." hidden and system as well, so it is filtered too; the
  // tree rebuild knows the root by its number.
  for (int64_t number : {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11}) {
    SCOPED_TRACE(number);
    ASSERT_TRUE(files_.count(number));
    EXPECT_TRUE(files_.at(number).metafile);
  }
  // ntfs-3g puts $Quota, $ObjId and $Reparse below $Extend at 24 to 26; user files start at 64.
  for (const auto& [number, file] : files_) {
    if (number >= 64) {
      EXPECT_FALSE(file.metafile) << number;
    }
  }
}

TEST_F(NtfsImageTest, FileKindsShowTheirAttributesAndRuns) {
  std::map<std::string, int64_t> byPath;
  for (const GoldenEntry& e : LoadGolden("ntfs/ntfs_files.golden.tsv")) byPath[e.path] = e.record;
  EXPECT_TRUE(Props(byPath.at("docs/small.txt"))->GetDataRunList()->IsResident());
  EXPECT_EQ(Props(byPath.at("fragmented.bin"))->GetDataRunList()->GetRunCount(), 59u);
  EXPECT_NE(Props(byPath.at("packed/text.txt"))->GetAttributes() & ATTR_COMPRESSED, 0);
  EXPECT_NE(Props(byPath.at("packed"))->GetAttributes() & ATTR_DIRECTORY, 0);
  const auto& sparse = Props(byPath.at("sparse.bin"))->GetDataRunList()->GetRuns();
  EXPECT_TRUE(std::any_of(sparse.begin(), sparse.end(), [](const DataRun& r) { return r.IsSparse(); }));
  EXPECT_EQ(files_.at(byPath.at("olddir/first.txt")).parent, byPath.at("olddir"));
}

// Uses an image of its own instead of the fixture, as it needs the boot sector and label but not
// the records.
TEST(NtfsImageVolume, ProbeAndLabel) {
  NtfsImage image;
  ASSERT_EQ(image.Error(), "");
  EXPECT_TRUE(IsNtfsBootSector(image.BootSector()));
  FileSystemProbe probe;
  ASSERT_TRUE(ProbeNTFSFileSystem(image.Device(), 0, probe));
  EXPECT_EQ(probe.fileSystemType, FS_NTFS);
  // NTFS counts one sector less than its partition has, because the last one holds the backup boot
  // sector.
  EXPECT_EQ(probe.totalSectors, image.Device().GetSectorCount() - 1);
  EXPECT_EQ(probe.sectorsPerCluster, 8);
  EXPECT_EQ(probe.volumeLabel, u"VelmoraNTFS");
  // Starting one sector late must fail: the boot sector is expected exactly at the given start.
  EXPECT_FALSE(ProbeNTFSFileSystem(image.Device(), 1, probe));
}

}  // namespace
}  // namespace velmora::test
