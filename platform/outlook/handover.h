#pragma once
// Items that a process without windows of its own displays (the blueprint editor's mail) open
// in the mail client of their profile: the running one takes them, else one is started first.
// The mail client holds its profile's "desk" (a folder beside the profile with a lock that
// says it runs); a displaying process leaves a request there, one file per item, and waits
// for it to be taken.
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "platform/win/hresult.h"

namespace outlook {

// The mail client's side: claimed at start, held while it runs.
class DisplayDesk {
 public:
  ~DisplayDesk();
  DisplayDesk(const DisplayDesk&) = delete;
  DisplayDesk& operator=(const DisplayDesk&) = delete;

  // Null when the desk cannot be made (a profile folder that cannot be written).
  static std::unique_ptr<DisplayDesk> Claim(std::string_view profileName);
  // The entry ids left since the last call, oldest first; each request is taken away.
  std::vector<std::string> TakeRequests();

 private:
  DisplayDesk(std::string folder, int lockFd) : folder_(std::move(folder)), lockFd_(lockFd) {}
  std::string folder_;
  int lockFd_;
};

// The displaying side. Once `mailClient` is set (the program and its first arguments), an
// item's Display in this process saves it and hands it over; without, Display opens an
// inspector in this process as before.
void HandDisplaysTo(std::vector<std::string> mailClient);
bool HandsDisplaysOver();
// Hands the item over and waits until the mail client took it. Failures say why in `problem`.
HRESULT HandOverDisplay(std::string_view profileName, const std::string& entryId, std::string& problem);
// What the last failed hand-over of an item's Display said (a caller sees only the code).
std::string LastHandOverProblem();
void SetHandOverProblem(std::string problem);

}  // namespace outlook
