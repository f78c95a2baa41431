// The connect dialog's details text of an error-info sink and its line count.
#include <gtest/gtest.h>

#include <vector>

#include "components/targintf/targman/ConnectDlg.h"
#include "framework/base/comext/AtlExtErrorInfo.h"
#include "interfaces/ZEBErrorInfoSink.h"

namespace {

// A sink over a list of entries, read from the first on.
class ConnectDlgTestSink : public IZEBErrorInfoSink {
 public:
  // Hands itself out for whatever interface is asked, and counts no reference: the sink lives on
  // the test's stack and its AddRef and Release are fixed answers.
  HRESULT QueryInterface(REFIID, void** object) override {
    *object = this;
    return S_OK;
  }
  ULONG AddRef() override { return 1; }
  ULONG Release() override { return 1; }
  HRESULT PushErrorInfo(IErrorInfo* info) override {
    // The list holds its own reference, given back in Clear, so the pusher may release its own
    // straight after the call.
    info->AddRef();
    entries.push_back(info);
    return S_OK;
  }
  HRESULT GetFirstErrorInfo(BOOL, IErrorInfo** info) override { return At(position = 0, info); }
  HRESULT GetNextErrorInfo(IErrorInfo** info) override { return At(++position, info); }
  // With no entries, size() - 1 wraps to the largest size_t, which At finds out of range and
  // answers with S_FALSE. Stepping back from the first entry ends the same way.
  HRESULT GetLastErrorInfo(BOOL, IErrorInfo** info) override { return At(position = entries.size() - 1, info); }
  HRESULT GetPrevErrorInfo(IErrorInfo** info) override { return At(--position, info); }
  HRESULT Clear() override {
    for (IErrorInfo* entry : entries) entry->Release();
    entries.clear();
    return S_OK;
  }
  ~ConnectDlgTestSink() { Clear(); }

  std::vector<IErrorInfo*> entries;
  size_t position = 0;

 private:
  // Past the end the caller gets a null pointer with S_FALSE; otherwise it gets a reference that
  // it has to release.
  HRESULT At(size_t index, IErrorInfo** info) {
    *info = nullptr;
    if (index >= entries.size()) return S_FALSE;
    (*info = entries[index])->AddRef();
    return S_OK;
  }
};

TEST(ConnectDlgText, EntriesNameTheirSourceAndCountTheirLines) {
  ConnectDlgTestSink sink;
  int lines = 0;
  EXPECT_EQ(CConnectDlg::ErrorText(&sink, &lines), "");
  // The count starts at 1, so even an empty text has one line.
  EXPECT_EQ(lines, 1);
  for (const char* description : {"No answer from the probe", "Line one\r\nline two"}) {
    IErrorInfo* info = nullptr;
    ASSERT_TRUE(AtlExt::CreateErrorInfo(&info, description, "KRV.TargIntf.4.5", GUID{}, nullptr, 0));
    sink.PushErrorInfo(info);
    info->Release();
  }
  EXPECT_EQ(CConnectDlg::ErrorText(&sink, &lines),
            "Message from component 'KRV.TargIntf.4.5' :\r\nNo answer from the probe\r\n\r\n"
            "Message from component 'KRV.TargIntf.4.5' :\r\nLine one\r\nline two\r\n\r\n");
  // 1, then 3 for each entry and 1 for the line feed of the second.
  EXPECT_EQ(lines, 8);
}

}  // namespace
