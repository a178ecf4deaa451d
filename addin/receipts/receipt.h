#pragma once
// Receipts: after an envelope was sent, an Outlook item that carries the envelope's identity in
// user properties, a link to the service, the send time and the sent mail embedded as a .msg
// attachment. By default a task (type 3); the synchronisation finds receipts by their user
// properties and brings them up to date. Every Outlook call is late-bound (CDispatcher).
#include <cstdint>
#include <ctime>
#include <initializer_list>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "foundation/dispatcher.h"
#include "foundation/xmlio.h"
#include "model/ownedlist.h"
#include "platform/com/dispatch.h"

// The user properties a receipt item carries (and the mail's flag), named once.
namespace receiptprop {
inline constexpr const char* kId = "Attestra ID";
inline constexpr const char* kUrl = "Attestra URL";
inline constexpr const char* kToken = "Attestra Token (unused)";
inline constexpr const char* kSigners = "eSigners";
inline constexpr const char* kDecliners = "eDecliners";
inline constexpr const char* kStatus = "Attestra Status";    // the envelope's status word, at the last sync
inline constexpr const char* kWaiting = "Attestra Waiting";  // who it waited for then
inline constexpr const char* kPdf = "Attestra PDF";
inline constexpr const char* kFlag = "Attestra";
// On a mail whose send began and whose outcome is unknown: when, and what is known. The next
// send asks first, since the envelope may exist.
inline constexpr const char* kMaybeSent = "Attestra Maybe Sent";
}  // namespace receiptprop

// The item a receipt is about.
class CReceiptAtom {
 public:
  com::ComPtr<IDispatch> Item;  // the mail item that was sent
  std::string Kind;             // "MailItem" on the send path
  std::string EnvelopeID;
  std::string UrlOverride;      // used as the status link when not empty
  std::string Subject;          // the item's subject, or "<no subject>" when it cannot be read
  std::string Token;            // written only when not empty
};

// Where a person sees an envelope's status on the service: its member-login page on the
// configured host (https unless "SSL" is off), the envelope id percent-encoded.
std::string MemberLoginUrl(const std::string& envelopeId);

class CReceipt : public CXMLElem, public CDispatcher {
 public:
  static constexpr std::int32_t kJournal = 2;
  static constexpr std::int32_t kTask = 3;
  // Made by receipt documents of the broadcast agent; never read from the settings.
  static constexpr std::int32_t kDocument = 6;

  // `application`: the Outlook Application on which items are created.
  CReceipt(com::ComPtr<IDispatch> application, std::int32_t type);
  ~CReceipt() override;

  // Puts a new atom at the head of the list. E_OUTOFMEMORY leaves the list as it was.
  HRESULT AddAtom(com::ComPtr<IDispatch> item, std::string kind, std::string envelopeId, std::string urlOverride = {},
                  std::string token = {});
  void SetBodyAppendix(std::string text) { appendix_ = std::move(text); }
  // A due date `days` days from now; days beyond ten years are taken as ten years.
  void SetDueInDays(std::int64_t days);
  void SetCategories(std::string categories) { categories_ = std::move(categories); }

  // Creates the receipt for the head atom. `recipients` and `subject`: the texts to use, or
  // nothing to take them from the atom's item. S_OK when an item was made and saved (its
  // parts written as far as they could be); nothing is made without atoms.
  HRESULT Generate(const std::optional<std::string>& recipients, bool display,
                   const std::optional<std::string>& subject = std::nullopt);
  // The item the last Generate made, or none.
  com::ComPtr<IDispatch> Generated() const { return generated_; }

  // The status link of an atom: its override, else the service's member login for the
  // envelope (the id percent-encoded).
  std::string BuildStatusUrl(const CReceiptAtom& atom) const;
  // Saves `source` as a .msg file in the Sent Items folder, named "<name text> (<stem>).msg"
  // (the name cleaned and cut to fit a file name), and embeds it in `receipt`.
  HRESULT AttachMsgToItem(IDispatch* receipt, IDispatch* source, std::string_view displayName,
                          std::string_view nameText, std::int32_t position);

  // The per-user folders below the application-data folder's "Attestra" (made when missing).
  static HRESULT GetSentItemsFolder(std::string& path);
  static HRESULT GetReceiptsFolder(std::string& path);

  const COwnedList<CReceiptAtom>& Atoms() const { return atoms_; }

 protected:
  IDispatch* Application() const { return application_.Get(); }
  // An automation date in local time, as Outlook shows dates.
  static com::Variant LocalDate(std::time_t t);
  // The locale's full date and time ("%c"); empty when it cannot be formatted.
  static std::string FullDateTime(std::time_t t);

 private:
  HRESULT GenerateTaskReceipt(const std::string& fullSubject, const std::string& shortSubject,
                              const std::string& recipients, const CReceiptAtom& atom, bool display);
  HRESULT GenerateJournalReceipt(const std::string& fullSubject, const std::string& shortSubject,
                                 const CReceiptAtom& atom, bool display);
  std::string BodyText(const CReceiptAtom& atom) const;

  std::int32_t type_;
  com::ComPtr<IDispatch> application_;
  std::string appendix_;
  bool hasDueDate_ = false;
  std::int64_t dueTime_ = 0;  // seconds since 1970, UTC
  std::string categories_;
  COwnedList<CReceiptAtom> atoms_;
  std::time_t generatedAt_ = 0;
  com::ComPtr<IDispatch> generated_;
};
