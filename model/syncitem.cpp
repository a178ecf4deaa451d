/*
 * Gives a new row the "computing" text as its action text.
 */
#include "model/syncitem.h"

#include "foundation/stringtable.h"

CSyncItem::CSyncItem() : actionText(ResText(ids::kComputing)) {}
