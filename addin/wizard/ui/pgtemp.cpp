/*
 * Shows the template page of the wizard: one drop-down lists the applicable blueprints first and
 * then, once the account's template list arrives, its templates, behind a placeholder entry.
 * Choosing a blueprint applies it at once. Choosing a template asks the sheet for its download,
 * and the page drops that download if the user has moved to another entry by its turn. When a
 * definition is in place, the page fills the structure tree and the parameter list. `ready_` and
 * `Data().Chosen` together decide whether Next may be pressed.
 */
#include "addin/wizard/ui/pgtemp.h"

#include <QComboBox>
#include <QLabel>
#include <QTreeWidget>
#include <QVBoxLayout>

#include "addin/wizard/ui/kvlist.h"
#include "foundation/stringtable.h"
#include "foundation/ui/resstring.h"
#include "operations/opreqtemps.h"
#include "transport/ui/dlgerror.h"
#include "transport/webapi.h"

namespace {

QString Q(const std::string& text) { return QString::fromStdString(text); }

// Picks the icon for each kind of node in the structure tree.
enum Picture { kDocument, kRole, kTab, kRoot };

QIcon PictureIcon(Picture p) {
  switch (p) {
    case kDocument: return QIcon::fromTheme("x-office-document");
    case kRole: return QIcon::fromTheme("avatar-default");
    case kTab: return QIcon::fromTheme("document-edit");
    case kRoot: return QIcon::fromTheme("folder");
  }
  // Reached only for a value outside the enum; an empty icon leaves the node without a picture.
  return {};
}

// Entries of the drop-down: what each stands for.
enum Entry { kPlaceholder = 0, kBlueprint = 1, kTemplate = 2 };

}  // namespace

// The parameter list stays hidden until a definition with parameters is chosen. Each edit in it
// re-runs `UpdateButtons`, because required parameters decide whether the page is complete.
CPgTemp::CPgTemp(CWizSheet& sheet)
    : CWizPage(sheet, "Choose a Blueprint or Template", "Your mail has no document to sign: a blueprint or a template of your account brings them.") {
  setObjectName("pgTemp");
  auto* layout = new QVBoxLayout(this);
  combo_ = new QComboBox;
  combo_->setObjectName("definitions");
  layout->addWidget(combo_);
  layout->addWidget(new QLabel("Structure:"));
  tree_ = new QTreeWidget;
  tree_->setObjectName("structure");
  tree_->setHeaderHidden(true);
  layout->addWidget(tree_, 1);
  parametersLabel_ = new QLabel("Parameters:");
  layout->addWidget(parametersLabel_);
  parameters_ = new CKVList("Field", "Value");
  parameters_->setObjectName("parameters");
  layout->addWidget(parameters_, 1);
  // Gives the parameter list room for about eight text lines.
  parameters_->setMinimumHeight(fontMetrics().height() * 8);
  ShowParameters(false);
  parameters_->OnChanged([this] { Sheet().UpdateButtons(); });
  // `activated` fires only on a user's choice, not on `setCurrentIndex`, so `Choose` and
  // `ToPlaceholder` can move the selection without starting a download.
  connect(combo_, &QComboBox::activated, this, [this](int index) { Chosen(index); });
  // The page implies the governed send mode as soon as it exists, whether or not it is ever shown.
  Data().SendMode = CWizData::kModeGoverned;
}

// Filling is done once: later visits keep the entries and the current choice.
void CPgTemp::OnSetActive(bool first) {
  if (first) {
    // The blueprints that bring their own documents, then the templates when they arrive.
    CWizData& data = Data();
    data.Library.LoadFolder();
    data.Library.FindApplicable(data.Mail, {}, ResText(ids::kOutlookAttachment), [this](CBlueprint& b) {
      if (!b.Name.empty()) combo_->addItem(Q(b.Name), kBlueprint);
    });
    // The placeholder goes in at index 0 after the blueprints, so it heads the list and is
    // selected.
    ToPlaceholder();
    // Asks for the template list at most once per page; its entries are appended when
    // `OnOpComplete` receives it.
    if (!summariesAsked_) {
      summariesAsked_ = true;
      Sheet().SubmitOp(*this);
    }
  }
  CWizPage::OnSetActive(first);
}

// `wanted_` chooses the request. If it is set, the request downloads that template and `wanted_`
// is emptied, so the next plain submit asks for the list again.
std::unique_ptr<CWebSvrOp> CPgTemp::MakeOp() {
  const std::string& url = Sheet().Api()->Endpoint();
  if (!wanted_.empty()) {
    auto op = std::make_unique<OpReqTemp>(url, Sheet().Credentials());
    op->TemplateID = std::exchange(wanted_, {});
    return op;
  }
  return std::make_unique<OpReqTemps>(url, Sheet().Credentials());
}

// A download of a template the user has since left is not worth the wait.
bool CPgTemp::AcceptOp(CWebSvrOp& op) {
  // The entry now selected must carry the id the download was made for. A blueprint or the
  // placeholder has no id in `Qt::UserRole + 1`, so it compares as an empty string and the
  // download is dropped. A list request is always accepted.
  if (auto* download = dynamic_cast<OpReqTemp*>(&op)) {
    const QVariant chosen = combo_->currentData(Qt::UserRole + 1);
    return chosen.toString().toStdString() == download->TemplateID;
  }
  return true;
}

void CPgTemp::OnOpComplete(CWebSvrOp& op) {
  if (auto* list = dynamic_cast<OpReqTemps*>(&op)) {
    // The summaries are kept alive here for as long as the page. Nameless ones get no entry, and
    // each template's id rides on its entry under `Qt::UserRole + 1`.
    summaries_ = list->TakeTemplates();
    for (const auto& t : summaries_) {
      if (t->Name.empty()) continue;
      combo_->addItem(Q(t->Name), kTemplate);
      combo_->setItemData(combo_->count() - 1, Q(t->TemplateID), Qt::UserRole + 1);
    }
  } else if (auto* download = dynamic_cast<OpReqTemp*>(&op)) {
    TemplateReceived(download->TakeTemplate());
  }
  Sheet().UpdateButtons();
}

// `findText` guards against a second placeholder on repeated calls. It is inserted at index 0 and
// then selected by text, wherever it sits.
void CPgTemp::ToPlaceholder() {
  const QString placeholder = LoadResString(ids::kSelectDefinition);
  if (combo_->findText(placeholder) < 0) combo_->insertItem(0, placeholder, kPlaceholder);
  combo_->setCurrentIndex(combo_->findText(placeholder));
  tree_->clear();
  ShowParameters(false);
  ready_ = false;
}

// `findText` takes the first entry with that text. `Chosen` is called directly because
// `setCurrentIndex` does not emit `activated`.
bool CPgTemp::Choose(const QString& text) {
  const int index = combo_->findText(text);
  if (index < 0) return false;
  combo_->setCurrentIndex(index);
  Chosen(index);
  return true;
}

void CPgTemp::Chosen(int index) {
  CWizData& data = Data();
  // Clears the earlier choice's tree, parameters and readiness first, so nothing stale shows while
  // a download is pending or after a failed apply.
  ready_ = false;
  tree_->clear();
  ShowParameters(false);
  const int entry = combo_->itemData(index).toInt();
  if (entry == kPlaceholder) {
    data.Chosen = nullptr;
  } else if (entry == kTemplate) {
    // With `Chosen` null the page stays incomplete until the download arrives in
    // `TemplateReceived`.
    data.Chosen = nullptr;
    data.ResetWorking();  // the roles an earlier choice assigned, the recipients it added, go
    wanted_ = combo_->itemData(index, Qt::UserRole + 1).toString().toStdString();
    Sheet().SubmitOp(*this);
  } else {
    // A blueprint is found by its entry text. If it fails to apply, `ready_` stays false and the
    // page stays incomplete.
    if (data.ApplyBlueprint(combo_->itemText(index).toStdString())) {
      BuildTree();
      parameters_->SetRows(&data.WorkingBlueprint.Keywords);
      ShowParameters(!data.WorkingBlueprint.Keywords.empty());
      ready_ = true;
    }
  }
  Sheet().UpdateButtons();
}

// The template becomes the governing definition: its roles with an address bring their
// recipients, and the mail must have a recipient for every role it requires.
void CPgTemp::TemplateReceived(std::unique_ptr<CTemplate> received) {
  // A null download changes nothing.
  CWizData& data = Data();
  if (!received) return;
  data.Template = std::move(received);
  // Starting from the mail's own recipients stops a second template's recipients from stacking
  // onto the first's.
  data.ResetWorking();
  data.Chosen = data.Template.get();
  // `required` counts the roles whose `TemplateRequired` is the string "true". The check below
  // compares it with every working recipient, the mail's included. Example: no mail recipients,
  // two required roles, one role with an address gives 1 < 2, so the user gets the error.
  int required = 0;
  for (const CRole& role : data.Template->Roles) {
    required += role.TemplateRequired == "true";
    if (role.Email.empty()) continue;
    CRecip& r = data.Recipients().Emplace();
    r.Email = role.Email;
    r.Name = role.UserName.empty() ? role.Email : role.UserName;
    r.Role = role.Clone();
    r.RoleName = role.RoleName;
    // The role's ID doubles as its routing order.
    r.RoutingOrder = role.ID;
    r.LookupStatus = 1;  // the template names the person
    r.TemplateAdded = 1;
  }
  if (static_cast<int>(data.Recipients().size()) < required) {
    CDlgError error(this);
    error.SetDetail(LoadResString(ids::kTooFewRecipients));
    error.exec();
    // On too few recipients the template stays owned in `data.Template`, but it is no longer
    // chosen and the drop-down goes back to the placeholder.
    data.Chosen = nullptr;
    ToPlaceholder();
    Sheet().UpdateButtons();
    return;
  }
  BuildTemplateParameters(*data.Template, data.Parameters);
  BuildTree();
  parameters_->SetRows(&data.Parameters.Rows);
  ShowParameters(!data.Parameters.Rows.empty());
  ready_ = true;
}

void CPgTemp::BuildTree() {
  tree_->clear();
  const CTransaction* chosen = Data().Chosen;
  if (!chosen) return;
  auto* root = new QTreeWidgetItem(tree_, {Q(chosen->Name)});
  root->setIcon(0, PictureIcon(kRoot));
  // A template is told apart from a blueprint by comparing against the owned template pointer.
  // Only a template shows each document's tabs, grouped by role.
  const bool isTemplate = chosen == Data().Template.get();
  for (const CeDoc& doc : chosen->Documents) {
    auto* docItem = new QTreeWidgetItem(root, {Q(doc.Name)});
    docItem->setIcon(0, PictureIcon(kDocument));
    if (!isTemplate) continue;
    // Holds one role node per role name within this document; the map starts empty for each
    // document.
    std::map<std::string, QTreeWidgetItem*> roles;
    for (const CTab& tab : chosen->Tabs) {
      if (tab.DocumentID != doc.Key) continue;
      const CRole* role = nullptr;
      // The last role whose ID matches the tab's recipient wins. A tab with no matching role is
      // filed under its raw recipient id.
      for (const CRole& r : chosen->Roles)
        if (r.ID == tab.RecipientID) role = &r;
      const std::string roleName = role ? role->RoleName : tab.RecipientID;
      QTreeWidgetItem*& roleItem = roles[roleName];
      if (!roleItem) {
        roleItem = new QTreeWidgetItem(docItem, {Q(roleName)});
        roleItem->setIcon(0, PictureIcon(kRole));
      }
      auto* tabItem = new QTreeWidgetItem(roleItem, {Q(tab.Name.empty() ? tab.Type : tab.Name)});
      tabItem->setIcon(0, PictureIcon(kTab));
    }
  }
  // After the documents, the root lists a template's roles (with their address when set) or a
  // blueprint's recipients.
  if (isTemplate) {
    for (const CRole& role : chosen->Roles) {
      auto* roleItem = new QTreeWidgetItem(
          root, {role.Email.empty() ? Q(role.RoleName) : QString("%1 (%2)").arg(Q(role.RoleName), Q(role.Email))});
      roleItem->setIcon(0, PictureIcon(kRole));
    }
  } else {
    for (const CRecip& r : chosen->Recipients) {
      auto* item = new QTreeWidgetItem(root, {Q(r.Name.empty() ? r.Email : r.Name)});
      item->setIcon(0, PictureIcon(kRole));
    }
  }
  root->setExpanded(true);
}

void CPgTemp::ShowParameters(bool shown) {
  parametersLabel_->setVisible(shown);
  parameters_->setVisible(shown);
  // Hidden lists are detached from their rows, so no edits reach a definition no longer chosen.
  if (!shown) parameters_->SetRows(nullptr);
}

// A choice that is here and fits, with every required parameter given.
bool CPgTemp::IsPageComplete() const {
  if (!ready_ || !Data().Chosen) return false;
  // A template also needs its required parameters filled; a blueprint is complete once applied.
  if (Data().Chosen == Data().Template.get()) return ParametersComplete(Data().Parameters.Rows);
  return true;
}
