/*
 * Exercises a base class for automation objects, whose members are registered by name as
 * properties (getter, value setter, by-reference setter) or as methods with a minimum and maximum
 * argument count. Calls reach them through GetIDsOfNames and Invoke, directly or through by-name
 * helpers. The tests cover name lookup that ignores case, refusal of a non-null interface id,
 * argument counts, matching of access kinds, conversion of arguments, and how failures and
 * exceptions become codes. They also cover QueryInterface, an object that stays alive while its
 * own member releases the last reference, ids fixed by number, and the enumerator with its
 * batches, clones and reset.
 */
#include "platform/com/dispatchobject.h"

#include <gtest/gtest.h>

#include <stdexcept>

#include "platform/com/enumvariant.h"

using com::ComPtr;
using com::DispParams;
using com::Variant;

namespace {

// An extra interface id the object answers in QueryInterface; GetIDsOfNames and Invoke refuse it
// in place of IID_NULL.
constexpr IID kContactIid = com::GuidLiteral("3B4C9E0A-6F0D-4B8E-9B1B-5D2C8A7E4F11");

// An automation object with every kind of member the stand-ins write.
class Contact : public com::DispatchObject {
 public:
  Contact() {
    AnswerAlso(kContactIid);
    // A setter may return nothing, as here, or an HRESULT, as Age's does; a negative Age returns
    // E_INVALIDARG before age_ is touched.
    Property("FullName", [this] { return name_; }, [this](const Variant& v) { name_ = v.AsText(); });
    Property("Age", [this] { return age_; }, [this](const Variant& v) {
      if (v.AsInt() < 0) return E_INVALIDARG;
      age_ = v.AsInt();
      return S_OK;
    });
    // With no setter, the property is read-only, so a put gives DISP_E_MEMBERNOTFOUND.
    Property("EntryID", [] { return "0001"; });
    // An object property that takes objects by reference only.
    Property(
        "Manager", [this] { return manager_; }, nullptr,
        [this](const Variant& v) { manager_ = v.AsDispatch(); });
    // One that takes them by value only.
    Property("Picture", [this] { return picture_; }, [this](const Variant& v) { picture_ = v.AsDispatch(); });
    // This getter form writes into the result itself and returns its own code; here the result is
    // a Null variant.
    Property("Raw", [](Variant& r) {
      r = Variant::Null();
      return S_OK;
    });
    // Greet takes 1 or 2 arguments; when the second is absent, TextOr falls back to name_.
    Method("Greet", 1, 2, [this](const DispParams& a) { return a.Text(0) + ", " + a.TextOr(1, name_); });
    Method("Save", 0, 0, [this](const DispParams&) { ++saves_; });
    Method("Fail", 0, 0, [](const DispParams&, Variant&) { return E_ACCESSDENIED; });
    // The exception never leaves Invoke; the caller sees DISP_E_EXCEPTION.
    Method("Throw", 0, 0, [](const DispParams&) -> int { throw std::runtime_error("boom"); });
  }

  // Fields are public so the tests can check state directly after a call.
  std::string name_;
  int age_ = 0;
  int saves_ = 0;
  ComPtr<IDispatch> manager_;
  ComPtr<IDispatch> picture_;
};

class DispatchObjectTest : public ::testing::Test {
 protected:
  // The result pointer defaults to null, which Invoke accepts.
  HRESULT Call(std::string_view name, WORD flags, DispParams args, Variant* result = nullptr) {
    return com::InvokeByName(contact_.Get(), name, flags, args, result);
  }

  ComPtr<Contact> contact_ = com::Make<Contact>();
};

TEST_F(DispatchObjectTest, NamesResolveWithoutRegardToCase) {
  DISPID a = 0, b = 0;
  ASSERT_EQ(com::GetDispId(contact_.Get(), "FullName", a), S_OK);
  ASSERT_EQ(com::GetDispId(contact_.Get(), "fULLnAME", b), S_OK);
  EXPECT_EQ(a, b);
  // Contact's members get positive ids; 0 and 999 match none of them.
  EXPECT_GT(a, 0);
  ASSERT_EQ(com::PutProperty(contact_.Get(), "fullname", Variant("Ann Lee")), S_OK);
  Variant v;
  ASSERT_EQ(com::GetProperty(contact_.Get(), "FULLNAME", v), S_OK);
  EXPECT_EQ(v, Variant("Ann Lee"));
}

TEST_F(DispatchObjectTest, GetIDsOfNamesRefusesWhatItCannotAnswer) {
  DISPID ids[2] = {0, 0};
  const char* unknown[] = {"NoSuchMember"};
  EXPECT_EQ(contact_->GetIDsOfNames(IID_NULL, unknown, 1, ids), DISP_E_UNKNOWNNAME);
  // An unknown name still gets its slot filled with DISPID_UNKNOWN.
  EXPECT_EQ(ids[0], DISPID_UNKNOWN);

  const char* one[] = {"Age"};
  EXPECT_EQ(contact_->GetIDsOfNames(kContactIid, one, 1, ids), DISP_E_UNKNOWNINTERFACE);
  EXPECT_EQ(contact_->GetIDsOfNames(IID_NULL, nullptr, 1, ids), E_POINTER);
  EXPECT_EQ(contact_->GetIDsOfNames(IID_NULL, one, 1, nullptr), E_POINTER);
  EXPECT_EQ(contact_->GetIDsOfNames(IID_NULL, one, 0, ids), E_INVALIDARG);

  // Named arguments are not supported: the member resolves, the argument name does not.
  const char* named[] = {"Greet", "Greeting"};
  // The first name resolves to Greet's id, the second is marked unknown, and the call as a whole
  // reports DISP_E_UNKNOWNNAME.
  EXPECT_EQ(contact_->GetIDsOfNames(IID_NULL, named, 2, ids), DISP_E_UNKNOWNNAME);
  EXPECT_GT(ids[0], 0);
  EXPECT_EQ(ids[1], DISPID_UNKNOWN);
}

TEST_F(DispatchObjectTest, InvokeChecksIdInterfaceAndArguments) {
  DispParams none;
  EXPECT_EQ(contact_->Invoke(999, IID_NULL, DISPATCH_PROPERTYGET, &none, nullptr), DISP_E_MEMBERNOTFOUND);
  EXPECT_EQ(contact_->Invoke(0, IID_NULL, DISPATCH_PROPERTYGET, &none, nullptr), DISP_E_MEMBERNOTFOUND);
  const DISPID age = contact_->MemberId("Age");
  EXPECT_EQ(contact_->Invoke(age, kContactIid, DISPATCH_PROPERTYGET, &none, nullptr), DISP_E_UNKNOWNINTERFACE);
  // A null DISPPARAMS pointer is refused, not treated as no arguments.
  EXPECT_EQ(contact_->Invoke(age, IID_NULL, DISPATCH_PROPERTYGET, nullptr, nullptr), E_POINTER);
}

struct CountCase {
  const char* member;
  WORD flags;
  std::size_t args;
  HRESULT expected;
};

TEST_F(DispatchObjectTest, ArgumentCountsAreEnforced) {
  // Greet registered 1 to 2 arguments, so 0 and 3 are refused; Save allows exactly 0, a property
  // get takes none, and a property put exactly one.
  const CountCase cases[] = {
      {"Greet", DISPATCH_METHOD, 0, DISP_E_BADPARAMCOUNT},
      {"Greet", DISPATCH_METHOD, 1, S_OK},
      {"Greet", DISPATCH_METHOD, 2, S_OK},
      {"Greet", DISPATCH_METHOD, 3, DISP_E_BADPARAMCOUNT},
      {"Save", DISPATCH_METHOD, 1, DISP_E_BADPARAMCOUNT},
      {"Age", DISPATCH_PROPERTYGET, 1, DISP_E_BADPARAMCOUNT},
      {"Age", DISPATCH_PROPERTYPUT, 0, DISP_E_BADPARAMCOUNT},
      {"Age", DISPATCH_PROPERTYPUT, 2, DISP_E_BADPARAMCOUNT},
  };
  for (const CountCase& c : cases) {
    DispParams args;
    // Only the count matters here; "7" is a value that any member could convert.
    for (std::size_t i = 0; i < c.args; ++i) args.args.emplace_back("7");
    EXPECT_EQ(Call(c.member, c.flags, args), c.expected) << c.member << " with " << c.args;
  }
}

TEST_F(DispatchObjectTest, KindsOfAccessMustMatchTheMember) {
  EXPECT_EQ(Call("EntryID", DISPATCH_PROPERTYPUT, {Variant("x")}), DISP_E_MEMBERNOTFOUND) << "read-only";
  EXPECT_EQ(Call("Save", DISPATCH_PROPERTYGET, {}), DISP_E_MEMBERNOTFOUND) << "a method is no property";
  EXPECT_EQ(Call("Save", DISPATCH_PROPERTYPUT, {Variant(1)}), DISP_E_MEMBERNOTFOUND);
  Variant r;
  // Reading a property with DISPATCH_METHOD is accepted, and so is a method called with METHOD and
  // PROPERTYGET combined.
  EXPECT_EQ(Call("EntryID", DISPATCH_METHOD, {}, &r), S_OK) << "a property read as a call, as clients do";
  EXPECT_EQ(r, Variant("0001"));
  EXPECT_EQ(Call("Greet", DISPATCH_METHOD | DISPATCH_PROPERTYGET, {Variant("Hi"), Variant("Bo")}, &r), S_OK);
  EXPECT_EQ(r, Variant("Hi, Bo"));
}

TEST_F(DispatchObjectTest, TypeMismatchAndMemberFailuresComeBackAsCodes) {
  // "old" cannot become an integer, while "41" converts and is stored.
  EXPECT_EQ(Call("Age", DISPATCH_PROPERTYPUT, {Variant("old")}), DISP_E_TYPEMISMATCH);
  EXPECT_EQ(Call("Age", DISPATCH_PROPERTYPUT, {Variant(-3)}), E_INVALIDARG);
  EXPECT_EQ(contact_->age_, 0) << "a refused put changes nothing";
  EXPECT_EQ(Call("Age", DISPATCH_PROPERTYPUT, {Variant("41")}), S_OK) << "numeric text converts";
  EXPECT_EQ(contact_->age_, 41);
  // An integer cannot stand in for an object.
  EXPECT_EQ(Call("Manager", DISPATCH_PROPERTYPUTREF, {Variant(5)}), DISP_E_TYPEMISMATCH);
  EXPECT_EQ(Call("Greet", DISPATCH_METHOD, {Variant()}), DISP_E_PARAMNOTFOUND);
  EXPECT_EQ(Call("Fail", DISPATCH_METHOD, {}), E_ACCESSDENIED);
  EXPECT_EQ(Call("Throw", DISPATCH_METHOD, {}), DISP_E_EXCEPTION);
}

TEST_F(DispatchObjectTest, ObjectPropertiesByReferenceOrByValue) {
  auto boss = com::Make<Contact>();
  // Manager accepts only PROPERTYPUTREF and Picture only PROPERTYPUT; the wrong kind is reported
  // as a missing member.
  EXPECT_EQ(Call("Manager", DISPATCH_PROPERTYPUTREF, {Variant(boss)}), S_OK);
  EXPECT_EQ(contact_->manager_.Get(), static_cast<IDispatch*>(boss.Get()));
  EXPECT_EQ(Call("Manager", DISPATCH_PROPERTYPUT, {Variant(boss)}), DISP_E_MEMBERNOTFOUND);
  EXPECT_EQ(Call("Picture", DISPATCH_PROPERTYPUTREF, {Variant(boss)}), DISP_E_MEMBERNOTFOUND);
  EXPECT_EQ(Call("Picture", DISPATCH_PROPERTYPUT, {Variant(boss)}), S_OK);
  Variant v;
  ASSERT_EQ(com::GetProperty(contact_.Get(), "Manager", v), S_OK);
  EXPECT_EQ(v.Dispatch(), static_cast<IDispatch*>(boss.Get()));
  ASSERT_EQ(com::GetProperty(contact_.Get(), "Raw", v), S_OK);
  EXPECT_TRUE(v.IsNull());
}

TEST_F(DispatchObjectTest, ResultIsOptional) {
  EXPECT_EQ(com::CallMethod(contact_.Get(), "Save"), S_OK);
  EXPECT_EQ(contact_->saves_, 1);
  DispParams none;
  // A property get with a null result pointer still succeeds.
  EXPECT_EQ(contact_->Invoke(contact_->MemberId("Age"), IID_NULL, DISPATCH_PROPERTYGET, &none, nullptr), S_OK);
}

TEST_F(DispatchObjectTest, AnswersItsInterfaces) {
  ComPtr<IDispatch> d;
  ComPtr<IUnknown> u1, u2;
  EXPECT_EQ(contact_.As(d), S_OK);
  EXPECT_EQ(contact_->QueryInterface(kContactIid, u1.PutVoid()), S_OK);
  // Asking for the extra id returns the same pointer as the IDispatch interface.
  EXPECT_EQ(u1.Get(), static_cast<IUnknown*>(d.Get())) << "extra ids give the dispatch interface";
  EXPECT_EQ(d->QueryInterface(IID_IUnknown, u2.PutVoid()), S_OK);
  ComPtr<IConnectionPointContainer> cpc;
  EXPECT_EQ(contact_.As(cpc), E_NOINTERFACE) << "no events, no container";
  const IID other = com::GuidLiteral("00000000-0000-0000-0000-00000000ABCD");
  // p starts non-null so the check proves a failed QueryInterface clears it.
  void* p = reinterpret_cast<void*>(1);
  EXPECT_EQ(contact_->QueryInterface(other, &p), E_NOINTERFACE);
  EXPECT_EQ(p, nullptr);
}

TEST_F(DispatchObjectTest, StaysAliveWhileAMemberDropsTheLastReference) {
  // A member that releases the caller's reference (as closing an item may) must not pull the
  // object out from under its own Invoke.
  struct Closer : com::DispatchObject {
    explicit Closer(bool* gone) : gone_(gone) {
      Method("Close", 0, 0, [this](const DispParams&) {
        // After Reset drops the only reference, the lambda still writes closed_ and builds the
        // result, so the object must outlive the call; it is destroyed only once Invoke returns,
        // which the gone flag confirms.
        holder_.Reset();
        return Variant(closed_ = true);
      });
    }
    ~Closer() override { *gone_ = true; }
    ComPtr<IDispatch> holder_;
    bool closed_ = false;
    bool* gone_;
  };
  bool gone = false;
  Closer* raw = new Closer(&gone);
  // holder_ is the object's only owner until Close releases it.
  raw->holder_ = raw;  // the only reference
  Variant r;
  DispParams none;
  EXPECT_EQ(raw->Invoke(raw->MemberId("Close"), IID_NULL, DISPATCH_METHOD, &none, &r), S_OK);
  EXPECT_EQ(r, Variant(true));
  EXPECT_TRUE(gone);
}

}  // namespace

// A server whose callers invoke by fixed numbers: the numbers reach the members, names still
// resolve to them, and the enumerator walks a snapshot.
class Numbered : public com::DispatchObject {
 public:
  Numbered() {
    Property("Name", [] { return "first"; });
    Property("Value", [] { return 13; });
    // Each read builds a fresh enumerator over its own copy of the three values.
    Property("_NewEnum", [] {
      return com::Make<com::VariantEnumerator>(std::vector<Variant>{Variant(1), Variant("two"), Variant(3)});
    });
    // Registration handed out the running ids 1 to 3; FixedId replaces them, so 2 no longer
    // answers while "value" still resolves to 13, ignoring case.
    FixedId("Name", 0);
    FixedId("Value", 13);
    FixedId("_NewEnum", DISPID_NEWENUM);
  }
};

TEST(FixedDispatchIds, MembersAnswerTheirNumbersAndNotTheRunningOnes) {
  ComPtr<Numbered> object = com::Make<Numbered>();
  Variant v;
  ASSERT_EQ(com::GetPropertyById(object.Get(), 0, v), S_OK);
  EXPECT_EQ(v.AsText(), "first");
  ASSERT_EQ(com::GetPropertyById(object.Get(), 13, v), S_OK);
  EXPECT_EQ(v.AsInt(), 13);
  // The running numbers 1 to 3 were given away.
  EXPECT_EQ(com::GetPropertyById(object.Get(), 2, v), DISP_E_MEMBERNOTFOUND);
  DISPID id = 99;
  ASSERT_EQ(com::GetDispId(object.Get(), "value", id), S_OK);
  EXPECT_EQ(id, 13);
}

TEST(FixedDispatchIds, TheEnumeratorGivesEachElementOnceInBatchesAndClones) {
  ComPtr<Numbered> object = com::Make<Numbered>();
  ComPtr<IEnumVARIANT> items;
  ASSERT_EQ(com::NewEnumerator(object.Get(), items), S_OK);
  Variant batch[2];
  ULONG fetched = 0;
  // Of three elements, the first Next yields 1 and "two"; the clone starts at the third, the
  // original's next Next gets only 3 and returns S_FALSE, and Skip past the end also returns
  // S_FALSE.
  ASSERT_EQ(items->Next(2, batch, &fetched), S_OK);
  EXPECT_EQ(fetched, 2u);
  EXPECT_EQ(batch[1].AsText(), "two");
  ComPtr<IEnumVARIANT> copy;
  ASSERT_EQ(items->Clone(copy.Put()), S_OK);
  EXPECT_EQ(items->Next(2, batch, &fetched), S_FALSE);  // only one was left
  EXPECT_EQ(fetched, 1u);
  EXPECT_EQ(batch[0].AsInt(), 3);
  // The fetched count may be null when a single element is asked for.
  EXPECT_EQ(copy->Next(1, batch, nullptr), S_OK);  // the clone stands where the original stood
  EXPECT_EQ(batch[0].AsInt(), 3);
  EXPECT_EQ(copy->Skip(1), S_FALSE);
  // Reset brings the clone back to the first element, 1.
  ASSERT_EQ(copy->Reset(), S_OK);
  EXPECT_EQ(copy->Next(1, batch, nullptr), S_OK);
  EXPECT_EQ(batch[0].AsInt(), 1);
}
