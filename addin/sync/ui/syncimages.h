#pragma once
// The sync dialog's row images, drawn rather than loaded: 16 x 16, one per action code, in the
// order of CSyncItem::Action (push, pull, none, done, undecided, failed).
#include <QIcon>
#include <vector>

std::vector<QIcon> SyncActionImages();
