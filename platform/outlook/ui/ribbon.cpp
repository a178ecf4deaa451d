/*
 * Turns customUI XML into tab, group and button records and lays them out on a QTabWidget beside
 * the window's own commands, and mirrors the add-ins' command bars as toolbars. Pages are kept in
 * tabs_ by built-in idMso or own id, and groups are found again by their caption, so commands and
 * add-ins that name the same tab or group share one page and one row of buttons. An add-in
 * button's click runs the before-action hook, then calls the add-in back through the host with the
 * ribbon's context object. ShowBuiltInTabs then decides which built-in pages stay visible.
 */
#include "platform/outlook/ui/ribbon.h"

#include <QBoxLayout>
#include <QFrame>
#include <QImage>
#include <QLabel>
#include <QMainWindow>
#include <QPixmap>
#include <QToolBar>

#include <set>
#include <QXmlStreamReader>

#include "platform/com/dispatch.h"

namespace outlook::ui {
namespace {

// An attribute the element lacks comes back as an empty string; later code reads an empty idMso,
// getImage or onAction as absent.
std::string Attribute(const QXmlStreamReader& xml, const char* name) {
  return xml.attributes().value(QLatin1String(name)).toString().toStdString();
}

// Side in pixels of a large button's icon; small add-in buttons are set to 16 afterwards.
constexpr int kLargeIcon = 32;

}  // namespace

// Only start elements are walked, and nesting goes by order: a group joins the last tab seen, a
// button the last group of that tab, and a group or button with no such parent is dropped. Other
// elements, such as ribbon or tabs, are skipped.
bool ParseCustomUi(std::string_view text, std::vector<RibbonTab>& tabs) {
  tabs.clear();
  // An add-in with no ribbon text succeeds with no tabs.
  if (text.empty()) return true;
  QXmlStreamReader xml(QByteArray(text.data(), static_cast<qsizetype>(text.size())));
  bool rooted = false;
  while (!xml.atEnd()) {
    if (xml.readNext() != QXmlStreamReader::StartElement) continue;
    const QStringView name = xml.name();
    // The first start element must be customUI; anything else stops the walk, and the check below
    // then fails.
    if (!rooted) {
      if (name != QLatin1String("customUI")) break;
      rooted = true;
    } else if (name == QLatin1String("tab")) {
      tabs.push_back({Attribute(xml, "idMso"), Attribute(xml, "id"), Attribute(xml, "label"), {}});
    } else if (name == QLatin1String("group") && !tabs.empty()) {
      tabs.back().groups.push_back({Attribute(xml, "id"), Attribute(xml, "label"), {}});
    } else if (name == QLatin1String("button") && !tabs.empty() && !tabs.back().groups.empty()) {
      tabs.back().groups.back().buttons.push_back({Attribute(xml, "id"), Attribute(xml, "label"),
                                                   Attribute(xml, "screentip"), Attribute(xml, "imageMso"),
                                                   Attribute(xml, "getImage"), Attribute(xml, "onAction"),
                                                   Attribute(xml, "size") == "large"});
    }
  }
  // A malformed document yields no tabs at all, never the part read before the error.
  if (xml.hasError() || !rooted) {
    tabs.clear();
    return false;
  }
  return true;
}

QIcon ThemeIcon(std::initializer_list<const char*> names) {
  for (const char* name : names)
    if (QIcon::hasThemeIcon(name)) return QIcon::fromTheme(name);
  return {};
}

// Unknown names and names the theme lacks both fall to the generic executable icon, which is
// itself empty when the theme has none.
QIcon IconForImageMso(const std::string& name) {
  static const std::map<std::string, const char*> themed = {
      {"RefreshAll", "view-refresh"},      {"AddressBook", "x-office-address-book"},
      {"NewMailMessage", "mail-message-new"}, {"Delete", "edit-delete"},
      {"SendDefault", "mail-send"},          {"FileSave", "document-save"},
      {"AttachFile", "mail-attachment"},     {"ReplyAll", "mail-reply-all"}};
  const auto found = themed.find(name);
  QIcon icon = QIcon::fromTheme(found != themed.end() ? found->second : "application-x-executable");
  return icon.isNull() ? QIcon::fromTheme("application-x-executable") : icon;
}

// TabMail, TabTasks and TabContacts all give "Home"; an unlisted id is its own label, so
// "TabCalendar" would be titled "TabCalendar".
QString BuiltInTabLabel(const std::string& idMso) {
  static const std::map<std::string, const char*> labels = {
      {"TabMail", "Home"},         {"TabTasks", "Home"},       {"TabContacts", "Home"},
      {"TabNewMailMessage", "Message"}, {"TabReadMessage", "Message"}, {"TabTask", "Task"}};
  const auto found = labels.find(idMso);
  return found != labels.end() ? found->second : QString::fromStdString(idMso);
}

RibbonBar::RibbonBar(std::string ribbonId, com::ComPtr<IDispatch> context, QWidget* parent)
    : QTabWidget(parent), ribbonId_(std::move(ribbonId)), context_(std::move(context)) {
  setObjectName("ribbon");
  setDocumentMode(true);
  setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
}

// A known key returns its existing page and ignores the label, so the first caller fixes a tab's
// title. The trailing stretch keeps groups packed to the left.
QWidget* RibbonBar::Tab(const std::string& idMso, const QString& label) {
  if (const auto found = tabs_.find(idMso); found != tabs_.end()) return found->second;
  auto* page = new QWidget;
  page->setObjectName(QString::fromStdString(idMso));
  auto* row = new QHBoxLayout(page);
  row->setContentsMargins(6, 4, 6, 2);
  row->setSpacing(4);
  row->addStretch(1);
  addTab(page, label);
  tabs_[idMso] = page;
  return page;
}

// A group: its buttons in a row, its name below, a line after it.
QWidget* RibbonBar::Group(QWidget* tab, const QString& label) {
  // Groups are matched by caption among the tab's direct children, so two groups with the same
  // label on one tab merge into one row of buttons.
  for (QFrame* existing : tab->findChildren<QFrame*>(QString(), Qt::FindDirectChildrenOnly))
    if (existing->property("groupLabel").toString() == label) return existing->findChild<QWidget*>("buttons");
  auto* frame = new QFrame;
  frame->setProperty("groupLabel", label);
  frame->setFrameShape(QFrame::NoFrame);
  auto* column = new QVBoxLayout(frame);
  column->setContentsMargins(4, 0, 4, 0);
  column->setSpacing(2);
  auto* buttons = new QWidget;
  buttons->setObjectName("buttons");
  auto* row = new QHBoxLayout(buttons);
  row->setContentsMargins(0, 0, 0, 0);
  row->setSpacing(2);
  column->addWidget(buttons);
  auto* caption = new QLabel(label);
  caption->setAlignment(Qt::AlignHCenter);
  caption->setEnabled(false);  // drawn as secondary text
  column->addWidget(caption);
  auto* layout = static_cast<QHBoxLayout*>(tab->layout());
  // Inserting before the last item keeps the stretch last: on a new tab (one item) the frame goes
  // in at 0 and its line at 1, giving frame, line, stretch; the next group then goes in at 2.
  layout->insertWidget(layout->count() - 1, frame);
  auto* line = new QFrame;
  line->setFrameShape(QFrame::VLine);
  line->setFrameShadow(QFrame::Sunken);
  layout->insertWidget(layout->count() - 1, line);
  return buttons;
}

namespace {

QToolButton* LargeButton(const QString& label, const QIcon& icon, const QString& tip) {
  auto* button = new QToolButton;
  button->setText(label);
  button->setIcon(icon);
  button->setIconSize(QSize(kLargeIcon, kLargeIcon));
  button->setToolButtonStyle(Qt::ToolButtonTextUnderIcon);
  button->setAutoRaise(true);
  button->setToolTip(tip);
  button->setMinimumWidth(64);
  return button;
}

}  // namespace

QToolButton* RibbonBar::AddCommand(const std::string& tabIdMso, const QString& group, const QString& objectName,
                                   const QString& label, const QIcon& icon, const QString& tip,
                                   std::function<void()> run) {
  // The tab is made on first use with its built-in label; the objectName set below is what
  // Button() looks up.
  QWidget* buttons = Group(Tab(tabIdMso, BuiltInTabLabel(tabIdMso)), group);
  QToolButton* button = LargeButton(label, icon, tip);
  button->setObjectName(objectName);
  // With this as context, the connection ends when the ribbon is destroyed.
  connect(button, &QToolButton::clicked, this, std::move(run));
  buttons->layout()->addWidget(button);
  return button;
}

// An add-in whose CustomUI call fails or whose XML does not parse adds nothing; the others go in
// the order LoadedAddins lists them.
void RibbonBar::LoadAddins(AddinHost& host) {
  for (const std::string& addin : host.LoadedAddins()) {
    std::string xml;
    std::vector<RibbonTab> tabs;
    if (FAILED(host.CustomUI(addin, ribbonId_, xml)) || !ParseCustomUi(xml, tabs)) continue;
    for (const RibbonTab& tab : tabs) {
      // A tab with an idMso joins that built-in tab and takes its built-in label; otherwise its
      // own id is the key, so two add-ins with the same tab id share one page.
      const std::string key = tab.idMso.empty() ? tab.id : tab.idMso;
      QWidget* page = Tab(key, tab.idMso.empty() ? QString::fromStdString(tab.label) : BuiltInTabLabel(tab.idMso));
      for (const RibbonGroup& group : tab.groups) {
        QWidget* buttons = Group(page, QString::fromStdString(group.label));
        for (const RibbonButton& b : group.buttons) AddAddinButton(host, addin, buttons, b);
      }
    }
  }
}

// The icon starts from imageMso and is replaced by the getImage picture only when the callback,
// the Bitmap property and the image decoding all succeed.
void RibbonBar::AddAddinButton(AddinHost& host, const std::string& addin, QWidget* group, const RibbonButton& b) {
  QIcon icon = IconForImageMso(b.imageMso);
  if (!b.getImage.empty()) {
    com::Variant picture;
    com::Variant bitmap;
    if (SUCCEEDED(host.InvokeRibbon(addin, b.getImage, b.id, context_, &picture)) &&
        SUCCEEDED(com::GetProperty(picture.Dispatch(), "Bitmap", bitmap))) {
      const std::string bytes = bitmap.AsText();
      QImage image;
      if (image.loadFromData(reinterpret_cast<const uchar*>(bytes.data()), static_cast<int>(bytes.size())))
        icon = QIcon(QPixmap::fromImage(image));
    }
  }
  QToolButton* button = LargeButton(QString::fromStdString(b.label), icon, QString::fromStdString(b.screentip));
  button->setObjectName(QString::fromStdString(b.id));
  // The layout stays text under icon; a small button differs only by its 16-pixel icon.
  if (!b.large) button->setIconSize(QSize(16, 16));
  // Copies are captured because b lives in the parsed tabs that LoadAddins drops after its loop.
  const std::string callback = b.onAction, id = b.id;
  // The host is captured by reference, so it has to outlive the ribbon's buttons.
  connect(button, &QToolButton::clicked, this, [this, &host, addin, callback, id] {
    // A button with no onAction does nothing, and the hook runs only for buttons that call an
    // add-in, right before the call.
    if (callback.empty()) return;
    if (before_) before_();
    host.InvokeRibbon(addin, callback, id, context_);
  });
  group->layout()->addWidget(button);
}

// Example: with pages TabMail at 0, TabTasks at 1 and an add-in's "sales" at 2, passing
// {"TabTasks"} hides 0 and shows 1 and 2; first becomes 1, and the current tab moves there only if
// it was 0, the hidden one.
void RibbonBar::ShowBuiltInTabs(const std::vector<std::string>& idMsos) {
  int first = -1;
  for (const auto& [key, page] : tabs_) {
    // Built-in is decided by the key's "Tab" prefix, so an add-in's own tab id starting with "Tab"
    // is hidden unless it is named too.
    const bool builtIn = key.rfind("Tab", 0) == 0;
    const bool shown = !builtIn || std::find(idMsos.begin(), idMsos.end(), key) != idMsos.end();
    const int index = indexOf(page);
    setTabVisible(index, shown);
    if (shown && builtIn && (first < 0 || index < first)) first = index;
  }
  if (first >= 0 && !isTabVisible(currentIndex())) setCurrentIndex(first);
}

// Searches all descendants by object name, so buttons on any tab are found.
QToolButton* RibbonBar::Button(const QString& id) const { return findChild<QToolButton*>(id); }

QWidget* UnderRibbon(RibbonBar* ribbon, QWidget* content) {
  auto* central = new QWidget;
  auto* column = new QVBoxLayout(central);
  column->setContentsMargins(0, 0, 0, 0);
  column->setSpacing(0);
  column->addWidget(ribbon);
  // Stretch 1 gives the content all spare height, while the ribbon's fixed vertical policy keeps
  // it at its own height.
  column->addWidget(content, 1);
  return central;
}

namespace {

// A bitmap picture (its "Bitmap": a .bmp file's bytes) as an icon.
QIcon PictureIcon(const com::Variant& picture) {
  com::Variant bitmap;
  // A non-object, a missing Bitmap or bytes QImage cannot decode all give an empty icon, so the
  // action shows its caption only.
  if (!picture.IsObject() || FAILED(com::GetProperty(picture.Dispatch(), "Bitmap", bitmap))) return {};
  const std::string bytes = bitmap.AsText();
  QImage image;
  if (!image.loadFromData(reinterpret_cast<const uchar*>(bytes.data()), static_cast<int>(bytes.size()))) return {};
  return QIcon(QPixmap::fromImage(image));
}

}  // namespace

// Toolbars are made once per bar name and kept in shown_; each call clears and refills them from
// the current controls, leaving hidden controls out. Bars with the same name share one toolbar,
// the later bar's controls replacing the earlier's.
void CommandBarToolbars::Show(QMainWindow* window, CommandBarsObject& bars) {
  std::set<std::string> alive;
  for (const com::ComPtr<CommandBarObject>& bar : bars.Bars()) {
    alive.insert(bar->Name());
    QToolBar*& toolbar = shown_[bar->Name()];
    if (!toolbar) {
      toolbar = window->addToolBar(QString::fromStdString(bar->Name()));
      toolbar->setObjectName(QString::fromStdString("bar:" + bar->Name()));
      toolbar->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
    }
    toolbar->clear();
    for (const com::ComPtr<CommandBarButtonObject>& control : bar->Controls()) {
      if (!control->Visible()) continue;
      QAction* action = toolbar->addAction(PictureIcon(control->Picture()), QString::fromStdString(control->Caption()));
      action->setObjectName(QString::fromStdString(control->Tag()));
      // The lambda holds its own reference, keeping the control alive as long as the connection
      // lasts.
      com::ComPtr<CommandBarButtonObject> held = control;
      QObject::connect(action, &QAction::triggered, window, [held] { held->Click(); });
    }
    toolbar->setVisible(bar->Visible());
  }
  // Toolbars of bars no longer in the collection are hidden, not removed, and come back if a bar
  // of that name returns.
  for (auto& [name, toolbar] : shown_)
    if (!alive.count(name)) toolbar->hide();
}

}  // namespace outlook::ui
