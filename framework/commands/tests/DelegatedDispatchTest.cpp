// Delegated dispatch end to end: the caller packs an IDispatch call into a delayed command, a test
// command target runs it on a thread of its own and calls a platform dispatch object there.
#include <gtest/gtest.h>

#include <memory>
#include <thread>

#include "framework/commands/OleDelegatedDispatch.h"
#include "framework/commands/tests/TestCommandTarget.h"
#include "platform/com/Com.h"

using platform::ComPtr;

namespace {

// The interface called through the delegated path. Its members cover a result with two parameters,
// a property with both directions, a value that needs conversion, a failure with error texts and a
// call without parameters.
struct ITestCalc : IDispatch {
  virtual HRESULT Describe(LONG number, BSTR text, BSTR* result) = 0;
  virtual HRESULT get_Name(BSTR* name) = 0;
  virtual HRESULT put_Name(BSTR name) = 0;
  virtual HRESULT get_Count(BSTR* count) = 0;
  virtual HRESULT Fail() = 0;
  virtual HRESULT Ping() = 0;
};
KRV_INTERFACE_IID(ITestCalc, "6F0C51E2-34A8-4C57-9B0E-5D1B8F7A2C13")
KRV_DISPATCH_TABLE(ITestCalc) {
  // Reading and writing Name share id 2, so the call flags alone decide which of them runs. The
  // table is static because a reference to it is returned.
  static const platform::DispatchTable table{
      platform::DispMethod("Describe", 1, &ITestCalc::Describe), platform::DispGet("Name", 2, &ITestCalc::get_Name),
      platform::DispPut("Name", 2, &ITestCalc::put_Name), platform::DispGet("Count", 3, &ITestCalc::get_Count),
      platform::DispMethod("Fail", 4, &ITestCalc::Fail), platform::DispMethod("Ping", 5, &ITestCalc::Ping)};
  return table;
}

class CTestCalc : public platform::ObjectRoot, public platform::DispatchImpl<ITestCalc> {
 public:
  BEGIN_COM_MAP(CTestCalc)
    COM_INTERFACE_ENTRY(ITestCalc)
    COM_INTERFACE_ENTRY(IDispatch)
  END_COM_MAP()

  HRESULT Invoke(DISPID id, REFIID iid, LCID lcid, WORD flags, DISPPARAMS* params, VARIANT* result,
                 EXCEPINFO* excepInfo, UINT* argErr) override {
    // Records how the call arrived before passing it on, so the values are there even when the
    // called member fails.
    thread = std::this_thread::get_id();
    namedArgs = params ? params->cNamedArgs : 0;
    // The array of named arguments may be read only if the count is not 0.
    namedId = namedArgs ? params->rgdispidNamedArgs[0] : 0;
    return DispatchImpl<ITestCalc>::Invoke(id, iid, lcid, flags, params, result, excepInfo, argErr);
  }
  HRESULT Describe(LONG number, BSTR text, BSTR* result) override {
    return platform::Bstr(std::to_string(number) + ":" + platform::BstrToUtf8(text)).CopyTo(result);
  }
  HRESULT get_Name(BSTR* out) override { return platform::Bstr(name).CopyTo(out); }
  HRESULT put_Name(BSTR value) override {
    name = platform::BstrToUtf8(value);
    return S_OK;
  }
  // Returns a text and not a number, so a caller asking for an integer forces a conversion.
  HRESULT get_Count(BSTR* count) override { return platform::Bstr("12").CopyTo(count); }
  HRESULT Fail() override { return platform::ReportError(E_ACCESSDENIED, "Calc", "denied"); }
  HRESULT Ping() override {
    ++pings;
    return S_OK;
  }

  std::string name = "calc";
  int pings = 0;
  std::thread::id thread;
  UINT namedArgs = 0;
  DISPID namedId = 0;
};

// Joins both ends of a delegated call: server_ receives the delayed command, and its handler
// unpacks the arguments and calls calc_ on another thread. What was sent and what was caught stays
// in members for the tests to check.
class DelegatedDispatch : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_EQ(platform::CreateInstance(&calc_), S_OK);
    ASSERT_EQ(platform::CreateInstance(&server_), S_OK);
    // The executor of delayed commands: takes the arguments, runs the call on a thread of its
    // own and waits for it.
    server_->rawExec = [this](const ExecCall& call) -> HRESULT {
      EXPECT_EQ(call.group, COleDelegatedExecDispatch::GetCmdGroupZebDispatchDelegate());
      // Only a delayed command is carried out; any other call is refused before its arguments are
      // touched.
      if (!(call.option & ZEBCMDEXECOPT_DELAYED)) return E_UNEXPECTED;
      CVariantArray taken;
      taken.TakeOwnerShipOfArray(call.in);
      // Cleared for each command, so the tests see the arguments of the latest one only.
      sent_.clear();
      for (long i = 0; i < taken.GetSize(); ++i) sent_.emplace_back(taken[i].GetVariant());
      HRESULT hr = E_FAIL;
      // Both catch blocks are inside the thread function because an exception that leaves a thread
      // ends the program. They turn it into the HRESULT that travels back to the caller.
      std::thread worker([&] {
        CVariantSafeArray arguments;
        arguments = taken;
        try {
          COleDelegatedExecDispatch exec(call.id, arguments.GetVariantPtr(), call.out);
          hr = exec.Invoke();
        } catch (const CDelegatedDispatchException& e) {
          // The texts are kept in members because only the HRESULT gets back to the calling side.
          caughtSource_ = e.GetSource();
          caughtText_ = e.what();
          hr = e.Result();
        } catch (const platform::ComException& e) {
          hr = e.Result();
        }
      });
      // The thread uses local variables by reference, so it must have ended before this function
      // returns. The join also makes its hr visible here.
      worker.join();
      return hr;
    };
  }

  ComPtr<CTestCalc> calc_;
  ComPtr<CTestCommandTarget> server_;
  std::vector<platform::Variant> sent_;  // the argument list as the executor received it
  std::string caughtSource_, caughtText_;
};

TEST_F(DelegatedDispatch, ACallWithoutParametersSendsTwoElements) {
  COleDelegatedDispatch delegated(static_cast<ITestCalc*>(calc_.Get()), server_.Get());
  ASSERT_EQ(delegated.DelegatedInvokeHelper(5, DISPATCH_METHOD, VT_EMPTY, nullptr, nullptr), S_OK);
  EXPECT_EQ(calc_->pings, 1);
  // The comparison shows that the object ran on the worker thread and not on the one that made the
  // call.
  EXPECT_NE(calc_->thread, std::this_thread::get_id());
  ASSERT_EQ(sent_.size(), 2u);
  EXPECT_EQ(sent_[0].vt, VT_DISPATCH);
  // Every list begins with the object to call and the call flags. Without parameters that is all
  // there is.
  EXPECT_EQ(sent_[0].pdispVal, delegated.GetDispatch());
  EXPECT_EQ(sent_[1].vt, VT_UI2);
  EXPECT_EQ(sent_[1].uiVal, DISPATCH_METHOD);
  ASSERT_EQ(server_->calls.size(), 1u);
  // The dispatch id is not among the arguments; it travels as the id of the command.
  EXPECT_EQ(server_->calls[0].id, 5u);
}

TEST_F(DelegatedDispatch, ParametersTravelInDispatchOrder) {
  COleDelegatedDispatch delegated(static_cast<ITestCalc*>(calc_.Get()), server_.Get());
  // One type byte for each parameter, ended by 0. The values that follow in the call must match
  // these types in order, since variable arguments carry no types of their own.
  static const BYTE types[] = {VT_I4, VT_BSTR, 0};
  BSTR result = nullptr;
  ASSERT_EQ(delegated.DelegatedInvokeHelper(1, DISPATCH_METHOD, VT_BSTR, &result, types, 5, "abc"), S_OK);
  ASSERT_EQ(sent_.size(), 4u);
  // The parameters stand last to first behind the two fixed elements, as DISPPARAMS expects them:
  // "abc" at index 2 and 5 at index 3.
  EXPECT_EQ(sent_[3], platform::Variant(static_cast<int32_t>(5)));
  EXPECT_EQ(sent_[2], platform::Variant("abc"));
  EXPECT_EQ(platform::BstrToUtf8(result), "5:abc");
  SysFreeString(result);  // the caller's copy
}

TEST_F(DelegatedDispatch, PropertyPutNamesItsValueAndGetReturnsIt) {
  COleDelegatedDispatch delegated(static_cast<ITestCalc*>(calc_.Get()), server_.Get());
  static const BYTE text[] = {VT_BSTR, 0};
  ASSERT_EQ(delegated.DelegatedInvokeHelper(2, DISPATCH_PROPERTYPUT, VT_EMPTY, nullptr, text, "renamed"), S_OK);
  // A property put must name its value argument DISPID_PROPERTYPUT, so the executor has to add
  // that name for this flag and leave it out for a get.
  EXPECT_EQ(calc_->namedArgs, 1u);
  EXPECT_EQ(calc_->namedId, DISPID_PROPERTYPUT);
  EXPECT_EQ(calc_->name, "renamed");

  VARIANT value;
  VariantInit(&value);
  // Asking for VT_VARIANT takes the value as it comes, so the text stays a VT_BSTR that the test
  // must clear.
  ASSERT_EQ(delegated.DelegatedInvokeHelper(2, DISPATCH_PROPERTYGET, VT_VARIANT, &value, nullptr), S_OK);
  EXPECT_EQ(calc_->namedArgs, 0u);
  EXPECT_EQ(value.vt, VT_BSTR);
  EXPECT_EQ(platform::BstrToUtf8(value.bstrVal), "renamed");
  VariantClear(&value);
}

TEST_F(DelegatedDispatch, TheReturnedValueIsConvertedToTheRequestedType) {
  COleDelegatedDispatch delegated(static_cast<ITestCalc*>(calc_.Get()), server_.Get());
  LONG count = 0;
  ASSERT_EQ(delegated.DelegatedInvokeHelper(3, DISPATCH_PROPERTYGET, VT_I4, &count, nullptr), S_OK);
  EXPECT_EQ(count, 12);
  // The output variable has to match the requested type: VT_I2 writes into a SHORT, VT_I4 into a
  // LONG.
  SHORT small = 0;
  ASSERT_EQ(delegated.DelegatedInvokeHelper(3, DISPATCH_PROPERTYGET, VT_I2, &small, nullptr), S_OK);
  EXPECT_EQ(small, 12);
  // A text that is no number: the conversion's failure.
  EXPECT_EQ(delegated.DelegatedInvokeHelper(2, DISPATCH_PROPERTYGET, VT_I4, &count, nullptr), DISP_E_TYPEMISMATCH);
}

// Goes through the places where a call can fail: in the object, in the lookup of the member, while
// the arguments are packed, and for want of an object on either side.
TEST_F(DelegatedDispatch, FailuresComeBackAsResults) {
  // An exception of the called object is raised on the executor's side with its texts.
  COleDelegatedDispatch delegated(static_cast<ITestCalc*>(calc_.Get()), server_.Get());
  EXPECT_EQ(delegated.DelegatedInvokeHelper(4, DISPATCH_METHOD, VT_EMPTY, nullptr, nullptr), E_ACCESSDENIED);
  EXPECT_EQ(caughtText_, "denied");
  EXPECT_EQ(caughtSource_, "Calc");
  // A member that does not exist: the HRESULT.
  EXPECT_EQ(delegated.DelegatedInvokeHelper(99, DISPATCH_METHOD, VT_EMPTY, nullptr, nullptr), DISP_E_MEMBERNOTFOUND);

  // A type byte that is not carried: nothing is sent.
  static const BYTE record[] = {VT_RECORD, 0};
  // Taken before the call, because the two failures above have already reached the server and been
  // counted.
  const size_t sent = server_->calls.size();
  EXPECT_EQ(delegated.DelegatedInvokeHelper(1, DISPATCH_METHOD, VT_EMPTY, nullptr, record, nullptr), E_INVALIDARG);
  EXPECT_EQ(server_->calls.size(), sent);

  // No object to call.
  COleDelegatedDispatch none(nullptr, server_.Get());
  // The calling side finds the missing object itself and reports E_INVALIDARG.
  EXPECT_EQ(none.DelegatedInvokeHelper(5, DISPATCH_METHOD, VT_EMPTY, nullptr, nullptr), E_INVALIDARG);
  CVariantArray in(2);
  // A number where the object pointer belongs. The list is built by hand so that the executing
  // side meets it and gives its own result, E_NOINTERFACE.
  in[0] = 1u;
  in[1] = static_cast<unsigned short>(DISPATCH_METHOD);
  CVariantSafeArray arguments;
  arguments = in;
  COleDelegatedExecDispatch noObject(5, arguments.GetVariantPtr(), nullptr);
  EXPECT_EQ(noObject.Invoke(), E_NOINTERFACE);
}

TEST_F(DelegatedDispatch, ByReferenceParametersPassTheirPointers) {
  // Describe takes its number by value; a by-reference VT_I4 reaches it through the pointer.
  COleDelegatedDispatch delegated(static_cast<ITestCalc*>(calc_.Get()), server_.Get());
  LONG number = 8;
  // The bit 0x40 marks a parameter passed by reference, because VT_BYREF is 0x4000 and does not
  // fit into a type byte. It arrives as the full flag in the sent variant.
  static const BYTE types[] = {VT_I4 | 0x40, VT_BSTR, 0};
  BSTR result = nullptr;
  ASSERT_EQ(delegated.DelegatedInvokeHelper(1, DISPATCH_METHOD, VT_BSTR, &result, types, &number, "x"), S_OK);
  EXPECT_EQ(sent_[3].vt, VT_I4 | VT_BYREF);
  // The address itself is sent, not a copy of the value, so number must live until the call
  // returns. This works because the executor waits for its thread.
  EXPECT_EQ(sent_[3].plVal, &number);
  EXPECT_EQ(platform::BstrToUtf8(result), "8:x");
  SysFreeString(result);
}

}  // namespace
