#pragma once
// The synchronisation of a task folder's receipts, whatever shows it: the rows (one per receipt
// of the selection), then one row after the other its envelope's status asked and written, and
// for a completed envelope its signed copy fetched and attached, one request at a time.
//
//   CSyncEngine sync(app, credentials, url);
//   sync.LoadItems(selection, count, true);
//   sync.AssignDefaultActions();
//   for (sync.Start(); !sync.Finished(); sync.NextItem())
//     if (CWebSvrOp* op = sync.CurrentOp()) { run op; if it failed: sync.RequestFailed(); }
//
// The dialog runs the same loop a stage at a time from its timer. `vlr receipts sync` runs each
// request with RunCurrent, which also starts the request after it on a second thread, so that
// the service answers it while NextItem writes the last answer into its receipt. What is shown
// goes through the virtual hooks.
#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include "addin/sync/pushpull.h"
#include "model/ownedlist.h"

class CWorker;

class CSyncEngine : public CPushPull {
 public:
  struct Tally {
    int updated = 0, completed = 0, declined = 0, voided = 0, failed = 0;
  };

  CSyncEngine(com::ComPtr<IDispatch> application, CCredentials credentials, std::string url);
  // Waits for a request still running ahead.
  ~CSyncEngine() override;

  // One row for each of the collection's `count` items (Item(1) to Item(count)) that carries an
  // "Attestra ID"; items that cannot be fetched are passed over. The shown rows are worked.
  HRESULT LoadItems(IDispatch* collection, std::int32_t count, bool shown);
  // The same for one item: false when it gives no row (an item already among the rows gives
  // none again, and counts as taken).
  bool LoadItem(IDispatch* item, bool shown);
  // Task rows: every shown row is to be pulled ("Update Outlook").
  void AssignDefaultActions();

  // Once the rows are loaded: the first row's request, if it has one.
  void Start();
  // The current request ended: its row is settled (done or failed), and the next request is
  // made current (the same row's signed copy, or the next row's status). A row that needs no
  // request leaves none current; call again to go on.
  void NextItem();
  // The current request failed in one of its stages (its row then fails; the others go on,
  // unless the connection itself failed: then the run ends, and the rows not reached fail as
  // not synced, since each would only wait for the same dead service).
  void RequestFailed(std::string why);
  // Without a window: runs the current request to its end (or takes the end of its run ahead)
  // and, when it succeeded, starts the request that will follow it: the same row's signed copy
  // when the status says the envelope is complete, else the next row's status. The service
  // only answers questions here, so a request run ahead for nothing (its row failed meanwhile)
  // is dropped and has changed nothing. False when the current request failed.
  bool RunCurrent();
  bool Finished() const { return finished_; }
  // The run ended because the connection to the service failed (time-out, refused, reset).
  bool ConnectionLost() const { return connectionLost_; }

  const COwnedList<CSyncItem>& Rows() const { return shown_; }
  Tally Counts() const;

 protected:
  // What a window or a terminal shows.
  virtual void ShowStatus(const std::string& /*text*/) {}
  virtual void RowChanged(const CSyncItem& /*row*/) {}
  virtual void ShowProgress(int /*started*/, int /*count*/) {}
  virtual void AllDone() {}

  CSyncItem* Current() { return current_; }
  // For a window that lists the rows (it notes each row's place, rowIndex).
  COwnedList<CSyncItem>& ShownRows() { return shown_; }

 private:
  void PostOp();
  void Settle(CSyncItem& row);
  void TakeNextRow();
  void Fail(CSyncItem& row, std::string why);
  void FailTheRest();
  void RunAhead();
  // The request run ahead, made current when it is the one wanted now (the row's status, or
  // with `pdf` its signed copy); otherwise dropped. True when it became current.
  bool TakeAhead(const CSyncItem& row, bool pdf);
  void DropAhead();

  COwnedList<CSyncItem> shown_;
  CSyncItem* current_ = nullptr;
  COwnedList<CSyncItem>::iterator next_;  // the row after the current one
  std::size_t started_ = 0;
  bool requestFailed_ = false;
  std::string requestProblem_;
  bool begun_ = false, finished_ = false, connectionLost_ = false;

  struct Ahead;
  std::unique_ptr<Ahead> ahead_;
  std::optional<bool> currentRan_;  // the current request was run ahead: whether it succeeded
  std::unique_ptr<CWorker> worker_;  // last: it ends before the requests it may be running
};
