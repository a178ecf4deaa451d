/*
 * Builds the options page, fills it from the configuration, and writes it back on Apply. Edits
 * mark the page dirty and call the changed_ callback. Apply tries to write every setting and
 * reports by name the ones that fail. The gateway list shows the classes registered in the gateway
 * category that can be created. Stored ids that cannot be listed are kept in unlisted_, so that
 * Apply writes them back unchanged.
 */
#include "options/optionspage.h"

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QFileDialog>
#include <QFormLayout>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMessageBox>
#include <QPushButton>
#include <QVBoxLayout>

#include <algorithm>
#include <cstdio>

#include "addin/send/igateway.h"
#include "foundation/config.h"
#include "foundation/launcher.h"
#include "foundation/settingnames.h"
#include "foundation/ui/resstring.h"
#include "operations/protocol.h"
#include "platform/com/categories.h"
#include "platform/com/classregistry.h"
#include "platform/win/guid.h"
#include "platform/win/module.h"

namespace {

QString Q(const std::string& s) { return QString::fromStdString(s); }

template <class W>
W* Named(W* widget, const char* id) {
  widget->setObjectName(id);
  return widget;
}

// The name a gateway gives itself; empty when its class cannot be made.
std::string GatewayName(const CLSID& clsid, bool& made) {
  com::ComPtr<IGateway> gateway;
  // made is true only when creation succeeds and the pointer is non-null. FillGateways drops any
  // class for which it is false.
  made = SUCCEEDED(CoCreateInstance(clsid, nullptr, CLSCTX_ALL, IGateway::kIid, gateway.PutVoid())) && gateway;
  if (!made) return {};
  BSTR name = nullptr;
  std::string text;
  if (SUCCEEDED(gateway->GetName(&name)) && name) text = com::BstrText(name);
  // The name is freed on every path; SysFreeString accepts a null string.
  SysFreeString(name);
  // A gateway that is made but gives no name, or an empty one, is listed as "Unspecified".
  return text.empty() ? "Unspecified" : text;
}

}  // namespace

COptionsPage::COptionsPage() {
  setObjectName("dlg6003");
  Build();
  Load();
  // Set last. Load fires textChanged, currentIndexChanged and itemChanged, and MarkDirty ignores
  // them until this flag is set.
  initialised_ = true;
}

void COptionsPage::Build() {
  email_ = Named(new QLineEdit, "id6000");
  password_ = Named(new QLineEdit, "id6001");
  password_->setEchoMode(QLineEdit::Password);
  test_ = Named(new QPushButton("Test Credentials"), "id6002");
  testStatus_ = Named(new QLineEdit, "id6004");
  testStatus_->setReadOnly(true);
  testStatus_->setFrame(false);
  auto* credentials = new QGroupBox("Account Credentials");
  auto* form = new QFormLayout(credentials);
  form->addRow("Username:", email_);
  form->addRow("Password:", password_);
  auto* testRow = new QHBoxLayout;
  testRow->addWidget(test_);
  testRow->addWidget(testStatus_, 1);
  form->addRow(testRow);

  makeReceipt_ = Named(new QCheckBox("Generate receipts"), "id9000");
  showReceipt_ = Named(new QCheckBox("Show after sending"), "id9002");
  gotoShortcuts_ = Named(new QCheckBox("Goto shortcut after sending"), "id9001");
  gatewayList_ = Named(new QListWidget, "id9003");
  gatewayList_->setMaximumHeight(90);
  auto* preferences = new QGroupBox("Preferences");
  auto* prefs = new QGridLayout(preferences);
  prefs->addWidget(makeReceipt_, 0, 0);
  prefs->addWidget(showReceipt_, 1, 0);
  prefs->addWidget(gotoShortcuts_, 2, 0);
  prefs->addWidget(new QLabel("Gateways:"), 0, 1);
  prefs->addWidget(gatewayList_, 1, 1, 2, 1);

  folder_ = Named(new QLineEdit, "id6007");
  browse_ = Named(new QPushButton("Browse..."), "id6013");
  expedite_ = Named(new QCheckBox("Expedite"), "id6016");
  key_ = Named(new QLineEdit, "id6015");
  key_->setEchoMode(QLineEdit::Password);
  edit_ = Named(new QPushButton("Edit..."), "id6014");
  auto* blueprints = new QGroupBox("Blueprints");
  auto* blue = new QGridLayout(blueprints);
  blue->addWidget(new QLabel("Folder:"), 0, 0);
  blue->addWidget(folder_, 0, 1);
  blue->addWidget(browse_, 0, 2);
  blue->addWidget(new QLabel("Key:"), 1, 0);
  blue->addWidget(key_, 1, 1);
  blue->addWidget(edit_, 1, 2);
  blue->addWidget(expedite_, 2, 1);

  direction_ = Named(new QComboBox, "id6005");
  // The three items take indexes 0 to 2, which are the values stored as the sync direction.
  direction_->addItems({LoadResString(6008), LoadResString(6009), LoadResString(6010)});
  share_ = Named(new QCheckBox("Share created Address Book entries"), "id6009");
  auto* contacts = new QGroupBox("Contact Synchronization");
  auto* sync = new QFormLayout(contacts);
  sync->addRow("Data Flow:", direction_);
  sync->addRow(share_);

  about_ = Named(new QPushButton("About..."), "id6008");
  auto* bottom = new QHBoxLayout;
  bottom->addStretch();
  bottom->addWidget(about_);
  auto* layout = new QVBoxLayout(this);
  layout->addWidget(credentials);
  layout->addWidget(preferences);
  layout->addWidget(blueprints);
  layout->addWidget(contacts);
  layout->addLayout(bottom);

  // clicked fires only for user action, not for the setChecked calls in Load.
  for (QLineEdit* e : {email_, password_, key_, folder_})
    connect(e, &QLineEdit::textChanged, this, [this] { MarkDirty(); });
  for (QCheckBox* c : {showReceipt_, gotoShortcuts_, expedite_, share_})
    connect(c, &QCheckBox::clicked, this, [this] { MarkDirty(); });
  // Keeps the same rule as Load: Show after sending is enabled only while Generate receipts is
  // checked.
  connect(makeReceipt_, &QCheckBox::clicked, this, [this](bool on) {
    if (!on) showReceipt_->setChecked(false);
    showReceipt_->setEnabled(on);
    MarkDirty();
  });
  connect(direction_, &QComboBox::currentIndexChanged, this, [this] { MarkDirty(); });
  // The item's row indexes gateways_, which FillGateways fills in the same order as the list. Rows
  // outside it are skipped.
  connect(gatewayList_, &QListWidget::itemChanged, this, [this](QListWidgetItem* item) {
    const int row = gatewayList_->row(item);
    if (row >= 0 && static_cast<std::size_t>(row) < gateways_.size())
      gateways_[static_cast<std::size_t>(row)].enabled = item->checkState() == Qt::Checked;
    MarkDirty();
  });
  connect(test_, &QPushButton::clicked, this, [this] { TestCredentials(); });
  connect(browse_, &QPushButton::clicked, this, [this] { Browse(); });
  connect(edit_, &QPushButton::clicked, this, [] {
    // The module's path is found from the address of one of its own functions, and vlrEdit.exe is
    // launched from beside it.
    CLauncher::LaunchSibling(win::GetModulePath(reinterpret_cast<const void*>(&VersionText)), "vlrEdit.exe", "");
  });
  connect(about_, &QPushButton::clicked, this, [this] {
    QMessageBox box(QMessageBox::Information, "About Vellora",
                    "Vellora, Attestra Edition\n\nVersion: " + VersionText() +
                        "\n\nSends a mail's documents for e-signature and follows them in the mailbox.",
                    QMessageBox::Close, this);
    box.setObjectName("dlg6008");
    box.exec();
  });
}

void COptionsPage::Load() {
  CConfig config;
  CCredentials stored;
  if (config.GetCredentials(stored) == S_OK) {
    email_->setText(Q(stored.email));
    password_->setText(Q(stored.password));
  }
  makeReceipt_->setChecked(config.GetMakeReceipt());
  showReceipt_->setChecked(config.GetShowReceipt());
  showReceipt_->setEnabled(makeReceipt_->isChecked());
  gotoShortcuts_->setChecked(config.GetGotoShortcuts());
  std::string folder;
  // A folder that cannot be read shows as empty.
  if (FAILED(config.GetBlueprintFolder(folder))) folder.clear();
  folder_->setText(Q(folder));
  // A locked folder can be neither typed nor browsed for, and Apply does not write it.
  locked_ = config.GetLockBlueprints();
  folder_->setEnabled(!locked_);
  browse_->setEnabled(!locked_);  // a locked folder is not chosen by a picker either
  expedite_->setChecked(config.GetExpedite());
  key_->setText(Q(config.GetCryptoKey()));
  share_->setChecked(config.GetShareContacts());
  const long direction = config.GetSyncDirection();
  // A stored direction outside 0..2 selects item 2. For example, 5 gives index 2 and 1 gives index
  // 1.
  direction_->setCurrentIndex(direction >= 0 && direction <= 2 ? static_cast<int>(direction) : 2);
  FillGateways();
}

void COptionsPage::FillGateways() {
  // Each gateway is created to ask its name, which can take a while, so a wait cursor is shown.
  QApplication::setOverrideCursor(Qt::WaitCursor);
  const std::string stored = CConfig().GetGateways();
  std::vector<CLSID> classes;
  com::EnumClassesOfCategory(gateway::kCategory, classes);
  gateways_.clear();
  for (const CLSID& clsid : classes) {
    CGwInfo info;
    info.classId = win::GuidToString(clsid);
    // A class counts as enabled when its id appears anywhere in the stored tab-separated text.
    info.enabled = stored.find(info.classId) != std::string::npos;
    bool made = false;
    info.name = GatewayName(clsid, made);
    if (made) gateways_.push_back(std::move(info));
  }
  // Enabled ids the list cannot show now (a class that cannot be made today) are kept as they are.
  unlisted_.clear();
  // Splits the stored text at tabs and skips empty pieces. For example, "A\tB\t" gives A and B,
  // because the trailing tab ends the loop with at equal to the size.
  std::size_t at = 0;
  while (at < stored.size()) {
    std::size_t end = stored.find('\t', at);
    if (end == std::string::npos) end = stored.size();
    const std::string id = stored.substr(at, end - at);
    if (!id.empty() && std::none_of(gateways_.begin(), gateways_.end(), [&](const CGwInfo& g) { return g.classId == id; }))
      unlisted_.push_back(id);
    at = end + 1;
  }
  gatewayList_->clear();
  for (const CGwInfo& g : gateways_) {
    auto* item = new QListWidgetItem(Q(g.name), gatewayList_);
    // Items can be checked but not edited. Toggling one fires itemChanged, which updates
    // gateways_.
    item->setFlags(Qt::ItemIsEnabled | Qt::ItemIsUserCheckable | Qt::ItemIsSelectable);
    item->setCheckState(g.enabled ? Qt::Checked : Qt::Unchecked);
    item->setToolTip(Q(g.classId));
  }
  QApplication::restoreOverrideCursor();
}

void COptionsPage::MarkDirty() {
  // Until the constructor finishes, changes come only from loading, so they neither set dirty_ nor
  // call changed_.
  if (!initialised_) return;
  dirty_ = true;
  if (changed_) changed_();
}

void COptionsPage::TestCredentials() {
  // Repainted at once because the login below runs inside this call, before the event loop could
  // redraw the field.
  testStatus_->setText(LoadResString(6004));
  testStatus_->repaint();
  CCredentials record;
  record.email = email_->text().trimmed().toStdString();
  record.password = password_->text().toStdString();
  // A silent CProtocol is made when no protocol object exists, so the test never shows a login
  // dialog of its own.
  if (!TheProtocol()) SetTheProtocol(std::make_unique<CProtocol>());
  QString text;
  // With no URL this connects to the configured service URL. It fails when that URL cannot be read
  // or the connection cannot be opened.
  if (FAILED(CWebService::FireUpProtocol())) {
    text = LoadResString(6007) + " (the service's address cannot be used; see the Host setting)";
  } else {
    const HRESULT hr = TheProtocol()->Login(record);
    if (hr == S_OK) {
      text = LoadResString(6005);
    } else if (hr == E_ACCESSDENIED) {
      // Only the service's own no is a wrong password.
      text = LoadResString(6006);
    } else {
      // Other failures show the transport's detail, or the fault string when there is no detail.
      const std::string& detail = TheProtocol()->LastLoginDetail();
      const std::string& fault = TheProtocol()->LastLoginFault();
      text = LoadResString(6007) + " " + Q(detail.empty() ? fault : detail);
    }
  }
  // The connection is closed whatever the result.
  TheProtocol()->Disconnect();
  testStatus_->setText(text);
  testStatus_->setToolTip(text);
  // Shows the start of a long message; the tooltip holds all of it.
  testStatus_->setCursorPosition(0);
}

void COptionsPage::Browse() {
  // When set, chooseFolder_ replaces the folder dialog. An empty choice, such as a cancelled
  // dialog, leaves the folder unchanged.
  if (locked_) return;
  const QString chosen = chooseFolder_ ? chooseFolder_()
                                       : QFileDialog::getExistingDirectory(this, LoadResString(6012), folder_->text());
  if (!chosen.isEmpty()) folder_->setText(chosen);
}

bool COptionsPage::Apply() {
  CConfig config;
  // Every setting is tried even after one fails. Each failure adds its name to unwritten_.
  unwritten_.clear();
  auto note = [this](HRESULT hr, const char* what) {
    if (FAILED(hr)) unwritten_.push_back(what);
  };
  CCredentials record;
  record.email = email_->text().trimmed().toStdString();
  record.password = password_->text().toStdString();
  // The e-mail address is trimmed; the password is stored as typed.
  note(config.SetCredentials(record), "the credentials");
  note(config.SetKey(setting::MakeReceipt, makeReceipt_->isChecked() ? 1L : 0L), "Generate receipts");
  note(config.SetKey(setting::ShowReceipt, showReceipt_->isChecked() ? 1L : 0L), "Show after sending");
  note(config.SetKey(setting::GotoShortcuts, gotoShortcuts_->isChecked() ? 1L : 0L), "Goto shortcut after sending");
  note(config.SetKey(setting::Expedite, expedite_->isChecked() ? 1L : 0L), "Expedite");
  note(config.SetKey(setting::ShareContacts, share_->isChecked() ? 1L : 0L), "Share created Address Book entries");
  if (!locked_) note(config.SetKey(setting::BlueprintFolder, folder_->text().toStdString()), "the blueprint folder");
  note(config.SetKey(setting::CryptoKey, key_->text().toStdString()), "the blueprint key");
  std::string gateways;
  // Each id is written followed by a tab: enabled listed gateways first, then the unlisted ids
  // kept from loading. For example, enabled A and B with unlisted C give "A\tB\tC\t".
  for (const CGwInfo& g : gateways_)
    if (g.enabled) gateways += g.classId + "\t";
  for (const std::string& id : unlisted_) gateways += id + "\t";
  note(config.SetKey(setting::Gateways, gateways), "the gateways");
  note(config.SetKey(setting::SyncDirection, static_cast<long>(direction_->currentIndex())), "the data flow");
  // dirty_ is cleared only when every setting was stored. Otherwise the page keeps its values,
  // stays dirty, and returns false after the warning.
  if (unwritten_.empty()) {
    dirty_ = false;
    return true;
  }
  std::string list;
  // Names are joined with commas, for example "Expedite, the gateways".
  for (const std::string& u : unwritten_) list += (list.empty() ? "" : ", ") + u;
  QMessageBox box(QMessageBox::Warning, "Attestra",
                  "These settings could not be stored: " + Q(list) +
                      ".\n\nThe settings file may be read-only or the disk full; the page keeps your values.",
                  QMessageBox::Ok, this);
  box.setObjectName("optionsNotStored");
  box.exec();
  return false;
}

QString COptionsPage::VersionText() {
#ifdef VLR_VERSION
  int major = 0, minor = 0, build = 0, revision = 0;
  if (std::sscanf(VLR_VERSION, "%d.%d.%d.%d", &major, &minor, &build, &revision) >= 1)
    return QString::asprintf("%2d.%d.%d.%d", major, minor, build, revision);
#endif
  return "Unknown";
}
