// The configuration file dialog object without its window: properties and lists, the filter
// file (written and read back by Python's configparser), the check entry, descriptions, the
// events a client answers, and DoModal with a sheet responder.
#include <gtest/gtest.h>

#include <functional>

#include "components/utils/FileDlg.h"
#include "components/utils/tests/HandlerFixture.h"
#include "tests/support/CommandOutput.h"
#include "tests/support/OutsideTool.h"
#include "tests/support/TempDir.h"

using platform::Bstr;
using platform::ComPtr;

namespace {

// EXPECT is used because a gtest ASSERT returns from the function without a value and so does not
// compile in one that returns a pointer.
ComPtr<krvutils::CoZEBFileDlg> NewDlg() {
  ComPtr<krvutils::CoZEBFileDlg> dlg;
  EXPECT_EQ(platform::CreateInstance(&dlg), S_OK);
  return dlg;
}

// Installs a sheet for the test's lifetime.
class SheetResponder {
 public:
  // SetFileDlgSheet hands back the sheet it replaces. Keeping that one and putting it back in the
  // destructor means a later DoModal finds the state from before this object.
  explicit SheetResponder(krvutils::FileDlgSheet sheet) : previous_(krvutils::SetFileDlgSheet(std::move(sheet))) {}
  ~SheetResponder() { krvutils::SetFileDlgSheet(previous_); }

 private:
  krvutils::FileDlgSheet previous_;
};

// An event sink whose answers come from a function: it may set the by-reference text and the
// result.
class EventSink : public platform::ObjectRoot, public platform::NoTypeInfo<IDispatch> {
 public:
  using Handler = std::function<void(DISPID id, DISPPARAMS* params, VARIANT* result)>;
  // The sink answers the event interface's id with its plain IDispatch. A dispinterface has no
  // vtable of its own, so events arrive through Invoke.
  BEGIN_COM_MAP(EventSink)
    COM_INTERFACE_ENTRY(IDispatch)
    COM_INTERFACE_ENTRY_IID(DIID__DZEBFileDlgEvents, IDispatch)
  END_COM_MAP()
  void Set(Handler handler) { handler_ = std::move(handler); }
  // Events come by DISPID, so no name has to be resolved here.
  HRESULT GetIDsOfNames(REFIID, LPOLESTR*, UINT, LCID, DISPID*) override { return DISP_E_UNKNOWNNAME; }
  // The HRESULT is S_OK whatever the handler does, so a client's answer travels in result or in a
  // by-reference argument. Calling an empty std::function throws, so Set has to run before the
  // sink is advised.
  HRESULT Invoke(DISPID id, REFIID, LCID, WORD, DISPPARAMS* params, VARIANT* result, EXCEPINFO*, UINT*) override {
    handler_(id, params, result);
    return S_OK;
  }

 private:
  Handler handler_;
};

// A variant of another type gives a marker text, so the comparison fails with a readable value
// instead of reading the wrong union member.
std::string Text(const VARIANT& v) { return v.vt == VT_BSTR ? platform::BstrToUtf8(v.bstrVal) : "<not text>"; }

// Reads one of the two lists as a client would, by its count and then by index; folders picks
// which pair of getters is called.
std::vector<std::string> List(DIZEBFileDlg* dlg, bool folders) {
  LONG count = 0;
  EXPECT_EQ(folders ? dlg->get_FolderCount(&count) : dlg->get_LastUsedCount(&count), S_OK);
  std::vector<std::string> list;
  for (LONG i = 0; i < count; ++i) {
    // Declared inside the loop so that each getter receives an empty out string.
    Bstr text;
    EXPECT_EQ(folders ? dlg->get_Folder(i, &text) : dlg->get_LastUsed(i, &text), S_OK);
    list.push_back(text.Utf8());
  }
  return list;
}

TEST(FileDlgTest, PropertiesAndLists) {
  auto dlg = NewDlg();
  EXPECT_EQ(dlg->put_FileName(nullptr), E_INVALIDARG);
  EXPECT_EQ(dlg->get_FileName(nullptr), E_POINTER);
  EXPECT_EQ(dlg->put_IniFiles(1), S_OK);
  EXPECT_EQ(dlg->put_IniFiles(2), E_INVALIDARG);
  // The refused 2 leaves the 1 set before it.
  EXPECT_EQ(dlg->m_iniFiles, 1);
  EXPECT_EQ(dlg->put_DescriptionSection(Bstr("").Get()), E_INVALIDARG);
  EXPECT_EQ(dlg->put_DescriptionKey(nullptr), E_INVALIDARG);
  // Both an empty and a null text are refused; the section is still "Main", the value it had
  // before any call.
  EXPECT_EQ(dlg->m_descriptionSection, "Main");

  dlg->AddLastUsed(Bstr("/cfg/One.cfg").Get());
  dlg->AddLastUsed(Bstr("/CFG/one.cfg").Get());  // differs only in case: not added
  dlg->AddLastUsed(Bstr("/cfg/Two.cfg").Get());
  // The one-argument form appends, so the first file added stays first, and the spelling added
  // first is the one kept.
  EXPECT_EQ(List(dlg.Get(), false), (std::vector<std::string>{"/cfg/One.cfg", "/cfg/Two.cfg"}));
  // A confirmed selection moves to the front and drops the entry that differs in case.
  dlg->AddLastUsed("/CFG/TWO.cfg", true);
  // From One, Two the call gives TWO, One: the old "/cfg/Two.cfg" goes, and the new spelling takes
  // its place at the front.
  EXPECT_EQ(List(dlg.Get(), false), (std::vector<std::string>{"/CFG/TWO.cfg", "/cfg/One.cfg"}));
  Bstr text;
  // Two entries are left, so the valid indices are 0 and 1.
  EXPECT_EQ(dlg->get_LastUsed(2, &text), E_INVALIDARG);
  EXPECT_EQ(dlg->get_LastUsed(-1, &text), E_INVALIDARG);
  EXPECT_EQ(dlg->get_LastUsed(0, nullptr), E_POINTER);

  dlg->AddFolder(Bstr("C:\\Targets").Get());
  dlg->AddFolder(Bstr("c:\\TARGETS\\").Get());
  dlg->AddFolder(Bstr("").Get());
  // Three calls leave one entry. The first gains a trailing backslash, the second is the same
  // folder once case and the backslash are evened out, and the empty one is dropped.
  EXPECT_EQ(List(dlg.Get(), true), (std::vector<std::string>{"C:\\Targets\\"}));
  EXPECT_EQ(dlg->ClearFolders(), S_OK);
  EXPECT_EQ(dlg->ClearLastUsed(), S_OK);
  EXPECT_TRUE(List(dlg.Get(), true).empty() && List(dlg.Get(), false).empty());

  // No "safe for untrusted callers or data": the object writes files by its client's word.
  ComPtr<IObjectSafety> safety;
  ASSERT_EQ(dlg->GetUnknown()->QueryInterface(IID_PPV_ARGS(&safety)), S_OK);
  // Preset to 9 so that the 0 checked below must have been written by the call.
  DWORD supported = 9, enabled = 9;
  EXPECT_EQ(safety->GetInterfaceSafetyOptions(IID_IDispatch, &supported, &enabled), S_OK);
  EXPECT_EQ(supported, 0u);
  EXPECT_EQ(safety->SetInterfaceSafetyOptions(IID_IDispatch, INTERFACESAFE_FOR_UNTRUSTED_CALLER,
                                              INTERFACESAFE_FOR_UNTRUSTED_CALLER),
            E_FAIL);
}

TEST(FileDlgTest, FilterFileFromConfigparserAndTheSelectionWrittenBack) {
  KRV_NEED_TOOL(HavePython(), "python3");
  TempDir dir;
  const std::string ini = dir.File("filter.ini");
  // Number 1 repeats number 0's name in other case; number 3 is missing, so 4 is never read.
  const std::string write =
      "import configparser,sys\n"
      "c=configparser.ConfigParser()\n"
      "c.optionxform=str\n"
      "c['Main']={'SelectedFilter':'1','FilterName0':'Zircel','FilterRule0':'Architecture=Zircel',"
      "'FilterName1':'ZIRCEL','FilterRule1':'Vendor=Q','FilterName2':'Boards','FilterRule2':'Board=Eval1',"
      "'FilterRule3':'Board=X','FilterName4':'Late','FilterRule4':'Board=Y'}\n"
      "c.write(open(sys.argv[1],'w'))\n";
  // optionxform=str keeps the case of the key names, which configparser would otherwise turn to
  // lower case. It writes "key = value" with spaces around the sign, so the loader has to trim
  // them, and a rule such as "Architecture=Zircel" must be split at the first sign alone. The
  // script prints nothing, hence the empty output.
  ASSERT_EQ(CommandOutput("/usr/bin/python3 -c \"" + write + "\" " + ini), "");

  auto dlg = NewDlg();
  dlg->LoadFilters(dir.Path());
  // Number 0 gives Zircel, number 1 is dropped as a repeat, number 2 gives Boards, and the missing
  // name 3 ends the reading. List positions therefore differ from the numbers in the file: Boards
  // is number 2 there but index 1 here.
  EXPECT_EQ(dlg->m_filterNames, (std::vector<std::string>{"Zircel", "Boards"}));
  EXPECT_EQ(dlg->m_filterRules, (std::vector<std::string>{"Architecture=Zircel", "Board=Eval1"}));
  EXPECT_EQ(dlg->m_selectedFilter, 1);

  // A configuration file of each kind for the filter.
  const std::string zircel = dir.File("a.cfg"), ostrel = dir.File("b.cfg");
  dir.Write("a.cfg", "[Main]\nArchitecture=zircel\nBoard=Eval1\n");
  dir.Write("b.cfg", "[Main]\nArchitecture=Ostrel\n");
  // An index counts list entries, not numbers in the file, so with two filters 2 is out of range.
  // The refusal also clears the selection to -1 instead of keeping the earlier 1.
  EXPECT_FALSE(dlg->SelectFilter(2));
  EXPECT_EQ(dlg->m_selectedFilter, -1);
  EXPECT_TRUE(dlg->MatchesFilter(ostrel));  // no filter: everything passes
  ASSERT_TRUE(dlg->SelectFilter(0));
  // The rule says "Zircel" and the file "zircel": values are compared without regard to case.
  EXPECT_TRUE(dlg->MatchesFilter(zircel));
  EXPECT_FALSE(dlg->MatchesFilter(ostrel));
  // A file that cannot be read passes the filter, whereas CheckFile turns such a file down.
  EXPECT_TRUE(dlg->MatchesFilter(dir.File("missing.cfg")));

  // The user picks a file with filter 0 and confirms.
  SheetResponder sheet([&](krvutils::CoZEBFileDlg& d, const krvutils::FileDlgSheetRequest& request) {
    EXPECT_EQ(request.title, "Select File");
    // This dialog has no recently used entries, so there is no page for them.
    EXPECT_FALSE(request.hasLastUsedPage);
    // Loading takes the selection from the file, which says 1, so filter 0 has to be selected
    // after it.
    d.LoadFilters(dir.Path());
    d.DropFilter();
    d.SelectFilter(0);
    d.m_fileName = zircel;
    d.AddLastUsed(zircel, true);
    // Accepted, and left on page 0. Without a recently used page, page 0 is the browse page.
    return krvutils::FileDlgSheetResult{true, 0};
  });
  LONG result = -1;
  EXPECT_EQ(dlg->DoModal(0, nullptr), E_POINTER);
  ASSERT_EQ(dlg->DoModal(0, &result), S_OK);
  EXPECT_EQ(result, 1);
  Bstr chosen;
  dlg->get_FileName(&chosen);
  EXPECT_EQ(chosen.Utf8(), zircel);
  LONG mode = -1;
  dlg->get_BrowseMode(&mode);
  EXPECT_EQ(mode, 1);  // no recently used page: the browse page was the one left
  const std::string read =
      "import configparser,sys\nc=configparser.ConfigParser()\nc.read(sys.argv[1])\n"
      "print(c['Main']['SelectedFilter'], c['Main']['FilterName2'])\n";
  // The accepted run stored the selection, 0 in place of 1, and kept the other entries, as the
  // name of filter 2 shows.
  EXPECT_EQ(CommandOutput("/usr/bin/python3 -c \"" + read + "\" " + ini), "0 Boards\n");
}

TEST(FileDlgTest, DoModalCancelledOrUnshownWritesNothing) {
  TempDir dir;
  // The stored selection is 1, so a write of the filter 0 chosen below would show in the text.
  dir.Write("filter.ini", "[Main]\nSelectedFilter=1\nFilterName0=A\nFilterRule0=Board=A\n");
  auto dlg = NewDlg();
  // One entry is enough for the request to include the recently used page.
  dlg->AddLastUsed(Bstr("/x.cfg").Get());
  dlg->put_BrowseMode(1);
  LONG result = -1;
  {
    // Cancelled on the recently used page.
    SheetResponder sheet([&](krvutils::CoZEBFileDlg& d, const krvutils::FileDlgSheetRequest& request) {
      EXPECT_TRUE(request.hasLastUsedPage);
      EXPECT_EQ(request.startPage, 1);
      d.LoadFilters(dir.Path());
      d.SelectFilter(0);
      // Not accepted, and left on page 0, which is the recently used page here.
      return krvutils::FileDlgSheetResult{false, 0};
    });
    ASSERT_EQ(dlg->DoModal(0, &result), S_OK);
    EXPECT_EQ(result, 0);
    // The page left is remembered even after Cancel: the mode was set to 1 and is now 0.
    EXPECT_EQ(dlg->m_browseMode, 0);
  }
  // The whole text is compared. The sheet selected filter 0, so this also shows that SelectFilter
  // by itself does not touch the file.
  EXPECT_EQ(ReadAll(dir.File("filter.ini")), "[Main]\nSelectedFilter=1\nFilterName0=A\nFilterRule0=Board=A\n");
  // Without a sheet the dialog answers as cancelled.
  ASSERT_EQ(dlg->DoModal(0, &result), S_OK);
  EXPECT_EQ(result, 0);
  // A folder without a filter file unbinds it: an accepted run then writes nowhere.
  dlg->LoadFilters(dir.File("none"));
  // The filter loaded earlier is cleared, not left over from the previous folder.
  EXPECT_TRUE(dlg->m_filterNames.empty());
}

TEST(FileDlgTest, CheckEntryIsACaseBlindPrefix) {
  TempDir dir;
  // The last value holds an e with an acute accent, two bytes in UTF-8, to try the comparison
  // beyond ASCII.
  dir.Write("core.cfg", "[Main]\nDescription=Eval board\n[Target]\nCore=ZC2-Fast\nWide=Z\xC3\xA9ta\n");
  const std::string file = dir.File("core.cfg");
  auto dlg = NewDlg();
  EXPECT_TRUE(dlg->CheckFile(file));  // no check entry
  dlg->put_CheckSection(Bstr("Target").Get());
  dlg->put_CheckKey(Bstr("Core").Get());
  dlg->put_CheckValue(Bstr("zc2").Get());
  EXPECT_FALSE(dlg->CheckFile(file));  // not ini files: nothing is listed
  dlg->put_IniFiles(1);
  struct Case {
    const char* key;
    const char* value;
    bool passes;
  };
  // The value must be the start of the file's entry. "zc2" opens "ZC2-Fast"; "zc2-fast-x" is
  // longer than the entry; "c2" occurs in it but not at its start. A missing key fails, and a
  // plain "e" does not stand for the accented one.
  const Case cases[] = {
      {"Core", "zc2", true},        {"Core", "ZC2-FAST", true},  {"Core", "zc2-fast-x", false},
      {"Core", "c2", false},        {"Missing", "zc2", false},   {"Wide", "z\xC3\xA9", true},
      {"Wide", "Z\xC3\xA9T", true}, {"Wide", "Ze", false},
  };
  // One dialog serves all cases, so CheckFile has to use the key and value set last.
  for (const auto& c : cases) {
    dlg->put_CheckKey(Bstr(c.key).Get());
    dlg->put_CheckValue(Bstr(c.value).Get());
    EXPECT_EQ(dlg->CheckFile(file), c.passes) << c.key << " " << c.value;
  }
  // With a check entry set, a file that cannot be read is not listed.
  EXPECT_FALSE(dlg->CheckFile(dir.File("missing.cfg")));

  std::string description = "untouched";
  EXPECT_TRUE(dlg->ReadDescription(file, description));
  // Read from section "Main", although the check entry still points to "Target": the two settings
  // are independent.
  EXPECT_EQ(description, "Eval board");
  dlg->put_IniFiles(0);
  description = "untouched";
  EXPECT_FALSE(dlg->ReadDescription(file, description));
  // On false the caller's string is left as it was, so its earlier content must not be taken for a
  // description.
  EXPECT_EQ(description, "untouched");
}

TEST(FileDlgTest, EventsCarryTheOutTextAndTheRefusal) {
  auto dlg = NewDlg();
  std::string out = "unchanged";
  EXPECT_EQ(dlg->FireOnNewFile("/cfg/", out), S_OK);  // no sink: done, nothing set
  EXPECT_EQ(out, "unchanged");

  // Two sinks, to see that an answer from either one reaches the caller while the other stays
  // silent.
  ComPtr<EventSink> first, second;
  ASSERT_EQ(platform::CreateInstance(&first), S_OK);
  ASSERT_EQ(platform::CreateInstance(&second), S_OK);
  std::vector<std::string> seen;
  first->Set([&](DISPID id, DISPPARAMS* p, VARIANT* result) {
    // Logs the event's id and its argument count, so "2:2" is event 2 with two arguments.
    seen.push_back(std::to_string(id) + ":" + std::to_string(p->cArgs));
    if (id == 2) {  // OnNewFile(folder, [out] file): the out text is the last argument
      // COM passes arguments in reverse, so rgvarg[0] is the last parameter. The string behind it
      // starts as null, so the sink can assign a new one without freeing anything; by the COM
      // rules for out parameters the caller then owns it.
      EXPECT_EQ(p->rgvarg[0].vt, VT_BSTR | VT_BYREF);
      EXPECT_EQ(*p->rgvarg[0].pbstrVal, nullptr);
      *p->rgvarg[0].pbstrVal = SysAllocString(platform::Utf8ToUtf16(Text(p->rgvarg[1]) + "New.cfg").c_str());
    }
    // Index 1 is the first parameter, the new file, and index 0 the second, its source.
    if (id == 3) seen.push_back(Text(p->rgvarg[1]) + "<-" + Text(p->rgvarg[0]));
    if (id == 4) {
      result->vt = VT_I4;
      result->lVal = -1;
    }
  });
  second->Set([&](DISPID id, DISPPARAMS*, VARIANT* result) {
    // The second sink answers with an error variant, the other form a refusal can take beside the
    // first sink's number.
    if (id == 5) {
      result->vt = VT_ERROR;
      result->scode = E_ABORT;
    }
  });
  DWORD c1 = 0, c2 = 0;
  ASSERT_EQ(platform::Advise(dlg->GetUnknown(), first->GetUnknown(), DIID__DZEBFileDlgEvents, &c1), S_OK);
  ASSERT_EQ(platform::Advise(dlg->GetUnknown(), second->GetUnknown(), DIID__DZEBFileDlgEvents, &c2), S_OK);

  EXPECT_EQ(dlg->FireOnNewFile("/cfg/", out), S_OK);
  EXPECT_EQ(out, "/cfg/New.cfg");
  EXPECT_EQ(dlg->FireOnCopyFile("/cfg/Copy.cfg", "/cfg/A.cfg"), S_OK);
  // The number the first sink put into result comes back as the method's return value.
  EXPECT_EQ(dlg->FireOnEditFile("/cfg/A.cfg"), -1);
  // Here the code is taken from the scode of the second sink's error variant.
  EXPECT_EQ(dlg->FireOnRemoveFile("/cfg/A.cfg"), E_ABORT);
  EXPECT_EQ(dlg->FireOnHelp(1), S_OK);
  // Only the first sink writes this log. It shows the order of the calls, with the copy event's
  // two paths after its own entry; help comes last and has id 1.
  EXPECT_EQ(seen, (std::vector<std::string>{"2:2", "3:2", "/cfg/Copy.cfg<-/cfg/A.cfg", "4:1", "5:1", "1:1"}));
  // The handlers refer to locals of this test, so the connections are ended while those still
  // exist.
  platform::Unadvise(dlg->GetUnknown(), DIID__DZEBFileDlgEvents, &c1);
  platform::Unadvise(dlg->GetUnknown(), DIID__DZEBFileDlgEvents, &c2);
}

class FileDlgRegistrationTest : public HandlerFixture {};

TEST_F(FileDlgRegistrationTest, CreatedByProgIdAndDrivenByName) {
  ComPtr<DIZEBFileDlg> dlg;
  // Goes through the registered ProgID instead of the class itself, so the registration is tested
  // along with the object.
  ASSERT_EQ(platform::CreateInstanceByProgId("KRV.FileDlg.4.5", &dlg), S_OK);
  EXPECT_EQ(GetString(HKEY_CLASSES_ROOT, "KRV.FileDlg.4.5\\CLSID", ""), "{32B00AAA-8988-4AA1-BDBF-6CDB07405289}");
  std::vector<platform::Variant> args;
  args.emplace_back("C:\\Cfg");
  platform::Variant none;
  // Called by name through IDispatch, the way a script client does, with the path passed as a
  // variant.
  EXPECT_EQ(platform::InvokeByName(dlg.Get(), "AddFolder", DISPATCH_METHOD, args, &none), S_OK);
  platform::Variant count;
  std::vector<platform::Variant> noArgs;
  EXPECT_EQ(platform::InvokeByName(dlg.Get(), "FolderCount", DISPATCH_PROPERTYGET, noArgs, &count), S_OK);
  // The getter's LONG reaches a late-bound client as VT_I4.
  EXPECT_EQ(count.vt, VT_I4);
  EXPECT_EQ(count.lVal, 1);
}

}  // namespace
