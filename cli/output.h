#pragma once
// What the verbs print besides plain lines: JSON strings for scripts, and a progress line
// that a terminal shows while a transfer runs.
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <string>
#include <thread>
#include <string_view>
#include <vector>

#include "wire/jsonstring.h"

using wire::JsonString;

// `text` as it may be shown on a terminal: what a terminal would act on is made visible, so that
// a name from a mail, a file or the service can neither break a line nor move the cursor or
// clear the screen. Line breaks, tabs and escape as \n \r \t \e, other control characters
// (C1 included) as \xNN or \uNNNN, bytes that are not UTF-8 as \xNN.
std::string Shown(std::string_view text);

// A line on standard error that rewrites itself ("\r") at most a few times a second, only when
// standard error is a terminal and `enabled`; Done ends it with the total, the time taken and a
// line break. Note prints a line of its own under the same condition.
// With a total the line shows a bar and the share done; a new label (the next stage) starts the
// count and the rate afresh.
class ProgressLine {
 public:
  ProgressLine(std::string label, bool enabled);
  ~ProgressLine();
  ProgressLine(const ProgressLine&) = delete;
  ProgressLine& operator=(const ProgressLine&) = delete;
  // Until the first byte moves: when a second passes without one, the line says `what`
  // ("connecting to api.example:443"), so that a slow start is not a silent one.
  void Waiting(std::string what);
  void Update(std::int64_t bytes, std::int64_t total = 0);
  // The size people know (the files' bytes) for a transfer that moves more (their Base64): the
  // line shows the share of it, not the bytes on the wire. 0: the bytes as they are.
  void ShowAsSize(std::int64_t size) { shownSize_ = size; }
  void SetLabel(std::string label);
  void Done();
  void Note(const std::string& text) const;
  bool Enabled() const { return enabled_; }

 private:
  void Show(std::chrono::steady_clock::time_point now, bool final);
  void StopWaiting();

  std::string label_;
  bool shown_ = false;
  bool enabled_;
  std::int64_t bytes_ = 0, total_ = 0, shownSize_ = 0;
  std::chrono::steady_clock::time_point start_, last_, lastByte_;
  // The watcher Waiting starts; it writes only while it holds waitLock_ and no byte moved.
  std::thread waiter_;
  std::mutex waitLock_;
  std::condition_variable moved_;
  bool moving_ = false;
};

// Prints JSON objects (each already written out) as an array, one object a line.
void PrintJsonArray(const std::vector<std::string>& objects);

// Copies the file's bytes to standard output ("-o -"); false when it cannot be read or written.
bool CopyToStandardOutput(const std::string& path);
