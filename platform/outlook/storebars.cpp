// The profile store's tables for what the mail client shows around the items: the form pages a
// message class adds to its item windows, and the Outlook Bar's groups and shortcuts.
#include "platform/com/unknown.h"
#include "platform/outlook/codes.h"
#include "platform/outlook/store.h"

namespace outlook {

// Pages come back in the order they were published; the message class matches without regard to
// case (the column is NOCASE), and an unknown class gives an empty list.
std::vector<std::string> ProfileStore::FormPages(std::string_view messageClass) {
  sql::Statement st(db_, "SELECT page FROM form_pages WHERE message_class = ? ORDER BY ordinal");
  st.Bind(1, messageClass);
  std::vector<std::string> out;
  while (st.Step()) out.push_back(st.Text(0));
  return out;
}

void ProfileStore::PublishFormPage(std::string_view messageClass, std::string_view page) {
  sql::Transaction tx(db_);
  // One statement both finds the next ordinal and inserts: the aggregate yields a row even when
  // the class has no pages, so coalesce makes the first page 1, and pages 1 and 2 make the next 3.
  // Publishing the same page twice stores it twice.
  sql::Statement(db_,
                 "INSERT INTO form_pages(message_class, ordinal, page) SELECT ?1, "
                 "coalesce(max(ordinal), 0) + 1, ?2 FROM form_pages WHERE message_class = ?1")
      .Bind(1, messageClass)
      .Bind(2, page)
      .Run();
  tx.Commit();
}

std::vector<ShortcutGroupRecord> ProfileStore::ShortcutGroups() {
  // Ordering by id as well keeps equal ordinals in a fixed order.
  sql::Statement st(db_, "SELECT id, name, view_type FROM shortcut_groups ORDER BY ordinal, id");
  std::vector<ShortcutGroupRecord> out;
  while (st.Step()) out.push_back({st.Int(0), st.Text(1), static_cast<int>(st.Int(2))});
  return out;
}

ShortcutGroupRecord ProfileStore::AddShortcutGroup(std::string_view name, int position) {
  sql::Transaction tx(db_);
  std::int64_t count = db_.QueryInt("SELECT count(*) FROM shortcut_groups");
  // Out-of-range positions mean the end: with 3 groups, a position of 0 or 7 becomes 4.
  if (position < 1 || position > count + 1) position = static_cast<int>(count + 1);
  // Renumber so that ordinals stay 1..n with the new group at `position`.
  std::vector<std::int64_t> ids;
  {
    sql::Statement st(db_, "SELECT id FROM shortcut_groups ORDER BY ordinal, id");
    while (st.Step()) ids.push_back(st.Int(0));
  }
  // The ordinal 0 is only a placeholder until the renumbering below gives every group its final
  // one.
  sql::Statement(db_, "INSERT INTO shortcut_groups(ordinal, name, view_type) VALUES(0, ?, 0)").Bind(1, name).Run();
  std::int64_t newId = db_.LastInsertId();
  // Example: ids [5, 8, 9], position 2, new id 12 gives [5, 12, 8, 9], which get ordinals 1 to 4.
  ids.insert(ids.begin() + (position - 1), newId);
  for (std::size_t i = 0; i < ids.size(); ++i)
    sql::Statement(db_, "UPDATE shortcut_groups SET ordinal = ? WHERE id = ?")
        .Bind(1, static_cast<std::int64_t>(i + 1))
        .Bind(2, ids[i])
        .Run();
  tx.Commit();
  return {newId, std::string(name), 0};
}

void ProfileStore::UpdateShortcutGroup(const ShortcutGroupRecord& group) {
  sql::Transaction tx(db_);
  sql::Statement(db_, "UPDATE shortcut_groups SET name = ?, view_type = ? WHERE id = ?")
      .Bind(1, group.name)
      .Bind(2, group.viewType)
      .Bind(3, group.id)
      .Run();
  // No changed row means no group has that id; the throw comes before Commit, so the transaction
  // is not committed.
  if (db_.Changes() == 0) com::Throw(MAPI_E_OBJECT_DELETED);
  tx.Commit();
}

void ProfileStore::RemoveShortcutGroup(std::int64_t id) {
  sql::Transaction tx(db_);
  // The group's shortcuts go with it through ON DELETE CASCADE. The other groups keep their
  // ordinals, gap included, which still sorts them correctly. An unknown id deletes nothing and is
  // not an error.
  sql::Statement(db_, "DELETE FROM shortcut_groups WHERE id = ?").Bind(1, id).Run();
  tx.Commit();
}

std::vector<ShortcutRecord> ProfileStore::Shortcuts(std::int64_t groupId) {
  sql::Statement st(db_,
                    "SELECT id, name, target_text, target_folder, icon FROM shortcuts WHERE group_id = ? "
                    "ORDER BY ordinal, id");
  st.Bind(1, groupId);
  std::vector<ShortcutRecord> out;
  while (st.Step()) out.push_back({st.Int(0), st.Text(1), st.Text(2), st.Text(3), st.Text(4)});
  return out;
}

ShortcutRecord ProfileStore::AddShortcut(std::int64_t groupId, const ShortcutRecord& shortcut, int position) {
  sql::Transaction tx(db_);
  std::vector<std::int64_t> ids;
  {
    sql::Statement st(db_, "SELECT id FROM shortcuts WHERE group_id = ? ORDER BY ordinal, id");
    st.Bind(1, groupId);
    while (st.Step()) ids.push_back(st.Int(0));
  }
  // Ordinals count within one group, so the clamp uses only this group's shortcuts: with 2 of
  // them, any position outside 1 to 3 becomes 3.
  if (position < 1 || position > static_cast<int>(ids.size()) + 1) position = static_cast<int>(ids.size()) + 1;
  sql::Statement(db_,
                 "INSERT INTO shortcuts(group_id, ordinal, name, target_text, target_folder, icon) "
                 "VALUES(?, 0, ?, ?, ?, ?)")
      .Bind(1, groupId)
      .Bind(2, shortcut.name)
      .Bind(3, shortcut.targetText)
      .Bind(4, shortcut.targetFolder)
      .Bind(5, shortcut.icon)
      .Run();
  // The result is the caller's record with only the id filled in from the new row.
  ShortcutRecord made = shortcut;
  made.id = db_.LastInsertId();
  ids.insert(ids.begin() + (position - 1), made.id);
  for (std::size_t i = 0; i < ids.size(); ++i)
    sql::Statement(db_, "UPDATE shortcuts SET ordinal = ? WHERE id = ?")
        .Bind(1, static_cast<std::int64_t>(i + 1))
        .Bind(2, ids[i])
        .Run();
  tx.Commit();
  return made;
}

void ProfileStore::UpdateShortcut(const ShortcutRecord& shortcut) {
  sql::Transaction tx(db_);
  sql::Statement(db_, "UPDATE shortcuts SET name = ?, target_text = ?, target_folder = ?, icon = ? WHERE id = ?")
      .Bind(1, shortcut.name)
      .Bind(2, shortcut.targetText)
      .Bind(3, shortcut.targetFolder)
      .Bind(4, shortcut.icon)
      .Bind(5, shortcut.id)
      .Run();
  // Same rule as for groups: an id with no row throws MAPI_E_OBJECT_DELETED before the commit.
  if (db_.Changes() == 0) com::Throw(MAPI_E_OBJECT_DELETED);
  tx.Commit();
}

void ProfileStore::RemoveShortcut(std::int64_t id) {
  sql::Transaction tx(db_);
  // The remaining shortcuts are not renumbered, and an unknown id is not an error.
  sql::Statement(db_, "DELETE FROM shortcuts WHERE id = ?").Bind(1, id).Run();
  tx.Commit();
}

}  // namespace outlook
