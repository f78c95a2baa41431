// The flash module object over the test module: the job bracket (readiness, target access,
// capability), parameters and values, events with and without sinks, cancel from another
// thread, and the memory access filter.
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <mutex>
#include <thread>

#include "components/korvan/engine/FlashModObject.h"
#include "components/korvan/tests/FakeFlashIntf.h"
#include "components/korvan/tests/TestFlashMod.h"
#include "framework/base/tests/FakeTargetInfo.h"
#include "framework/header/tests/HostFakes.h"

namespace {

using platform::Bstr;
using platform::ComPtr;
using platform::Variant;

KRV_DEFINE_GUID(kObjectServerId, "1D7E3A52-9B04-4C6F-8E1A-2B5C7D9F0E36");

// The test module with the operations the object reaches beyond the jobs: target access,
// loading data and the filter's read.
class CObjectTestMod : public CTestFlashMod {
 public:
  // Lets a test refuse target access, which the job bracket asks for before it starts work.
  BOOL BeginTargetAccess(BOOL) override { return accessOk; }
  BOOL LoadData(ULONG address, ULONG length, const BYTE* data, ULONG* taken) override {
    // The number of bytes taken and the answer are set separately. A test can therefore play a
    // store that succeeds but is too short, or one that takes everything and still fails.
    const ULONG take = std::min(length, takeLimit);
    for (ULONG i = 0; i < take; ++i) stored[address + i] = data[i];
    *taken = take;
    return loadOk;
  }
  BOOL FilterRead(BYTE* buffer, ULONG address, ULONG length, ULONG) override {
    // The data comes from the test module's flash, so a test prepares it with Poke. The buffer is
    // filled even when readOk makes the call fail.
    for (ULONG i = 0; i < length; ++i) buffer[i] = Peek(address + i);
    return readOk;
  }
  BOOL accessOk = TRUE, loadOk = TRUE, readOk = TRUE;
  ULONG takeLimit = 0xFFFFFFFFu;
  std::map<ULONG, BYTE> stored;
};

// The server hears the texts no sink of the module took.
class CTextServer : public CTestFlashServer {
 public:
  // The prefixes keep the two kinds of text apart in one list. They are not the event ids a sink
  // sees, where the action text arrives as 1 and the info text as 3.
  void OnModuleActionText(const char* text) override { texts.push_back(std::string("3: ") + text); }
  void OnModuleInfoText(const char* text) override { texts.push_back(std::string("6: ") + text); }
  std::vector<std::string> texts;
};

class FlashModObjectTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_EQ(platform::CreateInstance(&device_), S_OK);
    device_->name = "FLASH";
    device_->texts["Sector0"] = "0x1000,0x100,4";
    log_ = hostfakes::Make<hostfakes::CLogSink>();
    diag_.SetLogLevel(100, log_, nullptr);
    ASSERT_EQ(platform::CreateInstance(&object_), S_OK);
    module_ = new CObjectTestMod();
    CFlashModInitParams params;
    params.server = &server_;
    params.deviceName = "FLASH";
    params.memDev = device_.Get();
    params.diag = &diag_;
    params.flashIntf = &intf_;
    // From here on object_ owns module_, and the raw pointer kept by the fixture is just for
    // reaching into it. The calls made during initialisation are dropped so that tests see their
    // own.
    ASSERT_EQ(object_->InitModule(module_, params), S_OK);
    module_->calls.clear();
  }
  void TearDown() override {
    // The module is released while the server, the interface and the log helper it was given still
    // exist. module_ must not be used after this.
    object_->ReleaseModule();
    object_ = nullptr;
  }
  void Ready() { module_->SetState(FlashModReady); }
  // The last error line of the log.
  std::string LastError() const {
    // Searches from the end, since the log collects over a whole test. Lines of kind 0 are the
    // errors; the empty answer lets a test check that none was reported.
    for (auto line = log_->lines.rbegin(); line != log_->lines.rend(); ++line)
      if (line->kind == 0) return line->text;
    return "";
  }
  // Looks at lines of any kind and at the whole log, so an earlier call in the same test can
  // satisfy it.
  bool Traced(const std::string& text) const {
    for (const auto& line : log_->lines)
      if (line.text == text) return true;
    return false;
  }

  ComPtr<fakes::CFakeMemDevInfo> device_;
  ComPtr<hostfakes::CLogSink> log_;
  CZEBDiagHelper diag_{&kObjectServerId};
  CFakeFlashIntf intf_;
  CTextServer server_;
  ComPtr<CoFlashMod> object_;
  CObjectTestMod* module_ = nullptr;  // owned by object_
};

TEST_F(FlashModObjectTest, JobsRunOnlyWhenReadyWithTargetAccessAndTheCapability) {
  using Caps = CTestFlashMod::Caps;
  // Some entries clear several flags because one alone would leave another way open. EraseChip,
  // for instance, can still work sector by sector, so both erase flags must go before the job is
  // refused.
  struct Case {
    const char* name;
    std::function<HRESULT(CoFlashMod&)> job;
    std::function<void(Caps&, CFlashModSettings&)> remove;  // takes the capability away
  };
  // The empty test jobs need a place for their answer. Its value is not checked in this test.
  LONG flag = 0;
  const std::vector<Case> cases = {
      {"EraseChip", [](CoFlashMod& o) { return o.EraseChip(); },
       [](Caps& c, CFlashModSettings&) { c.eraseChip = c.eraseSector = FALSE; }},
      {"EraseSector", [](CoFlashMod& o) { return o.EraseSector(1); },
       [](Caps& c, CFlashModSettings&) { c.eraseSector = FALSE; }},
      {"EraseSelectedSectors", [](CoFlashMod& o) { return o.EraseSelectedSectors(); },
       [](Caps& c, CFlashModSettings&) { c.eraseSector = FALSE; }},
      {"ProgramSections", [](CoFlashMod& o) { return o.ProgramSections(); },
       [](Caps& c, CFlashModSettings& s) {
         // Programming depends on sector erase only through the automatic erase, so that setting
         // is switched on before the capability is removed.
         s.autoErase = 1;
         c.eraseSector = FALSE;
       }},
      {"VerifySections", [](CoFlashMod& o) { return o.VerifySections(nullptr, nullptr); },
       [](Caps& c, CFlashModSettings&) { c.verifyByDriver = c.readFlash = c.readByDriver = FALSE; }},
      {"EmptyTestChip", [&](CoFlashMod& o) { return o.EmptyTestChip(&flag); },
       [](Caps& c, CFlashModSettings&) { c.checksumByDriver = FALSE; }},
      {"EmptyTestSelectedSectors", [&](CoFlashMod& o) { return o.EmptyTestSelectedSectors(&flag); },
       [](Caps& c, CFlashModSettings&) { c.checksumByDriver = c.testEmptyByDriver = FALSE; }},
      {"ProtectChip", [](CoFlashMod& o) { return o.ProtectChip(); },
       [](Caps& c, CFlashModSettings&) { c.protectChip = FALSE; }},
      {"ProtectSelectedSectors", [](CoFlashMod& o) { return o.ProtectSelectedSectors(); },
       [](Caps& c, CFlashModSettings&) { c.protectSectors = FALSE; }},
      {"InstallProtection", [](CoFlashMod& o) { return o.InstallProtection(1, 0); },
       [](Caps& c, CFlashModSettings&) { c.installRemove = c.protectChip = FALSE; }},
      {"RemoveProtection", [](CoFlashMod& o) { return o.RemoveProtection(); },
       [](Caps& c, CFlashModSettings&) { c.installRemove = FALSE; }},
      {"DisableProtection", [](CoFlashMod& o) { return o.DisableProtection(); },
       [](Caps& c, CFlashModSettings&) { c.installRemove = FALSE; }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Full capabilities and fresh settings for each case, so that what one case took away cannot
    // affect the next. Each stage below then breaks a single condition, which ties the error text
    // to its cause.
    module_->caps = Caps();
    module_->Settings().Reset();
    module_->accessOk = TRUE;
    module_->calls.clear();
    // Not ready: nothing runs and the job fails, so a host never takes it for done.
    module_->SetState(FlashModAttached);
    EXPECT_EQ(c.job(*object_), E_FAIL);
    EXPECT_EQ(LastError(), "Not ready for command");
    // Not even BeginJob was reached, so the refusal comes before the module's job starts.
    EXPECT_TRUE(module_->calls.empty());
    // Target access refused.
    Ready();
    module_->accessOk = FALSE;
    EXPECT_EQ(c.job(*object_), E_FAIL);
    EXPECT_EQ(LastError(), "Target interface not ready");
    // A refused access must put the module back to ready, otherwise the next stage would fail with
    // the wrong error.
    EXPECT_EQ(module_->GetState(), FlashModReady);
    // Without the capability.
    module_->accessOk = TRUE;
    c.remove(module_->caps, module_->Settings());
    EXPECT_EQ(c.job(*object_), E_FAIL);
    EXPECT_EQ(LastError(), "Korvan command not supported");
    EXPECT_TRUE(module_->calls.empty());
    // With it the job runs and the module is ready again afterwards.
    module_->caps = Caps();
    module_->Settings().Reset();
    // The result is ignored on purpose, as the jobs have different outcomes on this module. What
    // counts is that calls arrived and that the state returned to ready.
    c.job(*object_);
    EXPECT_FALSE(module_->calls.empty());
    EXPECT_EQ(module_->GetState(), FlashModReady);
  }
  EXPECT_TRUE(Traced("EraseSector 1"));
}

TEST_F(FlashModObjectTest, EmptyTestsAndIndexesAtTheEdges) {
  // Starts as 1 so that the 0 after the failed call must have been written by it.
  LONG empty = 1;
  // Not ready: the flag says not empty.
  EXPECT_EQ(object_->EmptyTestChip(&empty), E_FAIL);
  EXPECT_EQ(empty, 0);
  // A sector index equal to the count: before the bracket (no readiness report) ...
  log_->lines.clear();
  // The module has sectors 0 to 3 and is still not ready. An invalid argument answer with no error
  // line therefore shows that the index is checked before readiness. The log was cleared because
  // the call above left its own error there.
  EXPECT_EQ(object_->EmptyTestSector(4, &empty), E_INVALIDARG);
  EXPECT_EQ(LastError(), "");
  Ready();
  // The index is valid here, so the answer is about the null pointer alone.
  EXPECT_EQ(object_->EmptyTestSector(3, nullptr), E_POINTER);
  // ... and inside it for the erase, which leaves the module ready.
  EXPECT_EQ(object_->EraseSector(4), E_INVALIDARG);
  EXPECT_EQ(module_->GetState(), FlashModReady);
  log_->lines.clear();
  EXPECT_EQ(object_->EmptyTestSector(3, &empty), S_OK);
  EXPECT_EQ(empty, 1);
  // One trace line per call.
  EXPECT_EQ(std::count_if(log_->lines.begin(), log_->lines.end(),
                          [](const auto& line) { return line.text == "EmptyTestSector 3"; }),
            1);
  // The first byte of sector 3, which starts at 0x1000 + 3 * 0x100. One programmed byte turns the
  // answer from S_OK with 1 into S_FALSE with 0.
  module_->Poke(0x1300, {0x00});
  EXPECT_EQ(object_->EmptyTestSector(3, &empty), S_FALSE);
  EXPECT_EQ(empty, 0);
  LONG can = 1;
  EXPECT_EQ(object_->get_CanEraseChip(&can), S_OK);
  module_->SetState(FlashModAttached);
  // The capability itself is unchanged. Losing the ready state is enough for S_FALSE and 0, since
  // a job could not run now.
  EXPECT_EQ(object_->get_CanEraseChip(&can), S_FALSE);
  EXPECT_EQ(can, 0);
  EXPECT_EQ(object_->get_FamilyCapability2(&can), S_OK);  // no readiness condition
}

TEST_F(FlashModObjectTest, ParametersAndInternalValuesByName) {
  Variant value;
  EXPECT_EQ(object_->get_ConfigParam(Bstr("AutoErase").Get(), &value), S_OK);
  EXPECT_EQ(value.vt, VT_BOOL);
  EXPECT_EQ(value.boolVal, VARIANT_TRUE);
  // An unknown name and a known name with an unusable value both answer E_FAIL, so the error text
  // is what tells them apart.
  EXPECT_EQ(object_->get_ConfigParam(Bstr("Nope").Get(), &value), E_FAIL);
  EXPECT_EQ(LastError(), "Unknown configuration parameter 'Nope'");
  EXPECT_EQ(object_->put_ConfigParam(Bstr("Nope").Get(), Variant(int32_t{1})), E_FAIL);
  EXPECT_EQ(LastError(), "Unknown configuration parameter 'Nope'");
  EXPECT_EQ(object_->put_ConfigParam(Bstr("AutoErase").Get(), Variant("maybe")), E_FAIL);
  EXPECT_EQ(LastError(), "Invalid value for configuration parameter 'AutoErase'");
  EXPECT_EQ(object_->get_ConfigParam(Bstr("").Get(), &value), E_INVALIDARG);

  Ready();
  // Runs a command first, so that the command time read next has something to report.
  ASSERT_EQ(object_->EraseChip(), S_OK);
  EXPECT_EQ(object_->get_InternalValue(Bstr("lastcmdtime").Get(), &value), S_OK);
  EXPECT_EQ(value.vt, VT_UI4);
  EXPECT_LT(value.ulVal, 60000u);  // a duration, not a tick count
  EXPECT_EQ(object_->get_InternalValue(Bstr("ProcessId").Get(), &value), S_OK);
  EXPECT_EQ(value.ulVal, static_cast<ULONG>(getpid()));
  EXPECT_EQ(object_->get_InternalValue(Bstr("Nope").Get(), &value), E_FAIL);
  EXPECT_EQ(LastError(), "Unknown internal value Nope !");

  // A remap range without its offset gets 0.
  VARIANT missing;
  // An initialised VARIANT is VT_EMPTY, which stands here for the offset the caller left out.
  VariantInit(&missing);
  EXPECT_EQ(object_->AddRemapRange(Variant(uint32_t{0x80000000u}), Variant(int32_t{0x100}), missing), S_OK);
  EXPECT_EQ(object_->GetRemapRangeOffset(0, &value), S_OK);
  EXPECT_EQ(value.ulVal, 0u);
  // One range was added, so index 1 equals the count and is already out of range.
  EXPECT_EQ(object_->GetRemapRangeStart(1, &value), E_INVALIDARG);
  // 0x80000080 to 0x8000008F lies inside the first range, 0x80000000 to 0x800000FF, and the
  // overlapping range is refused.
  EXPECT_EQ(object_->AddRemapRange(Variant(uint32_t{0x80000080u}), Variant(int32_t{0x10}), missing), E_INVALIDARG);
}

TEST_F(FlashModObjectTest, TextsGoToTheSinksOrElseToTheServer) {
  Ready();
  module_->Sectors()[1]->SetSelected(TRUE);
  ASSERT_EQ(object_->EraseSelectedSectors(), S_OK);
  EXPECT_NE(std::find(server_.texts.begin(), server_.texts.end(), "3: Erase Sector 1"), server_.texts.end());
  EXPECT_TRUE(std::any_of(server_.texts.begin(), server_.texts.end(),
                          [](const std::string& t) { return t.rfind("6: ", 0) == 0; }));

  std::vector<std::string> events;
  ComPtr<IDispatch> sink;
  ASSERT_EQ(platform::CreateDispatchSink(
                DIID__DZEBFlashModEvents,
                [&](DISPID id, DISPPARAMS* params) {
                  // These events carry one argument, a string for the texts and a number for the
                  // progress. Both become "id: value" so that the checks below can compare plain
                  // strings.
                  Variant arg(params->rgvarg[0]);
                  events.push_back(std::to_string(id) + ": " +
                                   (arg.vt == VT_BSTR ? platform::BstrToUtf8(arg.bstrVal) : std::to_string(arg.ToInt32())));
                  return S_OK;
                },
                &sink),
            S_OK);
  DWORD cookie = 0;
  ASSERT_EQ(platform::Advise(static_cast<DIZEBFlashMod*>(object_.Get()), sink.Get(), DIID__DZEBFlashModEvents, &cookie),
            S_OK);
  server_.texts.clear();
  // Selected again because the first erase cleared the selection; without it the job would have no
  // sector to report on.
  module_->Sectors()[1]->SetSelected(TRUE);
  ASSERT_EQ(object_->EraseSelectedSectors(), S_OK);
  // With a sink connected the texts go there and no longer to the server, so a text is not shown
  // twice.
  EXPECT_TRUE(server_.texts.empty());
  EXPECT_NE(std::find(events.begin(), events.end(), "1: Erase Sector 1"), events.end());
  EXPECT_NE(std::find(events.begin(), events.end(), "2: 100"), events.end());
  EXPECT_TRUE(std::any_of(events.begin(), events.end(), [](const std::string& t) { return t.rfind("3: ", 0) == 0; }));
  // The handler holds events by reference, and object_ lives on until TearDown. The connection has
  // to end while events still exists.
  platform::Unadvise(static_cast<DIZEBFlashMod*>(object_.Get()), DIID__DZEBFlashModEvents, &cookie);
}

TEST_F(FlashModObjectTest, CancelAndIsBusyReachARunningJobFromAnotherThread) {
  Ready();
  std::mutex mutex;
  std::condition_variable changed;
  bool inJob = false, released = false;
  module_->beforeOperation = [&](const std::string& name) {
    // Holds the job thread at the erase itself; the other operations pass through.
    if (name != "EraseChipOnTarget") return;
    std::unique_lock lock(mutex);
    inJob = true;
    changed.notify_all();
    // Waiting gives up the mutex, so the test thread can take it. The time limit lets the job go
    // on even if the release does not come.
    changed.wait_for(lock, std::chrono::seconds(10), [&] { return released; });
  };
  // E_UNEXPECTED marks a job that has not returned. The job thread writes the result and the test
  // reads it after join, which orders the two without the mutex.
  HRESULT result = E_UNEXPECTED;
  std::thread job([&] { result = object_->EraseChip(); });
  {
    std::unique_lock lock(mutex);
    // Returns once the job is inside the erase, so the busy query and the cancel below meet a
    // running job and not one about to start.
    ASSERT_TRUE(changed.wait_for(lock, std::chrono::seconds(10), [&] { return inJob; }));
  }
  LONG busy = 0;
  EXPECT_EQ(object_->get_IsBusy(&busy), S_OK);
  EXPECT_EQ(busy, 1);
  // The job is still held in the hook at this point, so Cancel has to set its mark and return
  // without waiting for the job to end.
  EXPECT_EQ(object_->Cancel(), S_OK);
  EXPECT_TRUE(module_->IsCancelled());
  {
    std::lock_guard lock(mutex);
    // Set under the mutex, so the change cannot slip between the waiting thread's check of the
    // flag and its sleep.
    released = true;
  }
  changed.notify_all();
  job.join();
  // Shows that the job came back with some result of its own. Which one it is stays open here.
  EXPECT_NE(result, E_UNEXPECTED);
  EXPECT_EQ(object_->get_IsBusy(&busy), S_FALSE);
  EXPECT_EQ(busy, 0);
}

TEST_F(FlashModObjectTest, TheFilterStoresWritesAndServesReads) {
  // Width codes: 1, 2, 3 give 1, 2, 4 bytes; others none and no report.
  EXPECT_EQ(object_->WriteMem(0, 0x1000, 0xAB, 0xFF), S_OK);
  EXPECT_EQ(object_->WriteMem(7, 0x1000, 0xAB, 0xFF), S_OK);
  // The unusable width codes answer S_OK, so the empty store is what shows that nothing was
  // written.
  EXPECT_TRUE(module_->stored.empty());
  EXPECT_EQ(LastError(), "");
  EXPECT_EQ(object_->WriteMem(3, 0x1000, 0x11223344, 0xFFFFFFFF), S_OK);
  // The value is split with its lowest byte at the lowest address: 0x11223344 puts 0x44 at 0x1000
  // and 0x11 at 0x1003.
  EXPECT_EQ(module_->stored, (std::map<ULONG, BYTE>{{0x1000, 0x44}, {0x1001, 0x33}, {0x1002, 0x22}, {0x1003, 0x11}}));
  EXPECT_TRUE(Traced("WriteBlock: 0x00001000, 4 bytes"));

  // A write the module could not store fails, also inside a host.
  module_->takeLimit = 1;
  // Width code 2 means two bytes, of which the module takes one. LoadData still answers TRUE, so
  // the failure comes from comparing the count taken with the count asked for.
  EXPECT_EQ(object_->WriteMem(2, 0x1010, 0xBEEF, 0xFFFF), E_FAIL);
  EXPECT_EQ(LastError(), "Storing data failed");
  const BYTE block[3] = {1, 2, 3};
  EXPECT_EQ(object_->WriteBlock(1, 0x1020, 3, block, nullptr), E_FAIL);
  module_->takeLimit = 0xFFFFFFFFu;
  module_->loadOk = FALSE;
  // The opposite case: all three bytes are taken, but LoadData answers FALSE, and that alone fails
  // the write.
  EXPECT_EQ(object_->WriteBlock(1, 0x1020, 3, block, nullptr), E_FAIL);

  module_->Poke(0x1100, {0x78, 0x56});
  ULONG value = 0;
  EXPECT_EQ(object_->ReadMem(2, 0x1100, &value), S_OK);
  // The bytes 0x78 and 0x56 are joined with the lower address as the lower byte.
  EXPECT_EQ(value, 0x5678u);
  module_->readOk = FALSE;
  BYTE buffer[2] = {};
  EXPECT_EQ(object_->ReadBlock(1, 0x1100, 2, buffer, nullptr), E_FAIL);
  EXPECT_EQ(LastError(), "Failed to read data from target");
  // The filter is not reached through QueryInterface.
  ComPtr<IZEBMemoryAccessFilter> filter;
  EXPECT_EQ(object_->QueryInterface(IID_PPV_ARGS(&filter)), E_NOINTERFACE);
}

}  // namespace
