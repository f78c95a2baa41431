// The chart data source base over a data object aggregated from a registered test library (its
// array and holder recording what they are asked) and recording chart clients: the clients and
// what goes to them, the communication object, the cursor with the nearest-member fallback, the
// start time offset, the index step, the array helpers with and without the interfaces, settings
// through the XML backing and copies.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "framework/base/storage/ZEBLegacyStorageWrapper.h"
#include "framework/base/tests/WrapperTestSupport.h"
#include "framework/charts/ChartArrayDataObjWrapper.h"
#include "framework/charts/tests/ChartDataTestModule.h"
#include "tests/support/ChartHostFakes.h"
#include "tests/support/TempDir.h"

using platform::ComPtr;

namespace {

// The library that holds the test data classes; the fixture registers it before it creates a data
// source.
const std::string kChartDataLibrary = KRV_TEST_BIN_DIR "/ChartDataTestModule.so";

// Serves two purposes: as the id given to a data object, and as a class id that no library
// registers.
KRV_DEFINE_GUID(kSignalId, "C5DB3945-6A3E-462E-8D37-5119E35F61BA");

// The hooks of a data source, recorded in `hooks`; the helpers made callable.
class CRecordingSource : public CChartArrayDataObjWrapper {
 public:
  using CChartArrayDataObjWrapper::AddSubArray;
  using CChartArrayDataObjWrapper::AddToCommQbj;
  using CChartArrayDataObjWrapper::GetDataObjType;
  using CChartArrayDataObjWrapper::GetIndexTotalMilliSeconds;
  using CChartArrayDataObjWrapper::GetMaxSize;
  using CChartArrayDataObjWrapper::GetSize;
  using CChartArrayDataObjWrapper::SetAndCheckMinMaxValAt;
  using CChartArrayDataObjWrapper::SetDataObjType;
  using CChartArrayDataObjWrapper::SetMaxSize;
  using CChartArrayDataObjWrapper::SetSize;
  using CChartArrayDataObjWrapper::SetStartTimeOffset;
  using CChartArrayDataObjWrapper::SetVariableDescription;
  // These accessors lend the pointer without adding a reference, so it must not be released by the
  // caller.
  IUnknown* DataObject() const { return m_dataObject.Get(); }
  IZEBUniCommStub* CommStub() const { return m_commStub.Get(); }
  const GUID& DataObjectId() const { return m_dataObjectId; }

  // One entry for each hook call, in order, with the arguments that matter.
  std::vector<std::string> hooks;
  fakes::CFakeDataObjectCollection* watched = nullptr;  // its calls are noted by _DebugSrvChanged
  std::string signalName = "Pressure";
  // Tests set it to S_FALSE, which is a success but differs from S_OK, to see that a hook's own
  // answer is passed back to the caller.
  HRESULT hookAnswer = S_OK;
  BOOL visible = FALSE;

 protected:
  // Writes down how many calls the collection had received by then. That turns the order between
  // the collection and this hook into something a test can compare.
  HRESULT _DebugSrvChanged() override {
    hooks.push_back("DebugSrvChanged after " + std::to_string(watched ? watched->calls.size() : 0) + " calls");
    return hookAnswer;
  }
  HRESULT _UniCommStubChanged() override { return Hook("UniCommStubChanged"); }
  HRESULT _ProcessTargetAccess(tagQUEUE_OBJ_EXEC_MODE mode, tagZEBDataObjQueueTypes queue) override {
    return Hook("ProcessTargetAccess " + std::to_string(mode) + "," + std::to_string(queue));
  }
  // The answer depends on the stored name and not on hookAnswer, so a missing entry makes the
  // restore fail.
  HRESULT _RestoreSettings(CZEBLegacyStorageWrapper& settings) override {
    hooks.push_back("RestoreSettings");
    return settings.ReadString("SignalName", signalName) ? S_OK : E_FAIL;
  }
  HRESULT _StoreSettings(CZEBLegacyStorageWrapper& settings) override {
    hooks.push_back("StoreSettings");
    return settings.WriteString("SignalName", signalName.c_str()) ? S_OK : E_FAIL;
  }
  HRESULT _CreateNewDataObj(IUnknown** out) override {
    *out = nullptr;
    return Hook("CreateNewDataObj");
  }
  // Hands back the opposite of the flag, which shows both that the input arrived and that the
  // output travels back.
  HRESULT _SaveToXMLDataSink(IUnknown*, IUnknown*, BOOL flag, BOOL* outFlag) override {
    *outFlag = !flag;
    return Hook("SaveToXMLDataSink " + std::to_string(flag));
  }
  HRESULT _RestoreFromXMLDataSink(IUnknown*, IUnknown*) override { return Hook("RestoreFromXMLDataSink"); }
  void _MaxIndexSpanChanged() override { hooks.push_back("MaxIndexSpanChanged"); }
  HRESULT _DataObjGUIDChanged() override { return Hook("DataObjGUIDChanged"); }
  BOOL _GetVisible() override { return visible; }
  void _PutVisible(BOOL v) override { visible = v; }
  void _NewDataObjectCollClient() override { hooks.push_back("NewDataObjectCollClient"); }
  // The range of an operation is the array's current size, asked from the data object.
  ULONG GetOperationRangeEnd(int) override { return static_cast<ULONG>(GetSize()); }

 private:
  // Records first and then answers, so a hook that is set to fail is still seen in the list.
  HRESULT Hook(const std::string& what) {
    hooks.push_back(what);
    return hookAnswer;
  }
};

// The data source as the host makes it: a COM object aggregating its data object.
class CTestChartSource : public platform::ObjectRoot, public CRecordingSource {
 public:
  // Interfaces not listed here are asked of the aggregated data object, which is how the array and
  // the holder are reached through the data source. IZebDataObjTargetAccess is reached by way of
  // IZebDataSourceManagObj.
  BEGIN_COM_MAP(CTestChartSource)
    COM_INTERFACE_ENTRY(IZebDataSourceManagObj)
    COM_INTERFACE_ENTRY2(IZebDataObjTargetAccess, IZebDataSourceManagObj)
    COM_INTERFACE_ENTRY(IArrayOperationProgress)
    COM_INTERFACE_ENTRY_AGGREGATE_BLIND(m_dataObject.Get())
  END_COM_MAP()
  // The data object's class, chosen by the test before creation.
  static inline CLSID dataClass = CLSID_TestChartArrayData;
  // Passes this object's controlling unknown as the outer one, so that the data object shares its
  // identity and lifetime. A failure here makes CreateInstance fail.
  HRESULT FinalConstruct() { return OwnFinalConstruct(dataClass, GetControllingUnknown()); }
  void FinalRelease() { OwnFinalRelease(); }
};

// A data source that is no COM object, for copies.
class CPlainSource : public CRecordingSource {
 public:
  // Offers no interfaces and keeps no count: such an object lives on the stack, and its lifetime
  // is that of its scope.
  HRESULT QueryInterface(REFIID, void** out) override {
    *out = nullptr;
    return E_NOINTERFACE;
  }
  ULONG AddRef() override { return 1; }
  ULONG Release() override { return 1; }
};

// Release returns the count that is left, so the pair reads the current count without changing it.
ULONG RefCount(IUnknown* object) {
  object->AddRef();
  return object->Release();
}

class ChartDataSource : public RegisteredComponents {
 protected:
  // The order matters: the class must be registered before CreateInstance looks it up.
  void SetUp() override {
    Register(kChartDataLibrary);
    // The class id is static and some tests change it, so it is set back for each test.
    CTestChartSource::dataClass = CLSID_TestChartArrayData;
    ASSERT_EQ(platform::CreateInstance(&source_), S_OK);
    ASSERT_EQ(platform::CreateInstance(&client_), S_OK);
    ASSERT_EQ(platform::CreateInstance(&collection_), S_OK);
    // A plain pointer without a reference; the fixture's collection_ keeps the object alive.
    source_->watched = collection_.Get();
  }
  // The aggregated data object, reached through the data source.
  fakes::CFakeChartArrayData* Data() {
    // The query goes to the data source and is answered by the aggregated object. The local
    // reference ends on return, so the result is good only as long as source_ lives. The casts go
    // from the interface to the class that implements it and from there to the whole fake.
    ComPtr<IZEBDataArray> array;
    if (source_->GetUnknown()->QueryInterface(IID_PPV_ARGS(&array)) != S_OK) return nullptr;
    return static_cast<fakes::CFakeChartArrayData*>(static_cast<fakes::CFakeDataArrayImpl*>(array.Get()));
  }
  // An assertion that fails here leaves this helper only; the calling test goes on.
  void ConnectClient() { ASSERT_EQ(source_->put_DataObjectClient(client_->GetUnknown()), S_OK); }

  ComPtr<CTestChartSource> source_;
  ComPtr<fakes::CFakeDataObjectClient> client_;
  ComPtr<fakes::CFakeDataObjectCollection> collection_;
};

TEST_F(ChartDataSource, DataObjectIsAggregatedFromTheRegisteredClass) {
  fakes::CFakeChartArrayData* data = Data();
  ASSERT_NE(data, nullptr);
  // The data object's interfaces lead back to the data source.
  ComPtr<IZEBDataArrayHolder> holder;
  ASSERT_EQ(source_->GetUnknown()->QueryInterface(IID_PPV_ARGS(&holder)), S_OK);
  ComPtr<IUnknown> identity;
  // COM identity: asking any interface of an aggregate for IUnknown must give the outer object's
  // pointer.
  ASSERT_EQ(holder->QueryInterface(IID_PPV_ARGS(&identity)), S_OK);
  EXPECT_EQ(identity.Get(), source_->GetUnknown());
  // Both hold a reference to the data source and would keep it alive past the reset below.
  holder = nullptr;
  identity = nullptr;

  // Releasing the data source releases the data object with it.
  source_ = nullptr;
  // The library may be unloaded again, so no data object was left behind.
  EXPECT_EQ(CanUnload(0), S_OK);

  // An unregistered class makes no data source.
  CTestChartSource::dataClass = kSignalId;
  // Creation has to fail as a whole and leave the pointer empty, not return a source without its
  // data object.
  ComPtr<CTestChartSource> none;
  EXPECT_TRUE(FAILED(platform::CreateInstance(&none)));
  EXPECT_FALSE(none);
}

TEST_F(ChartDataSource, ClientsAndWhatGoesToThem) {
  // A value that is not null, so that the clearing of the output on failure can be seen; it is
  // never dereferenced.
  IUnknown* out = reinterpret_cast<IUnknown*>(1);
  EXPECT_EQ(source_->get_DataObjectClient(&out), E_NOINTERFACE);
  EXPECT_EQ(out, nullptr);
  EXPECT_EQ(source_->get_DataObjectClient(nullptr), E_POINTER);

  // Without a client: the signal is not visible and the chart's requests have nowhere to go.
  tagGraphDataPoint p[4]{};
  tagGraphDataArrayMember member{{2.5, 0}, 7};
  // Starts as TRUE so that the FALSE read below must have been written by the call.
  BOOL visible = TRUE;
  EXPECT_EQ(source_->get_SignalVisible(&visible), S_OK);
  EXPECT_FALSE(visible);
  // Without a client, setting the visibility is accepted and has no effect, while the range, work
  // object and cursor requests report E_NOINTERFACE.
  EXPECT_EQ(source_->put_SignalVisible(TRUE), S_OK);
  EXPECT_EQ(source_->GetCurrentDisplayRange(&p[0], &p[1], &p[2], &p[3]), E_NOINTERFACE);
  EXPECT_EQ(source_->SetCurrentDisplayRange(p[0], p[1]), E_NOINTERFACE);
  EXPECT_EQ(source_->get_CurrentWorkDataObject(&out), E_NOINTERFACE);
  EXPECT_EQ(source_->get_CurrentCursorPosition(&member), E_NOINTERFACE);
  EXPECT_EQ(source_->put_CurrentCursorPosition(member), E_NOINTERFACE);

  ConnectClient();
  // The getter hands out a reference of its own, which the smart pointer gives back.
  ComPtr<IUnknown> given;
  ASSERT_EQ(source_->get_DataObjectClient(&given), S_OK);
  EXPECT_EQ(given.Get(), client_->GetUnknown());

  client_->visible = TRUE;
  // Just the third of the four points is set; finding -4 in p[2] shows that the points are not
  // swapped on the way.
  client_->range[2] = {0, -4};
  client_->workDataObject = source_->DataObject();
  EXPECT_EQ(source_->get_SignalVisible(&visible), S_OK);
  EXPECT_TRUE(visible);
  EXPECT_EQ(source_->put_SignalVisible(FALSE), S_OK);
  EXPECT_EQ(source_->GetCurrentDisplayRange(&p[0], &p[1], &p[2], &p[3]), S_OK);
  EXPECT_EQ(p[2].y, -4);
  // The braces build the two end points in place; the client must store the second one in
  // range[1].
  EXPECT_EQ(source_->SetCurrentDisplayRange({1, 1}, {9, 1}), S_OK);
  EXPECT_EQ(client_->range[1].x, 9);
  ComPtr<IUnknown> work;
  EXPECT_EQ(source_->get_CurrentWorkDataObject(&work), S_OK);
  EXPECT_EQ(work.Get(), source_->DataObject());
  EXPECT_EQ(source_->put_CurrentCursorPosition(member), S_OK);
  // The visibility set on the data source reaches the client as its active state; reading it
  // leaves no entry.
  EXPECT_EQ(client_->calls, (std::vector<std::string>{"put_Active 0", "GetCurrentDisplayRange", "SetCurrentDisplayRange",
                                                      "GetCurrentWorkDataObject", "put_CurrentCursorPosition 7"}));

  // An object that is no client clears the client.
  ASSERT_EQ(source_->put_DataObjectClient(collection_->GetUnknown()), S_OK);
  EXPECT_EQ(source_->get_DataObjectClient(&out), E_NOINTERFACE);
  EXPECT_EQ(out, nullptr);

  // The data source's own visibility is the derived class's.
  EXPECT_EQ(source_->put_Visible(TRUE), S_OK);
  EXPECT_EQ(source_->get_Visible(&visible), S_OK);
  EXPECT_TRUE(visible);
  EXPECT_EQ(source_->get_Visible(nullptr), E_POINTER);
}

TEST_F(ChartDataSource, CommunicationObjectAndDebugServer) {
  EXPECT_FALSE(source_->AddToCommQbj());  // no collection yet
  ASSERT_EQ(source_->put_DataObjectCollectionClient(collection_->GetUnknown()), S_OK);
  EXPECT_TRUE(source_->AddToCommQbj());

  // A debug server arriving leaves the communication object alone; its going takes the data
  // object out before the derived class hears of it.
  ComPtr<fakes::CFakeCommStub> server;
  ASSERT_EQ(platform::CreateInstance(&server), S_OK);
  // Lets the checks below see that put_ZebDebugSrv returns the hook's answer.
  source_->hookAnswer = S_FALSE;
  EXPECT_EQ(source_->put_ZebDebugSrv(server->GetUnknown()), S_FALSE);
  EXPECT_EQ(source_->put_ZebDebugSrv(nullptr), S_FALSE);
  EXPECT_EQ(collection_->calls, (std::vector<std::string>{"add", "remove"}));
  // What is added and removed is the data object, not the data source around it.
  EXPECT_EQ(collection_->objects, (std::vector<IUnknown*>{source_->DataObject(), source_->DataObject()}));
  // "after 1 calls" is the earlier add alone; "after 2 calls" shows that the removal was already
  // done when the hook ran.
  EXPECT_EQ(source_->hooks, (std::vector<std::string>{"NewDataObjectCollClient", "DebugSrvChanged after 1 calls",
                                                      "DebugSrvChanged after 2 calls"}));

  // A collection that refuses: not added.
  collection_->answer = E_FAIL;
  EXPECT_FALSE(source_->AddToCommQbj());
}

TEST_F(ChartDataSource, CommunicationStubAndHooks) {
  ComPtr<fakes::CFakeCommStub> stub;
  ASSERT_EQ(platform::CreateInstance(&stub), S_OK);
  source_->hookAnswer = S_FALSE;
  EXPECT_EQ(source_->SetUniCommStub(stub->GetUnknown()), S_FALSE);
  EXPECT_EQ(source_->CommStub(), static_cast<IZEBUniCommStub*>(stub.Get()));
  // An object without the stub interface clears the stub held so far, and the hook is told of that
  // change as well.
  EXPECT_EQ(source_->SetUniCommStub(client_->GetUnknown()), S_FALSE);  // no stub
  EXPECT_EQ(source_->CommStub(), nullptr);

  IUnknown* created = nullptr;
  BOOL outFlag = FALSE;
  // The two numbers differ so that swapped arguments would show in the recorded "2,1".
  EXPECT_EQ(source_->ProcessTargetAcess(tagQUEUE_OBJ_EXEC_MODE(2), tagZEBDataObjQueueTypes(1)), S_FALSE);
  EXPECT_EQ(source_->CreateNewDataObj(&created), S_FALSE);
  EXPECT_EQ(source_->SaveToXMLDataSink(nullptr, nullptr, FALSE, &outFlag), S_FALSE);
  EXPECT_TRUE(outFlag);
  EXPECT_EQ(source_->RestoreFromXMLDataSink(nullptr, nullptr), S_FALSE);
  // Its hook returns nothing, so the answer is S_OK even while hookAnswer is S_FALSE.
  EXPECT_EQ(source_->MaxIndexSpanChanged(), S_OK);
  // The id takes three ways: it is kept in the data source, passed to the data object and
  // announced to the derived class.
  EXPECT_EQ(source_->SetDataObjGUID(kSignalId), S_FALSE);
  EXPECT_EQ(source_->DataObjectId(), kSignalId);
  EXPECT_EQ(Data()->calls, (std::vector<std::string>{"SetDataObjGUID " + platform::GuidToString(kSignalId)}));
  EXPECT_EQ(source_->hooks,
            (std::vector<std::string>{"UniCommStubChanged", "UniCommStubChanged", "ProcessTargetAccess 2,1",
                                      "CreateNewDataObj", "SaveToXMLDataSink 0", "RestoreFromXMLDataSink",
                                      "MaxIndexSpanChanged", "DataObjGUIDChanged"}));
}

TEST_F(ChartDataSource, CursorPositionFallsBackToTheNearestMember) {
  fakes::CFakeChartArrayData* data = Data();
  ASSERT_NE(data, nullptr);
  data->points.SetMaxSize(10);
  // Gives the points (0, 0), (1, 10) and (2, 20), a line with slope 10.
  for (int i = 0; i < 3; ++i) data->points.SetData(data->points.AddItems(1), CDataPoint(1.0 * i, 10.0 * i));
  ConnectClient();

  // On a member: the client's answer as it is.
  client_->cursor = {{1, 10}, 1};
  tagGraphDataArrayMember member{};
  EXPECT_EQ(source_->get_CurrentCursorPosition(&member), S_OK);
  EXPECT_EQ(member.index, 1);

  // Between members and beyond the recording: the holder's nearest member, extrapolated.
  client_->cursor = {{3, 0}, -1};
  EXPECT_EQ(source_->get_CurrentCursorPosition(&member), S_OK);
  EXPECT_EQ(member.index, 2);
  EXPECT_DOUBLE_EQ(member.point.x, 3);
  EXPECT_DOUBLE_EQ(member.point.y, 30);
  // A single entry: the first read, with the cursor on a member, did not ask the holder.
  EXPECT_EQ(data->calls, (std::vector<std::string>{"FindNearestMember 3,1"}));

  // A failing client is answered as it is; the holder is not asked.
  client_->cursorAnswer = E_FAIL;
  EXPECT_EQ(source_->get_CurrentCursorPosition(&member), E_FAIL);
  // Still the one call from before.
  EXPECT_EQ(data->calls.size(), 1u);
  EXPECT_EQ(source_->get_CurrentCursorPosition(nullptr), E_POINTER);
}

TEST_F(ChartDataSource, StartTimeOffset) {
  fakes::CFakeChartArrayData* data = Data();
  ASSERT_NE(data, nullptr);
  // The first start time becomes the stored origin, and its own distance from it is 0.
  EXPECT_EQ(source_->SetStartTimeOffset(10.5), 0);
  EXPECT_EQ(data->startOffset.x, 10.5);
  // Later start times are measured against that origin, 12.0 - 10.5 = 1.5, and leave it as it is.
  EXPECT_EQ(source_->SetStartTimeOffset(12.0), 1.5);
  EXPECT_EQ(data->startOffset.x, 10.5);

  // An offset that cannot be read starts again.
  data->offsetAnswer = E_FAIL;
  // With no readable origin the call behaves like the first one: 20.0 is stored and 0 returned.
  EXPECT_EQ(source_->SetStartTimeOffset(20.0), 0);
  EXPECT_EQ(data->startOffset.x, 20.0);
}

TEST_F(ChartDataSource, IndexStepInMilliSeconds) {
  fakes::CFakeChartArrayData* data = Data();
  ASSERT_NE(data, nullptr);
  ConnectClient();
  // VT_DATE counts in days, so 0.25 is six hours, or 21,600,000 ms.
  platform::Variant date;
  date.vt = VT_DATE;
  date.date = 0.25;
  struct Case {
    platform::Variant holder, client;
    LONGLONG ms;
  };
  // Steps are fractions of a day, and a day has 86,400,000 ms: 1/86400 gives 1000 and 2.0 gives
  // 172,800,000. The client's step is used when the holder's is empty or zero. An integer is
  // neither, so the fourth case gives 0 and does not turn to the client's 0.5.
  const Case cases[] = {
      {platform::Variant(1.0 / 86400), platform::Variant(0.5), 1000},  // the holder's step wins
      {platform::Variant(), date, 21600000},                           // empty: the client's
      {platform::Variant(0.0), platform::Variant(2.0), 172800000},     // zero: the client's
      {platform::Variant(int32_t{5}), platform::Variant(0.5), 0},       // no span
      {platform::Variant(), platform::Variant(), 0},
      {platform::Variant(1e300), platform::Variant(), 0},               // beyond 64 bits
  };
  for (const Case& c : cases) {
    // Copies into the fakes in place; VariantCopy clears what the target held from the case
    // before.
    VariantCopy(&data->indexStep, &c.holder);
    VariantCopy(&client_->indexStep, &c.client);
    // The two steps are added to the message, since the loop alone would not tell which case
    // failed.
    EXPECT_EQ(source_->GetIndexTotalMilliSeconds(), c.ms) << c.holder.ToUtf8() << " / " << c.client.ToUtf8();
  }
}

TEST_F(ChartDataSource, ArrayHelpers) {
  fakes::CFakeChartArrayData* data = Data();
  ASSERT_NE(data, nullptr);
  EXPECT_TRUE(source_->SetSize(5));
  EXPECT_EQ(source_->GetSize(), 5);
  EXPECT_TRUE(source_->SetMaxSize(100));
  EXPECT_EQ(source_->GetMaxSize(), 100);
  source_->SetDataObjType(tagZEBDataObjectType(3));
  EXPECT_EQ(source_->GetDataObjType(), 3);
  // Returns the index of the first added element: the array had 5, so the new ones are 5 to 8 and
  // the size is 9.
  EXPECT_EQ(source_->AddSubArray(4), 5);
  EXPECT_EQ(source_->GetSize(), 9);
  CDataPoint point(2.0, 7.5);
  source_->SetAndCheckMinMaxValAt(2, point);
  source_->SetVariableDescription("Speed");
  EXPECT_EQ(data->description, "Speed");
  // The changes are recorded in call order, while the size, maximum size and type reads leave no
  // entry.
  EXPECT_EQ(data->calls, (std::vector<std::string>{"SetSize 5", "SetMaxSize 100", "SetDataObjType 3", "AddSubArray 4",
                                                   "SetAndCheckMinMaxValAt 2 2,7.5"}));

  // An array that refuses.
  data->answer = E_FAIL;
  EXPECT_FALSE(source_->SetSize(1));
  EXPECT_FALSE(source_->SetMaxSize(1));
  // A failed read counts as an empty array, although the size was 9 before.
  EXPECT_EQ(source_->GetSize(), 0);
  // -1 marks a refusal, since 0 would be a valid first index.
  EXPECT_EQ(source_->AddSubArray(1), -1);
}

TEST_F(ChartDataSource, HelpersWithoutArrayOrHolder) {
  // A registered class whose object offers neither the array nor the holder. The data source is
  // still created, and its helpers must then give neutral answers.
  CTestChartSource::dataClass = CLSID_TestChartBareData;
  ComPtr<CTestChartSource> bare;
  ASSERT_EQ(platform::CreateInstance(&bare), S_OK);
  ASSERT_NE(bare->DataObject(), nullptr);
  EXPECT_EQ(bare->GetSize(), 0);
  EXPECT_FALSE(bare->SetSize(5));
  EXPECT_EQ(bare->GetMaxSize(), 0);
  EXPECT_FALSE(bare->SetMaxSize(5));
  EXPECT_EQ(bare->GetDataObjType(), 0);
  // Without an array the answer is 0, unlike the -1 of an array that refuses.
  EXPECT_EQ(bare->AddSubArray(3), 0);
  EXPECT_EQ(bare->GetIndexTotalMilliSeconds(), 0);
  EXPECT_EQ(bare->SetStartTimeOffset(10.5), 0);
  CDataPoint point(1.0, 1.0);
  // These two return nothing, so the test shows just that they can be called with no interface
  // behind them.
  bare->SetAndCheckMinMaxValAt(0, point);
  bare->SetVariableDescription("Speed");
  EXPECT_EQ(bare->SetDataObjGUID(kSignalId), S_OK);

  // The cursor between members stays the client's answer.
  ASSERT_EQ(bare->put_DataObjectClient(client_->GetUnknown()), S_OK);
  // The index starts at 0, so the -1 below must come from the client.
  tagGraphDataArrayMember member{};
  EXPECT_EQ(bare->get_CurrentCursorPosition(&member), S_OK);
  EXPECT_EQ(member.index, -1);
}

TEST_F(ChartDataSource, SettingsThroughTheXmlBacking) {
  // The XML backing lives in a library of its own, which must be registered before the storage
  // file is created.
  Register(KRV_BIN_DIR "/krvutils.so");
  TempDir files;
  const std::string path = files.File("source.xml");
  {
    // The inner scope ends this wrapper before the file is opened a second time.
    CZEBLegacyStorageWrapper file;
    ASSERT_TRUE(file.CreateOrOpenStorageFile(path.c_str(), TRUE, FALSE, ZEBStorageXml));
    // Differs from the default "Pressure", so the restored name can only come from the file.
    source_->signalName = "Motor speed";
    ASSERT_EQ(source_->StoreSettings(static_cast<DIZEBStorage*>(file)), S_OK);
    // Writes the settings out while the wrapper still exists; the second wrapper reads them back
    // from the file.
    file.FullSave();
  }
  CZEBLegacyStorageWrapper file;
  ASSERT_TRUE(file.CreateOrOpenStorageFile(path.c_str(), FALSE, TRUE, ZEBStorageXml));
  ComPtr<CTestChartSource> restored;
  ASSERT_EQ(platform::CreateInstance(&restored), S_OK);
  ASSERT_EQ(restored->RestoreSettings(static_cast<DIZEBStorage*>(file)), S_OK);
  EXPECT_EQ(restored->signalName, "Motor speed");
  // The restored source has had no other hook called, so creating it triggers none.
  EXPECT_EQ(restored->hooks, (std::vector<std::string>{"RestoreSettings"}));
}

TEST(ChartDataSourceCopy, CopiesShareTheirReferences) {
  ComPtr<fakes::CFakeDataObjectClient> client;
  ComPtr<fakes::CFakeDataObjectCollection> collection;
  ComPtr<fakes::CFakeCommStub> stub;
  ASSERT_EQ(platform::CreateInstance(&client), S_OK);
  ASSERT_EQ(platform::CreateInstance(&collection), S_OK);
  ASSERT_EQ(platform::CreateInstance(&stub), S_OK);
  // Taken before any data source exists; the later checks count from here and do not depend on how
  // many references the test itself holds.
  const ULONG clientRefs = RefCount(client->GetUnknown());
  const ULONG collectionRefs = RefCount(collection->GetUnknown());
  const ULONG stubRefs = RefCount(stub->GetUnknown());
  {
    CPlainSource source;
    source.put_DataObjectClient(client->GetUnknown());
    source.put_DataObjectCollectionClient(collection->GetUnknown());
    source.SetUniCommStub(stub->GetUnknown());
    source.SetDataObjGUID(kSignalId);
    // Copying must add a reference of its own for each shared object, because both sources release
    // theirs when they are destroyed.
    CPlainSource copy(source);
    // One reference from source and one from copy.
    EXPECT_EQ(RefCount(client->GetUnknown()), clientRefs + 2);
    EXPECT_EQ(RefCount(collection->GetUnknown()), collectionRefs + 2);
    EXPECT_EQ(RefCount(stub->GetUnknown()), stubRefs + 2);
    EXPECT_EQ(copy.DataObjectId(), kSignalId);
    CPlainSource assigned;
    // Assignment to an existing source adds a third holder, and the stub pointer comes along with
    // it.
    assigned = copy;
    EXPECT_EQ(RefCount(client->GetUnknown()), clientRefs + 3);
    EXPECT_EQ(assigned.CommStub(), static_cast<IZEBUniCommStub*>(stub.Get()));
  }
  // All three sources are gone. A count above the start would mean a reference not given back, and
  // one below it a reference released twice.
  EXPECT_EQ(RefCount(client->GetUnknown()), clientRefs);
  EXPECT_EQ(RefCount(collection->GetUnknown()), collectionRefs);
  EXPECT_EQ(RefCount(stub->GetUnknown()), stubRefs);
}

}  // namespace
