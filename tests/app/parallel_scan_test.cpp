// The whole-device scan gives the same answers whether the RAW controller carves on a
// second thread or after the file-system controllers on the same one: the same statistics
// after every chunk, the same carved records, the same ranked candidates and the same trees.
#include <gtest/gtest.h>

#include <cinttypes>
#include <cstdio>
#include <map>
#include <memory>
#include <ostream>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include "app/scan_and_build_flow.h"
#include "filetree/file_node.h"
#include "filetree/utf.h"
#include "raw/raw_type_catalogue.h"
#include "scan/intelligent_search_controller.h"
#include "scan/raw_file_info.h"
#include "scan/run_intelligent_search.h"
#include "scan/scan_context.h"
#include "storage/devices/source_open.h"
#include "support/image_fixture.h"

namespace velmora {
namespace {

// Keeps the statistics the driver reports after every chunk.
class RecordingCallback : public IIntelligentSearchCallback {
 public:
  void SetProgress(uint64_t) override {}
  void SetRange(uint64_t, uint64_t) override {}
  bool IsCancelled() override { return false; }
  void PumpMessages() override {}
  void GetStatistics(SearchStatistics* out) override {
    // Hands back the latest snapshot stored by SetStatistics. Before the first one there is
    // nothing to give, and the caller's structure keeps what it held.
    if (!afterChunk.empty()) *out = afterChunk.back();
  }
  void SetStatistics(const SearchStatistics* in) override { afterChunk.push_back(*in); }

  std::vector<SearchStatistics> afterChunk;
};

// Reconstructed folders are numbered "DIR<n>" per scan; the dump numbers them in the order
// they appear, so that it tells only the order and not the counter.
std::string StableName(std::string name, std::map<std::string, size_t>& renumbered) {
  static const std::regex numbered("(#?DIR|#Dir)[0-9]+");
  // The whole name has to match, so "DIR7.txt" and "MYDIR7" are dumped as they are. A folder whose
  // real name is "DIR7" is renumbered too.
  if (!std::regex_match(name, numbered)) return name;
  // The map's size is taken before the insertion, so the first name gets 0 and the next new one 1,
  // while a name seen before keeps its number: DIR17, DIR4, DIR17 become 0, 1, 0.
  const auto [it, added] = renumbered.try_emplace(name, renumbered.size());
  return "reconstructed#" + std::to_string(it->second);
}

// Writes one line for the node, indented two spaces a level, then its children in sibling order.
// Both the order and the nesting are therefore part of the text compared.
void DumpNode(CFileNode* node, int depth, std::map<std::string, size_t>& renumbered,
              std::ostringstream& out) {
  IFileProperties* p = node->GetProperties();
  out << std::string(static_cast<size_t>(depth) * 2, ' ');
  if (p != nullptr) {
    out << StableName(Utf16ToUtf8(std::u16string_view(p->GetName(), static_cast<size_t>(p->GetNameLength()))),
                      renumbered)
        << " size " << p->GetSize() << " attributes " << p->GetAttributes() << " state "
        << int{p->GetState()};
    // The runs go into the text as [start+count], so two trees with equal names and sizes still
    // differ when a file's data is placed elsewhere.
    if (IDataRunList* runs = p->GetDataRunList()) {
      for (const DataRun& run : runs->GetRuns())
        out << " [" << run.startCluster << "+" << run.clusterCount << "]";
    }
  }
  out << "\n";
  for (CFileNode* child = node->firstChild; child != nullptr; child = child->nextSibling) {
    DumpNode(child, depth + 1, renumbered, out);
  }
}

// Everything a scan and the tree builds after it produce, as text, and the statistics.
struct ScanPicture {
  std::string candidates;
  std::string carved;
  std::string trees;
  std::vector<SearchStatistics> afterChunk;
};

// Opens the image anew and makes its own context, controllers and result set, so the two scans
// compared share none of these. If the image does not open, the picture comes back empty and the
// caller's check on afterChunk ends the test.
ScanPicture ScanImage(const std::string& image, bool parallel) {
  ScanPicture picture;
  SourceOpenResult opened = OpenSource(image);
  EXPECT_TRUE(opened.ok) << opened.message;
  if (!opened.ok) return picture;
  // Borrowed from opened, which has to stay alive until the last tree is built, as BuildTreeFor is
  // given the device again.
  IStorageDev* device = opened.source.device.get();

  ScanOptions options;
  options.rawTypeIds = RawTypeCatalogue::Instance().AllTypeIds();
  ScanContext context(options);
  ControllerList controllers = MakeScanControllers(context);
  // Plain pointers for the driver; controllers keeps the ownership and must outlive both the
  // search and the tree builds.
  std::vector<IFileSystemSearchController*> borrowed;
  for (const auto& c : controllers) borrowed.push_back(c.get());
  CRawResultSet carved;
  // The sink is set before the search starts, so that what is carved during the run is collected
  // in this scan's own set.
  CIntelligentSearchController::SetResultSinkAll(borrowed, &carved);
  SearchedPartitionList found;
  RecordingCallback callback;
  EXPECT_TRUE(RunIntelligentSearch(device, borrowed, &found, &callback, parallel));
  picture.afterChunk = callback.afterChunk;

  std::ostringstream candidates;
  for (const auto& c : found) {
    // The score is printed with the stream's default six significant digits, so a smaller
    // difference between the two scans would not show here.
    candidates << c->fileSystemType << " " << c->foundStartSector << " " << c->sectorCount << " " << c->score
               << " " << c->selected << " " << c->recordMatchCount << " " << c->signatureMatchCount << "\n";
  }
  picture.candidates = candidates.str();
  std::ostringstream records;
  for (const auto& [sector, info] : carved.Records()) {
    records << sector << " " << info->typeId << " " << info->length << "\n";
  }
  picture.carved = records.str();
  std::ostringstream trees;
  // One map serves all trees of the scan: the numbering runs on from one tree to the next instead
  // of starting again at 0.
  std::map<std::string, size_t> renumbered;
  int32_t ordinal = 0;
  for (const auto& c : found) {
    // Candidates that are not selected get no tree and use up no ordinal, because the increment
    // sits in the call below.
    if (c->selected == 0) continue;
    TreePtr tree(CIntelligentSearchController::BuildTreeFor(borrowed, c.get(), device, ordinal++, nullptr));
    if (tree) DumpNode(tree.get(), 0, renumbered, trees);
  }
  picture.trees = trees.str();
  return picture;
}

struct ImageRow {
  const char* name;
  const char* image;
  friend std::ostream& operator<<(std::ostream& out, const ImageRow& row) { return out << row.name; }
};

class ParallelScanTest : public testing::TestWithParam<ImageRow> {};

TEST_P(ParallelScanTest, GivesWhatASerialScanGives) {
  test::ImageFixture image(GetParam().image);
  ASSERT_TRUE(image.Ok()) << image.Error();
  const ScanPicture serial = ScanImage(image.Path(), false);
  const ScanPicture parallel = ScanImage(image.Path(), true);
  ASSERT_FALSE(serial.afterChunk.empty());
  // Compares the number of snapshots as well as each snapshot, so a difference in the middle of
  // the scan is found even when the final totals agree.
  EXPECT_EQ(parallel.afterChunk, serial.afterChunk);
  EXPECT_EQ(parallel.candidates, serial.candidates);
  EXPECT_EQ(parallel.carved, serial.carved);
  EXPECT_EQ(parallel.trees, serial.trees);
  // The images hold volumes and carvable files: the comparison is about something.
  EXPECT_NE(serial.candidates + serial.carved, "");
}

const ImageRow kImages[] = {
    {"BareFat32", "fat/bare_fat32.img.gz"},
    {"CardFat16", "fat/card_fat16.img.gz"},
    {"FloppyFat12", "fat/floppy_fat12.img.gz"},
    {"MbrFat32", "fat/mbr_fat32.img.gz"},
    {"ReformattedFat16", "fat/reformatted_fat16.img.gz"},
    {"ZeroedFat32", "fat/zeroed_fat32.img.gz"},
    {"NtfsCarve", "ntfs/ntfs_carve.img.gz"},
    {"NtfsFiles", "ntfs/ntfs_files.img.gz"},
    {"NtfsZeroedBoot", "ntfs/ntfs_zeroed_boot.img.gz"},
    {"ExfatFiles", "exfat/exfat_files.img.gz"},
    {"ExfatGpt", "exfat/exfat_gpt.img.gz"},
    {"ExfatMbr", "exfat/exfat_mbr.img.gz"},
    {"ExfatZeroed", "exfat/exfat_zeroed.img.gz"},
    {"Fat32Corpus", "carving/fat32_corpus.img.gz"},
    {"RawCorpus", "carving/raw_corpus.img.gz"},
    {"DemoCard", "demo/card.img.gz"},
};

INSTANTIATE_TEST_SUITE_P(TestImages, ParallelScanTest, testing::ValuesIn(kImages),
                         [](const testing::TestParamInfo<ImageRow>& info) {
                           return std::string(info.param.name);
                         });

}  // namespace
}  // namespace velmora
