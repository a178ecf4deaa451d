#pragma once
// The string table for Qt code: the core's texts (foundation/stringtable.h) as QString.
#include <QString>

#include "foundation/stringtable.h"

// The text of string `id`; empty when the table has none.
QString LoadResString(int id);
