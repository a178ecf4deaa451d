// A receipt's subject once its envelope was declined or voided: the old prefix goes with its
// blank, the new one comes with one blank, and a prefix already there is not doubled.
#include <gtest/gtest.h>

#include "addin/sync/pushpull.h"

namespace {

struct Case {
  const char* subject;
  const char* declined;
  const char* voided;
};

TEST(ReceiptSubjectTest, PrefixesAreReplacedNotDoubled) {
  const Case cases[] = {
      {"Attestra: Lease", "Attestra(declined): Lease", "Attestra(voided): Lease"},
      {"Attestra(declined): Lease", "Attestra(declined): Lease", "Attestra(voided): Lease"},
      {"Attestra(voided): Lease", "Attestra(voided): Lease", "Attestra(voided): Lease"},
      {"Lease", "Attestra(declined): Lease", "Attestra(voided): Lease"},
      {"Attestra: ", "Attestra(declined): ", "Attestra(voided): "},
      {"", "Attestra(declined): ", "Attestra(voided): "},
      // Only a leading prefix is taken off.
      {"Re: Attestra: Lease", "Attestra(declined): Re: Attestra: Lease", "Attestra(voided): Re: Attestra: Lease"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(DeclinedSubject(c.subject), c.declined) << c.subject;
    EXPECT_EQ(VoidedSubject(c.subject), c.voided) << c.subject;
  }
}

}  // namespace
