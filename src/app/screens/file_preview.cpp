/*
 * Supplies the preview with its content: the refusal check, paths for temporary copies, and text
 * lines, hex rows and pictures read from such a copy. TextLines scans the file once on Open to
 * settle the encoding and record where lines start, and later seeks to the one line asked for;
 * HexRows needs only the file size and works out each offset. Both keep their file open between
 * calls, and Open must have succeeded before rows or lines are asked for. Pictures go through
 * QImageReader, and thumbnails are then shrunk to their box.
 */
#include "app/screens/file_preview.h"

#include <QDir>
#include <QImageReader>
#include <QStandardPaths>
#include <QStringDecoder>
#include <cmath>

#include "filetree/file_flags.h"
#include "filetree/file_properties.h"

namespace velmora {
namespace {

constexpr qint64 INDEX_BLOCK = 1 << 20;

// The folder temporary copies go below: the user's runtime folder (private, in memory) when
// there is one, else the temporary folder.
QString TempParent() {
  const QByteArray runtime = qgetenv("XDG_RUNTIME_DIR");
  // The variable can name a folder that does not exist, and a temporary folder could not be made
  // below it.
  if (!runtime.isEmpty() && QDir(QString::fromLocal8Bit(runtime)).exists())
    return QString::fromLocal8Bit(runtime);
  return QDir::tempPath();
}

}  // namespace

std::optional<UiText> PreviewRefusal(CFileNode* node) {
  IFileProperties* properties = node != nullptr ? node->GetProperties() : nullptr;
  if (properties == nullptr || properties->GetSize() == 0) return UiText::CannotPreview;
  const uint32_t valid = properties->GetValidFields();
  if ((valid & PROP_ATTRIBUTES) == 0) return std::nullopt;
  const uint16_t attributes = properties->GetAttributes();
  if (attributes & ATTR_DIRECTORY) return UiText::CannotPreviewFolder;
  if (attributes & ATTR_ENCRYPTED) return UiText::CannotPreviewEncrypted;
  if ((valid & PROP_SIZE) == 0) return std::nullopt;
  // The limit itself still passes: 83886080 bytes are previewed, one byte more is refused.
  if (properties->GetSize() > MAX_PREVIEW_BYTES) return UiText::PreviewTooBig;
  return std::nullopt;
}

// QTemporaryDir replaces the six X with random characters, so two running processes do not share a
// folder.
PreviewTempFolder::PreviewTempFolder() : dir_(TempParent() + QStringLiteral("/velmora-preview-XXXXXX")) {}

PreviewTempFolder& PreviewTempFolder::Instance() {
  static PreviewTempFolder folder;
  return folder;
}

// Only hands out a name; the caller makes the file. Each call ends the life of the path given
// before, so a view must be done with its copy before the next one is asked for. The counter is
// written in hexadecimal and never repeats in a run: the tenth name holds "a".
QString PreviewTempFolder::NewFilePath() {
  if (!last_.isEmpty()) Remove(last_);
  last_ = dir_.filePath(QStringLiteral("`!@%1.tmp").arg(++counter_, 0, 16));
  return last_;
}

void PreviewTempFolder::Remove(const QString& path) {
  // The writer gives the copy the attributes the scan found, read-only among them.
  QFile::setPermissions(path, QFileDevice::ReadOwner | QFileDevice::WriteOwner);
  // The results are ignored, so a path whose file was never made does no harm here.
  QFile::remove(path);
}

TextEncoding DetectTextEncoding(const QByteArray& head) {
  if (head.startsWith("\xEF\xBB\xBF")) return TextEncoding::Utf8;
  if (head.startsWith("\xFF\xFE")) return TextEncoding::Utf16Le;
  if (head.startsWith("\xFE\xFF")) return TextEncoding::Utf16Be;
  // A stateful decoder leaves a character cut at the block's end pending, not an error.
  QStringDecoder decoder(QStringDecoder::Utf8);
  // Decoding serves only to set the error state. Plain ASCII passes as UTF-8, while a lone 0xE9
  // before a space is an error and makes the file Latin-1.
  const QString decoded = decoder.decode(head);
  (void)decoded;
  return decoder.hasError() ? TextEncoding::Latin1 : TextEncoding::Utf8;
}

bool TextLines::Open(const QString& path) {
  file_.setFileName(path);
  starts_.clear();
  if (!file_.open(QIODevice::ReadOnly)) return false;
  starts_.push_back(0);
  char before = 0;
  uint64_t offset = 0;
  QByteArray block;
  bool first = true;
  while (!(block = file_.read(INDEX_BLOCK)).isEmpty()) {
    // The first block settles the encoding for the whole file; bytes further on are not judged
    // again.
    if (first) encoding_ = DetectTextEncoding(block);
    first = false;
    for (qsizetype i = 0; i < block.size(); ++i) {
      const char byte = block[i];
      // The parity tests below need the offset in the file, not in the block. `before` is likewise
      // carried from block to block, so a line feed unit split between two blocks is still found.
      const uint64_t at = offset + static_cast<uint64_t>(i);
      bool lineFeed = false;
      switch (encoding_) {
        case TextEncoding::Utf8:
          // No byte of a multi-byte UTF-8 character is below 0x80, so 0x0A can only be a line
          // feed.
          lineFeed = byte == '\n';
          break;
        case TextEncoding::Latin1:
          lineFeed = byte == '\n' && static_cast<unsigned char>(before) <= 0x7F;
          break;
        case TextEncoding::Utf16Le:
          // The unit 0x000A ends at an odd offset: 0x0A then 0x00.
          lineFeed = byte == 0 && before == '\n' && at % 2 == 1;
          break;
        case TextEncoding::Utf16Be:
          // In big-endian order the unit is 0x00 then 0x0A. Without the parity test, a unit ending
          // in 0x00 followed by one starting with 0x0A would pass for a line break.
          lineFeed = byte == '\n' && before == 0 && at % 2 == 1;
          break;
      }
      if (lineFeed) starts_.push_back(at + 1);
      before = byte;
    }
    offset += static_cast<uint64_t>(block.size());
  }
  // A break as the last byte opens no further line.
  if (starts_.size() > 1 && starts_.back() == offset) starts_.pop_back();
  return true;
}

QByteArray TextLines::Line(size_t index) {
  if (index >= starts_.size() || !file_.seek(static_cast<qint64>(starts_[index]))) return {};
  // The next line's start closes this one, and the last line runs to the end of the file. The
  // length therefore includes the line break, which is trimmed below.
  const uint64_t end = index + 1 < starts_.size() ? starts_[index + 1] : static_cast<uint64_t>(file_.size());
  const qint64 length = std::min<qint64>(static_cast<qint64>(end - starts_[index]), MAX_LINE_BYTES);
  QByteArray line = file_.read(length);
  if (encoding_ == TextEncoding::Utf16Le || encoding_ == TextEncoding::Utf16Be) {
    // Whole units only; then the line feed and carriage return units.
    if (line.size() % 2 != 0) line.chop(1);
    const bool little = encoding_ == TextEncoding::Utf16Le;
    while (line.size() >= 2) {
      // The low byte of the last unit comes second to last in little-endian order and last in
      // big-endian order. The loop takes off carriage return and line feed one unit at a time.
      const char low = line[line.size() - (little ? 2 : 1)];
      const char high = line[line.size() - (little ? 1 : 2)];
      if (high != 0 || (low != '\n' && low != '\r')) break;
      line.chop(2);
    }
    return line;
  }
  while (line.endsWith('\n') || line.endsWith('\r')) line.chop(1);
  return line;
}

QString TextLines::LineText(size_t index) {
  QByteArray line = Line(index);
  if (index == 0) {
    if (encoding_ == TextEncoding::Utf8 && line.startsWith("\xEF\xBB\xBF")) line.remove(0, 3);
    if (encoding_ != TextEncoding::Utf8 && encoding_ != TextEncoding::Latin1 && line.size() >= 2)
      line.remove(0, 2);
  }
  switch (encoding_) {
    case TextEncoding::Utf8:
      return QString::fromUtf8(line);
    case TextEncoding::Utf16Le:
      return QStringDecoder(QStringDecoder::Utf16LE).decode(line);
    case TextEncoding::Utf16Be:
      return QStringDecoder(QStringDecoder::Utf16BE).decode(line);
    case TextEncoding::Latin1:
      break;
  }
  return QString::fromLatin1(line);
}

bool HexRows::Open(const QString& path) {
  file_.setFileName(path);
  if (!file_.open(QIODevice::ReadOnly)) return false;
  size_ = static_cast<uint64_t>(file_.size());
  return true;
}

QString HexRows::Row(uint64_t row) {
  if (row == 0) return HexHeaderText();
  // Row 0 is the header, so the data starts at row 1: row 3 shows offset 32.
  const uint64_t offset = (row - 1) * 16;
  if (offset >= size_ || !file_.seek(static_cast<qint64>(offset))) return {};
  return HexRowText(offset, file_.read(16));
}

QString HexHeaderText() {
  return QStringLiteral("  OFFSET   0  1  2  3  4  5  6  7   8  9  A  B  C  D  E  F");
}

QString HexRowText(uint64_t offset, const QByteArray& bytes) {
  QString text = QString::asprintf("%08llX  ", static_cast<unsigned long long>(offset));
  QString characters;
  for (qsizetype i = 0; i < 16; ++i) {
    if (i == 8) text += QLatin1Char(' ');
    if (i < bytes.size()) {
      const auto byte = static_cast<unsigned char>(bytes[i]);
      text += QString::asprintf("%02X ", byte);
      characters += byte < 0x20 || byte > 0x7E ? QLatin1Char('.') : QLatin1Char(static_cast<char>(byte));
    } else {
      // A missing byte takes the same three columns as a printed one, so the characters of a short
      // last row line up with those above.
      text += QStringLiteral("   ");
    }
  }
  return text + QLatin1Char(' ') + characters;
}

QImage LoadPicture(const QString& path) {
  QImageReader reader(path);
  // The reader turns the image by its Exif orientation only when asked, and must be told before
  // read().
  reader.setAutoTransform(true);
  QImage image = reader.read();
  if (image.isNull() || image.width() == 0 || image.height() == 0) return {};
  return image.convertToFormat(QImage::Format_ARGB32);
}

QSize FitPicture(QSize picture, QSize area) {
  if (picture.width() < area.width() && picture.height() < area.height()) return picture;
  // An empty side has to be caught before the ratios below, which divide by the heights.
  if (picture.isEmpty() || area.isEmpty()) return {};
  const double ratio = static_cast<double>(picture.width()) / picture.height();
  const double areaRatio = static_cast<double>(area.width()) / area.height();
  // The side that meets the area first is set to it and the other follows from the ratio. For an
  // area of 88 by 64, a picture of 4000 by 1000 becomes 88 by 22, and one of 4000 by 3000 becomes
  // 85 by 64.
  if (ratio > areaRatio) return {area.width(), static_cast<int>(std::lround(area.width() / ratio))};
  return {static_cast<int>(std::lround(area.height() * ratio)), area.height()};
}

QImage LoadThumbnail(const QString& path) {
  QImageReader reader(path);
  reader.setAutoTransform(true);
  QSize size = reader.size();
  // A camera JPEG decodes far faster at an eighth of its size, and a thumbnail needs less.
  if (size.isValid() && size.width() > THUMBNAIL_BOX.width() * 4 &&
      size.height() > THUMBNAIL_BOX.height() * 4 && reader.supportsOption(QImageIOHandler::ScaledSize)) {
    // Sides above four times the box leave at least the box after the division, so the smooth
    // scaling below never has to enlarge: 4000 by 3000 is decoded at 1000 by 750.
    reader.setScaledSize(size / 4);
  }
  QImage image = reader.read();
  if (image.isNull() || image.width() == 0 || image.height() == 0) return {};
  // Measured on the decoded image, not on the size read above, because turning it upright can swap
  // width and height.
  const QSize box = image.width() > THUMBNAIL_BOX.width() || image.height() > THUMBNAIL_BOX.height()
                        ? FitPicture(image.size(), THUMBNAIL_BOX)
                        : image.size();
  if (box != image.size()) image = image.scaled(box, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
  return image.convertToFormat(QImage::Format_ARGB32);
}

}  // namespace velmora
