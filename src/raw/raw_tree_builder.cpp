#include "raw/raw_tree_builder.h"

#include <algorithm>
#include <cstdio>
#include <limits>
#include <system_error>
#include <thread>

#include "filetree/file_node.h"
#include "filetree/file_system_node.h"
#include "raw/is_cluster_used.h"
#include "raw/raw_file_properties.h"
#include "raw/raw_type_catalogue.h"
#include "scan/dir_build_callback.h"
#include "scan/scan_options.h"
#include "scan/scan_string_table.h"
#include "storage/tables/file_system_type.h"

namespace velmora {

namespace {

// Generated names are short; this bounds the "FILE%03d.%s" text.
constexpr size_t kMaxGeneratedName = 79;

// The cast through unsigned char keeps a byte of 0x80 or more from being sign-extended: 0xE9
// becomes U+00E9, not U+FFE9.
std::u16string Ascii(const char* text) {
  std::u16string out;
  for (; *text != '\0'; ++text) out.push_back(static_cast<char16_t>(static_cast<unsigned char>(*text)));
  return out;
}

// Code points above 0xFFFF, possible where wchar_t has 32 bits, become surrogate pairs: U+1F600
// less 0x10000 is 0xF600, giving 0xD83D and 0xDE00. Values beyond 0x10FFFF turn into U+FFFD;
// 16-bit units pass unchanged.
std::u16string WideToUtf16(const std::wstring& text) {
  std::u16string out;
  for (const wchar_t wc : text) {
    const auto c = static_cast<uint32_t>(wc);
    if (c >= 0x10000 && c <= 0x10FFFF) {
      out.push_back(static_cast<char16_t>(0xD800 + ((c - 0x10000) >> 10)));
      out.push_back(static_cast<char16_t>(0xDC00 + ((c - 0x10000) & 0x3FF)));
    } else {
      out.push_back(c > 0x10FFFF ? u'\uFFFD' : static_cast<char16_t>(c));
    }
  }
  return out;
}

std::u16string RangeName(int32_t first, int32_t last) {
  char text[32];
  std::snprintf(text, sizeof text, "%d-%d", first, last);
  return Ascii(text);
}

// Three digits are a minimum width: file 7 is FILE007, file 1000 is FILE1000. Non-ASCII units of
// the extension become underscores.
std::u16string GeneratedFileName(int32_t number, std::u16string_view extension) {
  std::string ext;
  for (const char16_t c : extension) ext.push_back(c < 0x80 ? static_cast<char>(c) : '_');
  char text[kMaxGeneratedName + 1];
  std::snprintf(text, sizeof text, "FILE%03d.%s", number, ext.c_str());
  return Ascii(text);
}

// Puts `fresh` where `old` stands among `parent`'s children; `old` leaves with its subtree.
void ReplaceChild(CFileNode* parent, CFileNode* old, CFileNode* fresh) {
  // `old` must be a child of `parent`: if the search ran off the end, `fresh` would be hooked in
  // behind the last child. The sibling link is copied before it is cleared, which leaves `old`
  // free to be added elsewhere.
  CFileNode* previous = nullptr;
  for (CFileNode* c = parent->firstChild; c != nullptr && c != old; c = c->nextSibling) previous = c;
  fresh->parent = parent;
  fresh->nextSibling = old->nextSibling;
  if (previous == nullptr) {
    parent->firstChild = fresh;
  } else {
    previous->nextSibling = fresh;
  }
  if (parent->lastChild == old) parent->lastChild = fresh;
  old->parent = nullptr;
  old->nextSibling = nullptr;
}

// Tables indexed by type number hold every number a family declares.
int32_t TypeLimit() { return RawTypeCatalogue::Instance().TypeLimit(); }

// The downcast holds because MakeRoot, MakeFolder and MakeFile give their nodes
// CRAWFileProperties; a node with other properties must not be passed.
CRAWFileProperties* RawProperties(CFileNode* node) {
  return static_cast<CRAWFileProperties*>(node->properties);
}

}  // namespace

CRawTreeBuilder::CRawTreeBuilder(const ScanOptions& options)
    : options_(options),
      countByType(static_cast<size_t>(TypeLimit()), 0),
      folderByType(static_cast<size_t>(TypeLimit()), nullptr) {}

CRawTreeBuilder::~CRawTreeBuilder() = default;

void CRawTreeBuilder::Reset() {
  rootCreated = 0;
  finished = 0;
  root = nullptr;
  std::fill(countByType.begin(), countByType.end(), 0);
  std::fill(folderByType.begin(), folderByType.end(), nullptr);
  done.store(false);
  selected.assign(static_cast<size_t>(TypeLimit()), false);
  for (const int32_t typeId : options_.rawTypeIds) {
    if (typeId >= 0 && typeId < TypeLimit()) selected[static_cast<size_t>(typeId)] = true;
  }
}

CFileSystemNode* CRawTreeBuilder::Build(IIterator<CRawFileInfo*>* recordList, IIsClusterUsed* usedClusters,
                                        IDIRBuildCallback* progress, bool runThreaded) {
  Reset();
  if (options_.rawEnabled == 0) return nullptr;
  records = recordList;
  usedMap = usedClusters;
  callback = progress;
  threaded = runThreaded;
  if (!threaded) {
    Work();
    done.store(true);
    return root;
  }
  std::thread worker;
  try {
    worker = std::thread([this] {
      Work();
      done.store(true);
    });
  } catch (const std::system_error&) {
    return nullptr;
  }
  // Nothing to dispatch here: the callback updates its window itself.
  worker.join();
  return root;
}

void CRawTreeBuilder::Work() {
  MakeRoot();
  if (callback != nullptr) {
    const std::wstring text = LoadWideText(TEXT_DISPOSE_RAW_FILES);
    callback->BeginStep(text.c_str(), CountUnusedRecords());
  }
  WalkRecords();
  // Runs after a stopped walk too, so a partial tree still gets correct range names.
  NameLastSubfolders();
  if (callback != nullptr) callback->EndStep();
}

void CRawTreeBuilder::MakeRoot() {
  auto properties = std::make_unique<CRAWFileProperties>();
  properties->SetName(WideToUtf16(LoadWideText(TEXT_RAW_FILES)));
  properties->SetAttributes(ATTR_DIRECTORY);
  properties->SetState(FILE_STATE_RAW);
  properties->SetFolderRun();
  root = new CFileSystemNode();
  root->SetProperties(properties.release());
  root->SetVolumeLocation(0, 1);  // runs are sectors of the scanned device
  root->SetFileSystemType(FS_RAW);
  rootCreated = 1;
}

int32_t CRawTreeBuilder::CountUnusedRecords() {
  if (records == nullptr) return 0;
  int64_t count = 0;
  for (records->First(); !records->IsDone(); records->Next()) {
    const CRawFileInfo* record = records->CurrentItem();
    if (record == nullptr) continue;
    if (usedMap == nullptr || !usedMap->IsClusterUsed(record->startSector)) ++count;
  }
  // Counted in 64 bits and clamped, because the step total is an int32_t.
  return static_cast<int32_t>(std::min<int64_t>(count, std::numeric_limits<int32_t>::max()));
}

void CRawTreeBuilder::WalkRecords() {
  if (records == nullptr) return;
  for (records->First(); !records->IsDone(); records->Next()) {
    if (callback != nullptr) callback->Poll();
    const CRawFileInfo* record = records->CurrentItem();
    if (record == nullptr || !IsListed(*record)) continue;
    AddRecord(*record);
    // Tested after AddRecord, so the record on which the walk is stopped stays in the tree.
    if (callback != nullptr && callback->Advance(1) == -1) break;
  }
}

bool CRawTreeBuilder::IsListed(const CRawFileInfo& record) {
  // Only types the catalogue offers can be selected and named; other numbers are recorded
  // by the scan but never listed.
  if (record.typeId < 0 || record.typeId >= TypeLimit() || !selected[static_cast<size_t>(record.typeId)]) {
    return false;
  }
  if (RawTypeCatalogue::Instance().FindByType(record.typeId) == nullptr) return false;
  if (usedMap != nullptr && usedMap->IsClusterUsed(record.startSector)) return false;
  return record.length > 0;
}

// A type folder is made with the first listed file of its type, so a type without files gets none.
// File 300 still goes into the plain folder, which is then grouped; for file 301, (301 - 1) % 300
// is 0 and "301-600" is opened, and file 601 opens the next.
void CRawTreeBuilder::AddRecord(const CRawFileInfo& record) {
  const auto t = static_cast<size_t>(record.typeId);
  if (folderByType[t] == nullptr) {
    folderByType[t] = MakeFolder(TypeFolderName(record.typeId));
    root->AddChild(folderByType[t]);
  }
  const int32_t n = ++countByType[t];
  CFileNode* file = MakeFile(record, n);
  CFileNode* folder = folderByType[t];
  if (n <= RAW_FOLDER_FILE_LIMIT) {
    folder->AddChild(file);
    if (n == RAW_FOLDER_FILE_LIMIT) GroupFirstFolder(record.typeId);
    return;
  }
  // Past the first 300 the type folder holds only subfolders, newest first.
  if ((n - 1) % RAW_FOLDER_FILE_LIMIT == 0)
    folder->AddChild(MakeFolder(RangeName(n, n + RAW_FOLDER_FILE_LIMIT - 1)));
  // Depends on the newest subfolder being the first child, as NameLastSubfolders does.
  folder->firstChild->AddChild(file);
}

// The full type folder becomes "1-300" inside a fresh type folder that takes its place.
void CRawTreeBuilder::GroupFirstFolder(int32_t typeId) {
  const auto t = static_cast<size_t>(typeId);
  CFileNode* full = folderByType[t];
  RawProperties(full)->SetName(RangeName(1, RAW_FOLDER_FILE_LIMIT));
  CFileNode* fresh = MakeFolder(TypeFolderName(typeId));
  // The full folder has to leave the root before it is added to `fresh`, as a node has a single
  // parent and sibling link. Replacing it in place keeps the type's position under the root, and
  // the new folderByType entry sends later files to `fresh`.
  ReplaceChild(root, full, fresh);
  fresh->AddChild(full);
  folderByType[t] = fresh;
}

void CRawTreeBuilder::NameLastSubfolders() {
  for (size_t t = 0; t < countByType.size(); ++t) {
    const int32_t count = countByType[t];
    if (count <= RAW_FOLDER_FILE_LIMIT || folderByType[t] == nullptr) continue;
    CFileNode* newest = folderByType[t]->firstChild;
    if (newest == nullptr) continue;
    // With 750 files, 749 / 300 * 300 + 1 is 601 and the name becomes "601-750"; with exactly 600
    // it is 301, and "301-600" stays as it was.
    const int32_t first = (count - 1) / RAW_FOLDER_FILE_LIMIT * RAW_FOLDER_FILE_LIMIT + 1;
    RawProperties(newest)->SetName(RangeName(first, count));
  }
  finished = 1;
}

CFileNode* CRawTreeBuilder::MakeFolder(const std::u16string& name) {
  auto properties = std::make_unique<CRAWFileProperties>();
  properties->SetName(name);
  properties->SetAttributes(ATTR_DIRECTORY);
  properties->SetState(FILE_STATE_RAW);
  properties->SetFolderRun();
  auto* node = new CFileNode();
  node->SetProperties(properties.release());
  return node;
}

CFileNode* CRawTreeBuilder::MakeFile(const CRawFileInfo& record, int32_t number) {
  const RawTypeEntry* entry = RawTypeCatalogue::Instance().FindByType(record.typeId);
  auto properties = std::make_unique<CRAWFileProperties>();
  properties->SetFromRecord(record);
  properties->SetName(GeneratedFileName(number, entry != nullptr ? entry->extension : std::u16string_view{}));
  properties->SetAttributes(ATTR_ARCHIVE);
  properties->SetState(0);
  auto* node = new CFileNode();
  node->SetProperties(properties.release());
  return node;
}

std::u16string CRawTreeBuilder::TypeFolderName(int32_t typeId) const {
  const RawTypeEntry* entry = RawTypeCatalogue::Instance().FindByType(typeId);
  if (entry == nullptr) return {};
  return std::u16string(entry->displayName.empty() ? entry->extension : entry->displayName);
}

std::wstring CRawTreeBuilder::LoadWideText(int32_t textId) {
  std::wstring text;
  if (callback != nullptr) {
    callback->LoadText(&text, textId);
  } else {
    text.assign(LoadDefaultText(textId));
  }
  return text;
}

}  // namespace velmora
