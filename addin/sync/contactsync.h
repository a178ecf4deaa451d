#pragma once
// Contacts and the service's address book kept in step. The address book is read; each entry
// is matched with a contact (by its "Attestra ID", else an unlinked contact by e-mail, letter
// case aside, and name); then per person: nothing, link, push the contact, pull the entry into
// a contact (a new one for a new entry), or a conflict when both sides changed since the last
// synchronisation (the state both held then is kept on the contact). "SyncDirection" says which
// ways data may flow: 0 from the service, 1 to the service, 2 both.
//
//   CContactSync sync(app, credentials, url);
//   sync.LoadContacts(folder, selection);
//   for (sync.Start(); !sync.Finished(); sync.NextItem())
//     if (CWebSvrOp* op = sync.CurrentOp()) { run op; if it failed: sync.RequestFailed(why); }
#include <memory>
#include <string>

#include "foundation/credentials.h"
#include "foundation/dispatcher.h"
#include "model/ownedlist.h"
#include "model/syncitem.h"
#include "transport/webop.h"

class CContactSync : public CDispatcher {
 public:
  enum Direction { kRead = 0, kWrite = 1, kBoth = 2 };
  struct Tally {
    int linked = 0, created = 0, pushed = 0, pulled = 0, conflicts = 0, failed = 0, unchanged = 0;
  };

  // `application`: Outlook's; `url`: the API endpoint. Direction and sharing from the settings.
  CContactSync(com::ComPtr<IDispatch> application, CCredentials credentials, std::string url);
  virtual ~CContactSync();

  // The contacts of `folder` (Items of the contact folder); the shown rows are those of
  // `selection` (null or empty: all). A contact that cannot be read is a failed row.
  HRESULT LoadContacts(IDispatch* folder, IDispatch* selection);

  // The address book's request becomes current.
  void Start();
  // The current request ended: the next step (decisions after the read, the next row's push).
  void NextItem();
  // The current request failed: a failed read fails every row (the run ends); a failed push
  // fails its row, and the others go on.
  void RequestFailed(std::string why);
  CWebSvrOp* CurrentOp() const { return op_.get(); }
  bool Finished() const { return finished_; }

  const COwnedList<CSyncItem>& Rows() const { return shown_; }
  Tally Counts() const { return tally_; }
  // Why the run failed as a whole (the address book could not be read).
  const std::string& Problem() const { return problem_; }

  // The state of a person's data as compared between the sides.
  static std::string StateOf(const CSyncItem& row);

 protected:
  virtual void RowChanged(const CSyncItem& /*row*/) {}
  virtual void ShowStatus(const std::string& /*text*/) {}
  virtual void AllDone() {}

 private:
  std::unique_ptr<CSyncItem> ReadContact(IDispatch* contact);
  void Decide(std::unique_ptr<CSyncItem> remote);
  CSyncItem* MatchById(const std::string& id);
  CSyncItem* MatchByAddress(const CSyncItem& remote);
  void DecideChanged(CSyncItem& row, const CSyncItem& remote);
  void DecideUnmatched();
  void WorkRows();
  bool Pull(CSyncItem& row);
  bool StartPush(CSyncItem& row);
  void SettlePush(CSyncItem& row);
  HRESULT Link(IDispatch* contact, CSyncItem& row, const std::string& state);
  HRESULT OpenContact(const CSyncItem& row, com::ComPtr<IDispatch>& contact);
  void Set(CSyncItem& row, std::int32_t action, std::string text);
  void Finish();

  com::ComPtr<IDispatch> application_, namespace_, folder_;
  CCredentials credentials_;
  std::string url_;
  int direction_ = kBoth;
  bool share_ = false;
  COwnedList<CSyncItem> shown_, others_;
  std::unique_ptr<CWebSvrOp> op_;
  CSyncItem* pushing_ = nullptr;
  COwnedList<CSyncItem>::iterator next_;
  bool read_ = false, finished_ = false;
  std::string problem_;
  Tally tally_;
};
