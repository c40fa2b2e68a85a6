// The browser's models over a whole camera card (tools/make_camera_card.sh, made at test
// time), offscreen: every folder of the folder tree lists, in the file list, the same rows in
// the same order as the command line's JSON tree, each folder row counts the files below it
// as the JSON does, and the volume's file count (what Save would write with everything
// checked) is the command line's summary.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <nlohmann/json.hpp>
#include <string>

#include "app/scan_and_build_flow.h"
#include "app/scan_setup.h"
#include "app/screens/browser_checks.h"
#include "app/screens/device_inventory.h"
#include "app/screens/file_tree_models.h"
#include "app/screens/qt_test_environment.h"
#include "app/screens/raw_type_ids.h"
#include "app/screens/ui_text.h"
#include "app/screens/wizard_scan_options.h"
#include "filetree/check_counters.h"
#include "filetree/file_flags.h"
#include "filetree/file_system_node.h"
#include "filetree/my_file_properties.h"
#include "scan/scan_context.h"
#include "scan/scan_options.h"

namespace velmora {
namespace {

namespace fs = std::filesystem;

std::string Quote(const std::string& word) {
  std::string out = "'";
  for (char c : word) out += c == '\'' ? std::string("'\\''") : std::string(1, c);
  return out + "'";
}

size_t FilesBelow(const nlohmann::json& node) {
  if (!node.contains("children")) return 1;
  size_t files = 0;
  for (const auto& child : node["children"]) files += FilesBelow(child);
  return files;
}

QString JsonName(const nlohmann::json& node) {
  return QString::fromStdString(node.value("originalName", node["name"].get<std::string>()));
}

// Walks the folder tree from `folder` alongside the JSON node of the same folder.
void CompareFolder(FolderTreeModel& tree, const QModelIndex& folder, const nlohmann::json& json,
                   BrowserChecks& checks, size_t& foldersCompared) {
  ++foldersCompared;
  CFileNode* node = tree.NodeAt(folder);
  ASSERT_NE(node, nullptr);
  const QString where = NodeDisplayName(node);
  FileListModel list(node, &checks);
  const auto& children = json["children"];
  ASSERT_EQ(static_cast<size_t>(list.rowCount()), children.size()) << where.toStdString();
  int folderRow = 0;
  for (int r = 0; r < list.rowCount(); ++r) {
    const nlohmann::json& child = children[static_cast<size_t>(r)];
    const QString shown = list.index(r, COLUMN_NAME).data().toString();
    if (list.NodeAt(r)->IsFileSystemNode()) {
      // A volume row adds its label: "1 FAT32 (CAMERA)".
      EXPECT_TRUE(shown == JsonName(child) || shown.startsWith(JsonName(child) + QStringLiteral(" (")))
          << shown.toStdString();
    } else {
      EXPECT_EQ(shown, JsonName(child)) << where.toStdString();
    }
    if (!child.contains("children")) {
      EXPECT_EQ(list.index(r, COLUMN_SIZE).data(SORT_ROLE).toLongLong(), child["size"].get<int64_t>());
      continue;
    }
    EXPECT_EQ(static_cast<size_t>(list.index(r, COLUMN_FILES_COUNT).data(SORT_ROLE).toLongLong()),
              FilesBelow(child))
        << JsonName(child).toStdString();
    const QModelIndex sub = tree.index(folderRow++, 0, folder);
    ASSERT_TRUE(sub.isValid());
    EXPECT_EQ(tree.NodeAt(sub), list.NodeAt(r));
    CompareFolder(tree, sub, child, checks, foldersCompared);
  }
  EXPECT_EQ(tree.rowCount(folder), folderRow) << where.toStdString();
}

class CameraCardBrowserTest : public ::testing::TestWithParam<const char*> {};

TEST_P(CameraCardBrowserTest, BrowserRowsAndCountsEqualTheCommandLine) {
  std::string pattern = (fs::temp_directory_path() / "velmora-browser-card-XXXXXX").string();
  ASSERT_NE(mkdtemp(pattern.data()), nullptr);
  const fs::path work = pattern;
  struct Remove {
    fs::path path;
    ~Remove() {
      std::error_code ec;
      fs::remove_all(path, ec);
    }
  } remove{work};
  const std::string make = "bash " + Quote(std::string(VELMORA_SOURCE_DIR) + "/tools/make_camera_card.sh") +
                           " " + GetParam() + " " + Quote(work.string()) + " >/dev/null";
  ASSERT_EQ(std::system(make.c_str()), 0) << make;
  const fs::path image = work / "card.img";
  const fs::path jsonFile = work / "scan.json";
  const std::string scan = Quote(VELMORA_EXECUTABLE) + " scan " + Quote(image.string()) + " --quiet --json " +
                           Quote(jsonFile.string()) + " >/dev/null";
  ASSERT_EQ(std::system(scan.c_str()), 0);
  std::ifstream in(jsonFile);
  const nlohmann::json json = nlohmann::json::parse(in, nullptr, false);
  ASSERT_FALSE(json.is_discarded());

  // The wizard's way: the image opened as a source, every carving type selected.
  ResetRawTypeSelection();
  std::string reason;
  auto opened = OpenImageSource(image.string(), &reason);
  ASSERT_TRUE(opened) << reason;
  ScanAndBuildRequest request;
  request.device = opened->source.device.get();
  request.volumes = opened->volumes;
  ScanAndBuildResult result = RunScanAndBuild(WizardScanOptions(), request, nullptr);
  ASSERT_NE(result.root, nullptr);
  auto* root = static_cast<CFileSystemNode*>(result.root.get());
  BrowserChecks checks(root);
  FolderTreeModel tree(root, &checks);
  ASSERT_EQ(tree.rowCount(), 1);
  size_t folders = 0;
  CompareFolder(tree, tree.index(0, 0), json["tree"], checks, folders);
  EXPECT_GT(folders, 3u);

  CheckCounters counters;
  root->GetCheckCounters(&counters);
  EXPECT_EQ(counters.fileCount, json["summary"]["files"].get<uint32_t>());
  EXPECT_EQ(counters.fileCount, FilesBelow(json["tree"]));
}

// A candidate at a guessed place says so in the file list; its entry's own row does not.
TEST(GuessedLocationRow, NameCarriesTheTip) {
  TreePtr root(new CFileSystemNode());
  root->SetProperties(new CMyFileProperties(u"Root", ATTR_DIRECTORY));
  auto* entry = new CFileNode();
  entry->SetProperties(new CMyFileProperties(u"IMG_0001.JPG", ATTR_ARCHIVE));
  root->AppendChild(entry);
  auto* candidate = new CFileNode();
  auto* props = new CMyFileProperties(u"IMG_0001#2.JPG", ATTR_ARCHIVE);
  props->SetState(FILE_STATE_DELETED | FILE_STATE_GUESSED_LOCATION);
  candidate->SetProperties(props);
  root->AppendChild(candidate);
  BrowserChecks checks(static_cast<CFileSystemNode*>(root.get()));
  FileListModel list(root.get(), &checks);
  ASSERT_EQ(list.rowCount(), 2);
  EXPECT_FALSE(list.index(0, COLUMN_NAME).data(LOCATION_GUESSED_ROLE).toBool());
  EXPECT_TRUE(list.index(0, COLUMN_NAME).data(Qt::ToolTipRole).isNull());
  EXPECT_TRUE(list.index(1, COLUMN_NAME).data(LOCATION_GUESSED_ROLE).toBool());
  EXPECT_EQ(list.index(1, COLUMN_NAME).data(Qt::ToolTipRole).toString(),
            QString::fromStdString(Text(UiText::LocationGuessedTip)));
  EXPECT_EQ(list.index(1, COLUMN_NAME).data(OVERLAY_ROLE).toInt(), 1);  // shown as deleted
}

// The node below `folder` named `name` (a path of names from the volume down), or null.
CFileNode* FindBelow(FolderTreeModel& tree, const QModelIndex& folder, const QString& name) {
  for (int r = 0; r < tree.rowCount(folder); ++r) {
    const QModelIndex sub = tree.index(r, 0, folder);
    CFileNode* node = tree.NodeAt(sub);
    if (node != nullptr && NodeDisplayName(node) == name) return node;
    if (CFileNode* deeper = FindBelow(tree, sub, name)) return deeper;
  }
  return nullptr;
}

// A FAT32 card formatted over as exFAT (tools/make_reformatted_exfat_card.sh): the folder
// tree shows the new exFAT volume and, marked found, the old FAT32 volume rebuilt from its
// folders, whose camera folder lists the old photos, a deleted one under its guessed name.
TEST(ReformattedCardBrowserTest, TheFoundOldVolumeAndItsPhotosAreShown) {
  std::string pattern = (fs::temp_directory_path() / "velmora-browser-reformatted-XXXXXX").string();
  ASSERT_NE(mkdtemp(pattern.data()), nullptr);
  const fs::path work = pattern;
  struct Remove {
    fs::path path;
    ~Remove() {
      std::error_code ec;
      fs::remove_all(path, ec);
    }
  } remove{work};
  const std::string make = "bash " +
                           Quote(std::string(VELMORA_SOURCE_DIR) + "/tools/make_reformatted_exfat_card.sh") +
                           " " + Quote(work.string()) + " >/dev/null 2>&1";
  ASSERT_EQ(std::system(make.c_str()), 0) << make;
  std::string reason;
  auto opened = OpenImageSource((work / "reformatted_exfat.img").string(), &reason);
  ASSERT_TRUE(opened) << reason;
  ScanAndBuildRequest request;
  request.device = opened->source.device.get();
  request.volumes = opened->volumes;
  ScanContext context;
  ScanAndBuildResult result = BuildRootFileNode(context, request, MakeScanControllers(context), nullptr);
  ASSERT_NE(result.root, nullptr);
  auto* root = static_cast<CFileSystemNode*>(result.root.get());
  BrowserChecks checks(root);
  FolderTreeModel tree(root, &checks);
  ASSERT_EQ(tree.rowCount(), 1);
  const QModelIndex top = tree.index(0, 0);
  const QString found = QString::fromStdString(Text(UiText::FoundVolumeMark));
  QStringList volumes;
  QModelIndex old;
  for (int r = 0; r < tree.rowCount(top); ++r) {
    const QString name = tree.index(r, 0, top).data().toString();
    volumes << name;
    if (name.contains(QStringLiteral("FAT32"))) old = tree.index(r, 0, top);
  }
  ASSERT_EQ(volumes.size(), 2) << volumes.join(QStringLiteral(", ")).toStdString();
  EXPECT_FALSE(volumes[0].contains(found)) << volumes[0].toStdString();
  ASSERT_TRUE(old.isValid()) << volumes.join(QStringLiteral(", ")).toStdString();
  EXPECT_TRUE(old.data().toString().contains(found)) << old.data().toString().toStdString();
  CFileNode* camera = FindBelow(tree, old, QStringLiteral("100CANON"));
  ASSERT_NE(camera, nullptr);
  FileListModel list(camera, &checks);
  QStringList names;
  for (int r = 0; r < list.rowCount(); ++r) names << list.index(r, COLUMN_NAME).data().toString();
  EXPECT_TRUE(names.contains(QStringLiteral("IMG_0005.JPG")))
      << names.join(QStringLiteral(", ")).toStdString();
  EXPECT_TRUE(names.contains(QStringLiteral("IMG_0007.JPG")))
      << names.join(QStringLiteral(", ")).toStdString();
  EXPECT_EQ(names.size(), 12);
}

INSTANTIATE_TEST_SUITE_P(Cards, CameraCardBrowserTest,
                         ::testing::Values("fat32_512", "exfat_4k", "ntfs_10000"),
                         [](const auto& info) { return std::string(info.param); });

}  // namespace
}  // namespace velmora
