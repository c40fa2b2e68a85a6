#include "app/screens/save_result_text.h"

#include "app/format_byte_size.h"
#include "app/screens/ui_text.h"

namespace velmora {
namespace {

QString Q(UiText id) { return QString::fromStdString(Text(id)); }
QString Counted(UiText many, UiText one, uint64_t count) {
  return QString::fromStdString(CountText(many, one, count)).arg(count);
}

}  // namespace

QStringList SaveResultLines(const SaveSummary& summary) {
  QStringList lines;
  const QString bytes = QString::fromStdString(FormatByteSize(static_cast<int64_t>(summary.bytesSaved)));
  if (summary.stopped) {
    lines << Q(UiText::SaveCancelled);
    lines << Counted(UiText::SavedBeforeStop, UiText::SavedBeforeStopOne, summary.filesSaved);
  } else {
    lines << Q(UiText::SaveCompleted);
    lines << Counted(UiText::FilesSavedCount, UiText::FilesSavedCountOne, summary.filesSaved).arg(bytes);
  }
  // Only what happened is told: a line per kind of trouble there was.
  if (summary.filesDamaged > 0) lines << Q(UiText::FilesDamagedCount).arg(summary.filesDamaged);
  if (summary.filesFailed > 0)
    lines << Counted(UiText::FilesFailedCount, UiText::FilesFailedCountOne, summary.filesFailed);
  if (summary.filesSkipped > 0)
    lines << Counted(UiText::FilesSkippedCount, UiText::FilesSkippedCountOne, summary.filesSkipped);
  return lines;
}

QStringList SaveFailureLines(const SaveSummary& summary) {
  QStringList lines;
  for (const auto& [path, reason] : summary.failures)
    lines << QString::fromStdString(path) + QStringLiteral(": ") + QString::fromStdString(reason);
  return lines;
}

}  // namespace velmora
