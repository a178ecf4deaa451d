/*
 * Reads, saves and lists an item's attachments. Content comes from the first source present: an
 * open file handle taken at Add, bytes held in memory, a linked path read afresh, or otherwise the
 * store. Saving writes a temporary file beside the target and renames it over the target. The
 * collection and attachment objects work directly on the item's shared record list, find records
 * by pointer identity, and call Touch on the item after each change.
 */
#include "platform/outlook/attachments.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <fstream>
#include <iterator>

#include "platform/outlook/codes.h"
#include "platform/outlook/collection.h"
#include "platform/win/text.h"

namespace outlook {
namespace {

constexpr int kAttachmentsClass = 18;  // olAttachments

// ENOENT becomes file not found, ENOTDIR path not found and ENOMEM out of memory; any other errno,
// such as EACCES or EISDIR, is reported as access denied.
HRESULT FileError(int err) {
  switch (err) {
    case ENOENT:
      return HRESULT_FROM_WIN32(ERROR_FILE_NOT_FOUND);
    case ENOTDIR:
      return HRESULT_FROM_WIN32(ERROR_PATH_NOT_FOUND);
    case ENOMEM:
      return E_OUTOFMEMORY;
    default:
      return HRESULT_FROM_WIN32(ERROR_ACCESS_DENIED);
  }
}

// Only '/' separates: "/tmp/a.txt" gives "a.txt", and a path ending in '/' gives empty text.
std::string BaseName(const std::string& path) {
  std::size_t slash = path.find_last_of('/');
  return slash == std::string::npos ? path : path.substr(slash + 1);
}

// The whole file, byte for byte; throws the file's error.
std::string ReadWholeFile(const std::string& path) {
  struct stat st {};
  // stat runs first, so a folder or device is rejected as E_INVALIDARG before any open.
  if (::stat(path.c_str(), &st) != 0) com::Throw(FileError(errno));
  if (!S_ISREG(st.st_mode)) com::Throw(E_INVALIDARG);
  std::ifstream in(path, std::ios::binary);
  if (!in) com::Throw(FileError(errno));
  std::string data((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  // Only bad() counts as failure, because reaching the end of the file normally sets the eof and
  // fail bits.
  if (in.bad()) com::Throw(HRESULT_FROM_WIN32(ERROR_READ_FAULT));
  return data;
}

// A subject as a file name: no separators.
std::string CleanFileName(std::string name) {
  // For example "Re: a/b" becomes "Re_ a_b"; an empty subject becomes "Untitled", so an embedded
  // item is named "Untitled.msg".
  for (char& c : name)
    if (c == '/' || c == '\\' || c == ':' || c == '\0') c = '_';
  return name.empty() ? std::string("Untitled") : name;
}

}  // namespace

void ReadAttachmentContent(ItemObject& item, const AttachmentRecord& record, const ChunkSink& sink) {
  if (record.file) {
    record.file->Read(sink);
    return;
  }
  if (record.content) {
    sink(record.content->data(), record.content->size());
    return;
  }
  if (record.type == olByReference) {
    // A linked attachment is read from its path on every call, so it reflects the file as it is
    // now, and a missing file throws.
    std::string data = ReadWholeFile(record.pathName);
    sink(data.data(), data.size());
    return;
  }
  // Only reached when the record holds no file, no content and no link; a store failure is
  // rethrown.
  HRESULT hr = StoreCall([&] { item.GetSession().Store().ReadAttachment(record.id, sink); });
  if (FAILED(hr)) com::Throw(hr);
}

HRESULT SaveAttachmentToFile(ItemObject& item, const AttachmentRecord& record, const std::string& path) {
  if (path.empty()) return E_INVALIDARG;
  // Written beside the target and renamed over it: a failure leaves no half file. Mail is
  // private: 0600 whatever the umask.
  std::string temp = path + ".part-" + std::to_string(::getpid());
  int fd = ::open(temp.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC | O_NOFOLLOW, 0600);
  if (fd < 0) return FileError(errno);
  HRESULT hr = S_OK;
  try {
    ReadAttachmentContent(item, record, [&](const char* data, std::size_t size) {
      std::size_t done = 0;
      // write can take fewer bytes than asked, so the loop resumes at the first unwritten byte;
      // EINTR retries, and any other error throws and is caught below.
      while (done < size) {
        ssize_t n = ::write(fd, data + done, size - done);
        if (n < 0) {
          if (errno == EINTR) continue;
          com::Throw(HRESULT_FROM_WIN32(ERROR_WRITE_FAULT));
        }
        done += static_cast<std::size_t>(n);
      }
    });
  } catch (const com::ComError& e) {
    hr = e.code;
  } catch (const std::bad_alloc&) {
    hr = E_OUTOFMEMORY;
  }
  // close is checked because a write error may show only then; an earlier error takes precedence.
  if (::close(fd) != 0 && SUCCEEDED(hr)) hr = HRESULT_FROM_WIN32(ERROR_WRITE_FAULT);
  if (SUCCEEDED(hr) && ::rename(temp.c_str(), path.c_str()) != 0) hr = FileError(errno);
  // Any failure removes the temporary file and leaves an existing target untouched.
  if (FAILED(hr)) ::unlink(temp.c_str());
  return hr;
}

AttachmentsCollection::AttachmentsCollection(com::ComPtr<ItemObject> item) : item_(std::move(item)) {
  Property("Class", [] { return kAttachmentsClass; });
  Property("Count", [this] { return static_cast<int>(item_->Record().attachments.size()); });
  Method("Item", 1, 1, [this](const com::DispParams& a) {
    auto& list = item_->Record().attachments;
    std::size_t i = IndexArg(a[0], list.size(), [&](std::size_t k) { return list[k]->displayName; });
    return com::Make<AttachmentObject>(item_, list[i]);
  });
  // Add(Source, Type, Position, DisplayName)
  Method("Add", 1, 4, [this](const com::DispParams& a) {
    auto record = std::make_shared<AttachmentRecord>();
    record->type = a.Has(1) ? a.Int(1) : olByValue;
    // Only these three types are accepted; an object source then overrides the type with
    // olEmbeddeditem.
    if (record->type != olByValue && record->type != olByReference && record->type != olEmbeddeditem)
      com::Throw(E_INVALIDARG);
    if (a[0].IsObject()) {
      // An item object attaches as an embedded message.
      auto* source = dynamic_cast<ItemObject*>(a[0].Dispatch());
      if (!source) com::Throw(E_INVALIDARG);
      record->type = olEmbeddeditem;
      // The message text is taken at Add time, so later changes to the source item are not
      // attached.
      record->content = source->MessageText();
      record->fileName = CleanFileName(source->Text("Subject")) + ".msg";
    } else {
      std::string path = a.Text(0);
      if (path.empty()) com::Throw(E_INVALIDARG);
      record->fileName = win::FileNameText(BaseName(path));  // the reading `vlr send FILE` has too
      if (record->type == olByReference) {
        struct stat st {};
        // A linked file only has to exist now; its bytes are read whenever the content is asked
        // for.
        if (::stat(path.c_str(), &st) != 0) com::Throw(FileError(errno));
        record->pathName = path;
      } else {
        // Held open now: the caller may remove the file as soon as Add returns, and its bytes go
        // into the store in pieces when the item is saved.
        const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
        struct stat st {};
        if (fd < 0) com::Throw(FileError(errno));
        // The descriptor is closed here before throwing; once handed to AttachedFile, it is no
        // longer closed by this code.
        if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
          ::close(fd);
          com::Throw(E_INVALIDARG);  // a folder, a device: no file to attach
        }
        record->file = std::make_shared<AttachedFile>(fd, static_cast<std::int64_t>(st.st_size));
      }
    }
    // The open file's size at Add, the embedded message's length, or 0 for a linked file.
    record->size = record->file ? record->file->Size() : record->content ? static_cast<std::int64_t>(record->content->size()) : 0;
    record->position = a.Has(2) ? a.Int(2) : 0;
    record->displayName = a.Has(3) ? a.Text(3) : record->fileName;
    item_->Record().attachments.push_back(record);
    item_->Touch();
    return com::Make<AttachmentObject>(item_, record);
  });
  Method("Remove", 1, 1, [this](const com::DispParams& a) {
    auto& list = item_->Record().attachments;
    std::int32_t n = a.Int(0);
    // Remove takes a 1-based number only, not a name as Item does: with three attachments,
    // Remove(3) erases the last, and Remove(4) is DISP_E_BADINDEX.
    if (n < 1 || static_cast<std::size_t>(n) > list.size()) com::Throw(DISP_E_BADINDEX);
    list.erase(list.begin() + (n - 1));
    item_->Touch();
  });
}

AttachmentObject::AttachmentObject(com::ComPtr<ItemObject> item, std::shared_ptr<AttachmentRecord> record)
    : item_(std::move(item)), record_(std::move(record)) {
  Property("Class", [] { return static_cast<int>(olAttachment); });
  Property("Type", [this] { return record_->type; });
  // After the record leaves the list, Index and Delete answer MAPI_E_OBJECT_DELETED, while the
  // other properties still read the record this object keeps.
  Property("Index", [this](com::Variant& r) -> HRESULT {
    auto& list = item_->Record().attachments;
    auto it = std::find(list.begin(), list.end(), record_);
    if (it == list.end()) return MAPI_E_OBJECT_DELETED;
    r = com::Variant(static_cast<int>(it - list.begin() + 1));
    return S_OK;
  });
  Property("Position", [this] { return record_->position; });
  Property("FileName", [this] { return record_->fileName; });
  Property("DisplayName", [this] { return record_->displayName; },
           [this](const com::Variant& v) {
             record_->displayName = v.AsText();
             item_->Touch();
           });
  Property("PathName", [this] { return record_->pathName; });
  Property("Size", [this] { return static_cast<int>(record_->size); });
  Property("Parent", [this] { return item_; });
  Method("SaveAsFile", 1, 1, [this](const com::DispParams& a) -> void {
    HRESULT hr = SaveAttachmentToFile(*item_, *record_, a.Text(0));
    if (FAILED(hr)) com::Throw(hr);
  });
  Method("Delete", 0, 0, [this](const com::DispParams&) {
    auto& list = item_->Record().attachments;
    auto it = std::find(list.begin(), list.end(), record_);
    if (it == list.end()) com::Throw(MAPI_E_OBJECT_DELETED);
    list.erase(it);
    item_->Touch();
  });
}

}  // namespace outlook
