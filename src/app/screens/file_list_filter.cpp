/*
 * Decides which files the list shows, how their state and verdict read, and which ones Select All
 * checks. The state comes from the flags in the file's properties, the verdict from FileVerdicts,
 * and the kind from the name alone. FileListFilter::Passes joins the three into one answer; the
 * proxy asks it for each row it is offered, and the two Select All functions ask it through Pick.
 * Those two first gather the nodes and then hand them to BrowserChecks in a single call.
 */
#include "app/screens/file_list_filter.h"

#include <QGuiApplication>
#include <QMimeDatabase>
#include <QPainter>
#include <QPalette>
#include <QPixmap>
#include <array>

#include "app/file_verdicts.h"
#include "app/screens/browser_checks.h"
#include "app/screens/ui_text.h"
#include "filetree/file_flags.h"
#include "filetree/file_node.h"

namespace velmora {
namespace {

QString Qs(UiText id) { return QString::fromStdString(Text(id)); }

// Lightness runs from 0 to 255, so a list background in the lower half counts as a dark theme.
bool IsDark() { return QGuiApplication::palette().color(QPalette::Base).lightness() < 128; }

QString NameOf(const CFileNode* node) {
  // The cast is there because GetProperties is called on a non-const node; nothing is changed
  // through it. The view carries its own length, so the name needs no terminator, and QString
  // takes a copy.
  const std::u16string_view name = NameView(node ? const_cast<CFileNode*>(node)->GetProperties() : nullptr);
  return QString::fromUtf16(name.data(), static_cast<qsizetype>(name.size()));
}

QColor BadgeColour(FileVerdict verdict, bool dark) {
  switch (verdict) {
    case FileVerdict::Intact:
      return dark ? QColor(0x6c, 0xd6, 0x6c) : QColor(0x1e, 0x8a, 0x2e);
    case FileVerdict::Damaged:
      return DamagedColour();
    case FileVerdict::Overwritten:
      return dark ? QColor(0xff, 0x70, 0x70) : QColor(0xc0, 0x10, 0x10);
    case FileVerdict::Unchecked:
      break;
  }
  // Unchecked leaves the switch for this grey, as would a value outside the enum.
  return dark ? QColor(0xa0, 0xa0, 0xa0) : QColor(0x80, 0x80, 0x80);
}

// A round badge in the verdict's colour with its sign in the palette's base colour: a tick,
// a bar (damaged), a cross, a question mark.
QIcon DrawBadge(FileVerdict verdict, bool dark) {
  QPixmap badge(16, 16);
  badge.fill(Qt::transparent);
  QPainter painter(&badge);
  painter.setRenderHint(QPainter::Antialiasing);
  painter.setPen(Qt::NoPen);
  painter.setBrush(BadgeColour(verdict, dark));
  painter.drawEllipse(QRectF(1, 1, 14, 14));
  QPen sign(dark ? QColor(0x20, 0x20, 0x20) : Qt::white, 2.0, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin);
  painter.setPen(sign);
  painter.setBrush(Qt::NoBrush);
  switch (verdict) {
    case FileVerdict::Intact: {
      const QPointF tick[] = {{4.5, 8.5}, {7, 11}, {11.5, 5}};
      painter.drawPolyline(tick, 3);
      break;
    }
    case FileVerdict::Damaged:
      painter.drawLine(QPointF(8, 4.5), QPointF(8, 8.5));
      painter.drawPoint(QPointF(8, 11.5));
      break;
    case FileVerdict::Overwritten:
      painter.drawLine(QPointF(5, 5), QPointF(11, 11));
      painter.drawLine(QPointF(11, 5), QPointF(5, 11));
      break;
    case FileVerdict::Unchecked:
      // Qt counts arc angles in sixteenths of a degree, anticlockwise from three o'clock. The hook
      // of the question mark starts at nine o'clock and runs 270 degrees clockwise to six o'clock,
      // the point (8, 8.5) where the stem below begins.
      painter.drawArc(QRectF(5.5, 3.5, 5, 5), 180 * 16, -270 * 16);
      painter.drawLine(QPointF(8, 8.5), QPointF(8, 9.5));
      painter.drawPoint(QPointF(8, 12));
      break;
  }
  painter.end();
  return QIcon(badge);
}

bool IsOverwritten(const CFileNode* node) { return FileVerdicts::Of(node) == FileVerdict::Overwritten; }

}  // namespace

FileStateKind StateKindOf(const CFileNode* node) {
  IFileProperties* p = node ? const_cast<CFileNode*>(node)->GetProperties() : nullptr;
  // A node without properties counts as live, so deletedOnly hides it.
  if (p == nullptr) return FileStateKind::Live;
  // Several bits can be set at once, so the order of the tests decides: a file both deleted and
  // guessed reads as Guessed, and one both lost and deleted as Found.
  const uint8_t state = p->GetState();
  // A guessed first letter or a chain laid out from the first cluster is what every FAT
  // deletion costs; a second place offered for a file is a guess of its own.
  if ((state & FILE_STATE_GUESSED_LOCATION) != 0) return FileStateKind::Guessed;
  if ((state & (FILE_STATE_RAW | FILE_STATE_RAW_ITEM | FILE_STATE_LOST)) != 0) return FileStateKind::Found;
  if ((state & FILE_STATE_DELETED) != 0) return FileStateKind::Deleted;
  return FileStateKind::Live;
}

QString StateText(FileStateKind state) {
  switch (state) {
    case FileStateKind::Deleted:
      return Qs(UiText::StateDeleted);
    case FileStateKind::Found:
      return Qs(UiText::StateFound);
    case FileStateKind::Guessed:
      return Qs(UiText::StateGuessed);
    case FileStateKind::Live:
      break;
  }
  return Qs(UiText::StateLive);
}

QString VerdictText(FileVerdict verdict) {
  switch (verdict) {
    case FileVerdict::Intact:
      return Qs(UiText::VerdictIntact);
    case FileVerdict::Damaged:
      return Qs(UiText::VerdictDamaged);
    case FileVerdict::Overwritten:
      return Qs(UiText::VerdictOverwritten);
    case FileVerdict::Unchecked:
      break;
  }
  return Qs(UiText::VerdictUnchecked);
}

QIcon VerdictIcon(FileVerdict verdict) {
  // One set per palette kind, so that a theme switched while the page is open gets its own.
  static std::array<std::array<QIcon, 4>, 2> icons;
  const bool dark = IsDark();
  // The verdict's number is the index, so the enum values must stay within 0 to 3 or the array has
  // to grow. Each badge is drawn on first use and then kept until exit.
  QIcon& icon = icons[dark ? 1 : 0][static_cast<size_t>(verdict)];
  if (icon.isNull()) icon = DrawBadge(verdict, dark);
  return icon;
}

// Kept apart from the enum's own values, so that the sort order does not depend on how the
// verdicts are numbered.
int VerdictRank(FileVerdict verdict) {
  switch (verdict) {
    case FileVerdict::Overwritten:
      return 0;
    case FileVerdict::Damaged:
      return 1;
    case FileVerdict::Unchecked:
      return 2;
    case FileVerdict::Intact:
      break;
  }
  return 3;
}

FileKind KindOfName(const QString& name) {
  static const QMimeDatabase mimes;
  // MatchExtension looks at the name only and never opens a file, which matters because the name
  // belongs to a file on the scanned device, not to a local path.
  const QMimeType type = mimes.mimeTypeForFile(name, QMimeDatabase::MatchExtension);
  if (type.isDefault()) return FileKind::Any;
  const QString mime = type.name();
  if (mime.startsWith(QLatin1String("image/"))) return FileKind::Pictures;
  if (mime.startsWith(QLatin1String("video/"))) return FileKind::Videos;
  // These are prefixes, so one entry covers a family: the openxmlformats one takes in the word
  // processing, spreadsheet and presentation types alike.
  static const char* const documents[] = {"application/pdf",
                                          "application/msword",
                                          "application/rtf",
                                          "application/vnd.ms-excel",
                                          "application/vnd.ms-powerpoint",
                                          "application/vnd.openxmlformats-officedocument",
                                          "application/vnd.oasis.opendocument",
                                          "text/"};
  for (const char* prefix : documents) {
    if (mime.startsWith(QLatin1String(prefix))) return FileKind::Documents;
  }
  // Any means here that the name fits none of the offered kinds, so such a file shows only while
  // the filter's kind is Any too.
  return FileKind::Any;
}

bool FileListFilter::Passes(const CFileNode* node) const {
  if (node == nullptr) return false;
  if (node->IsFolder()) return true;
  if (hideOverwritten && IsOverwritten(node)) return false;
  if (deletedOnly && StateKindOf(node) == FileStateKind::Live) return false;
  // The name is looked up last and only when a kind is chosen, which spares the default filter a
  // MIME lookup for every file.
  return kind == FileKind::Any || KindOfName(NameOf(node)) == kind;
}

namespace {

// The nodes Select All checks: `filter`'s files less the overwritten ones, counted.
uint32_t Pick(CFileNode* node, const FileListFilter& filter, std::vector<CFileNode*>& out) {
  FileListFilter shown = filter;
  shown.hideOverwritten = false;
  if (!shown.Passes(node)) return 0;
  if (IsOverwritten(node)) return 1;
  out.push_back(node);
  return 0;
}

}  // namespace

uint32_t CheckAllButOverwritten(BrowserChecks& checks, CFileNode* folder, const FileListFilter& filter) {
  if (folder == nullptr) return 0;
  std::vector<CFileNode*> picked;
  uint32_t leftOut = 0;
  // Every file below `folder`, without recursion.
  std::vector<CFileNode*> stack;
  for (CFileNode* c = folder->firstChild; c != nullptr; c = c->nextSibling) stack.push_back(c);
  while (!stack.empty()) {
    // Taking nodes from the end visits siblings last to first, so `picked` is not in list order.
    CFileNode* node = stack.back();
    stack.pop_back();
    if (node->IsFolder()) {
      for (CFileNode* c = node->firstChild; c != nullptr; c = c->nextSibling) stack.push_back(c);
      // An empty folder is checked as itself: it is saved as an empty folder.
      if (node->firstChild == nullptr) picked.push_back(node);
      continue;
    }
    leftOut += Pick(node, filter, picked);
  }
  checks.SetEach(picked, true);
  return leftOut;
}

uint32_t CheckEachButOverwritten(BrowserChecks& checks, const std::vector<CFileNode*>& nodes,
                                 const FileListFilter& filter) {
  std::vector<CFileNode*> picked;
  uint32_t leftOut = 0;
  for (CFileNode* node : nodes) {
    // A listed folder is taken as itself, whatever the filter. A null node goes to Pick, which
    // ignores it.
    if (node != nullptr && node->IsFolder()) {
      picked.push_back(node);
    } else {
      leftOut += Pick(node, filter, picked);
    }
  }
  checks.SetEach(picked, true);
  return leftOut;
}

QString LeftOutText(uint32_t count) {
  if (count == 0) return {};
  return QString::fromStdString(CountText(UiText::LeftOutOverwritten, UiText::LeftOutOverwrittenOne, count))
      .arg(count);
}

void FileFilterProxy::SetFilter(const FileListFilter& filter) {
  filter_ = filter;
  // The rows were judged by the old filter, so the proxy has to ask filterAcceptsRow again, and
  // only after the new one is stored.
  invalidateFilter();
}

bool FileFilterProxy::filterAcceptsRow(int sourceRow, const QModelIndex& sourceParent) const {
  const QModelIndex index = sourceModel()->index(sourceRow, 0, sourceParent);
  // The model hands the node over as a void pointer under NODE_ROLE. A row without one yields
  // null, which Passes refuses.
  return filter_.Passes(static_cast<CFileNode*>(index.data(NODE_ROLE).value<void*>()));
}

}  // namespace velmora
