/*
 * Appends a readable record of each request, answer and note to one log file, with a mutex around
 * each entry so entries from concurrent requests never interleave. Bodies are cut to kBodyLimit
 * bytes, followed by a count of what was left out, and the text of Password elements is masked
 * first. Each entry is flushed as soon as it is written.
 */
#include "service-sim/trafficlog.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <fstream>
#include <regex>

namespace sim {

namespace {

// The log is read by people and tools: a password in it (WS-Security's, or a login's) is masked.
std::string MaskPasswords(const std::string& text) {
  // Matches a Password element with any prefix and keeps both tags: "<wsse:Password
  // Type=...>text<" keeps its start tag and the "<", and the text becomes eight asterisks. Only
  // the text up to the next "<" is replaced.
  static const std::regex kPassword(R"((<(?:[A-Za-z0-9_.-]+:)?Password\b[^>]*>)[^<]*(<))");
  return std::regex_replace(text, kPassword, "$1********$2");
}

// Created 0600 (whatever the umask), kept so when it exists.
std::filesystem::path PrivateFile(const std::filesystem::path& file) {
  // O_NOFOLLOW refuses a symbolic link at the path, and fchmod sets 0600 even on a file that
  // already existed; if open fails, this returns the path anyway and the stream's check in the
  // constructor reports the problem.
  const int fd = ::open(file.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC | O_NOFOLLOW, 0600);
  if (fd >= 0) {
    ::fchmod(fd, 0600);
    ::close(fd);
  }
  return file;
}

}  // namespace

TrafficLog::TrafficLog(const std::filesystem::path& file)
    : out_(PrivateFile(file), std::ios::app | std::ios::binary) {
  if (!out_) throw std::runtime_error("cannot open the log file " + file.string());
}

void TrafficLog::WriteBody(const std::string& head, uint64_t size) {
  out_ << "\n" << MaskPasswords(head);
  // The size is the whole body's: a 10000-byte body with a 4096-byte head adds "[... 5904 more
  // bytes]".
  if (size > head.size()) out_ << "\n[... " << (size - head.size()) << " more bytes]";
  out_ << "\n";
}

void TrafficLog::Request(const RecordedRequest& r) {
  // The body is read before the lock is taken; gcount shrinks head to the bytes actually read, so
  // a short or missing file gives a shorter or empty head.
  std::ifstream body(r.bodyFile, std::ios::binary);
  std::string head(kBodyLimit, '\0');
  body.read(head.data(), static_cast<std::streamsize>(head.size()));
  head.resize(static_cast<size_t>(body.gcount()));

  std::lock_guard lock(mutex_);
  out_ << "==== " << r.time << " #" << r.seq << " request from " << r.remote << "\n"
       << r.method << " " << r.target << " " << r.version << "\n";
  for (const auto& [name, value] : r.headers) out_ << name << ": " << value << "\n";
  WriteBody(head, r.bodySize);
  out_.flush();
}

void TrafficLog::Response(uint64_t seq, const SoapReply& reply, const std::string& note) {
  // The head is built outside the lock, like the request's.
  std::string head = reply.Head(kBodyLimit);
  std::lock_guard lock(mutex_);
  out_ << "---- " << UtcNowText() << " #" << seq << " answer " << reply.status;
  if (!note.empty()) out_ << " (" << note << ")";
  out_ << "\nContent-Type: " << reply.contentType << "\n";
  for (const auto& [name, value] : reply.headers) out_ << name << ": " << value << "\n";
  WriteBody(head, reply.Size());
  out_.flush();
}

void TrafficLog::Note(const std::string& text) {
  std::lock_guard lock(mutex_);
  out_ << "#### " << UtcNowText() << " " << text << "\n";
  out_.flush();
}

}  // namespace sim
