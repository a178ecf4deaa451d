#pragma once
// The request log (the "LogXML" setting): every request and answer appended to
// AttestraDebug.xml in the private temporary folder, inside one root element, written only when
// that file is this user's own private file. The text of every element named "Password" (any
// prefix) is masked; an XML declaration at a text's head is left out.
#include <string>
#include <string_view>

namespace xmllog {

void Append(std::string_view text);
// The file at `path`, read in pieces.
void AppendFile(const std::string& path);

// A request's body as it goes out in pieces: a password tag cut between two pieces is held
// back until the next, so that it is masked all the same.
class PieceMasker {
 public:
  void Append(std::string_view piece, bool last);
  // The request is sent again from its start.
  void Restart();

 private:
  std::string carry_;
  bool inPassword_ = false;
};

}  // namespace xmllog
