// The time-to-value axis against a fake data source manager and data objects: values at label
// times, question marks without a source, the data object's label, backup mode, settings
// handed to the data object, and the references given back on cleanup.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "framework/base/storage/ZEBLegacyStorageWrapper.h"
#include "framework/base/tests/WrapperTestSupport.h"
#include "framework/charts/TimeToValueAxisTranslation.h"
#include "tests/support/TempDir.h"

using platform::Bstr;
using platform::ComPtr;

namespace {

// The data object's table has no identifier of its own: the translation reaches it by position.
KRV_DEFINE_GUID(kFakeDataObjectTable, "D7A0C3E1-5B2F-4E8A-9C61-3F0B8E2D4A17");

// A data object whose value at any time is `value` (none when found is false).
class CFakeDataObject : public platform::ObjectRoot, public IZEBTranslationDataObject, public IZEBDataObjectAttachment {
 public:
  BEGIN_COM_MAP(CFakeDataObject)
  COM_INTERFACE_ENTRY_IID(kFakeDataObjectTable, IZEBTranslationDataObject)
  COM_INTERFACE_ENTRY(IZEBDataObjectAttachment)
  END_COM_MAP()

  HRESULT put_ObjectClient(IUnknown* c) override {
    // Keeps a bare pointer and takes no reference. One test passes the axis itself as the client,
    // and the axis holds this object, so a counted pointer here would tie the two in a cycle.
    client = c;
    return S_OK;
  }
  HRESULT SetObjectClient(IUnknown* c) override {
    // Reflects the last call alone: a null client counts as detached, and a later non-null one
    // would clear the flag again.
    detached = c == nullptr;
    return S_OK;
  }
  // Copies value and label as they stand at the call, so later changes to this object do not reach
  // the snapshot. The added " (copy)" lets a test tell whose label it is looking at. Detach passes
  // the one reference on to the caller.
  HRESULT CreateSnapshot(IUnknown** copy) override {
    ComPtr<CFakeDataObject> snapshot;
    platform::CreateInstance(&snapshot);
    snapshot->value = value;
    snapshot->label = label + " (copy)";
    *copy = static_cast<IZEBTranslationDataObject*>(snapshot.Detach());
    return S_OK;
  }
  HRESULT RestoreSettings(IUnknown* storage) override {
    // The "null" texts keep a call without storage apart from a real one; the settings test
    // expects exactly "store" and then "restore".
    calls.push_back(storage ? "restore" : "restore null");
    return S_OK;
  }
  HRESULT StoreSettings(IUnknown* storage) override {
    calls.push_back(storage ? "store" : "store null");
    return S_OK;
  }
  HRESULT get_Label(BSTR* text) override { return Bstr(label).CopyTo(text); }
  HRESULT FindNearestMember(VARIANT time, int approximate, tagGraphDataArrayMember* member) override {
    // S_FALSE is a success code, so a caller has to compare with S_OK to notice that member was
    // left untouched. A time that is not VT_R8 and an approximate flag other than 1 take the same
    // way out as a missing value.
    if (time.vt != VT_R8 || approximate != 1 || !found) return S_FALSE;
    // Echoes the time asked for, so the answer does not depend on it: 45000.5 and 1.0 both find
    // 12.5.
    member->point = {time.dblVal, value};
    member->index = 0;
    return S_OK;
  }
  // The entries from here on answer E_NOTIMPL, so an axis that came to rely on one of them would
  // meet a failure code and not an invented success.
  HRESULT HostEntry4() override { return E_NOTIMPL; }
  HRESULT HostEntry5() override { return E_NOTIMPL; }
  HRESULT HostEntry6() override { return E_NOTIMPL; }
  HRESULT HostEntry10() override { return E_NOTIMPL; }
  HRESULT HostEntry11() override { return E_NOTIMPL; }
  HRESULT HostEntry13() override { return E_NOTIMPL; }
  HRESULT HostEntry14() override { return E_NOTIMPL; }
  HRESULT HostEntry15() override { return E_NOTIMPL; }
  HRESULT HostEntry16() override { return E_NOTIMPL; }
  HRESULT HostEntry17() override { return E_NOTIMPL; }
  HRESULT HostEntry18() override { return E_NOTIMPL; }
  HRESULT HostEntry19() override { return E_NOTIMPL; }
  HRESULT HostEntry20() override { return E_NOTIMPL; }
  HRESULT HostEntry21() override { return E_NOTIMPL; }
  HRESULT HostEntry22() override { return E_NOTIMPL; }
  HRESULT HostEntry23() override { return E_NOTIMPL; }
  HRESULT HostEntry24() override { return E_NOTIMPL; }
  HRESULT HostEntry25() override { return E_NOTIMPL; }
  HRESULT HostEntry26() override { return E_NOTIMPL; }
  HRESULT HostEntry27() override { return E_NOTIMPL; }
  HRESULT HostEntry28() override { return E_NOTIMPL; }
  HRESULT HostEntry29() override { return E_NOTIMPL; }
  HRESULT HostEntry30() override { return E_NOTIMPL; }
  HRESULT HostEntry31() override { return E_NOTIMPL; }

  double value = 12.5;
  bool found = true;
  bool detached = false;
  std::string label = "Pressure";
  IUnknown* client = nullptr;
  std::vector<std::string> calls;
};

// Hands out one data object prepared in advance and logs what comes back. The data member has to
// be set before CreateDataObject runs, because that method dereferences it.
class CFakeManager : public platform::ObjectRoot, public IZEBDataSourceManager {
 public:
  BEGIN_COM_MAP(CFakeManager)
  COM_INTERFACE_ENTRY(IZEBDataSourceManager)
  END_COM_MAP()
  HRESULT HostEntry3() override { return E_NOTIMPL; }
  HRESULT HostEntry4() override { return E_NOTIMPL; }
  HRESULT CreateDataObject(ULONG* cookie, IUnknown** object) override {
    // A preset failure returns before either output is written, so the caller gets the code and
    // nothing else.
    if (FAILED(result)) return result;
    *cookie = 42;
    *object = static_cast<IZEBTranslationDataObject*>(data.Get());
    // The raw pointer stored above carries no reference, so one is added for the caller. The
    // manager keeps its own in data, which lets a test look at the object after the axis has let
    // go of it.
    data->AddRef();
    return S_OK;
  }
  HRESULT ReleaseDataObject(IUnknown* object) override {
    // Logs the address without touching the reference count. Comparing it later is meaningful as
    // long as data still keeps that object alive.
    released.push_back(object);
    return S_OK;
  }
  HRESULT SwitchCurrentDataSet(BOOL) override { return E_NOTIMPL; }
  ComPtr<CFakeDataObject> data;
  HRESULT result = S_OK;
  std::vector<IUnknown*> released;
};

// Gives each test an axis and a manager with one data object, but leaves them unconnected. A test
// connects them with CreateTranslationArray, which makes the state before that testable too.
class TimeToValueAxis : public RegisteredComponents {
 protected:
  void SetUp() override {
    ASSERT_EQ(platform::CreateInstance(&axis_), S_OK);
    ASSERT_EQ(platform::CreateInstance(&manager_), S_OK);
    ASSERT_EQ(platform::CreateInstance(&manager_->data), S_OK);
  }
  // With asTime 0 the time is translated into the data object's value and that value is printed;
  // with 1 the time itself is printed through the time display format.
  std::string Text(double t, int asTime = 0) {
    Bstr text;
    EXPECT_EQ(axis_->FormatAxisValue(t, asTime, &text), S_OK);
    return text.Utf8();
  }
  std::string Label() {
    Bstr text;
    EXPECT_EQ(axis_->get_Label(&text), S_OK);
    return text.Utf8();
  }
  ComPtr<CTimeToValueAxisTranslation> axis_;
  ComPtr<CFakeManager> manager_;
};

TEST_F(TimeToValueAxis, WithoutADataSource) {
  // The placeholder is as wide as a real label: "  ?.?" and " 12.5" both take five characters.
  EXPECT_EQ(Text(45000.5), "  ?.?");
  Bstr cursor;
  axis_->FormatCursorValue(45000.5, 0, &cursor);
  EXPECT_EQ(cursor.Utf8(), "  ?.?");
  // Starts as a non-null marker that is never dereferenced, so the null seen after the call proves
  // that the failing getter clears its output.
  IUnknown* object = reinterpret_cast<IUnknown*>(0x1);
  EXPECT_EQ(axis_->get_DataObject(&object), E_NOINTERFACE);
  EXPECT_EQ(object, nullptr);
  EXPECT_EQ(axis_->get_CurrentWorkDataObject(&object), E_NOINTERFACE);
  EXPECT_EQ(Label(), "");
  // An untranslatable time scales like a date.
  double result = 0;
  COleDateTimeMS when;
  when.SetDateTime(2024, 1, 2, 3, 4, 5, 123);
  // The second argument, 0, asks for no rounding up: 5.123 s becomes 5.120 s.
  axis_->ApproximateScaleValue(when, 0, 0, 0, &result);
  EXPECT_EQ(COleDateTimeMS(result).Format("%S.%MS"), "05.120");

  ComPtr<CFakeDataObject> notAManager;
  ASSERT_EQ(platform::CreateInstance(&notAManager), S_OK);
  // The fake data object's interface map has no IZEBDataSourceManager entry, so it cannot serve as
  // a manager.
  EXPECT_EQ(axis_->CreateTranslationArray(static_cast<IZEBTranslationDataObject*>(notAManager.Get())), E_FAIL);
  manager_->result = E_ACCESSDENIED;
  EXPECT_EQ(axis_->CreateTranslationArray(static_cast<IZEBDataSourceManager*>(manager_.Get())), E_ACCESSDENIED);
  EXPECT_EQ(axis_->get_DataObject(&object), E_NOINTERFACE);
}

TEST_F(TimeToValueAxis, ValuesAndLabelsFromTheDataObject) {
  IUnknown* client = static_cast<IZEBGraphAxisTranslation*>(axis_.Get());
  // The client is set before there is a data object. The check after connecting shows that the
  // axis remembers it and passes it on.
  axis_->put_ObjectClient(client);
  ASSERT_EQ(axis_->CreateTranslationArray(static_cast<IZEBDataSourceManager*>(manager_.Get())), S_OK);
  EXPECT_EQ(manager_->data->client, client);
  ComPtr<IUnknown> object;
  ASSERT_EQ(axis_->get_DataObject(&object), S_OK);
  EXPECT_EQ(object.Get(), static_cast<IZEBTranslationDataObject*>(manager_->data.Get()));

  EXPECT_EQ(Text(45000.5), " 12.5");
  manager_->data->value = 0.004;
  // Both borders translate to 0.004, which two decimals cannot show, so the exponent format is
  // chosen. The raw times 45000 and 45001 would have stayed in the fixed format.
  axis_->AdjustDisplayFormat(45000.0, 45001.0);  // the translated values decide
  EXPECT_EQ(Text(45000.5), "4.00e-03");
  manager_->data->found = false;
  // The placeholder follows the format now in force and is as wide as "4.00e-03".
  EXPECT_EQ(Text(45000.5), "?.??e+??");

  EXPECT_EQ(Label(), "Pressure");  // no label parts: the data object's
  axis_->put_Label(Bstr("Mine"));
  EXPECT_EQ(Label(), "Mine");

  COleDateTimeMS when;
  when.SetDateTime(2024, 1, 2, 10, 20, 30, 456);
  // The axis text breaks into two lines and rounds 456 ms to 460, while the cursor text below
  // stays on one line and keeps 456.
  EXPECT_EQ(Text(when, 1), "10:20.\n30.460");  // times through the time display format
  Bstr cursor;
  axis_->FormatCursorValue(when, 1, &cursor);
  EXPECT_EQ(cursor.Utf8(), "10:20. 30.456");

  // A second source: the first data object is detached and given back.
  ComPtr<CFakeDataObject> first = manager_->data;
  // Replacing data drops the manager's reference to the first object; the local pointer keeps it
  // alive for the check of its flag.
  ASSERT_EQ(platform::CreateInstance(&manager_->data), S_OK);
  ASSERT_EQ(axis_->CreateTranslationArray(static_cast<IZEBDataSourceManager*>(manager_.Get())), S_OK);
  EXPECT_TRUE(first->detached);

  axis_->Cleanup();
  // One entry, the second object: the change of source detached the first one without a
  // ReleaseDataObject call.
  ASSERT_EQ(manager_->released.size(), 1u);
  EXPECT_EQ(manager_->released[0], static_cast<IZEBTranslationDataObject*>(manager_->data.Get()));
  EXPECT_EQ(axis_->get_DataObject(&object), E_NOINTERFACE);
}

TEST_F(TimeToValueAxis, BackupModeFreezesTheLabels) {
  ASSERT_EQ(axis_->CreateTranslationArray(static_cast<IZEBDataSourceManager*>(manager_.Get())), S_OK);
  ASSERT_EQ(axis_->put_BackupMode(1), S_OK);
  // Changed after backup mode was entered. The axis now reads the snapshot taken at that moment,
  // which still holds 12.5.
  manager_->data->value = 99;  // the data object goes on filling
  EXPECT_EQ(Text(1.0), " 12.5");
  ComPtr<IUnknown> work;
  ASSERT_EQ(axis_->get_CurrentWorkDataObject(&work), S_OK);
  EXPECT_NE(work.Get(), static_cast<IZEBTranslationDataObject*>(manager_->data.Get()));

  // A clone owns snapshots of both and no manager.
  ComPtr<IUnknown> clone;
  ASSERT_EQ(axis_->CloneObj(&clone), S_OK);
  ComPtr<IZEBGraphAxisTranslation> cloned;
  clone->QueryInterface(IID_PPV_ARGS(&cloned));
  Bstr text;
  cloned->FormatAxisValue(1.0, 0, &text);
  EXPECT_EQ(text.Utf8(), " 12.5");
  cloned->get_Label(&text);
  // The fake's snapshot calls itself "Pressure (copy)", so the plain text shows that the clone's
  // label does not come from the snapshot.
  EXPECT_EQ(text.Utf8(), "Pressure");  // the label the original showed, now a label part

  ASSERT_EQ(axis_->put_BackupMode(0), S_OK);
  EXPECT_EQ(Text(1.0), " 99.0");
  ASSERT_EQ(axis_->get_CurrentWorkDataObject(&work), S_OK);
  EXPECT_EQ(work.Get(), static_cast<IZEBTranslationDataObject*>(manager_->data.Get()));
}

TEST_F(TimeToValueAxis, FormatsAreChecked) {
  EXPECT_EQ(axis_->put_TimeDisplayFmt(Bstr("%Q")), E_INVALIDARG);
  Bstr format;
  axis_->get_TimeDisplayFmt(&format);
  EXPECT_EQ(format.Utf8(), "%Q");  // the refused format stays set
  ASSERT_EQ(axis_->put_TimeDisplayFmt(Bstr("%S.%MS")), S_OK);
  // A quarter of a day is 06:00 exactly, hence no seconds and no milliseconds.
  EXPECT_EQ(Text(COleDateTimeMS(45000.25), 1), "00.000");
  EXPECT_EQ(axis_->put_DisplayFmt(Bstr("%s")), E_INVALIDARG);
  ASSERT_EQ(axis_->put_DisplayFmt(Bstr("%7.3f")), S_OK);
  LONG precision = 0;
  axis_->get_ScalePrecision(&precision);
  // The precision is read out of "%7.3f", and the placeholder below follows it with three decimals
  // in seven characters.
  EXPECT_EQ(precision, 3);
  EXPECT_EQ(Text(1.0), "  ?.???");
}

TEST_F(TimeToValueAxis, SettingsGoToTheDataObjectToo) {
  Register(KRV_BIN_DIR "/krvutils.so");
  TempDir files;
  CZEBLegacyStorageWrapper file;
  ASSERT_TRUE(file.CreateOrOpenStorageFile(files.File("axis.xml").c_str(), TRUE, FALSE, ZEBStorageXml));
  ASSERT_EQ(axis_->CreateTranslationArray(static_cast<IZEBDataSourceManager*>(manager_.Get())), S_OK);
  axis_->put_TimeAxisResolution(TimeAxisResolutionMicroSeconds);
  axis_->put_ScalePrecision(4);
  ASSERT_EQ(axis_->StoreSettings(static_cast<DIZEBStorage*>(file)), S_OK);
  EXPECT_TRUE(file.ExistEntry("ScalePrecision"));  // the value settings are kept
  EXPECT_TRUE(file.ExistEntry("TimeAxisResolution"));

  ComPtr<CTimeToValueAxisTranslation> restored;
  ASSERT_EQ(platform::CreateInstance(&restored), S_OK);
  // Connected before restoring, so that there is a data object to hand the settings to. Both axes
  // share the manager and therefore the one data object, whose log ends up holding the store and
  // the restore.
  ASSERT_EQ(restored->CreateTranslationArray(static_cast<IZEBDataSourceManager*>(manager_.Get())), S_OK);
  ASSERT_EQ(restored->RestoreSettings(static_cast<DIZEBStorage*>(file)), S_OK);
  EXPECT_EQ(manager_->data->calls, (std::vector<std::string>{"store", "restore"}));
  tagTimeAxisMinResolution resolution{};
  restored->get_TimeAxisResolution(&resolution);
  EXPECT_EQ(resolution, TimeAxisResolutionMicroSeconds);
  LONG precision = 0;
  restored->get_ScalePrecision(&precision);
  EXPECT_EQ(precision, 4);
}

}  // namespace
