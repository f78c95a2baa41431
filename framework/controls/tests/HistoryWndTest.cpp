// The history combo boxes: the list in the history's order, committing, numbers and symbols
// with a fake debug server site (evaluator and symbol browser), the tooltip text and dropped
// text.
#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

#include "framework/base/profile/IniProfile.h"
#include "framework/controls/HistoryWnd.h"
#include "framework/targdata/tests/FakeSymbolServer.h"
#include "platform/ui/TestDriver.h"
#include "tests/support/TempDir.h"

using platform::ComPtr;

namespace {

// Drives the combo boxes in a real host window and compares their lists and texts with the history
// behind them. For symbol boxes a fake site supplies the two services: Exec hands out an evaluator
// that looks expressions up in the site's table, and QueryService hands out a browser whose
// answers a test can change. The evaluator borrows the table by pointer, so the site must outlive
// it. A successful Parse has to come before the evaluator's other queries, which read the entry it
// found.
struct HistoryExpr {
  LONG value;
  ULONG address;  // 0xFFFFFFFF: none
  const char* type;
};

class CoHistoryEvaluator : public platform::ObjectRoot, public IZebExprEvaluator, public IZebExprInfo {
 public:
  BEGIN_COM_MAP(CoHistoryEvaluator)
  COM_INTERFACE_ENTRY(IZebExprEvaluator)
  COM_INTERFACE_ENTRY(IZebExprInfo)
  END_COM_MAP()
  HRESULT SetSite(IUnknown*) override { return S_OK; }
  // Remembers the entry for the queries that follow. An unknown text leaves the iterator at the
  // end and returns E_FAIL, after which Evaluate, GetAddress and GetTypeName must not be called.
  HRESULT Parse(BSTR text) override {
    m_found = table->find(platform::BstrToUtf8(text));
    return m_found == table->end() ? E_FAIL : S_OK;
  }
  HRESULT Evaluate(VARIANT* result) override {
    result->vt = VT_I4;
    result->lVal = m_found->second.value;
    return S_OK;
  }
  HRESULT GetSize(ULONG* size) override {
    *size = 4;
    return S_OK;
  }
  HRESULT GetAddress(ULONG* address) override {
    *address = m_found->second.address;
    // S_FALSE reports that the expression has no location, as for "3*7", whose tooltip then says
    // "Location: unknown".
    return m_found->second.address == 0xFFFFFFFFu ? S_FALSE : S_OK;
  }
  HRESULT GetTypeName(BSTR* name) override {
    // Returns without touching the output, and the tooltip falls back to "Type: Expression".
    if (!m_found->second.type) return S_FALSE;
    *name = platform::Bstr(m_found->second.type).Detach();
    return S_OK;
  }
  // Borrowed from the site; Exec sets it before handing the evaluator out, since Parse uses it
  // unchecked.
  const std::map<std::string, HistoryExpr>* table = nullptr;

 private:
  std::map<std::string, HistoryExpr>::const_iterator m_found;
};

class HistoryBrowser : public platform::ObjectRoot, public IZEBSymbolBrowser {
 public:
  BEGIN_COM_MAP(HistoryBrowser)
  COM_INTERFACE_ENTRY(IZEBSymbolBrowser)
  END_COM_MAP()
  HRESULT SetMode(LONG m) override {
    mode = m;
    return S_OK;
  }
  HRESULT SetInitialValues(VARIANT, VARIANT) override { return S_OK; }
  HRESULT SetParentWindow(HWND parent) override {
    parentWindow = parent;
    return S_OK;
  }
  HRESULT PutMessageID(LONG) override { return S_OK; }
  HRESULT GetDialogWindow(HWND* window) override {
    *window = nullptr;
    return S_OK;
  }
  // A fixed address, which the box falls back to when the label does not evaluate.
  HRESULT GetAddress(LONG* address) override {
    *address = 0x1200;
    return S_OK;
  }
  HRESULT GetParameter(LONG* parameter) override {
    *parameter = 8;
    return S_OK;
  }
  HRESULT GetLabel(BSTR* label) override {
    *label = platform::Bstr(nextLabel).Detach();
    return S_OK;
  }
  HRESULT DoModal() override { return modalResult; }
  LONG mode = -1;
  HWND parentWindow = nullptr;
  std::string nextLabel = "buf+4";
  // S_OK means a choice was made. A test sets S_FALSE to act as a closed dialog without one.
  HRESULT modalResult = S_OK;
};

// A debug server that makes evaluators and offers the symbol browser.
class HistorySite : public fakes::CFakeSymbolServer, public IOleCommandTarget, public IServiceProvider {
 public:
  BEGIN_COM_MAP(HistorySite)
  COM_INTERFACE_ENTRY(IZEBSymbolServer)
  COM_INTERFACE_ENTRY2(IDispatch, IZEBSymbolServer)
  COM_INTERFACE_ENTRY(IOleCommandTarget)
  COM_INTERFACE_ENTRY(IServiceProvider)
  END_COM_MAP()
  HRESULT QueryStatus(const GUID*, ULONG, OLECMD*, OLECMDTEXT*) override { return E_NOTIMPL; }
  HRESULT Exec(const GUID* group, DWORD command, DWORD, VARIANT*, VARIANT* out) override {
    // Answers just the evaluator command, and only if the caller passes in an array of variants;
    // the evaluator goes into its first element.
    if (!group || *group != CGID_ZEBDebugServer || command != ZEB_DEBUGSERVER_CMD_EXPR_EVALUATOR || !out ||
        out->vt != (VT_ARRAY | VT_VARIANT))
      return OLECMDERR_E_NOTSUPPORTED;
    ComPtr<CoHistoryEvaluator> evaluator;
    platform::CreateInstance(&evaluator);
    evaluator->table = &table;
    VARIANT* items = nullptr;
    if (FAILED(SafeArrayAccessData(out->parray, reinterpret_cast<void**>(&items)))) return E_FAIL;
    // Releases whatever the caller left in the element before it is overwritten.
    VariantClear(&items[0]);
    items[0].vt = VT_UNKNOWN;
    items[0].punkVal = static_cast<IZebExprEvaluator*>(evaluator.Get());
    // The array needs a reference of its own, because the local ComPtr drops its reference on
    // return.
    items[0].punkVal->AddRef();
    SafeArrayUnaccessData(out->parray);
    return S_OK;
  }
  HRESULT QueryService(REFGUID service, REFIID iid, void** object) override {
    *object = nullptr;
    // The browser is asked for by its interface identifier, used here as the service identifier.
    // QueryInterface then adds the caller's reference.
    if (service != IID_IZEBSymbolBrowser) return E_NOINTERFACE;
    return browser->QueryInterface(iid, object);
  }
  // One expression with a location and a type, and one with neither, to cover both forms of the
  // tooltip.
  std::map<std::string, HistoryExpr> table{{"buf+4", {0x2004, 0x2004, "char[4]"}}, {"3*7", {21, 0xFFFFFFFFu, nullptr}}};
  ComPtr<HistoryBrowser> browser;
};

std::vector<std::string> ListOf(CComboBox& box) {
  std::vector<std::string> items;
  for (int i = 0; i < box.GetCount(); ++i) {
    std::string text;
    box.GetLBText(i, text);
    items.push_back(text);
  }
  return items;
}

std::string TextOf(CWnd& wnd) {
  std::string text;
  wnd.GetWindowText(text);
  return text;
}

constexpr DWORD kHistoryBoxStyle = WS_CHILD | WS_VISIBLE | CBS_DROPDOWN | CBS_AUTOHSCROLL;

class HistoryWndTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(host_.CreateEx(0, nullptr, "Boxes", WS_CAPTION | WS_VISIBLE, 0, 0, 300, 200, nullptr, 0));
  }
  template <class Box>
  void Make(Box& box, UINT id) {
    // Stacks the boxes by identifier: 5700 sits at y 5, 5701 at 35 and 5702 at 65. Identifiers
    // must start at 5700, as the subtraction is unsigned. A failed assertion leaves only this
    // helper, not the calling test.
    ASSERT_TRUE(box.CreateEx(0, "COMBOBOX", "", kHistoryBoxStyle, 5, 5 + 30 * static_cast<int>(id - 5700), 200, 150,
                             host_, id));
  }
  CWnd host_;
};

TEST_F(HistoryWndTest, TheListFollowsTheHistoryAndCommitReorders) {
  CHistory history;
  for (const char* text : {"a", "b", "c"}) history.AddHead(text);
  CHistoryWnd box;
  Make(box, 5700);
  // Fills the list and also puts the newest text into the edit field.
  box.SetHistory(&history);
  EXPECT_EQ(ListOf(box), (std::vector<std::string>{"c", "b", "a"}));
  EXPECT_EQ(TextOf(box), "c");
  box.SetText("a");
  // SetText changes only the edit field; Commit moves "a" to the head of the history and rebuilds
  // the list to match.
  box.Commit();
  EXPECT_EQ(ListOf(box), (std::vector<std::string>{"a", "c", "b"}));
  box.SetText("new");
  box.Commit();
  EXPECT_EQ(ListOf(box), (std::vector<std::string>{"new", "a", "c", "b"}));
  char text[8] = "";
  // The count leaves out the terminating null.
  EXPECT_EQ(box.GetText(text, sizeof text), 3);
  EXPECT_STREQ(text, "new");

  // A dropped text of 40 characters shows its first 31.
  const std::string dropped = "0123456789abcdefghijklmnopqrstuvwxyzABCD";
  ASSERT_TRUE(platform::ui::DropText(box, POINT{10, 10}, dropped));
  // Ten digits and the letters up to "u" make the 31 characters.
  EXPECT_EQ(TextOf(box), dropped.substr(0, 31));
  EXPECT_EQ(history.GetCount(), 4);  // not committed
  box.DestroyWindow();
}

TEST_F(HistoryWndTest, NumberBoxesCommitOnlyWhatTheyRead) {
  CHistory history;
  CNumHistoryWnd box;
  Make(box, 5701);
  box.SetHistory(&history);
  ULONG address = 0;
  box.SetText("zz");
  // An unreadable text returns 0 and stays out of the history.
  EXPECT_EQ(box.GetAdr(&address), 0);
  EXPECT_EQ(history.GetCount(), 0);
  box.SetText("0x20");
  EXPECT_EQ(box.GetAdr(&address), 1);
  EXPECT_EQ(address, 0x20u);
  unsigned value = 0;
  // The h suffix marks hexadecimal, so the value is 16 and not 10. The history keeps the text as
  // typed.
  box.SetText("10h");
  EXPECT_EQ(box.GetUINT(&value), 1);
  EXPECT_EQ(value, 16u);
  EXPECT_EQ(ListOf(box), (std::vector<std::string>{"10h", "0x20"}));
  box.SetAdr(0x1F);
  EXPECT_EQ(TextOf(box), "0x1F");
}

class SymHistoryWndTest : public HistoryWndTest {
 protected:
  void SetUp() override {
    // Runs first because Make needs the host window.
    HistoryWndTest::SetUp();
    ASSERT_EQ(platform::CreateInstance(&site_), S_OK);
    ASSERT_EQ(platform::CreateInstance(&site_->browser), S_OK);
    Make(box_, 5702);
    // HistorySite has several COM bases, so the cast picks the one to pass.
    box_.SetClientSite(static_cast<IOleCommandTarget*>(site_.Get()));
  }
  // Detaches the box while the site still exists.
  void TearDown() override { box_.SetClientSite(nullptr); }
  ComPtr<HistorySite> site_;
  CSymHistoryWnd box_{"Sym"};
};

TEST_F(SymHistoryWndTest, FailingTextsAreKeptAndTheTooltipExplainsTheLastEvaluation) {
  ULONG address = 0;
  // Before Load there is no history to commit to.
  box_.SetText("buf+4");
  // Evaluation works without a history; only the commit has nowhere to go.
  EXPECT_EQ(box_.GetAdr(&address), 1);
  EXPECT_EQ(box_.GetOwnHistory().GetCount(), 0);
  EXPECT_EQ(box_.GetCount(), 0);

  TempDir files;
  const std::string path = files.File("sym.ini");
  Profile::CIniProfile ini(path.c_str(), "Main");
  ini.Write(nullptr, "Sym0", "3*7");
  box_.Load(&ini);
  EXPECT_EQ(ListOf(box_), std::vector<std::string>{"3*7"});

  box_.SetText("nosuch");
  // Unlike the number box, this one commits a text that fails to evaluate, so the user can correct
  // it.
  EXPECT_EQ(box_.GetAdr(&address), 0);
  EXPECT_EQ(ListOf(box_), (std::vector<std::string>{"nosuch", "3*7"}));

  std::string tip;
  box_.SetText("buf+4");
  box_.GetToolTip(tip);
  // Setting a text discards the earlier result, so the tooltip must not describe the old
  // expression until the next evaluation.
  EXPECT_EQ(tip, "Expression not yet validated");
  ASSERT_EQ(box_.GetAdr(&address), 1);
  EXPECT_EQ(address, 0x2004u);
  box_.GetToolTip(tip);
  EXPECT_EQ(tip, "Location: 0x00002004  Type: char[4]");
  box_.SetText("3*7");
  box_.GetToolTip(tip);
  EXPECT_EQ(tip, "Expression not yet validated");
  unsigned value = 0;
  ASSERT_EQ(box_.GetUINT(&value), 1);
  EXPECT_EQ(value, 21u);
  box_.GetToolTip(tip);
  EXPECT_EQ(tip, "Location: unknown  Type: Expression");

  box_.Save(&ini);
  char text[32] = "";
  ini.Read(nullptr, "Sym0", "", text, sizeof text);
  EXPECT_STREQ(text, "3*7");
}

TEST_F(SymHistoryWndTest, BrowseTakesTheChosenLabelOrTheBrowsersAddress) {
  CHistory history;
  box_.SetHistory(&history);
  EXPECT_EQ(box_.Browse(tagSYMBOLBROWSERMODE{2}), 1);
  EXPECT_EQ(site_->browser->mode, 2);
  EXPECT_EQ(site_->browser->parentWindow, box_.m_hWnd);
  EXPECT_EQ(TextOf(box_), "buf+4");
  std::string tip;
  box_.GetToolTip(tip);
  // Browsing has already evaluated the chosen label; otherwise the tooltip would say it was not
  // yet validated.
  EXPECT_EQ(tip, "Location: 0x00002004  Type: char[4]");

  site_->browser->nextLabel = "unknown_label";
  EXPECT_EQ(box_.Browse(tagSYMBOLBROWSERMODE{0}), 1);
  // The label is missing from the table, so the browser's address 0x1200 is shown instead, padded
  // to eight digits. SetAdr in the number box does not pad.
  EXPECT_EQ(TextOf(box_), "0x00001200");
  EXPECT_EQ(history.GetCount(), 0);  // the choices are not committed

  site_->browser->modalResult = S_FALSE;
  box_.SetText("kept");
  // With no choice made, Browse returns 0 and leaves the text alone.
  EXPECT_EQ(box_.Browse(tagSYMBOLBROWSERMODE{0}), 0);
  EXPECT_EQ(TextOf(box_), "kept");
}

}  // namespace
