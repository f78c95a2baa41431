// IDispatch through a dispatch table.
#include <gtest/gtest.h>

#include "platform/com/tests/TestInterfaces.h"

using platform::Bstr;
using platform::ComPtr;
using platform::Variant;

namespace {

// Checks late-bound calls to a calculator object through IDispatch. A static table maps names and
// DISPIDs to ICalc methods; Invoke looks up the id, converts the VARIANT arguments to the
// parameter types and calls the method on CCalc. The fixture keeps just the IDispatch pointer, so
// the tests reach the object as a scripting client would. Failures come in two kinds: errors in
// the call itself, returned directly, and errors from the method, returned as DISP_E_EXCEPTION
// with details in EXCEPINFO.
class CCalc : public platform::ObjectRoot,
              public platform::DispatchImpl<ICalc>,
              public platform::SupportErrorInfoImpl<ICalc> {
 public:
  BEGIN_COM_MAP(CCalc)
    COM_INTERFACE_ENTRY(ICalc)
    COM_INTERFACE_ENTRY(IDispatch)
    COM_INTERFACE_ENTRY(ISupportErrorInfo)
  END_COM_MAP()

  HRESULT Combine(LONG a, BSTR b, double c, BSTR* result) override {
    // The arguments 5, "7" and 1.5 give "5/7/1.5"; %g prints the double without trailing zeros.
    return Bstr(platform::Format("%ld/%s/%g", a, platform::BstrToUtf8(b).c_str(), c)).CopyTo(result);
  }
  HRESULT get_Total(LONG* value) override {
    *value = total_;
    return S_OK;
  }
  HRESULT put_Total(LONG value) override {
    total_ = value;
    return S_OK;
  }
  // ReportError stores the text for the calling thread and returns the code it was given, so Fail
  // passes the caller's code straight through.
  HRESULT Fail(LONG code) override { return platform::ReportError(code, "KRV.Calc", "Calculation failed"); }
  HRESULT get_Flag(VARIANT_BOOL* value) override {
    *value = VARIANT_TRUE;
    return S_OK;
  }
  HRESULT Describe(VARIANT value, VARIANT optional, VARIANT* result) override {
    std::string text = Variant(value).ToUtf8();
    // An omitted argument arrives as VT_ERROR with DISP_E_PARAMNOTFOUND, the Automation
    // convention, and not as an empty variant. Both fields are checked because VT_ERROR can also
    // carry a real error code.
    if (optional.vt == VT_ERROR && optional.scode == DISP_E_PARAMNOTFOUND) text += " (alone)";
    return Variant(text).Detach(result);
  }
  HRESULT Sum(SAFEARRAY* values, LONG* total) override {
    LONG* data = nullptr;
    // The null check has to come before the access call. A successful access locks the array until
    // SafeArrayUnaccessData below.
    if (!values || FAILED(SafeArrayAccessData(values, reinterpret_cast<void**>(&data)))) return E_INVALIDARG;
    *total = 0;
    // Only the first bound is read, so the array is expected to have one dimension and LONG
    // elements.
    for (ULONG i = 0; i < values->rgsabound[0].cElements; ++i) *total += data[i];
    SafeArrayUnaccessData(values);
    return S_OK;
  }
  HRESULT Range(LONG count, SAFEARRAY** values) override {
    *values = SafeArrayCreateVector(VT_I4, 0, static_cast<ULONG>(count));
    LONG* data = nullptr;
    SafeArrayAccessData(*values, reinterpret_cast<void**>(&data));
    // A count of 4 fills in 1, 2, 3, 4, which Sum later adds up to 10.
    for (LONG i = 0; i < count; ++i) data[i] = i + 1;
    SafeArrayUnaccessData(*values);
    return S_OK;
  }
  HRESULT Throw() override {
    // A C++ exception must not cross a COM method boundary. Guarded turns it into a failed HRESULT
    // and keeps the message as error info, from which Invoke fills EXCEPINFO.
    return platform::Guarded("KRV.Calc", []() -> HRESULT { throw std::runtime_error("thrown inside"); });
  }

 private:
  LONG total_ = 0;
};

}  // namespace

KRV_DISPATCH_TABLE(ICalc) {
  // The getter and setter of Total share DISPID 2, and the flags passed to Invoke choose between
  // them. The tests use these ids directly, so renumbering an entry means changing them too.
  static const platform::DispatchTable table{
      platform::DispMethod("Combine", 1, &ICalc::Combine),
      platform::DispGet("Total", 2, &ICalc::get_Total),
      platform::DispPut("Total", 2, &ICalc::put_Total),
      platform::DispMethod("Fail", 3, &ICalc::Fail),
      platform::DispGet("Flag", 4, &ICalc::get_Flag),
      platform::DispMethod("Describe", 5, &ICalc::Describe),
      platform::DispMethod("Throw", 6, &ICalc::Throw),
      platform::DispMethod("Sum", 7, &ICalc::Sum),
      platform::DispMethod("Range", 8, &ICalc::Range),
  };
  return table;
}

namespace {

class DispatchTest : public testing::Test {
 protected:
  void SetUp() override {
    // This pointer is released when SetUp returns; from then on disp_ alone keeps the object
    // alive.
    ComPtr<CCalc> calc;
    ASSERT_EQ(platform::CreateInstance(&calc), S_OK);
    disp_ = calc.As<IDispatch>();
    ASSERT_TRUE(disp_);
  }
  ComPtr<IDispatch> disp_;
};

TEST_F(DispatchTest, NamesAreCaseBlind) {
  Bstr name("TOTAL"), unknown("Nothing");
  LPOLESTR names[] = {name.Get()};
  DISPID id = 0;
  EXPECT_EQ(disp_->GetIDsOfNames(IID_NULL, names, 1, 0, &id), S_OK);
  EXPECT_EQ(id, 2);
  names[0] = unknown.Get();
  EXPECT_EQ(disp_->GetIDsOfNames(IID_NULL, names, 1, 0, &id), DISP_E_UNKNOWNNAME);
  // The failed lookup overwrites the 2 left by the successful one, so a caller cannot go on with a
  // stale id.
  EXPECT_EQ(id, DISPID_UNKNOWN);
  // The first parameter is reserved in IDispatch and has to be IID_NULL. It is checked before the
  // name, since the name here is still the unknown one.
  EXPECT_EQ(disp_->GetIDsOfNames(IID_ICalc, names, 1, 0, &id), DISP_E_UNKNOWNINTERFACE);
  // Starts at 9 so that the zero below must have been written by the call.
  UINT count = 9;
  EXPECT_EQ(disp_->GetTypeInfoCount(&count), S_OK);
  EXPECT_EQ(count, 0u);
}

TEST_F(DispatchTest, CallByNameConvertsMixedArguments) {
  // The arguments are in declaration order, and each has another type than its parameter: the
  // string becomes a LONG, the integer a BSTR and the float a double.
  std::vector<Variant> args{Variant("5"), Variant(int32_t{7}), Variant(1.5f)};
  Variant result;
  ASSERT_EQ(platform::InvokeByName(disp_, "combine", DISPATCH_METHOD, args, &result), S_OK);
  EXPECT_EQ(result.vt, VT_BSTR);
  EXPECT_EQ(result.ToUtf8(), "5/7/1.5");

  // Describe takes two values. With one supplied, the second is filled in as a missing argument
  // and the method adds " (alone)".
  std::vector<Variant> one{Variant(int32_t{3})};
  ASSERT_EQ(platform::InvokeByName(disp_, "Describe", DISPATCH_METHOD, one, &result), S_OK);
  EXPECT_EQ(result.ToUtf8(), "3 (alone)");
}

TEST_F(DispatchTest, PropertyPutAndGet) {
  // The string is converted to the LONG that put_Total takes, and the getter below returns it as
  // VT_I4.
  std::vector<Variant> value{Variant("41")};
  ASSERT_EQ(platform::InvokeDispatch(disp_, 2, DISPATCH_PROPERTYPUT, value, nullptr), S_OK);
  std::vector<Variant> none;
  Variant result;
  ASSERT_EQ(platform::InvokeDispatch(disp_, 2, DISPATCH_PROPERTYGET, none, &result), S_OK);
  EXPECT_EQ(result.vt, VT_I4);
  EXPECT_EQ(result.lVal, 41);
  // Some Automation clients cannot tell a property read from a method call and set both flags, so
  // the combination has to reach the getter.
  ASSERT_EQ(platform::InvokeDispatch(disp_, 4, DISPATCH_PROPERTYGET | DISPATCH_METHOD, none, &result), S_OK);
  EXPECT_EQ(result.vt, VT_BOOL);
  EXPECT_EQ(result.boolVal, VARIANT_TRUE);
}

TEST_F(DispatchTest, ArraysInAndOut) {
  std::vector<Variant> count{Variant(int32_t{4})};
  Variant array;
  ASSERT_EQ(platform::InvokeDispatch(disp_, 8, DISPATCH_METHOD, count, &array), S_OK);
  EXPECT_EQ(array.vt, VT_ARRAY | VT_I4);
  std::vector<Variant> values{array};
  Variant total;
  ASSERT_EQ(platform::InvokeDispatch(disp_, 7, DISPATCH_METHOD, values, &total), S_OK);
  EXPECT_EQ(total.lVal, 10);
  std::vector<Variant> notArray{Variant("x")};
  // The mismatch comes from argument conversion, before Sum runs; Sum itself reports a bad array
  // as E_INVALIDARG.
  EXPECT_EQ(platform::InvokeDispatch(disp_, 7, DISPATCH_METHOD, notArray, &total), DISP_E_TYPEMISMATCH);
}

TEST_F(DispatchTest, ArgumentErrors) {
  std::vector<Variant> two{Variant(int32_t{1}), Variant("x")};
  Variant result;
  // Combine needs exactly three arguments. Describe tolerates a missing last one, but here both
  // two and four are refused.
  EXPECT_EQ(platform::InvokeDispatch(disp_, 1, DISPATCH_METHOD, two, &result), DISP_E_BADPARAMCOUNT);
  std::vector<Variant> four{Variant(1), Variant(2), Variant(3), Variant(4)};
  EXPECT_EQ(platform::InvokeDispatch(disp_, 1, DISPATCH_METHOD, four, &result), DISP_E_BADPARAMCOUNT);
  EXPECT_EQ(platform::InvokeDispatch(disp_, 99, DISPATCH_METHOD, two, &result), DISP_E_MEMBERNOTFOUND);

  // The third argument (rgvarg[0]) does not convert to double.
  VARIANT args[3];
  for (auto& a : args) VariantInit(&a);
  // Arguments are stored last first, so args[2] is a, args[1] is b and args[0] is c.
  args[2].vt = VT_I4;
  args[1].vt = VT_I4;
  args[0].vt = VT_BSTR;
  Bstr notNumber("abc");
  // The variant only borrows the string that notNumber owns. Calling VariantClear on args would
  // free it a second time.
  args[0].bstrVal = notNumber;
  DISPPARAMS params{args, nullptr, 3, 0};
  UINT argErr = 99;
  EXPECT_EQ(disp_->Invoke(1, IID_NULL, 0, DISPATCH_METHOD, &params, &result, nullptr, &argErr), DISP_E_TYPEMISMATCH);
  // The position is an index into rgvarg and not into the parameter list, so 0 means the last
  // parameter. The starting 99 shows that it was written.
  EXPECT_EQ(argErr, 0u);

  DISPID named = 0;
  // These are the same three arguments, one of them now marked as named. The result is no longer
  // the type mismatch, so named arguments are refused before any conversion.
  DISPPARAMS withNames{args, &named, 3, 1};
  EXPECT_EQ(disp_->Invoke(1, IID_NULL, 0, DISPATCH_METHOD, &withNames, &result, nullptr, nullptr),
            DISP_E_NONAMEDARGS);
}

TEST_F(DispatchTest, FailuresFillExcepInfo) {
  struct Case {
    DISPID id;
    std::vector<Variant> args;
    SCODE scode;
    const char* description;
  };
  // Each case gives the scode expected inside EXCEPINFO. The code passed to Fail comes back
  // unchanged, and the exception from Throw, which has no HRESULT of its own, becomes E_FAIL.
  std::vector<Case> cases;
  cases.push_back({3, {Variant(int32_t{static_cast<int32_t>(0x80040400u)})}, static_cast<SCODE>(0x80040400u),
                   "Calculation failed"});
  cases.push_back({6, {}, E_FAIL, "thrown inside"});
  for (auto& c : cases) {
    // Reverse iteration gives the order rgvarg needs. Plain VARIANTs free nothing when destroyed,
    // so c.args remains the owner of the contents and has to outlive the call.
    std::vector<VARIANT> reversed(c.args.rbegin(), c.args.rend());
    DISPPARAMS params{reversed.empty() ? nullptr : reversed.data(), nullptr, static_cast<UINT>(reversed.size()), 0};
    EXCEPINFO info{};
    EXPECT_EQ(disp_->Invoke(c.id, IID_NULL, 0, DISPATCH_METHOD, &params, nullptr, &info, nullptr),
              DISP_E_EXCEPTION);
    EXPECT_EQ(info.scode, c.scode);
    EXPECT_EQ(platform::BstrToUtf8(info.bstrDescription), c.description);
    EXPECT_EQ(platform::BstrToUtf8(info.bstrSource), "KRV.Calc");
    // The strings in EXCEPINFO belong to the caller and have to be freed for each case.
    platform::ClearExcepInfo(&info);
  }
}

}  // namespace
