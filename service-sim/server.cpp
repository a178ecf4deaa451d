/*
 * Runs the simulated service as an HTTP or HTTPS server on 127.0.0.1. Serve sends control paths to
 * the control panel and signing and tab pages to their handlers. Every other request has its body
 * spooled to a journal file and is logged; the API or credential endpoint then runs, and any
 * injection the control state picks is applied. BodySource streams answers from memory, from a
 * file, or from files base64-encoded as they are read. Run blocks until Stop, which repeats
 * stopping and dropping connections until Run reports it has finished; Pause waits on the same
 * condition, so injected delays end early on a stop.
 */
#include "service-sim/server.h"

#include <httplib.h>
#include <openssl/evp.h>

#include <algorithm>
#include <fstream>
#include <stdexcept>

#include "service-sim/apiendpoint.h"
#include "service-sim/signingpages.h"
#include "service-sim/tabpages.h"
#include "service-sim/apioperations.h"
#include "service-sim/control.h"
#include "service-sim/credential.h"
#include "service-sim/journal.h"
#include "service-sim/socketdrop.h"
#include "service-sim/soapfault.h"
#include "service-sim/soaprequest.h"
#include "service-sim/store.h"
#include "service-sim/tlscert.h"
#include "service-sim/trafficlog.h"
#include "wire/servicenames.h"

namespace sim {
namespace {

// Beyond either limit, an API request is answered 431 after its body has been spooled and
// journaled.
constexpr size_t kMaxHeaders = 100;
constexpr size_t kMaxHeaderBytes = 64 * 1024;
// Control requests are read whole: a seeded template carries its documents in them.
constexpr size_t kMaxControlBody = 32 * 1024 * 1024;
// The most BodySource reads from a plain file per call.
constexpr size_t kChunk = 64 * 1024;
constexpr std::string_view kControlPrefix = "/_control/";

// The library adds the connection's addresses as pseudo-headers; they were not sent.
bool IsPseudoHeader(const std::string& name) {
  return name == "REMOTE_ADDR" || name == "REMOTE_PORT" || name == "LOCAL_ADDR" || name == "LOCAL_PORT";
}

// A request through a proxy names the absolute URL; the path is what counts.
std::string PathOf(const std::string& target) {
  for (const char* scheme : {"http://", "https://"}) {
    std::string_view s = scheme;
    if (target.size() > s.size() && AsciiLower(target.substr(0, s.size())) == s) {
      size_t slash = target.find('/', s.size());
      return slash == std::string::npos ? "/" : target.substr(slash);
    }
  }
  return target;
}

// Strips one pair of surrounding double quotes, as around a SOAPAction value: a quoted x becomes
// x, and a lone quote character stays as it is.
std::string Unquote(std::string v) {
  if (v.size() >= 2 && v.front() == '"' && v.back() == '"') return v.substr(1, v.size() - 2);
  return v;
}

// A short plain-text answer; a line feed is appended to the text.
SoapReply TextReply(int status, std::string text) {
  SoapReply r;
  r.status = status;
  r.contentType = "text/plain; charset=utf-8";
  r.body = std::move(text) + "\n";
  return r;
}

// Streams a reply's body from memory or from its file, up to `limit` bytes.
class BodySource {
 public:
  // A plain file reply opens its file once. For base64 replies, each document's encoded length is
  // worked out up front from its file size, so offsets can be mapped without reading the files.
  explicit BodySource(const SoapReply& reply) : reply_(reply) {
    if (!reply_.file.empty()) in_.open(reply_.file, std::ios::binary);
    for (const SoapReply::Encoded& e : reply_.encoded) {
      std::error_code ec;
      encodedSizes_.push_back(Base64LinesSize(std::filesystem::file_size(e.file, ec)));
    }
  }
  // A reply marked removeFile deletes its file when the source is destroyed, after the stream is
  // closed.
  ~BodySource() {
    if (reply_.removeFile) {
      in_.close();
      std::error_code ec;
      std::filesystem::remove(reply_.file, ec);
    }
  }
  // Returning false makes the library stop the transfer, as happens for an offset past the body; a
  // plain file is read from the offset asked for, at most kChunk bytes per call.
  bool Write(size_t offset, size_t length, httplib::DataSink& sink) {
    if (!reply_.encoded.empty()) return WriteEncoded(offset, length, sink);
    if (reply_.file.empty()) {
      if (offset >= reply_.body.size()) return false;
      return sink.write(reply_.body.data() + offset, std::min(length, reply_.body.size() - offset));
    }
    buffer_.resize(std::min(length, kChunk));
    in_.seekg(static_cast<std::streamoff>(offset));
    in_.read(buffer_.data(), static_cast<std::streamsize>(buffer_.size()));
    std::streamsize n = in_.gcount();
    if (n <= 0) return false;
    return sink.write(buffer_.data(), static_cast<size_t>(n));
  }

 private:
  static constexpr size_t kLine = 65;  // 64 characters and a line feed, for 48 bytes
  // Lines encoded per read: 4096 lines take 196608 file bytes and give 266240 characters of text.
  static constexpr size_t kLinesPerPiece = 4096;

  // The head, then each document's lines (encoded from its file as they are asked for) and the
  // text after it.
  bool WriteEncoded(size_t offset, size_t length, httplib::DataSink& sink) {
    // The body holds the text before the first document. Offsets past it are walked through each
    // document's encoded size and its `after` text in turn. Example: with a head of 100 bytes, one
    // document of 130 encoded bytes and an `after` of 20, offset 240 gives 140, less 130 is 10,
    // which falls inside `after`.
    const std::string& head = reply_.body;
    if (offset < head.size()) return sink.write(head.data() + offset, std::min(length, head.size() - offset));
    uint64_t at = offset - head.size();
    for (size_t i = 0; i < reply_.encoded.size(); ++i) {
      if (at < encodedSizes_[i]) return WriteLines(i, at, length, sink);
      at -= encodedSizes_[i];
      const std::string& after = reply_.encoded[i].after;
      if (at < after.size()) return sink.write(after.data() + at, std::min<uint64_t>(length, after.size() - at));
      at -= after.size();
    }
    // Past the last text there is nothing more to send.
    return false;
  }

  // The file is reopened only when the document changes; open_ remembers which file in_ holds.
  bool WriteLines(size_t document, uint64_t at, size_t length, httplib::DataSink& sink) {
    if (document != open_) {
      in_.close();
      in_.clear();
      in_.open(reply_.encoded[document].file, std::ios::binary);
      open_ = document;
    }
    const uint64_t line = at / kLine;
    std::vector<unsigned char> bytes(48 * kLinesPerPiece);
    in_.clear();
    in_.seekg(static_cast<std::streamoff>(line * 48));
    in_.read(reinterpret_cast<char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    const size_t n = static_cast<size_t>(in_.gcount());
    if (n == 0) return false;
    // Room for the base64 of n bytes, 4 characters per started group of 3, plus the terminating
    // NUL that EVP_EncodeBlock writes.
    std::vector<unsigned char> text(4 * ((n + 2) / 3) + 1);
    const int chars = EVP_EncodeBlock(text.data(), bytes.data(), static_cast<int>(n));
    buffer_.clear();
    // Breaks the text into 64-character lines, each ending in a line feed; only a short read at
    // the end of the file gives a shorter last line.
    for (int pos = 0; pos < chars; pos += 64) {
      buffer_.insert(buffer_.end(), text.begin() + pos, text.begin() + std::min(pos + 64, chars));
      buffer_.push_back('\n');
    }
    const size_t skip = static_cast<size_t>(at - line * kLine);
    return sink.write(buffer_.data() + skip, std::min(length, buffer_.size() - skip));
  }

  // A copy of the reply, so the source stays usable after Serve returns while the library keeps
  // streaming.
  SoapReply reply_;
  std::ifstream in_;
  std::vector<char> buffer_;
  std::vector<uint64_t> encodedSizes_;
  size_t open_ = SIZE_MAX;  // the document whose file in_ reads
};

}  // namespace

// Clears the spool at start, opens the store and seeds the configured accounts, builds the
// components that share it, and then sets up plain HTTP or TLS and binds. Construction throws when
// the certificate cannot be used or the port cannot be bound.
SimServer::SimServer(const Options& options) : options_(options) {
  std::filesystem::create_directories(options_.dataDir);
  spoolDir_ = options_.dataDir / "spool";
  std::error_code ec;
  std::filesystem::remove_all(spoolDir_, ec);  // leftovers of a run that did not end cleanly
  std::filesystem::create_directories(spoolDir_);
  // Requests carry passwords while they wait to be handled: the spool is the simulator's alone.
  std::filesystem::permissions(spoolDir_, std::filesystem::perms::owner_all, ec);

  store_ = std::make_unique<Store>(options_.dataDir / "state.sqlite");
  for (const Account& a : options_.accounts) store_->PutAccount(a);
  journal_ = std::make_unique<Journal>(spoolDir_);
  log_ = std::make_unique<TrafficLog>(options_.dataDir / "attestra-sim.log");
  control_ = std::make_unique<ControlState>();
  panel_ = std::make_unique<ControlPanel>(*control_, *journal_, *store_, options_.dataDir);
  pages_ = std::make_unique<SigningPages>(*store_, options_.dataDir);
  tabPages_ = std::make_unique<TabPages>(*store_, options_.dataDir);
  credential_ = std::make_unique<CredentialEndpoint>(*store_);
  // The API endpoint is owned as an Endpoint and also kept as a raw pointer, through which it gets
  // its base URL once the port is known.
  auto api = std::make_unique<ApiEndpoint>(*store_, options_.dataDir);
  RegisterApiOperations(*api);
  apiEndpoint_ = api.get();
  api_ = std::move(api);

  if (options_.tls) {
    CertificateFiles files{options_.certFile, options_.keyFile};
    // Without a configured certificate, EnsureCertificate supplies one from the data directory.
    if (files.cert.empty()) files = EnsureCertificate(options_.dataDir);
    auto tls = std::make_unique<httplib::SSLServer>(files.cert.c_str(), files.key.c_str());
    if (!tls->is_valid()) throw std::runtime_error("cannot use the certificate " + files.cert.string());
    http_ = std::move(tls);
  } else {
    http_ = std::make_unique<httplib::Server>();
  }

  // Requests are handled by a pool of 32 threads.
  http_->new_task_queue = [] { return new httplib::ThreadPool(32); };
  http_->set_read_timeout(60);
  http_->set_write_timeout(60);
  http_->set_keep_alive_timeout(30);
  http_->set_keep_alive_max_count(1000);
  // An answer goes out as two writes (head, then body). Under Nagle the body waits for the
  // client's delayed ACK of the head, some 40 ms on a kept-alive connection; a real service
  // does not make its callers wait so.
  http_->set_tcp_nodelay(true);
  // Bodies of up to 4 GiB (4 shifted left by 30) are accepted.
  http_->set_payload_max_length(size_t{4} << 30);
  // Every POST and GET path goes to Serve; POST handlers get the content reader, so bodies are
  // streamed to Serve as they arrive.
  http_->Post(".*", [this](const httplib::Request& req, httplib::Response& res,
                           const httplib::ContentReader& reader) { Serve(req, res, &reader); });
  http_->Get(".*", [this](const httplib::Request& req, httplib::Response& res) { Serve(req, res, nullptr); });
  // An exception that escapes a handler becomes a SOAP server fault with a fixed message.
  http_->set_exception_handler([](const httplib::Request&, httplib::Response& res, std::exception_ptr) {
    SoapReply fault = FaultReply(faultcode::kServer, "Internal error.");
    res.status = fault.status;
    res.set_content(fault.body, fault.contentType);
  });

  const char* host = "127.0.0.1";
  // Port 0 takes any free port the system gives.
  if (options_.port == 0) {
    port_ = http_->bind_to_any_port(host);
  } else if (http_->bind_to_port(host, options_.port)) {
    port_ = options_.port;
  }
  if (port_ <= 0) throw std::runtime_error("cannot listen on 127.0.0.1:" + std::to_string(options_.port));
  // The base URL uses the actual port, which for port 0 is known only at this point.
  apiEndpoint_->SetBaseUrl(std::string(options_.tls ? "https" : "http") + "://127.0.0.1:" + std::to_string(port_));
  log_->Note("listening on " + std::string(options_.tls ? "https" : "http") + "://127.0.0.1:" +
             std::to_string(port_));
}

SimServer::~SimServer() = default;

// Blocks while serving; afterwards it marks the run finished under stopMutex_, so Stop's loop can
// end.
bool SimServer::Run() {
  bool ok = http_->listen_after_bind();
  {
    std::lock_guard lock(stopMutex_);
    finished_ = true;
  }
  stopCv_.notify_all();
  log_->Note("stopped");
  return ok;
}

// Sets stopping_ first so Pause calls return at once, then repeats stop and DropAllConnections
// every 50 ms until Run has returned. The mutex is released around those calls so Run can take it
// to set finished_.
void SimServer::Stop() {
  std::unique_lock lock(stopMutex_);
  stopping_ = true;
  stopCv_.notify_all();
  // Idle keep-alive connections would hold the worker threads until they time out.
  while (!finished_) {
    lock.unlock();
    http_->stop();
    DropAllConnections(port_);
    lock.lock();
    stopCv_.wait_for(lock, std::chrono::milliseconds(50), [this] { return finished_; });
  }
}

// Waits up to `ms` milliseconds; returns false when Stop cut the wait short, true when the full
// time passed.
bool SimServer::Pause(int ms) {
  std::unique_lock lock(stopMutex_);
  return !stopCv_.wait_for(lock, std::chrono::milliseconds(ms), [this] { return stopping_; });
}

// Control and page paths are handled apart and are not journaled; every other request is journaled
// and logged, whatever answer it then gets.
void SimServer::Serve(const httplib::Request& req, httplib::Response& res, const httplib::ContentReader* reader) {
  const std::string path = PathOf(req.path);
  if (path.rfind(kControlPrefix, 0) == 0) return ServeControl(req, res, reader, path.substr(kControlPrefix.size()));
  if (SigningPages::Serves(path) || TabPages::Serves(path)) return ServePage(req, res, reader, path);

  RecordedRequest record;
  record.seq = journal_->NextSeq();
  record.time = UtcNowText();
  record.method = req.method;
  record.target = req.target;
  record.version = req.version;
  record.remote = req.remote_addr + ":" + std::to_string(req.remote_port);
  // The body is spooled to the journal's file for this sequence number instead of being held in
  // memory.
  record.bodyFile = journal_->BodyPath(record.seq);
  size_t headerBytes = 0;
  for (const auto& [name, value] : req.headers) {
    if (IsPseudoHeader(name)) continue;
    record.headers.emplace_back(name, value);
    // Each header counts its name and value plus 4 bytes for the separator and the line end.
    headerBytes += name.size() + value.size() + 4;
  }

  SoapReply reply;
  std::optional<Injection> injection;
  bool spooled = true;
  {
    std::ofstream body(record.bodyFile, std::ios::binary | std::ios::trunc);
    // Writes each received chunk to the spool file; a failed write returns false, which stops the
    // reader.
    auto receive = [&](const char* data, size_t n) {
      body.write(data, static_cast<std::streamsize>(n));
      record.bodySize += n;
      return static_cast<bool>(body);
    };
    try {
      // For a multipart body, every part's header is accepted and its content is appended to the
      // same spool file.
      if (reader && req.is_multipart_form_data())
        spooled = (*reader)([](const httplib::MultipartFormData&) { return true; }, receive);
      else if (reader)
        spooled = (*reader)(receive);
    } catch (const std::exception&) {
      spooled = false;
    }
    body.close();
    // A stream failure on close also counts as a body not received.
    spooled = spooled && !body.fail();
  }
  log_->Request(record);

  // Endpoint paths match without regard to case.
  const std::string lower = AsciiLower(path);
  Endpoint* endpoint = lower == AsciiLower(std::string("/") + attestra::kApiPath)          ? api_.get()
                       : lower == AsciiLower(std::string("/") + attestra::kCredentialPath) ? credential_.get()
                                                                                           : nullptr;
  // Checks run in this order: body, header limits, path, method, then the control decision; only a
  // POST to a known endpoint asks the control state for a decision.
  if (!spooled) {
    reply = FaultReply(faultcode::kServer, "The request body could not be received.");
  } else if (record.headers.size() > kMaxHeaders || headerBytes > kMaxHeaderBytes) {
    reply = TextReply(431, "Request header fields too large");
  } else if (!endpoint) {
    reply = TextReply(404, "Not found");
  } else if (req.method != "POST") {
    reply = TextReply(405, "Method not allowed");
    reply.headers.emplace_back("Allow", "POST");
  } else {
    // The decision, given the Proxy-Authorization header, may demand proxy authentication or carry
    // an injection.
    ControlState::Decision decision = control_->Next(req.get_header_value("Proxy-Authorization"));
    if (decision.challenge) {
      reply = TextReply(407, "Proxy authentication required");
      reply.headers.emplace_back("Proxy-Authenticate", "Basic realm=\"" + decision.realm + "\"");
      record.note = "injected proxy_auth challenge";
    } else {
      injection = decision.injection;
      // Some injections replace the answer without running the endpoint; others run it and then
      // change how its answer is sent.
      if (!injection || injection->RunsEndpoint()) reply = CallEndpoint(*endpoint, record.bodyFile, record.seq, req);
      if (injection) {
        record.note = injection->Describe();
        // Status, Body and Fault swap the endpoint's answer for the injected status, type, body
        // and optional header; the other modes act below, while the answer is sent.
        switch (injection->mode) {
          case InjectionMode::Status:
          case InjectionMode::Body:
          case InjectionMode::Fault: {
            SoapReply replaced;
            replaced.status = injection->status;
            replaced.contentType = injection->contentType;
            replaced.body = injection->body;
            if (!injection->headerName.empty())
              replaced.headers.emplace_back(injection->headerName, injection->headerValue);
            reply = std::move(replaced);
            break;
          }
          default:
            break;
        }
      }
    }
  }

  // The journal gets the status chosen before any delay, drop or truncation applied below.
  record.status = reply.status;
  journal_->Add(record);
  // The delay comes before any answer is sent and ends early when the server stops.
  if (injection && injection->delayMs > 0) Pause(injection->delayMs);
  if (injection && injection->mode == InjectionMode::Drop) {
    log_->Response(record.seq, reply, record.note + ": connection closed without an answer");
    // Closes the client's connection directly, found by the addresses of both ends, so no answer
    // reaches the client.
    DropConnection(req.local_port, req.remote_addr, req.remote_port);
    res.status = 500;
    return;
  }
  int64_t truncateTo = -1;
  if (injection && injection->mode == InjectionMode::Truncate) {
    int64_t size = static_cast<int64_t>(reply.Size());
    // A negative size cuts the answer in half; otherwise the cut stays at least one byte short of
    // the whole. Example: a 1000-byte answer with truncateBytes 5000 sends 999 bytes, and with -1
    // it sends 500.
    truncateTo = injection->truncateBytes < 0 ? size / 2 : std::min(injection->truncateBytes, std::max<int64_t>(size - 1, 0));
  }
  // Large ignores the endpoint's answer and sends a made-up envelope of the requested size.
  if (injection && injection->mode == InjectionMode::Large) {
    log_->Note("answer " + std::to_string(record.seq) + ": " + record.note);
    SendLarge(injection->largeBytes, res);
    return;
  }
  log_->Response(record.seq, reply, record.note);
  if (injection && injection->mode == InjectionMode::Trickle) {
    SendTrickling(reply, res, injection->rate);
    return;
  }
  Send(reply, res, truncateTo);
}

// A well-formed envelope of `size` bytes whose body is one long element, made as it goes.
void SimServer::SendLarge(int64_t size, httplib::Response& res) {
  // Head and tail are fixed and everything between them is 'x'; the total is never smaller than
  // head plus tail, so even a tiny size yields well-formed XML.
  const std::string head = EnvelopeStart() + "<Padding>";
  const std::string tail = "</Padding>\n" + EnvelopeEnd();
  const uint64_t total = std::max<uint64_t>(static_cast<uint64_t>(size), head.size() + tail.size());
  res.status = 200;
  res.set_content_provider(
      static_cast<size_t>(total), "text/xml; charset=utf-8",
      [head, tail, total](size_t offset, size_t length, httplib::DataSink& sink) {
        std::string piece;
        // Each call makes at most 64 KiB, one character at a time, from the absolute offset.
        // Example: with a total of 100 and a 20-byte tail, offsets 80 to 99 come from the tail.
        const uint64_t end = std::min<uint64_t>(total, offset + std::min<size_t>(length, 1 << 16));
        for (uint64_t at = offset; at < end; ++at) {
          if (at < head.size()) piece += head[at];
          else if (at >= total - tail.size()) piece += tail[at - (total - tail.size())];
          else piece += 'x';
        }
        return sink.write(piece.data(), piece.size());
      },
      [](bool) {});
}

// The answer as it is, `rate` bytes a second.
void SimServer::SendTrickling(const SoapReply& reply, httplib::Response& res, int64_t rate) {
  // Headers and length go out at once; the body then comes at most `rate` bytes per provider call,
  // with a one-second pause before every call after the first. Example: 1000 bytes at rate 100
  // take ten calls and about nine seconds.
  res.status = reply.status;
  for (const auto& [name, value] : reply.headers) res.set_header(name, value);
  auto source = std::make_shared<BodySource>(reply);
  res.set_content_provider(
      static_cast<size_t>(reply.Size()), reply.contentType,
      [this, source, rate](size_t offset, size_t length, httplib::DataSink& sink) {
        // Pause returns false when the server stops, which ends the transfer.
        if (offset > 0 && !Pause(1000)) return false;
        return sink.is_writable() && source->Write(offset, std::min<size_t>(length, static_cast<size_t>(rate)), sink);
      },
      [source](bool) {});
}

// Errors thrown by the endpoint become SOAP fault answers: a SoapFault keeps its own code, an
// unreadable request becomes a client fault, and any other exception becomes a server fault that
// names its message.
SoapReply SimServer::CallEndpoint(Endpoint& endpoint, const std::filesystem::path& body, uint64_t seq,
                                  const httplib::Request& req) {
  ServiceRequest request;
  request.bodyFile = body;
  request.textFileStem = journal_->TextFileStem(seq);
  request.soapAction = Unquote(req.get_header_value("SOAPAction"));
  request.received = std::chrono::system_clock::now();
  try {
    return endpoint.Handle(request);
  } catch (const SoapFault& fault) {
    return FaultReply(fault.Code(), fault.what());
  } catch (const XmlError& e) {
    return FaultReply(faultcode::kClient, std::string("The request could not be read: ") + e.what() + ".");
  } catch (const std::exception& e) {
    return FaultReply(faultcode::kServer, std::string("Internal error: ") + e.what());
  }
}

// The signing pages read small forms; a larger body is refused.
void SimServer::ServePage(const httplib::Request& req, httplib::Response& res, const httplib::ContentReader* reader,
                          const std::string& path) {
  // Reading goes on to the end because the callback always returns true; once the body passes
  // kMaxControlBody the rest is dropped and the answer is 413.
  std::string body;
  bool tooBig = false;
  if (reader) {
    (*reader)([&](const char* data, size_t n) {
      if (body.size() + n > kMaxControlBody) tooBig = true;
      else body.append(data, n);
      return true;
    });
  }
  SoapReply reply;
  if (tooBig) {
    reply = TextReply(413, "Form too large");
  } else {
    // Query parameters are merged with the form fields parsed from the body.
    ParamMap params(req.params.begin(), req.params.end());
    ParseFormText(body, params);
    reply = TabPages::Serves(path) ? tabPages_->Handle(req.method, path, params)
                                   : pages_->Handle(req.method, path, params);
  }
  log_->Note("page " + req.method + " " + req.target + " -> " + std::to_string(reply.status));
  Send(reply, res, -1);
}

void SimServer::ServeControl(const httplib::Request& req, httplib::Response& res,
                             const httplib::ContentReader* reader, const std::string& path) {
  std::string body;
  bool tooBig = false;
  if (reader) {
    (*reader)([&](const char* data, size_t n) {
      if (body.size() + n > kMaxControlBody) tooBig = true;
      else body.append(data, n);
      return true;
    });
  }
  SoapReply reply;
  // With the control interface off, the body is still read, but every request gets 403.
  if (!options_.control) {
    reply = TextReply(403, "The control interface is off (start with --control)");
  } else if (tooBig) {
    reply = TextReply(413, "Control request too large");
  } else {
    ParamMap params(req.params.begin(), req.params.end());
    std::string type = AsciiLower(req.get_header_value("Content-Type"));
    // The body is parsed as a form only when it has no type or the urlencoded type; any other body
    // does not reach the panel, which then sees only the query.
    if (type.empty() || type.rfind("application/x-www-form-urlencoded", 0) == 0) ParseFormText(body, params);
    reply = panel_->Handle(req.method, path, params);
  }
  log_->Note("control " + req.method + " " + req.target + " -> " + std::to_string(reply.status));
  Send(reply, res, -1);
}

// An empty answer without truncation is set directly. Everything else streams through a BodySource
// that the provider and its release callback share, which keeps the source alive until the library
// is done with it.
void SimServer::Send(const SoapReply& reply, httplib::Response& res, int64_t truncateTo) {
  res.status = reply.status;
  for (const auto& [name, value] : reply.headers) res.set_header(name, value);
  uint64_t size = reply.Size();
  if (truncateTo < 0 && size == 0) {
    res.set_content("", reply.contentType);
    return;
  }
  // A truncated answer announces the full length (at least one byte more than it sends),
  // sends `truncateTo` bytes, then the failing provider makes the library close.
  uint64_t announced = std::max<uint64_t>(size, truncateTo >= 0 ? static_cast<uint64_t>(truncateTo) + 1 : 0);
  // Example: a 1000-byte answer truncated to 400 announces 1000 and sends 400 bytes, and at offset
  // 400 the provider returns false. An empty answer truncated to 0 announces 1 byte and sends
  // nothing.
  uint64_t limit = truncateTo < 0 ? size : static_cast<uint64_t>(truncateTo);
  auto source = std::make_shared<BodySource>(reply);
  res.set_content_provider(
      static_cast<size_t>(announced), reply.contentType,
      [source, limit](size_t offset, size_t length, httplib::DataSink& sink) {
        if (offset >= limit) return false;
        return source->Write(offset, std::min<uint64_t>(length, limit - offset), sink);
      },
      [source](bool) {});
}

}  // namespace sim
