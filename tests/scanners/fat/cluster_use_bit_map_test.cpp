/*
 * Checks how sector numbers turn into used or free clusters, first with bits set by hand, then
 * with a map built from a small file tree. For the tree, the builder takes sizes and run lists
 * from the file nodes and sets bits in the caller's ClusterUseBits. The root needs its volume
 * location before the build, since a plain root without one gives no map.
 */
#include "raw/cluster_use_bit_map.h"

#include <gtest/gtest.h>

#include "filetree/file_system_node.h"
#include "scanners/fat/fat_file_properties.h"

namespace velmora::test {
namespace {

TEST(ClusterUseBitMap, SectorsOutsideTheDataAreaCountAsUsed) {
  ClusterUseBits bits(10);
  bits.Mark(3);
  CClusterUseBitMap map(&bits, 1000, 4, 10);
  // The bit index is (sector - 1000) / 4, so sectors 1012 to 1015 all fall on marked cluster 3,
  // while 999 lies before the first cluster.
  EXPECT_TRUE(map.IsClusterUsed(999));
  EXPECT_FALSE(map.IsClusterUsed(1000));
  EXPECT_TRUE(map.IsClusterUsed(1012));
  EXPECT_TRUE(map.IsClusterUsed(1015));
  EXPECT_FALSE(map.IsClusterUsed(1016));
  EXPECT_TRUE(map.IsClusterUsed(1040));  // cluster index 10: past the count
}

CFileNode* AddFile(CFileNode* parent, int64_t size, std::vector<DataRun> runs) {
  auto* props = new CFATFileProperties();
  props->SetSize(size);
  auto list = std::make_unique<CFATDataRunList>();
  for (const DataRun& r : runs) list->AddRun(r);
  props->SetExtents(std::move(list));
  auto* node = new CFileNode();
  node->SetProperties(props);
  parent->AppendChild(node);
  return node;
}

TEST(ClusterUseMapFromTree, MarksRunsUpToTheFileSize) {
  TreePtr root(new CFileSystemNode());
  auto* fsRoot = static_cast<CFileSystemNode*>(root.get());
  fsRoot->SetProperties(new CFATFileProperties());
  fsRoot->SetVolumeLocation(2000, 2);
  auto* folder = new CFileNode();
  folder->SetProperties(new CFATFileProperties());
  root->AppendChild(folder);
  AddFile(folder, 3 * 1024, {{5, 2}, {20, 5}});  // needs 3 clusters of 1 KiB: 5, 6, 20
  // 100 bytes need one cluster, and 30 must still be marked, so the four sparse clusters do not
  // use up that need.
  AddFile(folder, 100, {{-1, 4}, {30, 1}});      // a sparse run marks nothing
  AddFile(folder, 1024, {{-5, 1}});              // outside the bits: ignored
  // Only one cluster is needed, so 98 is marked and 99 stays clear.
  AddFile(folder, 1024, {{98, 10}});             // partly past the bits
  ClusterUseBits bits(100);
  auto map = BuildClusterUseMapFromTree(root.get(), &bits, 100);
  ASSERT_NE(map, nullptr);
  for (int64_t c : {5, 6, 20, 30, 98}) EXPECT_TRUE(bits.Test(c)) << c;
  for (int64_t c : {7, 21, 99}) EXPECT_FALSE(bits.Test(c)) << c;
  EXPECT_TRUE(map->IsClusterUsed(2000 + 20 * 2));
  EXPECT_FALSE(map->IsClusterUsed(2000 + 21 * 2));
}

TEST(ClusterUseMapFromTree, NoVolumeLocationNoMap) {
  TreePtr root(new CFileNode());
  ClusterUseBits bits(10);
  EXPECT_EQ(BuildClusterUseMapFromTree(root.get(), &bits, 10), nullptr);
}

}  // namespace
}  // namespace velmora::test
