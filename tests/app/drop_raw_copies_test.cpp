// One copy per file: a carved file that is the same bytes as a deleted file of the volume
// (same first sector on the device, same length) leaves the "Raw Files" branch; carved files
// that differ stay.
#include "app/drop_raw_copies.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "filetree/data_run_list.h"
#include "filetree/file_flags.h"
#include "filetree/file_system_node.h"
#include "filetree/my_file_properties.h"
#include "raw/raw_tree_builder.h"
#include "raw/raw_type_catalogue.h"
#include "scan/raw_file_info.h"
#include "scan/scan_options.h"

namespace velmora {
namespace {

constexpr uint64_t VOLUME_START = 2048;  // the sector of cluster 0
constexpr int32_t CLUSTER_SECTORS = 8;

struct Volume {
  std::unique_ptr<CFileSystemNode, TreeDeleter> root;
};

CFileNode* FileNode(const std::u16string& name, uint8_t state, int64_t size, int64_t cluster) {
  auto* props = new CMyFileProperties(name, ATTR_ARCHIVE);
  props->SetState(state);
  props->SetSize(size);
  auto runs = std::make_unique<IDataRunList>();
  runs->AddRun({cluster, (size + CLUSTER_SECTORS * 512 - 1) / (CLUSTER_SECTORS * 512)});
  props->SetDataRunList(std::move(runs));
  auto* node = new CFileNode();
  node->SetProperties(props);
  return node;
}

// A volume whose one file (deleted or not) starts at `deletedCluster` and holds
// `deletedSize` bytes, with the RAW branch of `carved` records (start sector, length) under
// it, as the FAT scanner attaches it.
Volume MakeVolume(int64_t deletedCluster, int64_t deletedSize, uint8_t deletedState,
                  const std::vector<std::pair<int64_t, int64_t>>& carved) {
  Volume v;
  v.root.reset(new CFileSystemNode());
  v.root->SetVolumeLocation(VOLUME_START, CLUSTER_SECTORS);
  v.root->SetProperties(new CMyFileProperties(u"Volume", ATTR_DIRECTORY));
  v.root->AppendChild(FileNode(u"#MG_0005.JPG", deletedState, deletedSize, deletedCluster));
  CRawResultSet set;
  for (const auto& [start, length] : carved) {
    auto info = std::make_unique<CRawFileInfo>();
    info->startSector = start;
    info->typeId = 32;
    info->length = length;
    set.Insert(std::move(info));
  }
  auto records = set.MakeIterator();
  // Every type selected, so the RAW branch lists the carved files.
  ScanOptions options;
  options.rawTypeIds = RawTypeCatalogue::Instance().AllTypeIds();
  CRawTreeBuilder builder(options);
  if (CFileSystemNode* raw = builder.Build(&records, nullptr, nullptr, false)) v.root->AppendChild(raw);
  return v;
}

std::vector<std::string> CarvedNames(CFileNode* volume) {
  std::vector<std::string> names;
  std::vector<CFileNode*> stack{volume};
  while (!stack.empty()) {
    CFileNode* node = stack.back();
    stack.pop_back();
    for (CFileNode* c = node->firstChild; c != nullptr; c = c->nextSibling) {
      if (c->firstChild != nullptr) stack.push_back(c);
      const char16_t* name = c->GetProperties() ? c->GetProperties()->GetName() : nullptr;
      if (name != nullptr && c->firstChild == nullptr && name[0] == u'F') {
        std::string text;
        for (const char16_t* p = name; *p != 0; ++p) text.push_back(static_cast<char>(*p));
        names.push_back(text);
      }
    }
  }
  return names;
}

struct CopyCase {
  const char* name;
  uint8_t deletedState;
  int64_t carvedStart;   // sector on the device
  int64_t carvedLength;  // bytes
  bool dropped;
};

constexpr int64_t DELETED_CLUSTER = 10;
constexpr int64_t DELETED_SIZE = 70000;
constexpr int64_t DELETED_SECTOR = VOLUME_START + DELETED_CLUSTER * CLUSTER_SECTORS;

const CopyCase COPY_CASES[] = {
    {"SameStartAndLengthIsDropped", FILE_STATE_DELETED, DELETED_SECTOR, DELETED_SIZE, true},
    {"OtherLengthStays", FILE_STATE_DELETED, DELETED_SECTOR, DELETED_SIZE + 1000, false},
    {"OtherStartStays", FILE_STATE_DELETED, DELETED_SECTOR + CLUSTER_SECTORS, DELETED_SIZE, false},
    // Only deleted files count: an existing file's clusters are never carved into the
    // branch, and a carved file at the place of a live one is left to the used-cluster map.
    {"CopyOfALiveFileStays", 0, DELETED_SECTOR, DELETED_SIZE, false},
};

class RawCopyTest : public testing::Test {};

class DropRawCopies : public RawCopyTest, public testing::WithParamInterface<CopyCase> {};

TEST_P(DropRawCopies, KeepsOneCopyPerFile) {
  const CopyCase& c = GetParam();
  // A second carved file elsewhere stays in every case.
  Volume v = MakeVolume(DELETED_CLUSTER, DELETED_SIZE, c.deletedState,
                        {{c.carvedStart, c.carvedLength}, {DELETED_SECTOR + 4000, 5000}});
  ASSERT_EQ(CarvedNames(v.root.get()).size(), 2u);
  EXPECT_EQ(DropRawCopiesOfDeletedFiles(v.root.get()), c.dropped ? 1 : 0);
  EXPECT_EQ(CarvedNames(v.root.get()).size(), c.dropped ? 1u : 2u);
}

INSTANTIATE_TEST_SUITE_P(Table, DropRawCopies, testing::ValuesIn(COPY_CASES),
                         [](const testing::TestParamInfo<CopyCase>& info) {
                           return std::string(info.param.name);
                         });

// The only carved file of its type was the copy: its type folder and the branch go too.
TEST_F(RawCopyTest, EmptiedBranchIsRemoved) {
  Volume v = MakeVolume(DELETED_CLUSTER, DELETED_SIZE, FILE_STATE_DELETED, {{DELETED_SECTOR, DELETED_SIZE}});
  EXPECT_EQ(DropRawCopiesOfDeletedFiles(v.root.get()), 1);
  ASSERT_NE(v.root->firstChild, nullptr);
  EXPECT_EQ(v.root->firstChild->nextSibling, nullptr) << "only the deleted file is left";
  EXPECT_EQ(v.root->firstChild->GetProperties()->GetState(), FILE_STATE_DELETED);
}

}  // namespace
}  // namespace velmora
