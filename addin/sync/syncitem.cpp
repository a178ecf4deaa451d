/*
 * A new row's action text reads as still being computed.
 */
#include "addin/sync/syncitem.h"

#include "foundation/stringtable.h"

CSyncItem::CSyncItem() : actionText(ResText(ids::kComputing)) {}
