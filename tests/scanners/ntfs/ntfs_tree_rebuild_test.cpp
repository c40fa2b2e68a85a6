// The tree rebuild on made-up record lists: placement from the root folder, orphans under
// "LostFiles" in "#Dir%d" folders, adoption among orphans, parent cycles and records that
// name themselves (which must end, each record placed once), and stop requests.
#include "scanners/ntfs/ntfs_tree_rebuild.h"

#include <gtest/gtest.h>

#include <cstring>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "filetree/file_flags.h"
#include "filetree/file_node.h"
#include "scan/dir_build_callback.h"
#include "scanners/ntfs/index_buffer.h"
#include "scanners/ntfs/ntfs_candidate_set.h"

namespace velmora::test {
namespace {

// The parent may be the record's own number or a number that no record in the list has; the cases
// below use both.
struct Rec {
  int64_t number;
  int64_t parent;
  bool directory;
};

// Keeps the order of recs, which matters because the expected shapes depend on the order in which
// records are placed.
NtfsRecordList MakeRecords(const std::vector<Rec>& recs) {
  NtfsRecordList list;
  for (const Rec& r : recs) {
    auto info = std::make_unique<NtfsRecordInfo>();
    info->recordNumber = r.number;
    info->parentRecord = r.parent;
    info->isDirectory = r.directory ? 1 : 0;
    // Two sectors per record give each number a sector of its own, for example 128 for record 64.
    info->recordSector = static_cast<uint64_t>(r.number * 2);
    info->properties = std::make_unique<CNTFSFileProperties>();
    list.push_back(std::move(info));
  }
  return list;
}

// Tells the two kinds of node apart by scanRecord: a node made from a record is shown by its
// number, and a folder the rebuild added itself, such as "LostFiles", by its name. The name is
// narrowed unit by unit, which is right only for ASCII names like these.
std::string Label(CFileNode* node) {
  if (node->scanRecord != nullptr)
    return std::to_string(static_cast<NtfsRecordInfo*>(node->scanRecord)->recordNumber);
  IFileProperties* p = node->GetProperties();
  return std::string(p->GetName(), p->GetName() + p->GetNameLength());
}

// "(child child(grandchild) ...)" with children in list order; record nodes by number.
std::string Shape(CFileNode* node) {
  // The starting node is not printed, and an empty tree gives an empty string. The recursion ends
  // only if the tree is free of cycles, so a rebuild that linked a cycle would not get past this
  // call.
  std::string out;
  for (CFileNode* child = node->firstChild; child != nullptr; child = child->nextSibling) {
    if (!out.empty()) out += " ";
    out += Label(child);
    if (child->firstChild) out += "(" + Shape(child) + ")";
  }
  return out;
}

// Takes firstChild afresh in each round, so it ends only because DeleteTree unhooks the node from
// its parent. The builder itself lives on the caller's stack and is not deleted.
void DeleteChildren(CFileNode& builder) {
  while (CFileNode* child = builder.firstChild) DeleteTree(child);
}

struct ShapeCase {
  const char* name;
  std::vector<Rec> records;
  const char* shape;
};

class NtfsTreeShapeTest : public ::testing::TestWithParam<ShapeCase> {};

// The builder stands for the root folder, record 5: records that name 5 as their parent become its
// direct children. With no callback there is nobody to stop the rebuild, so it must return true
// even for cycles.
TEST_P(NtfsTreeShapeTest, PlacesEveryRecordOnce) {
  auto records = MakeRecords(GetParam().records);
  CFileNode builder;
  NtfsTreeRebuild rebuild(nullptr, nullptr);
  EXPECT_TRUE(rebuild.Rebuild(records, &builder));
  EXPECT_EQ(Shape(&builder), GetParam().shape);
  DeleteChildren(builder);
}

// In the first row 64 and 67 both name record 5, and 67 is placed later and so stands in front.
// Orphans in a "#Dir" folder keep list order instead, 64 before 65. A cycle is cut at one link: 30
// and 31 name each other, and the result hangs 31 under "LostFiles" with 30 inside it. "LostFiles"
// itself comes before the records already placed under the root, as the last row shows.
const ShapeCase kShapes[] = {
    // Siblings come out in reverse record order (each is put in front).
    {"folders_and_files", {{64, 5, true}, {65, 64, false}, {66, 64, false}, {67, 5, false}}, "67 64(66 65)"},
    {"root_record_is_the_builder", {{5, 5, true}, {64, 5, false}}, "64"},
    {"metafile_parent_is_unknown", {{64, 3, false}}, "LostFiles(#Dir1(64))"},
    {"shared_missing_parent_shares_a_folder",
     {{64, 99, false}, {65, 99, false}, {66, 100, false}},
     "LostFiles(#Dir1(64 65) #Dir2(66))"},
    {"orphan_folder_adopts_its_files", {{70, 99, true}, {71, 70, false}}, "LostFiles(70(71))"},
    {"low_numbered_folder_adopts_nothing", {{20, 99, true}, {71, 20, false}}, "LostFiles(#Dir1(71) 20)"},
    {"parent_cycle_ends", {{30, 31, true}, {31, 30, true}}, "LostFiles(31(30))"},
    {"three_folder_cycle_ends", {{30, 32, true}, {31, 30, true}, {32, 31, true}}, "LostFiles(31(32(30)))"},
    {"record_naming_itself_ends", {{40, 40, true}, {41, 40, false}}, "LostFiles(40(41))"},
    {"file_naming_itself_ends", {{42, 42, false}}, "LostFiles(#Dir1(42))"},
    {"cycle_hanging_below_root_is_lost",
     {{64, 5, true}, {80, 81, true}, {81, 80, true}},
     "LostFiles(81(80)) 64"},
};

INSTANTIATE_TEST_SUITE_P(Shapes, NtfsTreeShapeTest, ::testing::ValuesIn(kShapes),
                         [](const ::testing::TestParamInfo<ShapeCase>& info) {
                           return std::string(info.param.name);
                         });

// Lets the given number of Advance calls pass and refuses from then on: with 2 the answers are 0,
// 0, -1. Poll reports the same state without using up a call.
class StopAfter : public IDIRBuildCallback {
 public:
  explicit StopAfter(int calls) : left_(calls) {}
  int32_t BeginStep(const wchar_t*, int32_t) override { return 0; }
  // Counts down before comparing, so a start value of 0 refuses the very first call.
  int32_t Advance(int32_t) override { return --left_ < 0 ? -1 : 0; }
  int32_t SetPosition(int32_t) override { return 0; }
  int32_t EndStep() override { return 0; }
  int32_t Poll() override { return left_ < 0 ? -1 : 0; }

 private:
  // Advance calls still allowed; negative once the stop has been given.
  int left_;
};

// Records 64 to 66 belong to the root, 70 is an orphan folder and 71 its file. After a stop the
// root's children must stay, and no "LostFiles" folder may appear beside them.
TEST(NtfsTreeRebuildTest, StopKeepsWhatWasPlacedAndDropsTheRest) {
  auto records =
      MakeRecords({{64, 5, false}, {65, 5, false}, {66, 5, false}, {70, 99, true}, {71, 70, false}});
  // Three placements and one adoption step: a stop at the fourth call comes during adoption.
  for (int calls : {0, 1, 2, 3}) {
    SCOPED_TRACE(calls);
    // All passes share one record list, so each record gets new properties before every rebuild
    // and no pass depends on what the one before did with them.
    for (auto& r : records) r->properties = std::make_unique<CNTFSFileProperties>();
    CFileNode builder;
    StopAfter stop(calls);
    NtfsTreeRebuild rebuild(&stop, nullptr);
    EXPECT_FALSE(rebuild.Rebuild(records, &builder));
    int placed = 0;
    for (CFileNode* c = builder.firstChild; c; c = c->nextSibling) ++placed;
    // A record is placed before the callback is asked, hence calls + 1: a stop at the first call
    // leaves one child. For calls = 3 the limit of 3 applies, because the stop comes after the
    // root's three records are in place.
    EXPECT_EQ(placed, std::min(calls + 1, 3));
    DeleteChildren(builder);
  }
}

// Calls DisposeOrphans directly, without Rebuild. Record 64 names the absent parent 99, so the
// first child is "LostFiles" and the folder inside it is the one made up for 99. States are
// compared whole, so an additional bit would fail.
TEST(NtfsTreeRebuildTest, LostFoldersCarryTheirStates) {
  auto records = MakeRecords({{64, 99, false}});
  CFileNode builder;
  NtfsTreeRebuild rebuild(nullptr, nullptr);
  ASSERT_TRUE(rebuild.DisposeOrphans(records, &builder));
  ASSERT_NE(builder.firstChild, nullptr);
  EXPECT_EQ(builder.firstChild->GetProperties()->GetState(), FILE_STATE_LOST);
  EXPECT_EQ(builder.firstChild->GetProperties()->GetAttributes(), ATTR_DIRECTORY);
  ASSERT_NE(builder.firstChild->firstChild, nullptr);
  EXPECT_EQ(builder.firstChild->firstChild->GetProperties()->GetState(), FILE_STATE_RECONSTRUCTED);
  DeleteChildren(builder);
}

// An index buffer of `entries` entries naming `parents`, with the given lengths.
std::vector<uint8_t> IndexBuffer(const std::vector<uint64_t>& parents, uint16_t entryLength,
                                 uint32_t indexLength) {
  // Whatever is not written below stays zero, including the tails of the sectors and the update
  // sequence they are compared with.
  std::vector<uint8_t> b(4096, 0);
  // Stores the low n bytes of v with the lowest first, as NTFS does on disk: 40 in two bytes
  // becomes 0x28, 0x00.
  auto put = [&](size_t at, uint64_t v, int n) {
    for (int i = 0; i < n; ++i) b[at + static_cast<size_t>(i)] = static_cast<uint8_t>(v >> (8 * i));
  };
  std::memcpy(b.data(), "INDX", 4);
  put(4, 40, 2);  // update sequence at 40, 9 entries, all tails already equal
  // Nine is the update sequence number itself plus one saved value for each of the eight 512-byte
  // sectors in 4096 bytes.
  put(6, 9, 2);
  put(16, 7, 8);   // VCN
  put(24, 40, 4);  // entries start at 24 + 40 = 64
  put(28, indexLength, 4);
  size_t at = 64;
  for (uint64_t parent : parents) {
    put(at + 8, entryLength, 2);
    put(at + 10, 66, 2);
    // Fills all eight bytes of the file reference. For small numbers the upper 16 bits, which hold
    // the sequence number, are therefore 0.
    put(at + 16, parent, 8);
    at += entryLength;
    // Stops as soon as another 16-byte entry header would run past the buffer, which keeps the
    // writes inside the vector.
    if (at + 16 > 4096) break;
  }
  if (at + 16 <= 4096) {
    put(at + 8, 16, 2);
    put(at + 12, 2, 2);  // last entry
  }
  return b;
}

TEST(IndexBufferTest, DamagedBuffersAreRefusedWithoutHanging) {
  // An empty folder means that the buffer must be refused.
  struct Row {
    const char* name;
    std::vector<uint8_t> bytes;
    std::optional<int64_t> folder;
  };
  // With a length of 88 the entries of the first row stand at 64, 152 and 240 and all name 70, so
  // 70 is the folder. One entry naming 71 is enough to refuse the second row. An index length far
  // beyond the buffer is not a reason to refuse: the entries inside it still give 70.
  const Row rows[] = {
      {"one_folder", IndexBuffer({70, 70, 70}, 88, 1000), 70},
      {"two_folders", IndexBuffer({70, 71}, 88, 1000), std::nullopt},
      {"entry_length_zero", IndexBuffer({70}, 0, 1000), std::nullopt},
      {"entry_longer_than_index", IndexBuffer({70}, 4000, 1000), std::nullopt},
      {"index_length_past_buffer", IndexBuffer({70, 70}, 88, 0xFFFFFFFF), 70},
      {"no_entries", IndexBuffer({}, 88, 1000), std::nullopt},
      {"short", std::vector<uint8_t>(100, 'I'), std::nullopt},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    const auto facts = ParseIndexBuffer(row.bytes);
    // Fatal, because the folder is dereferenced below on the strength of facts having a value.
    ASSERT_EQ(facts.has_value(), row.folder.has_value());
    if (facts) {
      EXPECT_EQ(facts->folderRecord, *row.folder);
      EXPECT_EQ(facts->vcn, 7u);
    }
  }
}

TEST(IndexBufferTest, VcnMapsThroughTheFolderRuns) {
  // The runs cover VCNs 0 to 1, 2, and 3 to 6. VCN 4 is thus the second cluster of the last run,
  // 500 + 1, and with 8 sectors per cluster it starts at sector 4008.
  const std::vector<DataRun> runs = {{100, 2}, {SPARSE_RUN, 1}, {500, 4}};
  EXPECT_EQ(IndexBufferVolumeSector(runs, 8, 1), 101 * 8);
  EXPECT_EQ(IndexBufferVolumeSector(runs, 8, 2), std::nullopt);  // sparse
  EXPECT_EQ(IndexBufferVolumeSector(runs, 8, 4), 501 * 8);
  EXPECT_EQ(IndexBufferVolumeSector(runs, 8, 7), std::nullopt);  // past the runs
  // 32 KiB clusters hold eight buffers: VCNs count 512-byte units.
  EXPECT_EQ(IndexBufferVolumeSector(runs, 64, 8), 100 * 64 + 8);
}

// A candidate's start is the sector minus the cluster times the sectors per cluster. The first
// call gives 100 - 20 * 8 = -60 and is refused. The three accepted ones all give 2048 (2848 - 800,
// 3648 - 1600, 2128 - 80) and must merge into one candidate with the flags of all three. Only one
// of them carries the record flag, and the match count is 1.
TEST(NtfsCandidateSetTest, RunCandidatesMergeAndStayInsideTheDevice) {
  NtfsCandidateSet set;
  set.SetDeviceSectors(100000);
  EXPECT_FALSE(set.MakeRunCandidate(100, 20, 8, NCF_FROM_FOLDER_INDEX));  // start below 0
  EXPECT_FALSE(set.MakeRunCandidate(100, 0, 8, NCF_FROM_FOLDER_INDEX));   // start too close to E
  EXPECT_TRUE(set.MakeRunCandidate(2048 + 800, 100, 8, NCF_FROM_FOLDER_INDEX));
  EXPECT_TRUE(set.MakeRunCandidate(2048 + 1600, 200, 8, NCF_FROM_FOLDER_INDEX));
  EXPECT_TRUE(set.MakeRunCandidate(2048 + 80, 10, 8, NCF_FROM_MFT_RECORD));
  ASSERT_EQ(set.Size(), 1u);
  const auto& c = *set.Candidates().begin()->second;
  EXPECT_EQ(c.foundStartSector, 2048u);
  EXPECT_EQ(c.flags, static_cast<uint32_t>(NCF_FROM_FOLDER_INDEX | NCF_FROM_MFT_RECORD));
  EXPECT_EQ(c.recordMatchCount, 1u);
  // The size is what remains of the device, rounded down to whole clusters: 97952 sectors, which
  // is already a multiple of 8.
  EXPECT_EQ(c.sectorCount, (100000u - 2048u) / 8 * 8);
}

}  // namespace
}  // namespace velmora::test
