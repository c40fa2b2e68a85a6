#include "gui/search_dialog.h"

#include <QDialogButtonBox>
#include <QFormLayout>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QMessageBox>
#include <QMimeDatabase>
#include <QVBoxLayout>
#include <map>

#include "app/name_matcher.h"
#include "app/screens/product_config.h"
#include "gui/file_browser_page.h"
#include "gui/texts.h"

namespace velmora::gui {
namespace {

// FILETIME counts 100-ns ticks from 1601-01-01.
constexpr int64_t FILETIME_UNIX_EPOCH = 116444736000000000LL;
// One millisecond is 10000 ticks of 100 ns.
constexpr int64_t TICKS_PER_MS = 10000;
constexpr int64_t DAY_MS = 24LL * 3600 * 1000;

// Scales Unix milliseconds to ticks and moves the origin to 1601: one second after the Unix epoch,
// 1000 ms, becomes 10000000 + 116444736000000000 = 116444736010000000.
FileTime ToFileTime(const QDateTime& time) {
  return static_cast<FileTime>(time.toMSecsSinceEpoch() * TICKS_PER_MS + FILETIME_UNIX_EPOCH);
}

// The file types the system knows, by description, each with its masks; built once.
const std::map<QString, QStringList>& FileTypes() {
  static const std::map<QString, QStringList> types = [] {
    std::map<QString, QStringList> out;
    for (const QMimeType& type : QMimeDatabase().allMimeTypes()) {
      if (type.globPatterns().isEmpty() || type.name() == QLatin1String("inode/directory")) continue;
      QString description = type.comment();
      if (description.isEmpty()) continue;
      // The first letter is raised before the description is used as a key, so types whose
      // descriptions then match share one entry.
      description[0] = description[0].toUpper();
      for (const QString& glob : type.globPatterns()) {
        // Only masks of the "*." form are kept, each once per description.
        if (glob.startsWith(QLatin1String("*.")) && !out[description].contains(glob))
          out[description].append(glob);
      }
      // A type with only other patterns, such as a fixed file name, has no masks to offer. The
      // lookup itself may create the empty entry, and erase() takes it out again.
      if (out[description].isEmpty()) out.erase(description);
    }
    return out;
  }();
  return types;
}

}  // namespace

SearchDialog::SearchDialog(FileBrowserPage* page) : QDialog(page), page_(page) {
  setObjectName(QStringLiteral("searchDialog"));
  setWindowTitle(T(UiText::SearchFiles));
  auto* layout = new QVBoxLayout(this);
  layout->addWidget(new QLabel(T(UiText::SearchNameLabel), this));
  name_ = new QLineEdit(this);
  layout->addWidget(name_);
  autoSelect_ = new QCheckBox(T(UiText::AutoSelectFiles), this);
  layout->addWidget(autoSelect_);
  // The whole card (every volume and the carved files), or the folder shown in the list.
  auto* whereRow = new QHBoxLayout();
  whereRow->addWidget(new QLabel(T(UiText::SearchLocation), this));
  location_ = new QComboBox(this);
  location_->setObjectName(QStringLiteral("searchLocation"));
  location_->addItem(T(UiText::WholeCard));
  CFileNode* folder = page_->CurrentFolder();
  if (folder != nullptr && folder != page_->Root()) location_->addItem(NodeDisplayName(folder));
  whereRow->addWidget(location_, 1);
  layout->addLayout(whereRow);

  type_ = new QGroupBox(T(UiText::CriterionType), this);
  type_->setCheckable(true);
  type_->setChecked(false);
  typeList_ = new QComboBox(type_);
  typeList_->addItem(T(UiText::AllFiles));
  for (const auto& [description, masks] : FileTypes()) typeList_->addItem(description, masks);
  (new QVBoxLayout(type_))->addWidget(typeList_);
  layout->addWidget(type_);

  date_ = new QGroupBox(T(UiText::CriterionDate), this);
  date_->setCheckable(true);
  date_->setChecked(false);
  auto* dateGrid = new QGridLayout(date_);
  dateWhich_ = new QComboBox(date_);
  dateWhich_->addItems({T(UiText::DateModified), T(UiText::DateCreated), T(UiText::DateAccessed)});
  lastMonths_ = new QRadioButton(T(UiText::InLast), date_);
  lastDays_ = new QRadioButton(T(UiText::InLast), date_);
  range_ = new QRadioButton(T(UiText::DateFrom), date_);
  lastMonths_->setChecked(true);
  months_ = new QSpinBox(date_);
  months_->setRange(0, 1200);
  months_->setValue(1);
  days_ = new QSpinBox(date_);
  days_->setRange(0, 36500);
  days_->setValue(1);
  from_ = new QDateTimeEdit(QDateTime::currentDateTime().addDays(-1), date_);
  to_ = new QDateTimeEdit(QDateTime::currentDateTime(), date_);
  dateGrid->addWidget(dateWhich_, 0, 0, 1, 4);
  dateGrid->addWidget(lastMonths_, 1, 0);
  dateGrid->addWidget(months_, 1, 1);
  dateGrid->addWidget(new QLabel(T(UiText::Months), date_), 1, 2);
  dateGrid->addWidget(lastDays_, 2, 0);
  dateGrid->addWidget(days_, 2, 1);
  dateGrid->addWidget(new QLabel(T(UiText::Days), date_), 2, 2);
  dateGrid->addWidget(range_, 3, 0);
  dateGrid->addWidget(from_, 3, 1);
  dateGrid->addWidget(new QLabel(T(UiText::DateUpTo), date_), 3, 2);
  dateGrid->addWidget(to_, 3, 3);
  layout->addWidget(date_);

  size_ = new QGroupBox(T(UiText::CriterionSize), this);
  size_->setCheckable(true);
  size_->setChecked(false);
  auto* sizeRow = new QHBoxLayout(size_);
  sizeWhich_ = new QComboBox(size_);
  sizeWhich_->addItems({T(UiText::SmallerThan), T(UiText::BiggerThan)});
  kilobytes_ = new QSpinBox(size_);
  kilobytes_->setRange(0, 2000000000);
  sizeRow->addWidget(sizeWhich_);
  sizeRow->addWidget(kilobytes_);
  sizeRow->addWidget(new QLabel(T(UiText::Kilobytes), size_));
  layout->addWidget(size_);

  auto* other = new QGroupBox(T(UiText::OtherParameters), this);
  auto* otherLayout = new QVBoxLayout(other);
  caseSensitive_ = new QCheckBox(T(UiText::CaseSensitive), other);
  includeEncrypted_ = new QCheckBox(T(UiText::IncludeEncrypted), other);
  includeEncrypted_->setChecked(true);
  otherLayout->addWidget(caseSensitive_);
  otherLayout->addWidget(includeEncrypted_);
  layout->addWidget(other);

  auto* buttons = new QDialogButtonBox(this);
  buttons->addButton(T(UiText::Ok), QDialogButtonBox::AcceptRole)->setDefault(true);
  buttons->addButton(T(UiText::Cancel), QDialogButtonBox::RejectRole);
  connect(buttons, &QDialogButtonBox::accepted, this, &SearchDialog::accept);
  connect(buttons, &QDialogButtonBox::rejected, this, &SearchDialog::reject);
  layout->addWidget(buttons);
}

SearchCriteria SearchDialog::Criteria() const {
  SearchCriteria criteria;
  criteria.name = name_->text().toStdU16String();
  criteria.caseSensitive = caseSensitive_->isChecked();
  criteria.includeEncrypted = includeEncrypted_->isChecked();
  // With the group on but the first entry chosen, typeMasks is left unset, just as with the group
  // off.
  if (type_->isChecked() && typeList_->currentIndex() > 0) {
    std::vector<std::u16string> masks;
    for (const QString& mask : typeList_->currentData().toStringList())
      masks.push_back(mask.toStdU16String());
    criteria.typeMasks = std::move(masks);
  }
  if (date_->isChecked()) {
    SearchCriteria::DateRange range;
    range.which = static_cast<SearchDate>(dateWhich_->currentIndex());
    const QDateTime now = QDateTime::currentDateTimeUtc();
    if (range_->isChecked()) {
      // Times are stored as the volume gives them, without a zone: compare as written.
      range.from = ToFileTime(QDateTime(from_->dateTime().date(), from_->dateTime().time(), Qt::UTC));
      range.to = ToFileTime(QDateTime(to_->dateTime().date(), to_->dateTime().time(), Qt::UTC));
    } else {
      // A month is 30 days here.
      const int64_t days = lastMonths_->isChecked() ? 30LL * months_->value() : days_->value();
      // Counts back from the present: 2 months are 60 days, or 5184000000 ms, which needs the
      // 64-bit arithmetic. A count of 0 makes both ends equal.
      range.from = ToFileTime(now.addMSecs(-days * DAY_MS));
      range.to = ToFileTime(now);
    }
    criteria.date = range;
  }
  if (size_->isChecked()) {
    // Widened to 64 bits before multiplying, since the largest entry, 2000000000 KB, gives
    // 2048000000000 bytes and would overflow an int.
    criteria.size =
        SearchCriteria::SizeLimit{sizeWhich_->currentIndex() == 0, int64_t{kilobytes_->value()} * 1024};
  }
  return criteria;
}

void SearchDialog::KeepForAnotherTry() {
  name_->selectAll();
  name_->setFocus();
}

void SearchDialog::accept() {
  const SearchCriteria criteria = Criteria();
  // Nothing found: the dialog stays open with what was typed, to be mended and tried again.
  if (!NameMatcher::IsValidText(criteria.name)) {
    QMessageBox::information(this, QString::fromUtf8(PRODUCT_NAME), T(UiText::NoFilesMatching));
    KeepForAnotherTry();
    return;
  }
  if (!page_->ShowSearchResults(criteria, autoSelect_->isChecked(), location_->currentIndex() == 0)) {
    KeepForAnotherTry();
    return;
  }
  QDialog::accept();
}

}  // namespace velmora::gui
