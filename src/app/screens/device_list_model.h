// The device list of the selection page as a Qt model: one row per DeviceRow, columns
// "Drive", "Capacity" and "Information"; group rows are shown bold and unindented.
#pragma once

#include <QAbstractTableModel>
#include <vector>

#include "app/screens/device_rows.h"

namespace velmora {

inline constexpr int DEVICE_GROUP_ROLE = Qt::UserRole + 10;
inline constexpr int DEVICE_ICON_ROLE = Qt::UserRole + 11;

class DeviceListModel : public QAbstractTableModel {
  Q_OBJECT
 public:
  DeviceListModel(const std::vector<DeviceListDisk>* disks, const std::vector<DeviceListVolume>* volumes,
                  bool showLocal, QObject* parent = nullptr);

  int rowCount(const QModelIndex& parent = QModelIndex()) const override;
  int columnCount(const QModelIndex& parent = QModelIndex()) const override;
  QVariant data(const QModelIndex& index, int role) const override;
  QVariant headerData(int section, Qt::Orientation orientation, int role) const override;

  const std::vector<DeviceRow>& Rows() const { return rows_; }
  bool ShowsLocal() const { return showLocal_; }

 private:
  const std::vector<DeviceListDisk>* disks_;
  const std::vector<DeviceListVolume>* volumes_;
  bool showLocal_;
  std::vector<DeviceRow> rows_;
};

}  // namespace velmora
