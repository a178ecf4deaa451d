#pragma once
// The send wizard's envelope options as numbers: dates picked on the options page read as days
// from now, the checks Finish makes, and the signing order of the recipients' rows
// (addin/wizard/ui/pgoptions.h shows them).
#include <cstdint>
#include <vector>

#include "model/recipient.h"

// A picked time as whole days from now, rounded up: (hours + 23) / 24, both divisions
// truncating towards zero.
int DaysFromNow(std::int64_t pickedSeconds, std::int64_t nowSeconds);

// What Finish checks, in days from now (0 where a box is unchecked); `expires` is 0 when the
// envelope has no expiry.
enum class OptionsProblem { None, Expiry, Warning, Reminder };
OptionsProblem CheckOptionDays(bool expiryShown, int expires, int warning, int reminder);

// The warning as the service takes it: days before the expiry (the page picks its date).
int WarningBeforeExpiry(int expires, int warningFromNow);

// The rows in signing order: recipients with an order first by it (a tie keeps the list
// order), then those without. When any had none, every row is numbered again: in a broadcast,
// each common recipient gets the next number from 2 up and every other 1; otherwise its place.
std::vector<CRecip*> OrderRows(CRecipList& recipients, bool broadcasting);
// The highest order offered: the number of recipients, or in a broadcast the common ones plus 1.
int HighestOrder(const CRecipList& recipients, bool broadcasting);
