/*
 * Implements the mail client's add-in object: the client connects it, calls OnStartupComplete,
 * where the event sinks are attached, and OnBeginShutdown, where each sink is disconnected and
 * released. The sinks are small CEventHandler classes, each bound to a table of dispatch ids and
 * reacting only to its own event: options pages, folder switches, new item windows, item closing,
 * new Inbox mail and Word window activation. Two module-wide values outlive any one object: the
 * count of live add-in objects, and whether the ribbon was requested, which decides if compose
 * windows get a command bar. Ribbon callbacks reach Invoke and go either to the ribbon image or to
 * the button manager.
 */
#include "addin/module/outaddin.h"

#include "addin/module/btnmgr.h"
#include "addin/module/ribbonimage.h"
#include <cstdio>
#include <list>

#include <QMessageBox>

#include "addin/host/blueprintimport.h"
#include "addin/receipts/receipt.h"
#include "addin/receipts/ui/dlgreceipts.h"
#include "addin/send/sendbtn.h"
#include "addin/send/ui/senddialogs.h"
#include "operations/mail/identity.h"
#include "operations/opgetauthtoken.h"
#include "operations/ui/protocolui.h"
#include "transport/webapi.h"
#include "addin/sync/ui/syncbtn.h"
#include "foundation/config.h"
#include "foundation/diaglog.h"
#include "foundation/dispatcher.h"
#include "foundation/stringtable.h"
#include "operations/protocol.h"
#include "platform/outlook/codes.h"
#include "platform/outlook/events.h"
#include "platform/ui/qtwindows.h"
#include "platform/win/registry.h"

namespace {

// Raised in the constructor and lowered in the destructor; DllCanUnloadNow reads it through
// LiveObjects.
long liveObjects = 0;
// Set by QueryInterface and never reset, so once any add-in object has handed out its ribbon
// interface, every later compose window gets no command bar.
bool ribbonInUse = false;

// Shares one id space with the button manager's table (ids 2 and 3), since GetIDsOfNames and
// Invoke search both tables; a new callback needs an unused id.
constexpr DISPID kGetCustomImage = 1;
const CEventEntry kAddinTable[] = {{kGetCustomImage, 1, "GetCustomImage"}, {0, 0, nullptr}};

const CEventEntry kInspectorsEventsTable[] = {{outlook::DISPID_NewInspector, 1, "NewInspector"}, {0, 0, nullptr}};
const CEventEntry kItemEventsTable[] = {{outlook::DISPID_ItemClose, 1, "Close"}, {0, 0, nullptr}};
const CEventEntry kItemsEventsTable[] = {{outlook::DISPID_ItemAdd, 1, "ItemAdd"}, {0, 0, nullptr}};
const CEventEntry kWordEventsTable[] = {{outlook::DISPID_WindowActivate, 2, "WindowActivate"}, {0, 0, nullptr}};
const CEventEntry kOutlookEventsTable[] = {{outlook::DISPID_OptionsPagesAdd, 1, "OptionsPagesAdd"}, {0, 0, nullptr}};
const CEventEntry kExplorerEventsTable[] = {{outlook::DISPID_BeforeFolderSwitch, 2, "BeforeFolderSwitch"},
                                            {outlook::DISPID_SelectionChange, 0, "SelectionChange"},
                                            {0, 0, nullptr}};

}  // namespace

// The application's events: the options dialog gets the add-in's page.
class COutlookEvents : public CEventHandler {
 public:
  COutlookEvents() : CEventHandler(kOutlookEventsTable) {}
  const IID& SourceIID() const override { return outlook::IID_ApplicationEvents; }

 protected:
  void OnInvoke(DISPID id, com::DispParams& args) override {
    if (id != outlook::DISPID_OptionsPagesAdd) return;
    // The host passes its pages collection as the only argument; a page is added only if it
    // answers to the property-pages interface.
    IDispatch* pages = args[0].Dispatch();
    com::ComPtr<IDispatch> propertyPages;
    if (!pages || FAILED(pages->QueryInterface(outlook::IID_PropertyPages, propertyPages.PutVoid()))) return;
    CDispatcher::CallMethod(propertyPages.Get(), "Add", {com::Variant("vlrOpts.PropPage"), com::Variant("Attestra")});
  }
};

// The main window's events: the folder it goes to decides whether the sync bar shows, and a task
// folder takes in the broadcast agent's receipts.
class CExplorerEvents : public CEventHandler {
 public:
  CExplorerEvents(com::ComPtr<IDispatch> application, std::shared_ptr<CCmdBar> bar)
      : CEventHandler(kExplorerEventsTable), application_(std::move(application)), bar_(std::move(bar)) {}
  const IID& SourceIID() const override { return outlook::IID_ExplorerEvents; }

 protected:
  void OnInvoke(DISPID id, com::DispParams& args) override {
    // Read from the registry on the first event and kept for all later ones.
    if (version_.empty()) version_ = COutAddIn::OutlookVersion();
    if (id == outlook::DISPID_BeforeFolderSwitch) {
      std::int32_t type = -1;
      // An unreadable item type leaves the previous value in place, so the next selection change
      // is judged by the last folder whose type was known.
      if (CDispatcher::GetProp(args[0].Dispatch(), "DefaultItemType", type) == S_OK) itemType_ = type;
    } else if (id == outlook::DISPID_SelectionChange && itemType_ == outlook::olTaskItem) {
      CReceiptImportOnSwitch import(application_, WindowWidget(CDispatcher::GetParentWindow(
                                                      application_.Get(), CDispatcher::kExplorer)));
      import.ImportNow();
    }
    UpdateBar();
  }

 private:
  void UpdateBar() {
    // From version 13 on no explorer bar is built (see OnStartupComplete), so there is nothing to
    // update. Example: version "12" with the stored state visible shows the bar in a contact or
    // task folder and hides it in the Inbox.
    if (!bar_ || version_ >= "13") return;
    CCmdBarState state;
    state.Read();
    const bool wanted = itemType_ == outlook::olContactItem || itemType_ == outlook::olTaskItem;
    bar_->SetVisibility({}, wanted && state.Visible);
  }

  com::ComPtr<IDispatch> application_;
  std::shared_ptr<CCmdBar> bar_;
  std::string version_;
  std::int32_t itemType_ = -1;
};

// A compose window the add-in decorated: its inspector and item, the item's sink, and (before
// the ribbon) its bar with the send button.
struct CInspectorContext {
  com::ComPtr<IDispatch> inspector, item;
  com::ComPtr<class CItemEvents> itemSink;
  std::unique_ptr<CCmdBar> bar;
};

// The compose window's item closing: its sink and bar go, and so does its context.
class CItemEvents : public CEventHandler {
 public:
  explicit CItemEvents(std::function<void()> closed) : CEventHandler(kItemEventsTable), closed_(std::move(closed)) {}
  const IID& SourceIID() const override { return outlook::IID_ItemEvents; }

 protected:
  void OnInvoke(DISPID id, com::DispParams&) override {
    // std::exchange clears the member before the call, so the callback runs at most once, and the
    // callable lives in a temporary while Drop tears down the context that owns this sink.
    if (id == outlook::DISPID_ItemClose && closed_) std::exchange(closed_, nullptr)();
  }

 private:
  std::function<void()> closed_;
};

// New item windows: a compose window gets its context (and a bar where there is no ribbon), a
// receipt's task window the fresh sign-in link of its envelope.
class CMyInspectorsEvents : public CEventHandler {
 public:
  explicit CMyInspectorsEvents(com::ComPtr<IDispatch> application)
      : CEventHandler(kInspectorsEventsTable), application_(std::move(application)) {}
  const IID& SourceIID() const override { return outlook::IID_InspectorsEvents; }
  std::size_t Contexts() const { return contexts_.size(); }

  // Shut-down: every context's sink and bar, once.
  void DropAll() {
    while (!contexts_.empty()) Drop(contexts_.front().get());
  }

 protected:
  void OnInvoke(DISPID id, com::DispParams& args) override {
    if (id != outlook::DISPID_NewInspector) return;
    IDispatch* inspector = args[0].Dispatch();
    com::ComPtr<IDispatch> item;
    std::int32_t kind = 0;
    // The window's current item and its class must both be readable, or the window is left alone.
    if (CDispatcher::GetProp(inspector, "CurrentItem", item) != S_OK ||
        CDispatcher::GetProp(item.Get(), "Class", kind) != S_OK)
      return;
    // Starts as true so that a mail whose Sent flag cannot be read counts as sent and is not
    // decorated; only unsent mails get a context.
    bool sent = true;
    if (kind == outlook::olMail && CDispatcher::GetProp(item.Get(), "Sent", sent) == S_OK && !sent)
      Decorate(inspector, item);
    else if (kind == outlook::olTask)
      RefreshReceiptLink(inspector, item.Get());
  }

 private:
  void Decorate(IDispatch* inspector, com::ComPtr<IDispatch> item) {
    auto context = std::make_unique<CInspectorContext>();
    context->inspector = inspector;
    context->item = item;
    // The list owns the context; this raw pointer is only its identity when Drop looks for it.
    CInspectorContext* raw = context.get();
    com::ComPtr<CMyInspectorsEvents> self(this);
    // Through its callback each item sink holds a reference to this inspectors sink, until its
    // context is removed by Drop or DropAll.
    context->itemSink = com::Make<CItemEvents>([self, raw] { self->Drop(raw); });
    DiagLog().Comment("COutAddIn::SinkItemEvents");
    context->itemSink->Connect(item.Get());
    // When the ribbon was requested the compose window gets only the close tracking, no bar.
    if (!COutAddIn::RibbonInUse()) {
      auto bar = std::make_unique<CCmdBar>();
      auto button = com::Make<CSendBtn>(application_);
      button->SetPrompts(std::make_shared<CSendDialogs>(application_));
      char tag[32];
      std::snprintf(tag, sizeof tag, "at%ul;", counter_++);
      button->SetTag(tag);
      // The bar is kept only if both its creation and the send button's addition succeed;
      // otherwise it is released at the end of this block and the context has no bar.
      if (SUCCEEDED(bar->Create(inspector, ResText(ids::kBarName))) &&
          SUCCEEDED(bar->AddButton(button, true, COutAddIn::OutlookVersion()))) {
        bar->SetVisibility({}, true);
        context->bar = std::move(bar);
      }
    }
    contexts_.push_front(std::move(context));  // newest first
  }

  // Its sink disconnected and its bar removed, the context goes: a window that closed leaves
  // nothing behind until shut-down.
  void Drop(CInspectorContext* context) {
    for (auto it = contexts_.begin(); it != contexts_.end(); ++it) {
      if (it->get() != context) continue;
      // Moved out before the erase so the context stays alive while its sink is disconnected and
      // its bar destroyed; an unknown pointer changes nothing. DropAll relies on each call
      // removing the element it passes.
      std::unique_ptr<CInspectorContext> gone = std::move(*it);
      contexts_.erase(it);
      if (gone->itemSink) gone->itemSink->Disconnect();
      if (gone->bar) gone->bar->Destroy();
      return;
    }
  }

  // A receipt's task window: a fresh one-time sign-in address of its envelope in "Attestra URL"
  // (not saved). Any failure leaves the property as it was.
  void RefreshReceiptLink(IDispatch* inspector, IDispatch* task) {
    std::string envelopeId;
    com::ComPtr<IDispatch> pages, page;
    if (CDispatcher::GetUserProp(task, receiptprop::kId, envelopeId) != S_OK || envelopeId.empty() ||
        CDispatcher::GetProp(inspector, "ModifiedFormPages", pages) != S_OK ||
        CDispatcher::CallMethod(pages.Get(), "Item", {com::Variant("Attestra")}, page) != S_OK)
      return;
    if (!TheProtocol()) {
      // The add-in's one protocol object is the one that may ask: a later send needs it so.
      auto protocol = std::make_unique<CProtocolUI>();
      protocol->SetParentWindow(WindowWidget(CDispatcher::GetParentWindow(application_.Get(), CDispatcher::kEither)));
      SetTheProtocol(std::move(protocol));
    }
    DiagLog().Comment("Firing up the Protocol");
    CCredentials record;
    DiagLog().Comment("Calling Protocol Login");
    // A sign-in that does not return S_OK ends here and the link stays as it was.
    if (TheProtocol()->Login(record) != S_OK) return;
    // Once the credentials are filled in the protocol is disconnected; the token request below
    // works from those credentials against the web API's endpoint.
    TheProtocol()->Disconnect();
    if (FAILED(CWebService::FireUpProtocol())) return;
    OpGetAuthToken token(TheApi()->Endpoint(), record);
    token.SetEnvelopeId(&envelopeId);
    // The property is written only if the request ran, reported S_OK and returned a non-empty
    // token.
    if (token.Run(nullptr, 0, 0) && token.ResultCode() == S_OK && !token.Token().empty())
      CDispatcher::SetUserProp(task, receiptprop::kUrl, token.Token(), false, false);
  }

  com::ComPtr<IDispatch> application_;
  std::list<std::unique_ptr<CInspectorContext>> contexts_;
  unsigned counter_ = 0;  // makes the buttons' tags unique: at0l;, at1l;, ...
};

// Mails arriving in the Inbox: a blueprint a colleague mailed is offered for the library.
class CItemsEvents : public CEventHandler {
 public:
  explicit CItemsEvents(com::ComPtr<IDispatch> application)
      : CEventHandler(kItemsEventsTable), application_(std::move(application)) {}
  const IID& SourceIID() const override { return outlook::IID_ItemsEvents; }

 protected:
  void OnInvoke(DISPID id, com::DispParams& args) override {
    if (id != outlook::DISPID_ItemAdd) return;
    com::ComPtr<IDispatch> ns;
    bool offline = false;
    // The import is skipped only when the namespace reports offline; if the offline state cannot
    // be read, it goes ahead.
    if (CDispatcher::CallMethod(application_.Get(), "GetNamespace", {com::Variant("MAPI")}, ns) == S_OK &&
        CDispatcher::GetProp(ns.Get(), "Offline", offline) == S_OK && offline)
      return;
    DiagLog().Comment("CItemsEvents::OnInvoke");
    QWidget* owner = WindowWidget(CDispatcher::GetParentWindow(application_.Get(), CDispatcher::kExplorer));
    const QString caption = QString::fromStdString(CConfig().DisplayName());
    // Two callbacks let the import talk to the user: a Yes/No question that returns whether Yes
    // was chosen, and a warning with an OK button; both are modal and owned by the explorer's
    // window.
    CBlueprintImport import({[owner, caption](const std::string& question) {
                               QMessageBox box(QMessageBox::Question, caption, QString::fromStdString(question),
                                               QMessageBox::Yes | QMessageBox::No, owner);
                               box.setObjectName("blueprintImport");
                               return box.exec() == QMessageBox::Yes;
                             },
                             [owner, caption](const std::string& text) {
                               QMessageBox box(QMessageBox::Warning, caption, QString::fromStdString(text),
                                               QMessageBox::Ok, owner);
                               box.setObjectName("blueprintImportFailed");
                               box.exec();
                             }});
    DiagLog().Comment("Calling OnItemChange");
    import.OnItemChange(args[0].Dispatch());
  }

 private:
  com::ComPtr<IDispatch> application_;
};

// Word as the mail editor: the "Attestra" bar shows while the window in front shows a mail's
// header, and goes with it.
class CWordEvents : public CEventHandler {
 public:
  explicit CWordEvents(com::ComPtr<IDispatch> word) : CEventHandler(kWordEventsTable), word_(std::move(word)) {}
  const IID& SourceIID() const override { return outlook::IID_WordApplicationEvents2; }

 protected:
  void OnInvoke(DISPID id, com::DispParams& args) override {
    if (id != outlook::DISPID_WindowActivate) return;
    bool envelope = false;
    com::ComPtr<IDispatch> bars, bar;
    // The activated window's envelope flag and the bar named by the resource string must all be
    // found; otherwise the bar stays as it was.
    if (CDispatcher::GetProp(args[0].Dispatch(), "EnvelopeVisible", envelope) != S_OK ||
        CDispatcher::GetProp(word_.Get(), "CommandBars", bars) != S_OK ||
        CDispatcher::CallMethod(bars.Get(), "Item", {com::Variant(ResText(ids::kBarName))}, bar) != S_OK)
      return;
    if (envelope) {
      CDispatcher::PutProp(bar.Get(), "Enabled", com::Variant(true));
      CDispatcher::PutProp(bar.Get(), "Visible", com::Variant(true));
    } else {
      CDispatcher::PutProp(bar.Get(), "Visible", com::Variant(false));
      CDispatcher::PutProp(bar.Get(), "Enabled", com::Variant(false));
    }
  }

 private:
  com::ComPtr<IDispatch> word_;
};

COutAddIn::COutAddIn() { ++liveObjects; }

COutAddIn::~COutAddIn() {
  // Covers an object released without the host having called OnBeginShutdown; after an earlier
  // shutdown the call finds nothing to do.
  OnBeginShutdown(nullptr);
  --liveObjects;
}

long COutAddIn::LiveObjects() { return liveObjects; }
bool COutAddIn::RibbonInUse() { return ribbonInUse; }

// Example: a CurVer value of "Outlook.Application.16" yields "16"; a missing value or one without
// a dot yields "11". Callers compare the result as a string against "13".
std::string COutAddIn::OutlookVersion() {
  win::RegValue value;
  if (win::RegGetValue(win::Hive::ClassesRoot, "Outlook.Application\\CurVer", "", value) != ERROR_SUCCESS)
    return "11";
  const std::string text = value.text;
  const auto dot = text.rfind('.');
  return dot == std::string::npos ? "11" : text.substr(dot + 1);
}

HRESULT COutAddIn::QueryInterface(const IID& iid, void** out) {
  DiagLog().Comment("COutAddIn::QueryInterface");
  const HRESULT hr = Object::QueryInterface(iid, out);
  // Only a successful request for the ribbon interface counts, and the flag is module-wide, not
  // per object.
  if (hr == S_OK && iid == IRibbonExtensibility::kIid) ribbonInUse = true;
  return hr;
}

// Any interface beyond those the base class answers is refused.
HRESULT COutAddIn::QueryOther(const IID&, void**) { return E_NOINTERFACE; }

HRESULT COutAddIn::OnConnection(IDispatch* application, ext_ConnectMode, IDispatch*, com::Variant*) {
  DiagLog().Comment("COutAddIn::OnConnection");
  if (!application) return E_POINTER;
  // Kept for all later calls; OnStartupComplete does nothing when it is missing.
  application_ = application;
  // A blueprint in which the sender signs needs the sending user: the profile's, as vlr asks.
  UseProfileUserAsSender();
  return S_OK;
}

HRESULT COutAddIn::OnDisconnection(ext_DisconnectMode mode, com::Variant*) {
  DiagLog().Comment("COutAddIn::OnDisconnection");
  // At host shutdown the host calls OnBeginShutdown itself before disconnecting, so only the other
  // modes tear down here.
  if (mode != ext_dm_HostShutdown) OnBeginShutdown(nullptr);  // the user unloaded the add-in
  application_.Reset();
  return S_OK;
}

HRESULT COutAddIn::OnAddInsUpdate(com::Variant*) {
  DiagLog().Comment("COutAddIn::OnAddInsUpdate");
  return S_OK;
}

HRESULT COutAddIn::OnStartupComplete(com::Variant*) {
  DiagLog().Comment("COutAddIn::OnStartupComplete");
  std::string name;
  if (!application_ || CDispatcher::GetProp(application_.Get(), "Name", name) != S_OK) return S_OK;
  // Under any host whose Name is not "Outlook", only Word's window events are sunk and every
  // Outlook-specific sink is skipped.
  if (name != "Outlook") {  // Word as the mail editor: its bar follows the envelope
    SinkWordEvents();
    return S_OK;
  }
  SinkItemChanges();
  SinkNewInspector();
  SinkOutlookEvents();
  // The explorer bar must exist before SinkExplorerEvents, which hands explorerBar_ to its sink;
  // in the other order the sink would get no bar and never update it.
  if (OutlookVersion() < "13") AddExplorerButtons();
  SinkExplorerEvents();
  return S_OK;
}

void COutAddIn::SinkOutlookEvents() {
  DiagLog().Comment("COutAddIn::SinkOutlookEvents");
  outlookSink_ = com::Make<COutlookEvents>();
  // A sink that fails to connect is released, so shutdown finds nothing of it to disconnect.
  if (FAILED(outlookSink_->Connect(application_.Get()))) outlookSink_.Reset();
}

void COutAddIn::SinkWordEvents() {
  DiagLog().Comment("COutAddIn::SinkWordEvents");
  wordSink_ = com::Make<CWordEvents>(application_);
  if (FAILED(wordSink_->Connect(application_.Get()))) wordSink_.Reset();
}

void COutAddIn::SinkItemChanges() {
  DiagLog().Comment("COutAddIn::SinkItemChanges");
  com::ComPtr<IDispatch> ns, inbox;
  // The Inbox's Items collection is stored in a member for as long as its sink listens; any
  // failing step leaves no sink.
  if (CDispatcher::CallMethod(application_.Get(), "GetNamespace", {com::Variant("MAPI")}, ns) != S_OK ||
      CDispatcher::CallMethod(ns.Get(), "GetDefaultFolder", {com::Variant(outlook::olFolderInbox)}, inbox) != S_OK ||
      CDispatcher::GetProp(inbox.Get(), "Items", inboxItems_) != S_OK)
    return;
  inboxSink_ = com::Make<CItemsEvents>(application_);
  if (FAILED(inboxSink_->Connect(inboxItems_.Get()))) inboxSink_.Reset();
}

void COutAddIn::SinkNewInspector() {
  DiagLog().Comment("COutAddIn::SinkNewInspector");
  // The Inspectors collection is kept alongside its sink and released with it at shutdown.
  if (CDispatcher::GetProp(application_.Get(), "Inspectors", inspectors_) != S_OK) return;
  inspectorsSink_ = com::Make<CMyInspectorsEvents>(application_);
  if (FAILED(inspectorsSink_->Connect(inspectors_.Get()))) inspectorsSink_.Reset();
}

void COutAddIn::AddExplorerButtons() {
  com::ComPtr<IDispatch> explorer;
  if (CDispatcher::GetProp(application_.Get(), "ActiveExplorer", explorer) != S_OK) return;
  auto bar = std::make_shared<CCmdBar>();
  if (FAILED(bar->Create(explorer.Get(), ResText(ids::kBarName)))) return;
  // If the sync button cannot be added, the created bar is not stored and explorerBar_ stays
  // empty, so the explorer sink gets no bar.
  if (FAILED(bar->AddButton(com::Make<CSyncBtn>(application_), false, OutlookVersion()))) {
    DiagLog().Comment("COutAddIn::AddExplorerButtons: the sync button could not be added");
    return;
  }
  CCmdBarState state;
  state.Read();
  // Drawn with the user's saved bar state; only then is the bar kept, for the explorer sink and
  // for shutdown.
  bar->Render(state);
  explorerBar_ = std::move(bar);
}

void COutAddIn::SinkExplorerEvents() {
  DiagLog().Comment("COutAddIn::SinkExplorerEvents");
  com::ComPtr<IDispatch> explorer;
  if (CDispatcher::GetProp(application_.Get(), "ActiveExplorer", explorer) != S_OK) {
    DiagLog().Error("COutAddIn::SinkExplorerEvents: no explorer");
    return;
  }
  explorerSink_ = com::Make<CExplorerEvents>(application_, explorerBar_);
  if (FAILED(explorerSink_->Connect(explorer.Get()))) explorerSink_.Reset();
}

// Everything the start-up set up goes, once: a second call finds nothing left.
HRESULT COutAddIn::OnBeginShutdown(com::Variant*) {
  if (inspectorsSink_) {
    // Each open compose window's item sink and bar are taken down before the inspectors sink
    // itself is disconnected.
    inspectorsSink_->DropAll();
    inspectorsSink_->Disconnect();
  }
  inspectorsSink_.Reset();
  inspectors_.Reset();
  if (wordSink_) wordSink_->Disconnect();
  wordSink_.Reset();
  if (inboxSink_) inboxSink_->Disconnect();
  inboxSink_.Reset();
  inboxItems_.Reset();
  if (outlookSink_) outlookSink_->Disconnect();
  outlookSink_.Reset();
  if (explorerSink_) explorerSink_->Disconnect();
  explorerSink_.Reset();
  // The bar is destroyed explicitly before the pointer lets go; the explorer sink, which shared
  // it, was released just above.
  if (explorerBar_) explorerBar_->Destroy();
  explorerBar_.reset();
  // Clears the protocol object that RefreshReceiptLink may have installed.
  SetTheProtocol(nullptr);
  return S_OK;
}

HRESULT COutAddIn::GetCustomUI(const std::string& ribbonId, std::string* ribbonXml) {
  DiagLog().CommentText("GetCustomUI:RibbonID: %s", ribbonId.c_str());
  if (!ribbonXml) return E_POINTER;
  // Cleared first, so an id matching neither ribbon string returns S_OK with empty XML.
  ribbonXml->clear();
  if (ribbonId == "Microsoft.Outlook.Mail.Compose") *ribbonXml = ResText(ids::kComposeRibbon);
  if (ribbonId == "Microsoft.Outlook.Explorer") *ribbonXml = ResText(ids::kExplorerRibbon);
  return S_OK;
}

// No type information is offered; callers resolve names through GetIDsOfNames.
HRESULT COutAddIn::GetTypeInfoCount(unsigned*) { return E_FAIL; }
HRESULT COutAddIn::GetTypeInfo(unsigned, void**) { return E_FAIL; }

// The add-in's own table first, then the button manager's.
HRESULT COutAddIn::GetIDsOfNames(const IID& iid, const char* const* names, unsigned count, DISPID* ids) {
  return IdOfName({kAddinTable, CBtnMgr::Table()}, iid, names, count, ids);
}

HRESULT COutAddIn::Invoke(DISPID id, const IID& iid, WORD, com::DispParams* params, com::Variant* result) {
  const CEventEntry* entry = nullptr;
  // EntryToInvoke checks the id against both tables and sets entry; its failure is returned
  // unchanged before entry is read.
  if (const HRESULT hr = EntryToInvoke({kAddinTable, CBtnMgr::Table()}, id, iid, params, entry); FAILED(hr)) return hr;
  if (id == kGetCustomImage) return GetRibbonImage(result);
  // A fresh button manager per call, holding only the application; the command objects it builds
  // live for that one click.
  return CBtnMgr(application_).Command(entry->name);
}
