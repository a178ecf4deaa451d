/*
 * Adds every system "icons" data folder not yet on the theme search path, then picks Adwaita when
 * no theme or only hicolor is set.
 */
#include "platform/ui/desktopicons.h"

#include <QIcon>
#include <QStandardPaths>
#include <QStringList>

void UseDesktopIcons() {
  QStringList paths = QIcon::themeSearchPaths();
  for (const QString& folder :
       QStandardPaths::locateAll(QStandardPaths::GenericDataLocation, "icons", QStandardPaths::LocateDirectory))
    if (!paths.contains(folder)) paths << folder;
  QIcon::setThemeSearchPaths(paths);
  if (QIcon::themeName().isEmpty() || QIcon::themeName() == "hicolor") QIcon::setThemeName("Adwaita");
}
