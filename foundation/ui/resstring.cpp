/*
 * Wraps ResText for Qt, reading the table's bytes as UTF-8.
 */
#include "foundation/ui/resstring.h"

QString LoadResString(int id) { return QString::fromStdString(ResText(id)); }
