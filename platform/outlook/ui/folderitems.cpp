/*
 * Serves one folder's items to a table view: ShowFolder picks the columns for the folder's item
 * kind and reads its item ids, and Refresh rereads the ids of the same folder. Rows hold only ids;
 * Row loads a record from the store when a cell first asks for it and keeps it in a bounded cache
 * keyed by id, which each reset empties. data and headerData turn a record and a Column into cell
 * text, icon, tooltip and alignment. The inspector's task form also uses the date and status
 * helpers.
 */
#include "platform/outlook/ui/folderitems.h"

#include <QDateTime>
#include <QIcon>
#include <QLocale>

#include <algorithm>

#include "platform/outlook/codes.h"

namespace outlook::ui {
namespace {

constexpr std::size_t kLoadedRows = 2000;  // rows kept read; the list re-reads what scrolls back

QString Prop(const ItemRecord& item, const char* name) {
  const auto found = item.props.find(name);
  return found == item.props.end() ? QString() : QString::fromStdString(found->second.AsText());
}

// A missing or empty value gives 0, which FromAutomationDate turns into an invalid date.
double DateProp(const ItemRecord& item, const char* name) {
  const auto found = item.props.find(name);
  return found == item.props.end() || found->second.IsEmpty() ? 0 : found->second.AsDate();
}

}  // namespace

QString TaskStatusText(int status) {
  switch (status) {
    case olTaskNotStarted: return "Not Started";
    case olTaskInProgress: return "In Progress";
    case olTaskComplete: return "Completed";
    case olTaskWaiting: return "Waiting on someone else";
    case olTaskDeferred: return "Deferred";
    // A status without a word shows as its number, so 7 becomes "7".
    default: return QString::number(status);
  }
}

namespace {

// The first user property with that fixed name decides; an item without it is not flagged.
bool Flagged(const ItemRecord& item) {
  for (const auto& p : item.userProps)
    if (p->name == "Attestra") return p->value.AsBool();
  return false;
}

}  // namespace

QDateTime FromAutomationDate(double date) {
  // Zero or negative counts as no date and gives an invalid QDateTime, which callers show as None
  // or a dash.
  if (date <= 0) return {};
  const QDateTime epoch(QDate(1899, 12, 30), QTime(0, 0));
  // Days become milliseconds from the epoch, rounded to the nearest one: 1.5 gives 129,600,000 ms,
  // noon on 31 December 1899.
  return epoch.addMSecs(static_cast<qint64>(date * 86400000.0 + 0.5));
}

FolderItemsModel::FolderItemsModel(ProfileStore& store, QObject* parent) : QAbstractTableModel(parent), store_(store) {}

void FolderItemsModel::ShowFolder(const FolderRecord& folder) {
  beginResetModel();
  folder_ = folder;
  switch (folder.defaultItemType) {
    case olTaskItem:
      columns_ = {Column::Flag, Column::Subject, Column::Status, Column::Complete, Column::Due};
      break;
    case olContactItem:
      columns_ = {Column::FullName, Column::Email, Column::Company};
      break;
    default: {
      // Sent, Drafts and Outbox show the To names instead of the sender; every other folder that
      // holds neither tasks nor contacts shows From.
      const bool outgoing = folder.defaultFolder == olFolderSentMail || folder.defaultFolder == olFolderDrafts ||
                            folder.defaultFolder == olFolderOutbox;
      columns_ = {Column::Flag, outgoing ? Column::To : Column::From, Column::Subject, Column::Received};
    }
  }
  ids_ = store_.ItemIds(folder.id);
  std::reverse(ids_.begin(), ids_.end());  // newest first
  // The cache is emptied inside the reset so no record from the previous folder is served for a
  // row.
  loaded_.clear();
  endResetModel();
}

void FolderItemsModel::Refresh() {
  // Does nothing while the folder id is 0; the ids are read before the reset begins, so the model
  // is in reset only while they are swapped.
  if (folder_.id == 0) return;
  std::vector<std::int64_t> ids = store_.ItemIds(folder_.id);
  std::reverse(ids.begin(), ids.end());
  beginResetModel();
  ids_ = std::move(ids);
  loaded_.clear();
  endResetModel();
}

std::int64_t FolderItemsModel::ItemIdAt(int row) const {
  // Returns 0 for any row out of range; callers treat 0 as no item.
  return row >= 0 && row < static_cast<int>(ids_.size()) ? ids_[static_cast<std::size_t>(row)] : 0;
}

int FolderItemsModel::RowOf(std::int64_t itemId) const {
  const auto found = std::find(ids_.begin(), ids_.end(), itemId);
  return found == ids_.end() ? -1 : static_cast<int>(found - ids_.begin());
}

int FolderItemsModel::rowCount(const QModelIndex& parent) const {
  return parent.isValid() ? 0 : static_cast<int>(ids_.size());
}

int FolderItemsModel::columnCount(const QModelIndex& parent) const {
  return parent.isValid() ? 0 : static_cast<int>(columns_.size());
}

const ItemRecord* FolderItemsModel::Row(int row) const {
  const std::int64_t id = ItemIdAt(row);
  if (id == 0) return nullptr;
  // Records are cached by id on first display. When the cache holds kLoadedRows entries it is
  // emptied entirely before the next load, so a returned pointer is good only until a later call
  // clears it.
  if (const auto found = loaded_.find(id); found != loaded_.end()) return &found->second;
  if (loaded_.size() >= kLoadedRows) loaded_.clear();
  std::optional<ItemRecord> item = store_.LoadItem(id);
  if (!item) return nullptr;
  return &loaded_.emplace(id, std::move(*item)).first->second;
}

QVariant FolderItemsModel::Text(const ItemRecord& item, Column column) const {
  switch (column) {
    case Column::Flag: return {};
    case Column::From: return Prop(item, "SenderName");
    case Column::To: {
      QStringList names;
      for (const auto& r : item.recipients)
        if (r->type == olTo) names << QString::fromStdString(r->name);
      return names.join("; ");
    }
    case Column::Subject: return Prop(item, "Subject");
    case Column::Received: {
      const double received = DateProp(item, "ReceivedTime");
      // Items without a received time show their creation time.
      return QLocale().toString(FromAutomationDate(received > 0 ? received : item.created), QLocale::ShortFormat);
    }
    case Column::Status: return TaskStatusText(Prop(item, "Status").toInt());
    // Returned as an int, so the column holds a number, which data right-aligns.
    case Column::Complete: return Prop(item, "PercentComplete").toInt();
    case Column::Due: {
      const QDateTime due = FromAutomationDate(DateProp(item, "DueDate"));
      return due.isValid() ? QLocale().toString(due.date(), QLocale::ShortFormat) : QString("None");
    }
    case Column::FullName: return Prop(item, "FullName");
    case Column::Email: return Prop(item, "Email1Address");
    case Column::Company: return Prop(item, "CompanyName");
  }
  return {};
}

QVariant FolderItemsModel::data(const QModelIndex& index, int role) const {
  if (!index.isValid() || index.column() >= static_cast<int>(columns_.size())) return {};
  const Column column = columns_[static_cast<std::size_t>(index.column())];
  const ItemRecord* item = Row(index.row());
  if (!item) return {};
  // The flag column has no text, because Text returns nothing for it; only flagged items get an
  // icon and tooltip.
  if (role == Qt::DecorationRole && column == Column::Flag && Flagged(*item))
    return QIcon::fromTheme("emblem-important");
  if (role == Qt::ToolTipRole && column == Column::Flag && Flagged(*item)) return "Sent for e-signature";
  if (role == Qt::DisplayRole) return Text(*item, column);
  if (role == Qt::TextAlignmentRole && column == Column::Complete) return int(Qt::AlignRight | Qt::AlignVCenter);
  return {};
}

QVariant FolderItemsModel::headerData(int section, Qt::Orientation orientation, int role) const {
  if (orientation != Qt::Horizontal || role != Qt::DisplayRole || section >= static_cast<int>(columns_.size())) return {};
  // Indexed by the Column enum's value, so this list must keep the enum's order; the flag column's
  // header is empty.
  static const char* names[] = {"", "From", "To", "Subject", "Received", "Status", "% Complete", "Due Date",
                                "Full Name", "E-mail", "Company"};
  return names[static_cast<int>(columns_[static_cast<std::size_t>(section)])];
}

}  // namespace outlook::ui
