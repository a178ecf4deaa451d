/*
 * Makes text from mails, files and the service harmless to print on a terminal, draws a progress
 * line on standard error and writes JSON arrays or whole files to standard output. ProgressLine's
 * Waiting starts a watcher thread that prints a notice after a second without a byte. Update and
 * Done stop and join that thread through StopWaiting before they draw. Update decides whether a
 * redraw is due and Show draws. Done closes a drawn line with its totals, and the destructor calls
 * Done, so a line that was drawn gets its closing line break.
 */
#include "cli/output.h"

#include <unistd.h>

#include <algorithm>
#include <cstdio>

#include "platform/win/text.h"

// Each pass takes one code point from DecodeUtf8, and the loop depends on it moving pos forward;
// start keeps the code point's first byte, so an accepted one is copied as its original bytes.
std::string Shown(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  char escaped[24];
  for (std::size_t pos = 0; pos < text.size();) {
    const std::size_t start = pos;
    const long code = win::DecodeUtf8(text, pos);
    if (code < 0) {
      // Only the byte at start is shown, so a lone 0xC3 byte becomes \xC3.
      std::snprintf(escaped, sizeof escaped, "\\x%02X", static_cast<unsigned char>(text[start]));
      out += escaped;
    } else if (code == '\n') {
      out += "\\n";
    } else if (code == '\r') {
      out += "\\r";
    } else if (code == '\t') {
      out += "\\t";
    } else if (code == 0x1b) {
      out += "\\e";
    } else if (code < 0x20 || code == 0x7f) {
      // The remaining C0 controls and DEL, e.g. 0x07 as \x07; %lX because code is a long.
      std::snprintf(escaped, sizeof escaped, "\\x%02lX", code);
      out += escaped;
    } else if ((code >= 0x80 && code < 0xa0) || code == 0x2028 || code == 0x2029 || (code >= 0x202a && code <= 0x202e) ||
               (code >= 0x2066 && code <= 0x2069)) {
      // C1 controls, line separators and the bidirectional overrides that reorder what is read
      std::snprintf(escaped, sizeof escaped, "\\u%04lX", code);
      out += escaped;
    } else {
      // Anything else, multibyte characters included, passes through as the bytes from start to
      // pos.
      out.append(text.substr(start, pos - start));
    }
  }
  return out;
}

ProgressLine::ProgressLine(std::string label, bool enabled)
    : label_(std::move(label)), enabled_(enabled && ::isatty(STDERR_FILENO)) {
  start_ = last_ = std::chrono::steady_clock::now();
}

ProgressLine::~ProgressLine() { Done(); }

void ProgressLine::Waiting(std::string what) {
  // At most one watcher at a time; moving_ is reset so that a new watcher really waits.
  if (!enabled_ || waiter_.joinable()) return;
  moving_ = false;
  waiter_ = std::thread([this, what = std::move(what)] {
    std::unique_lock<std::mutex> hold(waitLock_);
    // The predicate returns true when StopWaiting set moving_ within the second, and then nothing
    // is printed; otherwise the notice is printed once, on a line of its own.
    if (moved_.wait_for(hold, std::chrono::seconds(1), [this] { return moving_; })) return;
    std::fprintf(stderr, "%s: %s...\n", label_.c_str(), what.c_str());
    std::fflush(stderr);
  });
}

void ProgressLine::StopWaiting() {
  if (!waiter_.joinable()) return;
  {
    std::lock_guard<std::mutex> hold(waitLock_);
    // moving_ is set under the lock, so the watcher cannot miss it between testing the predicate
    // and going to sleep; the join then keeps its notice from landing inside a progress line.
    moving_ = true;
  }
  moved_.notify_all();
  waiter_.join();
}

void ProgressLine::Update(std::int64_t bytes, std::int64_t total) {
  StopWaiting();
  // The counts are kept even when disabled, so a later Show has the current numbers.
  bytes_ = bytes;
  total_ = total;
  if (!enabled_) return;
  const auto now = std::chrono::steady_clock::now();
  lastByte_ = now;
  // A tiny transfer, over in a blink, needs no line: one of a known size of less than a MiB, or
  // one of an unknown size in its first 300 ms.
  constexpr std::int64_t kTiny = 1 << 20;
  // For example, a known total of 500 KiB is never drawn; with an unknown total (0) the first draw
  // comes only once 300 ms have passed since start_.
  if (!shown_ && (total_ > 0 ? total_ < kTiny : now - start_ < std::chrono::milliseconds(300))) return;
  // Once drawn, redraws come at most every 200 ms.
  if (shown_ && now - last_ < std::chrono::milliseconds(200)) return;
  last_ = now;
  Show(now, false);
}

void ProgressLine::SetLabel(std::string label) {
  if (label == label_) return;
  // The old stage's line is closed with its own totals before the counters and the clock start
  // again.
  Done();
  label_ = std::move(label);
  bytes_ = total_ = 0;
  start_ = last_ = lastByte_ = std::chrono::steady_clock::now();
}

void ProgressLine::Show(std::chrono::steady_clock::time_point now, bool final) {
  const double seconds = std::chrono::duration<double>(now - start_).count();
  // Shown as a share of the size people know, when it was given.
  std::int64_t bytes = bytes_, total = total_;
  if (shownSize_ > 0 && total_ > 0) {
    // 1.5 MiB sent of a 4 MiB total with shownSize_ 3 MiB shows as 1.125 MiB of 3 MiB; the product
    // is taken in double, so two large sizes cannot overflow it.
    bytes = static_cast<std::int64_t>(static_cast<double>(std::min(bytes_, total_)) * static_cast<double>(shownSize_) /
                                      static_cast<double>(total_));
    total = shownSize_;
  }
  const double mib = static_cast<double>(bytes) / (1024 * 1024);
  const double rate = seconds > 0 ? mib / seconds : 0.0;
  std::string bar;
  if (total > 0) {
    constexpr int kWidth = 20;
    // The min keeps a count past the total at 100%; at 37% the bar is 7 '#' and 13 '-'.
    const int percent = static_cast<int>(std::min<std::int64_t>(bytes, total) * 100 / total);
    const int filled = percent * kWidth / 100;
    char share[48];
    std::snprintf(share, sizeof share, "] %3d%% of %.1f MiB, ", percent, static_cast<double>(total) / (1024 * 1024));
    bar = " [" + std::string(static_cast<std::size_t>(filled), '#') + std::string(static_cast<std::size_t>(kWidth - filled), '-') + share;
  } else {
    bar = " ";
  }
  // "\r" only moves the cursor back, so the trailing spaces wipe what a longer earlier line left
  // behind.
  if (final)
    std::fprintf(stderr, "\r%s:%s%.1f MiB in %.1f s, %.1f MiB/s   \n", label_.c_str(), bar.c_str(), mib, seconds, rate);
  else
    std::fprintf(stderr, "\r%s:%s%.1f MiB, %.1f MiB/s   ", label_.c_str(), bar.c_str(), mib, rate);
  std::fflush(stderr);
  // Cleared after the final line, so a later Done or the destructor does not print it a second
  // time.
  shown_ = !final;
}

void ProgressLine::Done() {
  StopWaiting();
  if (shown_) Show(lastByte_, true);  // the time to the last byte, not to whatever came after
}

void ProgressLine::Note(const std::string& text) const {
  if (enabled_) std::fprintf(stderr, "%s\n", text.c_str());
}

void PrintJsonArray(const std::vector<std::string>& objects) {
  std::string out = "[";
  // Two objects come out as "[\n  A,\n  B\n]\n"; none as "[]\n".
  for (std::size_t i = 0; i < objects.size(); ++i) out += (i ? ",\n  " : "\n  ") + objects[i];
  out += objects.empty() ? "]\n" : "\n]\n";
  std::fputs(out.c_str(), stdout);
}

bool CopyToStandardOutput(const std::string& path) {
  std::FILE* in = std::fopen(path.c_str(), "rb");
  if (!in) return false;
  char buffer[1 << 16];
  std::size_t n;
  bool ok = true;
  while (ok && (n = std::fread(buffer, 1, sizeof buffer, in)) > 0) ok = std::fwrite(buffer, 1, n, stdout) == n;
  // A read error, not just the end of the file, makes the copy fail.
  ok = ok && !std::ferror(in);
  std::fclose(in);
  // The flush makes a full disk or a closed output show here, as false.
  return ok && std::fflush(stdout) == 0;
}
