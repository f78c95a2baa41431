// The utilities root object: its class table, the named-object store and its listeners.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "components/utils/Utilities.h"
#include "components/utils/tests/UtilitiesFixture.h"
#include "interfaces/ZEBLogSink.h"
#include "platform/com/ConnectionPoint.h"

namespace {

using platform::Bstr;
using platform::ComPtr;
using platform::Variant;

// One expected entry of the class table. A null versionIndependent means the class answers to
// progId alone, and built selects the expected outcome of a creation: S_OK with an object, or
// E_FAIL with none.
struct Row {
  const char* progId;
  const char* versionIndependent;
  bool built;
};

// The table in its order; built rows are the classes this library makes today.
const Row kRows[] = {
    {"KRV.StorageHandler.4.5", "KRV.StorageHandler", true},
    {"KRV.RegKeyBrowser.4.5", "KRV.RegKeyBrowser", true},
    {"KRV.MsgBox.4.5", "KRV.MsgBox", true},
    {"KRV.OLEPropSheet.4.5", "KRV.OLEPropSheet", true},
    {"KRV.FileDlg.4.5", "KRV.FileDlg", true},
    {"KRV.ErrorInfoSink.4.5", "KRV.ErrorInfoSink", true},
    {"KRV.CommonDialog.4.5", "KRV.CommonDialog", true},
    {"KRV.CantConnectBox.4.5", "KRV.CantConnectBox", true},
    {"ZEB.LogSink", nullptr, true},
    {"ZEB.LogList", nullptr, true},
    {"ZEB.Logger", nullptr, true},
    {"ZEB.ZipFile", nullptr, true},
    {"ZEB.ArrayMaker", nullptr, true},
    {"ZEB.ArrayUtils", nullptr, true},
    {"ZEB.SectionList", nullptr, true},
    {"ZEB.ZRKFPllCalc", nullptr, true},
    {"ZEB.ZRKGPllCalc", nullptr, true},
    {"ZEB.ZRKCPllCalc", nullptr, true},
    {"ZEB.ZRKDPllCalc", nullptr, true},
    {"ZEB.ZRKHPllCalc", nullptr, true},
    {"ZEB.ZRKEPllCalc", nullptr, true},
    {"ZEB.ZRTCPllCalc", nullptr, true},
    {"ZEB.ZRTBPllCalc", nullptr, true},
    {"ZEB.ZRTAPllCalc", nullptr, true},
    {"ZEB.ZRTDPllCalc", nullptr, true},
    {"ZEB.ZRTEPllCalc", nullptr, true},
    {"ZEB.PemrelxPllCalc", nullptr, true},
    {"ZEB.FennicxPllCalc", nullptr, true},
    {"ZEB.FennicMPllCalc", nullptr, true},
    {"ZEB.FennicHPllCalc", nullptr, true},
    {"ZEB.InstInfo", nullptr, true},
    {"ZEB.StdioFile", nullptr, true},
    {"ZEB.StringTable", nullptr, true},
    {"ZEB.StringCollection", nullptr, true},
    {"ZEB.FilePath", nullptr, true},
    {"ZEB.CanCalc", nullptr, true},
    {"ZEB.CheckSum", nullptr, true},
    {"ZEB.SerPortHandler", nullptr, true},
    {"ZEB.CfgFileUtils", nullptr, true},
    {"ZEB.FlagArray", nullptr, true},
    {"ZEB.RimHelper", nullptr, true},
    {"ZEB.TraceBoardFile", nullptr, true},
    {"ZEB.TraceDoc", nullptr, true},
    {"ZEB GUI User Settings Dialog.4.5", nullptr, true},
    {"ZEB.GUIObject.4.5", nullptr, true},
    {"ZEB.LocalStgFileCreator.4.5", nullptr, true},
};

// The helpers turn plain C strings into the BSTR arguments of the root object. They hand its
// result code back unchanged, so each test can expect failures as well as successes.
class UtilitiesTest : public UtilitiesFixture {
 protected:
  // The caller's pointer is emptied first, so an object left from an earlier call cannot pass for
  // the result of a failed one.
  HRESULT CreateNamed(const Variant& cls, const char* name, ComPtr<IUnknown>& out) {
    out.Reset();
    return utils_->CreateObject(cls, Bstr(name).Get(), &out);
  }
  HRESULT Store(const char* name, IUnknown* object) { return utils_->StoreObject(Bstr(name).Get(), object); }
  HRESULT Remove(const char* name) { return utils_->RemoveObject(Bstr(name).Get()); }
  // The tests use a log list as a stand-alone object to store; what it logs plays no part.
  ComPtr<IUnknown> NewLog() { return Create<IUnknown>("ZEB.LogList"); }
};

TEST_F(UtilitiesTest, ClassTableCreatesEveryBuiltRowAndStoresNothingForTheOthers) {
  // The library's table holds these rows, in this order, and nothing else.
  const std::vector<krvutils::UtilityClass>& table = krvutils::UtilityClasses();
  // Stops the test at a wrong count, as comparing row by row would then mean little. A class added
  // to the library needs its row at the same place in kRows and this number raised.
  ASSERT_EQ(table.size(), 46u);
  for (size_t i = 0; i < table.size() && i < std::size(kRows); ++i) {
    EXPECT_STREQ(table[i].progId, kRows[i].progId) << i;
    // A missing version-independent name is compared as an empty string, so null on both sides is
    // equal, while a name on one side only still fails.
    EXPECT_STREQ(table[i].versionIndependentProgId ? table[i].versionIndependentProgId : "",
                 kRows[i].versionIndependent ? kRows[i].versionIndependent : "")
        << i;
  }
  for (const Row& row : kRows) {
    // A class must be creatable by either of its names. Eight rows have two names and the other 38
    // have one, so the loop below makes 54 creations.
    std::vector<const char*> names{row.progId};
    if (row.versionIndependent) names.push_back(row.versionIndependent);
    for (const char* name : names) {
      ComPtr<IUnknown> object;
      EXPECT_EQ(CreateNamed(Variant(name), "", object), row.built ? S_OK : E_FAIL) << name;
      EXPECT_EQ(object != nullptr, row.built) << name;
      // A named request of an unbuilt class leaves nothing under the name.
      const std::string key = std::string("table ") + name;
      if (!row.built) {
        EXPECT_EQ(CreateNamed(Variant(name), key.c_str(), object), E_FAIL) << name;
        ComPtr<IUnknown> found;
        EXPECT_EQ(utils_->GetObject(Bstr(key).Get(), Variant(), &found), E_FAIL) << name;
      }
    }
  }
  // The three log names are one class: an object stored under a name by one of them is found
  // under that name through the others.
  ComPtr<IUnknown> sink, list, logger;
  // The first call makes the entry and the next two get it back. Their changed spelling also
  // checks that class names are matched without regard to case.
  ASSERT_EQ(CreateNamed(Variant("ZEB.LogSink"), "one log", sink), S_OK);
  ASSERT_EQ(CreateNamed(Variant("zeb.loglist"), "one log", list), S_OK);
  ASSERT_EQ(CreateNamed(Variant("ZEB.LOGGER"), "one log", logger), S_OK);
  EXPECT_EQ(sink.Get(), list.Get());
  EXPECT_EQ(sink.Get(), logger.Get());
  ComPtr<IZEBLogList> asList;
  EXPECT_EQ(sink->QueryInterface(IID_PPV_ARGS(&asList)), S_OK);
  EXPECT_EQ(Remove("one log"), S_OK);
}

TEST_F(UtilitiesTest, ClassArgumentsThatDoNotResolve) {
  ComPtr<IUnknown> object;
  EXPECT_EQ(CreateNamed(Variant(int32_t{8}), "bad class", object), E_FAIL);
  EXPECT_EQ(CreateNamed(Variant("ZEB.NoSuchThing"), "bad class", object), E_FAIL);
  // The fixture has just created the root object by this very ProgID, so the name is registered;
  // it fails here because the class table does not hold it.
  EXPECT_EQ(CreateNamed(Variant("KRV.Utilities.4.5"), "bad class", object), E_FAIL);  // no registry fallback
  // The three failed creations above used the same name, so this one lookup shows that none of
  // them left an entry.
  EXPECT_EQ(utils_->GetObject(Bstr("bad class").Get(), Variant(), &object), E_FAIL);
  EXPECT_EQ(utils_->CreateObject(Variant("ZEB.LogList"), Bstr("").Get(), nullptr), E_POINTER);
  BSTR version = nullptr;
  EXPECT_EQ(utils_->GetVersion(&version), S_OK);
  EXPECT_EQ(platform::BstrToUtf8(version), "Quendra Korvan Utilities V2.6.13");
  SysFreeString(version);
}

TEST_F(UtilitiesTest, NamedCreationSharesOneObjectPerNameAndClass) {
  ComPtr<IUnknown> a, b, c, d;
  ASSERT_EQ(CreateNamed(Variant("ZEB.LogList"), "shared", a), S_OK);
  ASSERT_EQ(CreateNamed(Variant("ZEB.LogList"), "SHARED", b), S_OK);  // plain names ignore case
  EXPECT_EQ(a.Get(), b.Get());
  ASSERT_EQ(CreateNamed(Variant("ZEB.LogList"), "", c), S_OK);
  ASSERT_EQ(CreateNamed(Variant("ZEB.LogList"), "", d), S_OK);
  EXPECT_NE(c.Get(), d.Get());
  // A name taken by another class: every such call makes a further object and entry.
  ComPtr<IUnknown> e, f;
  // The entry found under the name is a log list, so it cannot be handed out for this class.
  // Unlike StoreObject, which refuses a taken name, CreateObject then adds another entry, and the
  // name now stands for a, e and f.
  ASSERT_EQ(CreateNamed(Variant("ZEB.FlagArray"), "shared", e), S_OK);
  ASSERT_EQ(CreateNamed(Variant("ZEB.FlagArray"), "shared", f), S_OK);
  EXPECT_NE(e.Get(), f.Get());
  LONG count = 0;
  // GetObject with a class filter stops at the first entry of the name.
  ComPtr<IUnknown> found;
  // The first entry is the log list a. The filter rejects it and the lookup ends there, although e
  // and f would match.
  EXPECT_EQ(utils_->GetObject(Bstr("shared").Get(), Variant("ZEB.FlagArray"), &found), E_FAIL);
  EXPECT_EQ(utils_->GetObject(Bstr("shared").Get(), Variant("ZEB.LogList"), &found), S_OK);
  EXPECT_EQ(found.Get(), a.Get());
  EXPECT_EQ(utils_->GetObject(Bstr("").Get(), Variant(), &found), E_FAIL);
  // One call removes one entry, so the three entries a, e and f take three calls and the fourth
  // finds nothing. The pointer b added no entry, as it shares that of a.
  for (int i = 0; i < 3; ++i) EXPECT_EQ(Remove("shared"), S_OK);
  EXPECT_EQ(Remove("shared"), E_FAIL);
  (void)count;
}

TEST_F(UtilitiesTest, PairNamesMatchAsSetsOfPairs) {
  ComPtr<IUnknown> first = NewLog(), second = NewLog();
  ASSERT_EQ(Store("Type=Flash,Core=0", first.Get()), S_OK);
  ASSERT_EQ(Store("Type=Flash,Core=1", second.Get()), S_OK);

  ComPtr<IUnknown> found;
  // The pairs are given in the other order than when stored, and the entry is still found.
  EXPECT_EQ(utils_->GetObject(Bstr("Core=0,Type=Flash").Get(), Variant(), &found), S_OK);
  EXPECT_EQ(found.Get(), first.Get());
  EXPECT_EQ(Store("Core=1,Type=Flash", first.Get()), E_FAIL);  // the name is taken

  // A pattern counts the entries that contain its pairs, whatever else their names hold:
  // Type=Flash is in both names and gives 2, Core=1 is in one and gives 1. Pairs are
  // case-sensitive, unlike plain names, so core=1 gives 0.
  struct Count {
    const char* pattern;
    LONG count;
  } counts[] = {{"Type=Flash", 2}, {"Core=1", 1}, {"Type=Ram", 0}, {"", 2}, {"core=1", 0}};
  for (const Count& c : counts) {
    // Starts at a value no count can have, so an output left unwritten is not taken for the
    // expected 0.
    LONG n = -1;
    EXPECT_EQ(utils_->CountObjects(Bstr(c.pattern).Get(), &n), S_OK);
    EXPECT_EQ(n, c.count) << c.pattern;
  }
  BSTR name = nullptr;
  // The index counts matches from 0, so 1 is the second entry. Its name comes back with the pairs
  // in another order than stored and a comma after each, so callers should not compare it with the
  // string they passed to StoreObject.
  EXPECT_EQ(utils_->FindObjectName(Bstr("Type=Flash").Get(), 1, &name), S_OK);
  EXPECT_EQ(platform::BstrToUtf8(name), "Core=1,Type=Flash,");
  SysFreeString(name);
  // The old pointer has been freed, and the null check below would fail if it were still here.
  name = nullptr;
  // Two entries match, so index 2 is past the end. That is S_FALSE rather than an error, which
  // lets a caller count up until it gets S_FALSE.
  EXPECT_EQ(utils_->FindObjectName(Bstr("Type=Flash").Get(), 2, &name), S_FALSE);
  EXPECT_EQ(name, nullptr);

  // Claims go by exact match.
  VARIANT_BOOL claimed = VARIANT_TRUE;
  // Type=Flash alone was enough to count both entries, but a claim call needs the full set of
  // pairs. Their order is still free.
  EXPECT_EQ(utils_->IsObjectClaimed(Bstr("Type=Flash").Get(), &claimed), E_FAIL);
  EXPECT_EQ(utils_->IsObjectClaimed(Bstr("Core=1,Type=Flash").Get(), &claimed), S_OK);
  EXPECT_EQ(claimed, VARIANT_FALSE);
  ComPtr<IUnknown> claim;
  EXPECT_EQ(utils_->ClaimObject(Bstr("Core=1,Type=Flash").Get(), Bstr("flasher").Get(), &claim), S_OK);
  EXPECT_EQ(claim.Get(), second.Get());
  // Dropping the pointer does not end the claim: the next claim fails and the owner is still
  // flasher. Only ReleaseClaim frees the entry.
  claim.Reset();
  EXPECT_EQ(utils_->ClaimObject(Bstr("Core=1,Type=Flash").Get(), Bstr("other").Get(), &claim), E_FAIL);
  BSTR owner = nullptr;
  EXPECT_EQ(utils_->GetObjectOwner(Bstr("Type=Flash,Core=1").Get(), &owner), S_OK);
  EXPECT_EQ(platform::BstrToUtf8(owner), "flasher");
  SysFreeString(owner);
  // A claim is released by object, not by name. An object that has no entry, as in the next call,
  // gives E_FAIL.
  EXPECT_EQ(utils_->ReleaseClaim(second.Get()), S_OK);
  EXPECT_EQ(utils_->ReleaseClaim(NewLog().Get()), E_FAIL);
  EXPECT_EQ(utils_->ClaimObject(Bstr("Core=1,Type=Flash").Get(), Bstr("other").Get(), &claim), S_OK);
  EXPECT_EQ(utils_->ReleaseClaim(second.Get()), S_OK);

  EXPECT_EQ(Remove("Core=0,Type=Flash"), S_OK);
  EXPECT_EQ(Remove("Type=Flash,Core=1"), S_OK);
}

TEST_F(UtilitiesTest, PlainPatternClaimsTheFirstEntryWithoutPairs) {
  ComPtr<IUnknown> plain = NewLog();
  ASSERT_EQ(Store("plain entry", plain.Get()), S_OK);
  VARIANT_BOOL claimed = VARIANT_TRUE;
  // Neither this pattern nor the stored name holds a pair, so the entry matches although the texts
  // differ.
  EXPECT_EQ(utils_->IsObjectClaimed(Bstr("anything plain").Get(), &claimed), S_OK);
  EXPECT_EQ(claimed, VARIANT_FALSE);
  EXPECT_EQ(Store("", plain.Get()), E_FAIL);
  EXPECT_EQ(Store("x", nullptr), E_POINTER);
  EXPECT_EQ(utils_->Reserved(Bstr("x").Get()), E_FAIL);
  EXPECT_EQ(Remove("plain entry"), S_OK);
}

TEST_F(UtilitiesTest, CreateDispObjectNeedsIDispatch) {
  ComPtr<IDispatch> disp;
  EXPECT_EQ(utils_->CreateDispObject(Variant("ZEB.LogList"), Bstr("").Get(), &disp), S_OK);
  EXPECT_NE(disp, nullptr);
  disp.Reset();
  // The registry key browser has no automation face; the entry made under the name stays.
  EXPECT_EQ(utils_->CreateDispObject(Variant("KRV.RegKeyBrowser.4.5"), Bstr("no disp").Get(), &disp), E_FAIL);
  ComPtr<IUnknown> kept;
  // After the E_FAIL the caller has no pointer, yet the name stays in use until RemoveObject is
  // called for it.
  EXPECT_EQ(utils_->GetObject(Bstr("no disp").Get(), Variant(), &kept), S_OK);
  EXPECT_EQ(Remove("no disp"), S_OK);
}

// Listener on the custom interface. It records each event as text in order of arrival, so the test
// can compare the whole sequence, including events that should not have come.
class CListener : public platform::ObjectRoot, public IUtilitiesListener {
 public:
  BEGIN_COM_MAP(CListener)
    COM_INTERFACE_ENTRY(IUtilitiesListener)
  END_COM_MAP()
  HRESULT OnObjectStored(BSTR name) override {
    events.push_back("stored " + platform::BstrToUtf8(name));
    return S_OK;
  }
  HRESULT OnObjectRemoved(BSTR name) override {
    events.push_back("removed " + platform::BstrToUtf8(name));
    return S_OK;
  }
  std::vector<std::string> events;
};

TEST_F(UtilitiesTest, BothListenerKindsHearStoresAndRemovals) {
  ComPtr<CListener> custom;
  ASSERT_EQ(platform::CreateInstance(&custom), S_OK);
  std::vector<std::string> dispEvents;
  ComPtr<IDispatch> dispSink;
  // The same events through IDispatch, where a listener gets a DISPID instead of a method call.
  // The function writes to dispEvents by reference, so the connection must end before that vector
  // goes out of scope.
  ASSERT_EQ(platform::CreateDispatchSink(
                DIID__DUtilitiesListener,
                [&](DISPID id, DISPPARAMS* params) {
                  std::string text = std::to_string(id);
                  // The argument is read as a string only when it is one. An event of another
                  // shape is recorded as its bare number and so fails the comparison below.
                  if (params && params->cArgs == 1 && params->rgvarg[0].vt == VT_BSTR)
                    text += " " + platform::BstrToUtf8(params->rgvarg[0].bstrVal);
                  dispEvents.push_back(text);
                  return S_OK;
                },
                &dispSink),
            S_OK);
  DWORD customCookie = 0, dispCookie = 0;
  // Each kind of listener connects under its own interface ID and gets its own cookie, which
  // Unadvise needs later.
  ASSERT_EQ(platform::Advise(utils_.Get(), custom->GetUnknown(), IID_IUtilitiesListener, &customCookie), S_OK);
  ASSERT_EQ(platform::Advise(utils_.Get(), dispSink.Get(), DIID__DUtilitiesListener, &dispCookie), S_OK);

  ComPtr<IUnknown> log = NewLog();
  EXPECT_EQ(Store("heard", log.Get()), S_OK);
  EXPECT_EQ(Store("heard", log.Get()), E_FAIL);  // a taken name fires nothing
  EXPECT_EQ(Remove("heard"), S_OK);
  EXPECT_EQ(Remove("never stored"), E_FAIL);  // fires all the same
  ComPtr<IUnknown> created;
  EXPECT_EQ(CreateNamed(Variant("ZEB.LogList"), "made", created), S_OK);  // creation fires nothing

  // Of the six calls since the listeners were connected, three fire. A removal is reported even
  // when it fails, so a listener cannot take the event as proof that an entry existed.
  EXPECT_EQ(custom->events,
            (std::vector<std::string>{"stored heard", "removed heard", "removed never stored"}));
  EXPECT_EQ(dispEvents, (std::vector<std::string>{"1 heard", "2 heard", "2 never stored"}));
  // Both listeners are disconnected before the last removal, which would otherwise fire once more.
  platform::Unadvise(utils_.Get(), IID_IUtilitiesListener, &customCookie);
  platform::Unadvise(utils_.Get(), DIID__DUtilitiesListener, &dispCookie);
  EXPECT_EQ(Remove("made"), S_OK);
}

TEST_F(UtilitiesTest, OneRootObjectPerProcessThatRefusesAggregation) {
  ComPtr<DIZEBUtilities> again;
  ASSERT_EQ(platform::CreateInstanceByProgId("KRV.Utilities.4.5", &again), S_OK);
  // The second creation returns the object the fixture already holds, so its users share one set
  // of names. The cast brings both pointers to the same interface, as pointers to different
  // interfaces of one object may differ.
  EXPECT_EQ(static_cast<DIZEBUtilities*>(utils_.Get()), again.Get());
  ComPtr<IObjectSafety> safety;
  ASSERT_EQ(utils_->QueryInterface(IID_PPV_ARGS(&safety)), S_OK);
  DWORD supported = 0, enabled = 0;
  EXPECT_EQ(safety->GetInterfaceSafetyOptions(IID_IDispatch, &supported, &enabled), S_OK);
  EXPECT_EQ(supported, 3u);
  // Registration wrote the class without a version-independent ProgID.
  EXPECT_EQ(GetString(HKEY_CLASSES_ROOT, "KRV.Utilities.4.5\\CLSID", nullptr), "{45558F3F-274A-4BE1-A136-684247D6694F}");
  // Callers must give the full ProgID, as the shorter name has no key that leads to the class.
  EXPECT_EQ(GetString(HKEY_CLASSES_ROOT, "KRV.Utilities\\CLSID", nullptr), "<missing>");
}

}  // namespace
