/*
 * Serves the device rows to a Qt table view. The constructor chooses and builds the rows once;
 * data then follows a row's kind and index into the disk or volume list and formats the cell on
 * each call. The two lists are held by pointer and the rows hold plain indexes, so the lists must
 * outlive the model, and after they are refilled a new model is needed.
 */
#include "app/screens/device_list_model.h"

#include <QFont>

#include "app/format_byte_size.h"
#include "app/screens/ui_text.h"
#include "platform/device_handle.h"
#include "storage/devices/storage_dev.h"

namespace velmora {
namespace {

QString Qs(UiText id) { return QString::fromStdString(Text(id)); }

// The disk a row reads from, or null for a volume of no listed disk.
const DeviceListDisk* DiskOf(const DeviceListDisk* disk, const DeviceListVolume* volume,
                             const std::vector<DeviceListDisk>& disks) {
  if (disk != nullptr) return disk;
  // Checked at both ends, since a volume may carry a disk number that names no row.
  if (volume == nullptr || volume->disk < 0 || static_cast<size_t>(volume->disk) >= disks.size())
    return nullptr;
  return &disks[static_cast<size_t>(volume->disk)];
}

// An image file the user opened, whose rows name the file: two copies of one card read
// alike otherwise.
const DeviceListDisk* ImageOf(const DeviceListDisk* disk) {
  return disk != nullptr && disk->busType == platform::BUS_TYPE_FILE_BACKED ? disk : nullptr;
}

}  // namespace

// The lists are read here, so they must be filled before the model is made. With showLocal every
// disk gets a row; without it only external disks and stand-alone volumes are taken.
DeviceListModel::DeviceListModel(const std::vector<DeviceListDisk>* disks,
                                 const std::vector<DeviceListVolume>* volumes, bool showLocal,
                                 QObject* parent)
    : QAbstractTableModel(parent),
      disks_(disks),
      volumes_(volumes),
      showLocal_(showLocal),
      rows_(showLocal ? BuildAllRows(*disks, *volumes) : BuildExternalRows(*disks, *volumes)) {}

int DeviceListModel::rowCount(const QModelIndex& parent) const {
  // A table has nothing below its cells: Qt asks about that with a valid parent, and the answer
  // must be 0.
  return parent.isValid() ? 0 : static_cast<int>(rows_.size());
}

int DeviceListModel::columnCount(const QModelIndex& parent) const { return parent.isValid() ? 0 : 3; }

QVariant DeviceListModel::data(const QModelIndex& index, int role) const {
  if (!index.isValid() || static_cast<size_t>(index.row()) >= rows_.size()) return {};
  const DeviceRow& row = rows_[static_cast<size_t>(index.row())];
  const bool disk = row.kind == DeviceRowKind::Disk;
  // Exactly one of d and v is set, by the row's kind; the branches below rely on it.
  const DeviceListDisk* d = disk ? &(*disks_)[static_cast<size_t>(row.index)] : nullptr;
  const DeviceListVolume* v = disk ? nullptr : &(*volumes_)[static_cast<size_t>(row.index)];
  const DeviceListDisk* owner = DiskOf(d, v, *disks_);
  const DeviceListDisk* image = ImageOf(owner);
  switch (role) {
    case Qt::DisplayRole:
      switch (index.column()) {
        case 0: {
          // Items under a disk are indented; group rows start at the margin.
          QString text = QString::fromStdString(disk ? DiskRowText(*d) : VolumeRowText(*v));
          if (v != nullptr && v->found) text += Qs(UiText::FoundVolumeMark);
          return row.group ? text : QStringLiteral("    ") + text;
        }
        case 1:
          return QString::fromStdString(FormatByteSize((disk ? d->sectors : v->sectors) * SECTOR_SIZE));
        case 2:
          // The first match wins: why a disk cannot be opened, then a dynamic volume's
          // description, then the image file's name, which the volumes inside it show too. Other
          // rows stay blank.
          if (disk && !d->unreadable.empty()) return QString::fromStdString(d->problem);
          if (v && v->dynamic) return QString::fromStdString(v->description);
          return image != nullptr ? QString::fromStdString(image->product) : QString();
        default:
          return {};
      }
    case Qt::ToolTipRole:
      // The column shows the problem worded for the user, the tip the path with the separate
      // unreadable text.
      if (disk && !d->unreadable.empty()) return QString::fromStdString(d->path + ": " + d->unreadable);
      // A volume tells the disk or the image file it lies on.
      return owner != nullptr && !owner->path.empty() ? QString::fromStdString(owner->path) : QVariant();
    case Qt::FontRole:
      if (row.group) {
        QFont font;
        font.setBold(true);
        return font;
      }
      return {};
    case DEVICE_GROUP_ROLE:
      return row.group;
    case DEVICE_ICON_ROLE:
      return DeviceRowIcon(row, *disks_, *volumes_);
    default:
      return {};
  }
}

QVariant DeviceListModel::headerData(int section, Qt::Orientation orientation, int role) const {
  if (orientation != Qt::Horizontal || role != Qt::DisplayRole) return {};
  switch (section) {
    case 0:
      return Qs(UiText::ColumnDrive);
    case 1:
      return Qs(UiText::ColumnCapacity);
    case 2:
      return Qs(UiText::ColumnInformation);
    default:
      return {};
  }
}

}  // namespace velmora
