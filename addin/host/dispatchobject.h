#pragma once
// How the add-in receives the events of the mail client, Office and Word: a sink is an IDispatch
// driven by a table of its events (dispatch id, number of arguments, member name; a row
// without a name ends it), and CEventHandler connects it to the object whose events it wants.
//
//   const CEventEntry kTable[] = {{0xF002, 0, "FolderSwitch"}, {0, 0, nullptr}};
//   class CFolderSink : public CEventHandler {
//     CFolderSink() : CEventHandler(kTable) {}
//     const IID& SourceIID() const override { return outlook::IID_ExplorerEvents; }
//     void OnInvoke(DISPID id, com::DispParams& args) override { ... }
//   };
//   auto sink = com::Make<CFolderSink>();  sink->Connect(explorer);  ...  sink->Disconnect();
#include <initializer_list>

#include "platform/com/connection.h"
#include "platform/com/dispatch.h"
#include "platform/com/object.h"

struct CEventEntry {
  DISPID id;
  unsigned args;
  const char* name;  // null: the end of the table
};

// The checks every table-driven IDispatch makes, over one or more tables (in order).
// GetIDsOfNames: only IID_NULL, exactly one name, found in a table.
HRESULT IdOfName(std::initializer_list<const CEventEntry*> tables, const IID& iid, const char* const* names,
                 unsigned count, DISPID* ids);
// Invoke: only IID_NULL, the entry of `id`, the argument block with the entry's count. S_OK with
// `entry` set, or the failure to answer.
HRESULT EntryToInvoke(std::initializer_list<const CEventEntry*> tables, DISPID id, const IID& iid,
                      const com::DispParams* params, const CEventEntry*& entry);

class CDispatchObject : public com::Object<IDispatch> {
 public:
  explicit CDispatchObject(const CEventEntry* table) : table_(table) {}

  HRESULT GetTypeInfoCount(unsigned* count) override;
  HRESULT GetTypeInfo(unsigned index, void** info) override;
  // Only IID_NULL, and exactly one name, found in the table.
  HRESULT GetIDsOfNames(const IID& iid, const char* const* names, unsigned count, DISPID* ids) override;
  // The entry of `id` with its number of arguments, then OnInvoke; S_OK whatever the handler
  // did: a sink never hands an error back to the event's source.
  HRESULT Invoke(DISPID id, const IID& iid, WORD flags, com::DispParams* params, com::Variant* result) override;

  // The event interface this sink answers besides IUnknown and IDispatch.
  virtual const IID& SourceIID() const = 0;

 protected:
  ~CDispatchObject() override = default;
  virtual void OnInvoke(DISPID id, com::DispParams& args) = 0;
  HRESULT QueryOther(const IID& iid, void** out) override;

 private:
  const CEventEntry* table_;
};

class CEventHandler : public CDispatchObject {
 public:
  using CDispatchObject::CDispatchObject;

  // Advises this sink to the source's connection point for SourceIID(). The source is kept
  // (referenced) while connected, so that it outlives the connection.
  virtual HRESULT Connect(IDispatch* source);
  // Unadvises and lets the source go. Nothing happens when not connected.
  virtual HRESULT Disconnect();
  bool Connected() const { return static_cast<bool>(point_); }
  IDispatch* Source() const { return source_.Get(); }

 protected:
  ~CEventHandler() override;

 private:
  com::ComPtr<IDispatch> source_;
  com::ComPtr<IConnectionPoint> point_;
  DWORD cookie_ = 0;
};
