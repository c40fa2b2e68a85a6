// What the preview window and the thumbnails decide, without widgets: whether a file can be
// previewed, the private folder its temporary copy goes to, the text view's line index
// and the hex view's rows (both read from the file on demand, never the whole file), and
// pictures decoded upright and fitted to a box.
#pragma once

#include <QByteArray>
#include <QFile>
#include <QImage>
#include <QSize>
#include <QString>
#include <QTemporaryDir>
#include <cstdint>
#include <memory>
#include <optional>
#include <vector>

#include "app/screens/ui_text.h"
#include "filetree/file_node.h"

namespace velmora {

// Larger files are not previewed: the copy is made before the window opens.
inline constexpr int64_t MAX_PREVIEW_BYTES = int64_t{80} << 20;

// The refusal of a file that cannot be previewed, as the text of its message; nullopt when
// it can. Attributes and size are judged only where the scan says they are known.
std::optional<UiText> PreviewRefusal(CFileNode* node);

// A folder of the process's own for temporary copies: below $XDG_RUNTIME_DIR when set
// (private to the user, in memory), else below $TMPDIR or /tmp; mode 0700, never beside
// the scanned source. It and whatever is left in it go when the object goes (at exit for
// Instance()).
class PreviewTempFolder {
 public:
  PreviewTempFolder();
  static PreviewTempFolder& Instance();

  bool IsValid() const { return dir_.isValid(); }
  QString Path() const { return dir_.path(); }
  // A fresh path in the folder that does not exist yet; the file made at the previous
  // path is deleted first, so at most one copy lies there at a time.
  QString NewFilePath();
  // Deletes the file at `path` (read-only or not).
  static void Remove(const QString& path);

 private:
  QTemporaryDir dir_;
  QString last_;
  uint64_t counter_ = 0;
};

// How the text view decodes a file, told from its first block: a byte-order mark names
// UTF-8 or UTF-16; else bytes that are valid UTF-8 are UTF-8; anything else is shown as
// Latin-1 (one byte a character).
enum class TextEncoding { Utf8, Utf16Le, Utf16Be, Latin1 };

// The text view's lines: offsets where lines start. In UTF-8 every 0x0A byte starts a new
// line, in UTF-16 every line-feed unit. In Latin-1 a 0x0A byte starts a new line unless the
// byte before it is 0x80 or more (the second byte of a double-byte character). The file is
// read in 1 MiB blocks once; only the start offsets are kept.
class TextLines {
 public:
  // False when the file cannot be opened.
  bool Open(const QString& path);
  size_t LineCount() const { return starts_.size(); }
  // The bytes of line `index` without its line break, at most MAX_LINE_BYTES.
  QByteArray Line(size_t index);
  // Line `index` decoded, without a byte-order mark.
  QString LineText(size_t index);
  TextEncoding Encoding() const { return encoding_; }

  static constexpr qint64 MAX_LINE_BYTES = 1024;

 private:
  QFile file_;
  std::vector<uint64_t> starts_;
  TextEncoding encoding_ = TextEncoding::Latin1;
};

// The encoding of a file whose first bytes are `head`.
TextEncoding DetectTextEncoding(const QByteArray& head);

// The hex view's rows: row 0 is the header, row r >= 1 shows the 16 bytes at (r - 1) * 16.
class HexRows {
 public:
  bool Open(const QString& path);
  // Header plus one row per 16 bytes (the last may be shorter).
  uint64_t RowCount() const { return 1 + (size_ + 15) / 16; }
  // "  OFFSET  " and the column numbers; or the offset as "%08X", the bytes as "%02X " with
  // an extra space after the eighth, and the bytes as characters (below 0x20 and above 0x7E
  // shown as "."). Reads the row's bytes from the file.
  QString Row(uint64_t row);

 private:
  QFile file_;
  uint64_t size_ = 0;
};

// The hex text of one row's bytes at `offset`.
QString HexRowText(uint64_t offset, const QByteArray& bytes);
QString HexHeaderText();

// The picture in `path` decoded by Qt's image plug-ins and turned upright by its Exif
// orientation; a null image when it does not decode or has no width or height.
QImage LoadPicture(const QString& path);

// The size `picture` is drawn at inside `area`: its own size when smaller in both
// directions, else scaled to fit with its aspect kept, each side rounded.
QSize FitPicture(QSize picture, QSize area);

// The thumbnail box of a cell.
inline constexpr QSize THUMBNAIL_BOX{88, 64};

// The picture in `path` fitted to THUMBNAIL_BOX (no larger than it was), upright; null when
// it does not decode. Large JPEGs are decoded at a reduced scale.
QImage LoadThumbnail(const QString& path);

}  // namespace velmora
