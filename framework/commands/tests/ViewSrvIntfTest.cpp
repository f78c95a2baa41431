// The view-server implementation through a test view server: the interface's texts and hooks,
// the status-bar panes and the events a dispatch sink receives.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "framework/base/storage/ZEBLegacyStorageWrapper.h"
#include "framework/commands/ZebViewSrvIntf.h"
#include "framework/commands/tests/res-viewsrv/viewsrv.h"
#include "platform/com/Com.h"

using platform::ComPtr;

namespace {

// A view server with the test library's version, caption and title strings, recording its hooks.
class CTestViewSrv : public platform::ObjectRoot, public platform::ConnectionPointContainerImpl,
                     public CZebViewSrvIntf {
 public:
  // The map lists the connection-point container, which is what a sink needs to connect. The tests
  // call the view-server methods directly on the class.
  BEGIN_COM_MAP(CTestViewSrv)
    COM_INTERFACE_ENTRY(IConnectionPointContainer)
  END_COM_MAP()

  CTestViewSrv() : CZebViewSrvIntf(&events_) {
    m_nVersionStrId = IDS_VS_VERSION;
    m_nErrorCaptionStrId = IDS_VS_CAPTION;
    m_nTitleStrId = IDS_VS_TITLE;
  }
  // Lets a test change to an id of 0 or to one without a string after construction; the title id
  // is left alone.
  void SetIds(UINT version, UINT caption) {
    m_nVersionStrId = version;
    m_nErrorCaptionStrId = caption;
  }
  void SetError(const char* text) { m_strErrorText = text; }

  std::vector<std::string> hooks;
  // What the init hook answers. A test sets it to a value other than S_OK to see that Init passes
  // it on.
  HRESULT initResult = S_OK;

 protected:
  // The hooks answer with different codes so that a caller's result tells whether the hook's
  // answer counts: E_ABORT comes back from Cleanup and S_FALSE from InitFuncServerIntf, but E_FAIL
  // from the store hook turns into S_OK.
  HRESULT ZebViewSrvInit() override { return hooks.push_back("init"), initResult; }
  void ZebViewSrvDocInit() override { hooks.push_back("doc init"); }
  void ZebViewSrvDefDocModifyState() override { hooks.push_back("modify"); }
  void ZebViewSrvDocCleanup() override { hooks.push_back("doc cleanup"); }
  HRESULT ZebViewSrvCleanup() override { return hooks.push_back("cleanup"), E_ABORT; }
  HRESULT ZebViewSrvStoreSettings() override { return hooks.push_back("store"), E_FAIL; }
  HRESULT ZebInitFuncServerIntf() override { return hooks.push_back("func server"), S_FALSE; }

 private:
  // The base class gets this member's address before the member is constructed, so the base
  // constructor may keep the pointer but must not use it yet.
  platform::DispEventSource events_{this, DIID_ZebViewSrvEvents};
};

// One event as the sink saw it: its DISPID and its values as texts (a list by reference is
// opened; an empty list gives none).
struct Event {
  DISPID id;
  std::vector<std::string> values;
};

std::vector<std::string> ListTexts(const VARIANT& list) {
  std::vector<std::string> out;
  // Anything but an array of variants gives an empty list.
  if (list.vt != (VT_ARRAY | VT_VARIANT)) return out;
  // With these starting bounds the loop does not run if the calls below leave them unset; an array
  // without elements gives an upper bound below the lower one and has the same effect.
  LONG low = 0, high = -1;
  SafeArrayGetLBound(list.parray, 1, &low);
  SafeArrayGetUBound(list.parray, 1, &high);
  for (LONG i = low; i <= high; ++i) {
    platform::Variant v;
    SafeArrayGetElement(list.parray, &i, static_cast<VARIANT*>(&v));
    // The prefix keeps numbers apart from texts with the same digits: a long 80 becomes "i4:80", a
    // string "80" stays "80".
    out.push_back((v.vt == VT_I4 ? "i4:" : "") + v.ToUtf8());
  }
  return out;
}

class ViewSrvIntf : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_EQ(platform::CreateInstance(&server_), S_OK);
    ASSERT_EQ(platform::CreateDispatchSink(
                  DIID_ZebViewSrvEvents,
                  [this](DISPID id, DISPPARAMS* params) {
                    Event e{id, {}};
                    // A dispatch call carries its arguments last to first, so counting down
                    // restores the caller's order: with four arguments i is 3, 2, 1, 0. Testing
                    // before the decrement lets the unsigned counter stop at zero.
                    for (UINT i = params->cArgs; i-- > 0;) {
                      const VARIANT& arg = params->rgvarg[i];
                      if (arg.vt == (VT_BYREF | VT_VARIANT)) {
                        // The list replaces whatever was collected so far, so an event with a list
                        // is expected to have it as its sole argument.
                        e.values = ListTexts(*arg.pvarVal);
                        // The mark goes in front, so the list's own items start at index 1.
                        e.values.insert(e.values.begin(), "byref");
                      } else {
                        // The argument is viewed in place as a platform::Variant, which relies on
                        // that class having the layout of a VARIANT.
                        e.values.push_back(static_cast<const platform::Variant&>(arg).ToUtf8());
                      }
                    }
                    events_.push_back(e);
                    return S_OK;
                  },
                  &sink_),
              S_OK);
    ASSERT_EQ(platform::Advise(static_cast<IConnectionPointContainer*>(server_.Get()), sink_.Get(),
                               DIID_ZebViewSrvEvents, &cookie_),
              S_OK);
  }
  ComPtr<CTestViewSrv> server_;
  ComPtr<IDispatch> sink_;
  DWORD cookie_ = 0;
  std::vector<Event> events_;
};

// Takes ownership of the string: it is freed here, so a caller may not use or pass the same BSTR
// again.
std::string Text(BSTR b) {
  std::string t = platform::BstrToUtf8(b);
  SysFreeString(b);
  return t;
}

TEST_F(ViewSrvIntf, TextsAndHooks) {
  BSTR text = nullptr;
  ASSERT_EQ(server_->GetVersion(&text), S_OK);
  EXPECT_EQ(Text(text), "4.5.1");
  ASSERT_EQ(server_->GetViewSrvTitle(&text), S_OK);
  EXPECT_EQ(Text(text), "Trace");
  EXPECT_EQ(server_->GetVersion(nullptr), E_INVALIDARG);

  // Text() has freed the last string but left its pointer in the variable; clearing it lets the
  // check below show that nothing was handed out.
  text = nullptr;
  EXPECT_EQ(server_->GetErrorInfo(&text), S_FALSE) << "no error yet";
  EXPECT_EQ(text, nullptr);
  server_->SetError("The trace buffer is full");
  ASSERT_EQ(server_->GetErrorInfo(&text), S_OK);
  EXPECT_EQ(Text(text), "Trace view:\nThe trace buffer is full");
  EXPECT_EQ(server_->GetErrorInfo(&text), S_FALSE) << "fetched once";

  server_->SetIds(0, IDS_VS_MISSING);
  EXPECT_EQ(server_->GetVersion(&text), E_INVALIDARG) << "version id 0";
  server_->SetError("x");
  EXPECT_EQ(server_->GetErrorInfo(&text), E_INVALIDARG) << "a caption string that is missing";

  // Init runs the three hooks in order and answers the last; Cleanup answers its hook.
  ComPtr<IStream> notAStorage;
  ASSERT_EQ(CreateStreamOnHGlobal(nullptr, TRUE, &notAStorage), S_OK);
  IUnknown* debugServer = notAStorage.Get();
  // S_FALSE differs from the hook's usual answer, so getting it back from Init shows that the
  // value was passed through.
  server_->initResult = S_FALSE;
  EXPECT_EQ(server_->Init(debugServer, nullptr), S_FALSE);
  IUnknown* got = nullptr;
  EXPECT_EQ(server_->GetDbgServer(&got), S_OK);
  EXPECT_EQ(got, debugServer);
  EXPECT_EQ(server_->StoreSettings(), S_OK) << "the hook's failure does not count";
  EXPECT_EQ(server_->InitFuncServerIntf(debugServer, nullptr, 7), S_FALSE);
  EXPECT_EQ(server_->Cleanup(), E_ABORT);
  EXPECT_EQ(server_->hooks, (std::vector<std::string>{"doc init", "modify", "init", "store", "func server",
                                                      "doc cleanup", "cleanup"}));
  EXPECT_EQ(server_->HelpFunc(12), E_FAIL) << "no help file for the test";
}

TEST_F(ViewSrvIntf, StatusBarPanesAndEvents) {
  // Pane 3 on an empty bar makes panes 0 to 3.
  ASSERT_TRUE(server_->SetStatusBar(3, "Ready", FALSE));
  ASSERT_EQ(server_->GetPaneCount(), 4);
  for (int i = 0; i < 3; ++i) {
    EXPECT_EQ(server_->GetPaneText(i), "");
    EXPECT_EQ(server_->GetPaneWidth(i), -1);
  }
  // FALSE as the last argument changes the bar without telling the sink, even though four panes
  // were just made.
  EXPECT_TRUE(events_.empty());
  // A negative pane index throws, whereas the successful calls report through their return value.
  EXPECT_THROW(server_->SetStatusBarWidth(-1, 10, FALSE), CInvalidArgException);

  // Two panes: event 2 with the texts, then the widths.
  ASSERT_TRUE(server_->SetStatusBarTooltipText(1, "Line tip", FALSE));
  // One width for two panes: the first gets 80 and the second, without one, gets -1 as in the new
  // panes above.
  const std::vector<LONG> widths{80};
  ASSERT_TRUE(server_->SetStatusBar({"Running", "Line 5"}, &widths, TRUE));
  ASSERT_EQ(events_.size(), 1u);
  EXPECT_EQ(events_[0].id, DISPID_ZEBVIEWSRV_STATUSBAR);
  EXPECT_EQ(events_[0].values, (std::vector<std::string>{"byref", "Running", "Line 5", "i4:80", "i4:-1"}));
  EXPECT_EQ(server_->GetPaneTip(1), "Line tip") << "tool tips of panes that stay are kept";

  // A formatted text fires nothing until the entries are updated.
  events_.clear();
  ASSERT_TRUE(server_->FormatStatusBar(0, "%d of %s", 3, "7"));
  EXPECT_TRUE(events_.empty());
  server_->UpdateBarEntries();
  ASSERT_EQ(events_.size(), 1u);
  // Index 0 holds the "byref" mark, so pane 0's text is at index 1; at() throws if the list is
  // shorter than that.
  EXPECT_EQ(events_[0].values.at(1), "3 of 7");
  server_->UpdateTipEntries();
  EXPECT_EQ(events_[1].id, DISPID_ZEBVIEWSRV_STATUSBARTIPS);
  // Pane 0 has no tip but still takes a place as an empty text, which keeps the list in step with
  // the pane numbers.
  EXPECT_EQ(events_[1].values, (std::vector<std::string>{"byref", "", "Line tip"}));

  // Cleaning fires both events with empty lists.
  events_.clear();
  server_->CleanStatusBar();
  ASSERT_EQ(events_.size(), 2u);
  EXPECT_EQ(events_[0].id, DISPID_ZEBVIEWSRV_STATUSBAR);
  EXPECT_EQ(events_[1].id, DISPID_ZEBVIEWSRV_STATUSBARTIPS);
  EXPECT_EQ(events_[0].values, std::vector<std::string>{"byref"});
  EXPECT_EQ(events_[1].values, std::vector<std::string>{"byref"});
  EXPECT_EQ(server_->GetPaneCount(), 0);

  // Frame title and reposition, arguments in the caller's order.
  events_.clear();
  server_->SetHostFrameTitle("Trace - a.c");
  server_->FireNotifyRepositionFrame(1, 2, 3, 4);
  ASSERT_EQ(events_.size(), 2u);
  EXPECT_EQ(events_[0].values, std::vector<std::string>{"Trace - a.c"});
  EXPECT_EQ(events_[1].id, DISPID_ZEBVIEWSRV_REPOSITIONFRAME);
  EXPECT_EQ(events_[1].values, (std::vector<std::string>{"1", "2", "3", "4"}));
}

}  // namespace
