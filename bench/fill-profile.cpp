// Fills a profile's Inbox with received mails, as a mail client meets a busy mailbox, or its
// Contacts with people (a name, an address, two phones), or its Tasks with receipts as a sync
// leaves them (an envelope id, a status, who it waits for, a percentage):
//   vlr-fill-profile COUNT [PROFILE]             (the default profile when none is named; made if new)
//   vlr-fill-profile --contacts COUNT [PROFILE]
//   vlr-fill-profile --receipts COUNT [PROFILE]
#include <cstdio>
#include <algorithm>
#include <cstdlib>
#include <memory>
#include <string>

#include "platform/outlook/codes.h"
#include "platform/outlook/collection.h"
#include "platform/outlook/standin.h"
#include "platform/outlook/store.h"

// Fills one mail profile with generated items so that benchmarks have a large folder to work
// against. It reads an optional mode flag, then COUNT and an optional profile name, and creates
// the profile before opening its store. It then runs one of three loops, for contacts, receipts or
// mails. Each loop builds an ItemRecord with its folder, classes, dates and properties, then saves
// it. The first item that cannot be saved ends the run with exit status 1.
int main(int argc, char** argv) {
  // Only argv[1] is checked for a flag, so a flag given after COUNT is taken as the profile name.
  const bool contacts = argc > 1 && std::string(argv[1]) == "--contacts";
  const bool receipts = argc > 1 && std::string(argv[1]) == "--receipts";
  if (contacts || receipts) {
    // Shifting past the flag makes argv[1] the COUNT in every mode: "--receipts 10 P" becomes argc
    // 3 with argv[1] "10" and argv[2] "P".
    ++argv;
    --argc;
  }
  if (argc < 2) {
    std::fputs("usage: vlr-fill-profile [--contacts | --receipts] COUNT [PROFILE]\n", stderr);
    return 2;
  }
  // A COUNT that is not a number parses as 0, and a negative one fails every loop test, so the run
  // saves nothing and exits 0.
  const long count = std::strtol(argv[1], nullptr, 10);
  // An empty name stands for the default profile, both when creating it and when opening it.
  const std::string profile = argc > 2 ? argv[2] : "";
  // The result is ignored on purpose: whether the run can go on is decided only by
  // OpenProfileStore below.
  outlook::CreateProfile(profile);  // fails harmlessly when it exists
  std::unique_ptr<outlook::ProfileStore> store;
  outlook::OpenFailure failure;
  if (FAILED(outlook::OpenProfileStore(profile, store, &failure))) {
    std::fprintf(stderr, "vlr-fill-profile: %s\n", failure.message.c_str());
    return 1;
  }
  if (contacts) {
    const auto folder = store->DefaultFolder(outlook::olFolderContacts);
    for (long i = 0; i < count; ++i) {
      outlook::ItemRecord item;
      item.folderId = folder->id;
      item.objectClass = outlook::olContact;
      item.messageClass = "IPM.Contact";
      item.created = item.modified = outlook::NowDate();
      const std::string n = std::to_string(i);
      item.props["FullName"] = com::Variant("Person " + n);
      item.props["Subject"] = com::Variant("Person " + n);
      item.props["Email1Address"] = com::Variant("person" + n + "@example.com");
      item.props["BusinessTelephoneNumber"] = com::Variant("+1 555 " + n);
      item.props["MobileTelephoneNumber"] = com::Variant("+1 777 " + n);
      if (!store->SaveItem(item)) {
        std::fprintf(stderr, "vlr-fill-profile: contact %ld could not be saved\n", i);
        return 1;
      }
    }
    return 0;
  }
  if (receipts) {
    const auto folder = store->DefaultFolder(outlook::olFolderTasks);
    // Receipt i gets statuses[i % 5], so the five statuses repeat in this order.
    const char* statuses[] = {"Sent", "Delivered", "Completed", "Declined", "Voided"};
    for (long i = 0; i < count; ++i) {
      outlook::ItemRecord item;
      item.folderId = folder->id;
      item.objectClass = outlook::olTask;
      item.messageClass = "IPM.Task.Attestra";
      // Dates are spaced back from now by (count - i) / 86400 of a date unit, so item 0 is the
      // oldest and the last item is the newest. With count 3, items 0, 1 and 2 are 3, 2 and 1
      // units of 1/86400 earlier than now.
      item.created = item.modified = outlook::NowDate() - static_cast<double>(count - i) / 86400.0;
      const std::string n = std::to_string(i);
      item.props["Subject"] = com::Variant("Attestra: Lease for unit " + n);
      // The value cycles through 0, 50 and 100: i = 4 gives 4 % 3 = 1, so 50.
      item.props["PercentComplete"] = com::Variant(static_cast<int>(i % 3) * 50);
      item.props["StartDate"] = com::Variant::FromDate(item.created);
      // Appends one named user property, with a text value, to the item being built.
      auto prop = [&item](const char* name, std::string value) {
        auto p = std::make_shared<outlook::UserPropRecord>();
        p->name = name;
        p->value = com::Variant(std::move(value));
        item.userProps.push_back(p);
      };
      // The last group is left-padded with zeros to 12 digits: n "42" gets ten zeros. The min
      // keeps the pad count from wrapping below zero when n is longer than 12 digits; such an n is
      // then used unpadded.
      prop("Attestra ID", "00000000-0000-0000-0000-" + std::string(12 - std::min<std::size_t>(12, n.size()), '0') + n);
      prop("Attestra Status", statuses[i % 5]);
      // Only the first two statuses (i % 5 of 0 or 1) name people still waiting; every other
      // status gets an empty text.
      prop("Attestra Waiting", i % 5 < 2 ? "Bob Baker, Cy Cole" : "");
      prop("eSigners", "Bob Baker <bob@example.com>; Cy Cole <cy@example.com>");
      if (!store->SaveItem(item)) {
        std::fprintf(stderr, "vlr-fill-profile: receipt %ld could not be saved\n", i);
        return 1;
      }
    }
    return 0;
  }
  const auto inbox = store->DefaultFolder(outlook::olFolderInbox);
  for (long i = 0; i < count; ++i) {
    outlook::ItemRecord item;
    item.folderId = inbox->id;
    item.objectClass = outlook::olMail;
    item.messageClass = "IPM.Note";
    item.created = item.modified = outlook::NowDate();
    item.props["Subject"] = com::Variant("Mail number " + std::to_string(i));
    item.props["SenderName"] = com::Variant(std::string("Carla Diaz"));
    // A fixed 400-character body gives every mail the same size.
    item.props["Body"] = com::Variant(std::string(400, 'x'));
    item.props["Sent"] = com::Variant(true);
    // The received time is the same as the creation time set above.
    item.props["ReceivedTime"] = com::Variant::FromDate(item.created);
    if (!store->SaveItem(item)) {
      std::fprintf(stderr, "vlr-fill-profile: item %ld could not be saved\n", i);
      return 1;
    }
  }
  return 0;
}
