// Thread error info and the exception boundary.
#include <gtest/gtest.h>

#include <thread>

#include "platform/com/tests/TestInterfaces.h"

using platform::ComPtr;

namespace {

// Checks how error details travel beside an HRESULT. ReportError stores them in a slot that
// belongs to the calling thread, and GetErrorInfo or TakeErrorInfo removes them again, so a second
// read finds nothing. Guarded fills the same slot when it turns an exception into a failed result.
// The last test covers how an object states which interfaces provide such details.
TEST(ErrorInfoTest, SetGetTakesAndStaysOnItsThread) {
  EXPECT_EQ(platform::ReportError(E_INVALIDARG, "KRV.Test", "Bad value", IID_ICounter), E_INVALIDARG);

  platform::ErrorText seenElsewhere;
  HRESULT otherHr = S_OK;
  std::thread other([&] {
    ComPtr<IErrorInfo> info;
    // The first thread's error is still waiting at this point, yet this thread gets S_FALSE
    // because its own slot is empty.
    otherHr = GetErrorInfo(0, &info);
    platform::ReportError(E_FAIL, "other", "other thread");  // must not reach the first thread
    seenElsewhere = platform::TakeErrorInfo();
  });
  // The join has to precede the checks, since otherHr and seenElsewhere are written by the other
  // thread without a lock.
  other.join();
  EXPECT_EQ(otherHr, S_FALSE);
  EXPECT_EQ(seenElsewhere.description, "other thread");

  ComPtr<IErrorInfo> info;
  ASSERT_EQ(GetErrorInfo(0, &info), S_OK);
  platform::Bstr text;
  info->GetDescription(&text);
  EXPECT_EQ(text.Utf8(), "Bad value");
  info->GetSource(&text);
  EXPECT_EQ(text.Utf8(), "KRV.Test");
  GUID guid;
  info->GetGUID(&guid);
  EXPECT_EQ(guid, IID_ICounter);

  ComPtr<IErrorInfo> again;
  EXPECT_EQ(GetErrorInfo(0, &again), S_FALSE);  // taken by the first call
  EXPECT_FALSE(again);
}

TEST(ErrorInfoTest, ExceptionsBecomeFailedResultsWithErrorInfo) {
  struct Case {
    std::function<void()> thrower;
    HRESULT hr;
    const char* description;
  };
  // In the last row S_FALSE is a success code. Returning it would make the exception look like
  // success, so it becomes E_UNEXPECTED while the message is kept.
  const Case cases[] = {
      {[] { throw platform::ComException(STG_E_FILENOTFOUND, "no such file"); }, STG_E_FILENOTFOUND, "no such file"},
      {[] { throw std::runtime_error("broken"); }, E_FAIL, "broken"},
      {[] { throw std::bad_alloc(); }, E_OUTOFMEMORY, "Out of memory"},
      {[] { throw 42; }, E_UNEXPECTED, "Unknown exception"},
      {[] { throw platform::ComException(S_FALSE, "not an error"); }, E_UNEXPECTED, "not an error"},
  };
  for (const auto& c : cases) {
    const HRESULT hr = platform::Guarded("KRV.Test", [&] {
      c.thrower();
      return S_OK;
    });
    EXPECT_EQ(hr, c.hr);
    // Taking the text also empties the slot, so the next case cannot pass on leftovers from this
    // one.
    const auto text = platform::TakeErrorInfo();
    EXPECT_TRUE(text.present);
    EXPECT_EQ(text.description, c.description);
    EXPECT_EQ(text.source, "KRV.Test");
  }
}

// Stubs out IUnknown so that the class can be instantiated on the stack: the count is fixed and
// Release deletes nothing.
template <class... I>
struct Supports : platform::SupportErrorInfoImpl<I...> {
  HRESULT QueryInterface(REFIID, void**) override { return E_NOTIMPL; }
  ULONG AddRef() override { return 1; }
  ULONG Release() override { return 1; }
};

TEST(ErrorInfoTest, SupportErrorInfoListsInterfaces) {
  Supports<ICounter> some;
  EXPECT_EQ(some.InterfaceSupportsErrorInfo(IID_ICounter), S_OK);
  EXPECT_EQ(some.InterfaceSupportsErrorInfo(IID_INamed), S_FALSE);
  // An empty interface list means no restriction, so even INamed is reported as supported.
  Supports<> all;
  EXPECT_EQ(all.InterfaceSupportsErrorInfo(IID_INamed), S_OK);
}

}  // namespace
