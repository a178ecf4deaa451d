#pragma once
// The add-in as the mail client sees it: an object it creates from the registry and connects at
// start-up (IDTExtensibility2), asks for its ribbon (IRibbonExtensibility) and calls back from
// the ribbon's buttons (IDispatch). At start-up it installs its sinks: the application's
// (options pages), the main window's (folder switches: the sync bar, the broadcast receipts),
// and the compose windows' (a send bar each where there is no ribbon).
#include <list>
#include <memory>
#include <string>

#include "addin/host/cmdbar.h"
#include "addin/host/dispatchobject.h"
#include "platform/com/object.h"
#include "platform/outlook/addin.h"

class COutlookEvents;
class CExplorerEvents;
class CMyInspectorsEvents;
class CItemsEvents;
class CWordEvents;

class COutAddIn : public com::Object<IDTExtensibility2, IRibbonExtensibility> {
 public:
  COutAddIn();

  // IDTExtensibility2.
  HRESULT OnConnection(IDispatch* application, ext_ConnectMode mode, IDispatch* addInInst,
                       com::Variant* custom) override;
  HRESULT OnDisconnection(ext_DisconnectMode mode, com::Variant* custom) override;
  HRESULT OnAddInsUpdate(com::Variant* custom) override;
  HRESULT OnStartupComplete(com::Variant* custom) override;
  HRESULT OnBeginShutdown(com::Variant* custom) override;

  // IRibbonExtensibility: the compose window's and the main window's ribbon XML; empty for any
  // other ribbon.
  HRESULT GetCustomUI(const std::string& ribbonId, std::string* ribbonXml) override;

  // IDispatch, for the ribbon's callbacks: "GetCustomImage" and the button manager's commands.
  HRESULT GetTypeInfoCount(unsigned* count) override;
  HRESULT GetTypeInfo(unsigned index, void** info) override;
  HRESULT GetIDsOfNames(const IID& iid, const char* const* names, unsigned count, DISPID* ids) override;
  HRESULT Invoke(DISPID id, const IID& iid, WORD flags, com::DispParams* params, com::Variant* result) override;

  HRESULT QueryInterface(const IID& iid, void** out) override;

  // Add-in objects alive in this module (DllCanUnloadNow).
  static long LiveObjects();
  // Whether the mail client asked for the ribbon: compose windows then get no command bar.
  static bool RibbonInUse();

  // The mail client's major version ("16"; "11" when the registry does not say).
  static std::string OutlookVersion();

 protected:
  ~COutAddIn() override;
  HRESULT QueryOther(const IID& iid, void** out) override;

 private:
  void SinkOutlookEvents();
  void SinkNewInspector();
  void SinkItemChanges();
  void SinkWordEvents();
  void SinkExplorerEvents();
  void AddExplorerButtons();

  com::ComPtr<IDispatch> application_;
  com::ComPtr<COutlookEvents> outlookSink_;
  com::ComPtr<IDispatch> inspectors_;
  com::ComPtr<CMyInspectorsEvents> inspectorsSink_;
  com::ComPtr<IDispatch> inboxItems_;
  com::ComPtr<CItemsEvents> inboxSink_;
  com::ComPtr<CWordEvents> wordSink_;
  com::ComPtr<CExplorerEvents> explorerSink_;
  std::shared_ptr<CCmdBar> explorerBar_;
};
