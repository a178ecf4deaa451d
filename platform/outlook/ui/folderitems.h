#pragma once
// The items of one folder as the main window's list shows them: the columns people expect for
// the folder's kind (mail: flag, From or To, Subject, Received; tasks: Subject, Status,
// % Complete, Due; contacts: Full Name, E-mail, Company). Rows are read from the store when
// they are first shown, so a folder of ten thousand items opens at once.
#include <QAbstractTableModel>

#include <cstdint>
#include <map>
#include <vector>

#include "platform/outlook/store.h"

namespace outlook::ui {

class FolderItemsModel : public QAbstractTableModel {
 public:
  explicit FolderItemsModel(ProfileStore& store, QObject* parent = nullptr);

  // Shows the folder's items, newest first.
  void ShowFolder(const FolderRecord& folder);
  // Reads the folder again (items other processes added, or this one changed).
  void Refresh();
  std::int64_t ItemIdAt(int row) const;
  int RowOf(std::int64_t itemId) const;

  int rowCount(const QModelIndex& parent = {}) const override;
  int columnCount(const QModelIndex& parent = {}) const override;
  QVariant data(const QModelIndex& index, int role) const override;
  QVariant headerData(int section, Qt::Orientation orientation, int role) const override;

 private:
  enum class Column { Flag, From, To, Subject, Received, Status, Complete, Due, FullName, Email, Company };
  const ItemRecord* Row(int row) const;
  QVariant Text(const ItemRecord& item, Column column) const;

  ProfileStore& store_;
  FolderRecord folder_;
  std::vector<Column> columns_;
  std::vector<std::int64_t> ids_;
  mutable std::map<std::int64_t, ItemRecord> loaded_;
};

// A task's status as its word ("In Progress"); the number for one without a word.
QString TaskStatusText(int status);

// An automation date (days since 30 December 1899, local time) as a date and time.
QDateTime FromAutomationDate(double date);

}  // namespace outlook::ui
