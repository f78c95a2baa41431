// The automation interface DIZEBTargIntf, the sync group requests of IZEBTargIntfSyncGroupHandling
// and the expression trace service over a scripted communication device channel.
#include "components/targintf/tests/TargIntfTestSupport.h"
#include "components/targintf/tests/TestCommDev.h"

namespace targintftest {
namespace {

class AutomationTest : public TargIntfTest {
 protected:
  // Asks the family object for its automation interface. This works before initialisation as well,
  // which the test of uninitialised members uses.
  ComPtr<DIZEBTargIntf> Automation() {
    ComPtr<DIZEBTargIntf> automation;
    EXPECT_EQ(family_->QueryInterface(IID_PPV_ARGS(&automation)), S_OK);
    return automation;
  }
};

// Runs each kind of option through a full connect and disconnect, checking the answer, the
// family's connect count and the logged option together.
TEST_F(AutomationTest, ConnectOptions) {
  AddPrivateConfig(kTestFamilyName);
  ASSERT_EQ(InitWithCore(), S_OK);
  base_->SetConnectOptions(0xA);  // the family allows "Reset" and "KeepRunning"
  Log(100);
  auto automation = Automation();
  // Names are matched without regard to case. An unknown name or an empty option falls back to 0
  // instead of failing, while a number the family does not allow is refused before any connect.
  // The name "keeprunning" leads to option 3 although the plain number 3 is refused.
  const struct {
    platform::Variant option;
    HRESULT result;
    const char* trace;  // null: no connect
  } kCases[] = {{platform::Variant("keeprunning"), S_OK, "Connect(3)"},
                {platform::Variant(int32_t{3}), E_INVALIDARG, nullptr},
                {platform::Variant(int32_t{2}), S_OK, "Connect(2)"},
                {platform::Variant("other"), S_OK, "Connect(0)"},
                {platform::Variant(), S_OK, "Connect(0)"}};
  for (const auto& c : kCases) {
    // The count accumulates over the cases, so each one compares with its own starting value. The
    // log is emptied for a similar reason: the last two cases both expect "Connect(0)", and the
    // first line must not satisfy the second check.
    const int connects = script_->connects;
    log_->lines.clear();
    VARIANT_BOOL done = VARIANT_TRUE;
    EXPECT_EQ(automation->Connect(c.option, &done), c.result);
    EXPECT_EQ(done, c.trace ? VARIANT_TRUE : VARIANT_FALSE);
    EXPECT_EQ(script_->connects, connects + (c.trace ? 1 : 0));
    if (c.trace) {
      EXPECT_TRUE(Contains(LogTexts(), c.trace)) << c.trace;
    }
    VARIANT_BOOL connected = VARIANT_FALSE;
    EXPECT_EQ(automation->IsConnected(&connected), c.trace ? S_OK : S_FALSE);
    // Also called after the refused case, where nothing was connected, and still answers S_OK.
    // Each round therefore starts disconnected.
    EXPECT_EQ(automation->Disconnect(VARIANT{}), S_OK);
    EXPECT_EQ(automation->IsConnected(&connected), S_FALSE);
  }
  // A failed connect answers S_FALSE with the failure recorded.
  script_->connectDefault = E_FAIL;
  VARIANT_BOOL done = VARIANT_TRUE;
  // The device's E_FAIL is not passed through as the result. A caller has to test for S_OK or read
  // done, because S_FALSE passes the SUCCEEDED macro.
  EXPECT_EQ(automation->Connect(platform::Variant("Reset"), &done), S_FALSE);
  EXPECT_EQ(done, VARIANT_FALSE);
  EXPECT_EQ(automation->Connect(platform::Variant("Reset"), nullptr), E_POINTER);
}

TEST_F(AutomationTest, MemoryAndRegistersByName) {
  script_->memMapOptions = 0xFF;  // every access width
  Connected();
  auto automation = Automation();
  VARIANT_BOOL done = VARIANT_FALSE;
  // The arguments are address, value and width: one byte 0x5A at 0x10, checked directly in the
  // script's memory before it is read back through the interface.
  EXPECT_EQ(automation->WriteMem(platform::Variant(int32_t{0x10}), platform::Variant(int32_t{0x5A}),
                                 platform::Variant(int32_t{1}), &done),
            S_OK);
  EXPECT_EQ(done, VARIANT_TRUE);
  EXPECT_EQ(script_->memory[0x10], 0x5A);
  platform::Variant value;
  EXPECT_EQ(automation->ReadMem(platform::Variant(int32_t{0x10}), platform::Variant(int32_t{1}), &value), S_OK);
  DWORD number = 0;
  EXPECT_TRUE(AtlExt::GetDwordFromVariant(value, number));
  EXPECT_EQ(number, 0x5Au);

  // A text address names a register.
  platform::Variant psw;
  // The width may stay empty for a register. The recorded name shows that the text was passed on
  // as a name and not parsed as an address.
  EXPECT_EQ(automation->ReadMem(platform::Variant("PSW"), platform::Variant(), &psw), S_OK);
  EXPECT_EQ(script_->registerNames.back(), "PSW");
  EXPECT_TRUE(AtlExt::GetDwordFromVariant(psw, number));
  EXPECT_EQ(number, script_->registerValue);

  // A refused read leaves no value behind.
  script_->memoryFailure = 0x00040400;
  // Filled with 7 beforehand, so VT_EMPTY below proves that the refused read cleared the caller's
  // variant.
  platform::Variant refused(int32_t{7});
  // The family's status comes back unchanged. Its top bit is clear, so SUCCEEDED would accept it;
  // callers must compare with S_OK to notice the refusal.
  EXPECT_EQ(automation->ReadMem(platform::Variant(int32_t{0x10}), platform::Variant(int32_t{1}), &refused),
            0x00040400);
  EXPECT_EQ(refused.vt, VT_EMPTY);
  EXPECT_EQ(automation->ReadMem(platform::Variant(int32_t{0x10}), platform::Variant(), nullptr), E_POINTER);
}

// Walks one connected core through stepping, starting, polling and halting. The steps depend on
// the run state and capabilities left by the ones before.
TEST_F(AutomationTest, RunControl) {
  mcu_->family = "ARM";
  core_->family = "ARM7";
  Connected();
  Log(100);
  auto automation = Automation();
  VARIANT_BOOL flag = VARIANT_TRUE;
  // Without capability bit 4 no step at an address.
  EXPECT_EQ(automation->CanStepToAddress(&flag), S_FALSE);
  EXPECT_EQ(flag, VARIANT_FALSE);
  flag = VARIANT_TRUE;
  EXPECT_EQ(automation->SingleStep(platform::Variant(int32_t{0x100}), &flag), E_FAIL);
  EXPECT_EQ(flag, VARIANT_FALSE);
  // 0x10 is bit 4. It takes effect at once, without connecting again, and the step refused above
  // now succeeds.
  base_->AddCapabilities1(0x10);
  EXPECT_EQ(automation->CanStepToAddress(&flag), S_OK);
  EXPECT_EQ(automation->SingleStep(platform::Variant(int32_t{0x100}), &flag), S_OK);
  EXPECT_EQ(flag, VARIANT_TRUE);
  // The capability is present here, so E_INVALIDARG is about the address text alone and differs
  // from the E_FAIL of a missing capability.
  EXPECT_EQ(automation->SingleStep(platform::Variant("x"), &flag), E_INVALIDARG);

  // An empty start address is the current position.
  EXPECT_EQ(automation->StartUserApp(VARIANT{}, &flag), S_OK);
  EXPECT_EQ(flag, VARIANT_TRUE);
  EXPECT_TRUE(Contains(LogTexts(), "StartUserApp(Start: 0xFFFFFFFF, UserBrps: 1)"));
  // The two queries answer differently. IsRunning tells the state by its result, S_OK or S_FALSE,
  // whereas IsUserAppRunning answers S_OK both times and tells the state through the flag.
  base_->SetRunState(2);  // the family reports the core running
  EXPECT_EQ(automation->IsRunning(&flag), S_OK);
  EXPECT_EQ(automation->IsUserAppRunning(&flag), S_OK);
  EXPECT_EQ(flag, VARIANT_TRUE);
  // The run state is still 2 here, yet the flag becomes FALSE, so IsUserAppRunning follows the
  // script's check and not just the stored state.
  script_->checkAnswer = 1;  // stopped
  EXPECT_EQ(automation->IsUserAppRunning(&flag), S_OK);
  EXPECT_EQ(flag, VARIANT_FALSE);
  base_->SetRunState(1);  // the family reports the halt
  EXPECT_EQ(automation->IsRunning(&flag), S_FALSE);
  platform::Variant pc;
  EXPECT_EQ(automation->GetUserAppPC(&pc), S_OK);
  EXPECT_EQ(automation->BreakUserApp(VARIANT{}, &flag), S_OK);
  EXPECT_EQ(automation->ResetTarget(&flag), S_OK);
  EXPECT_EQ(flag, VARIANT_TRUE);
  // A null result pointer gives E_INVALIDARG here, unlike Connect and ReadMem, which answer
  // E_POINTER.
  EXPECT_EQ(automation->ResetTarget(nullptr), E_INVALIDARG);
}

TEST_F(AutomationTest, AuxiliaryObjectsAsTheirDispatchInterfaces) {
  AddPrivateConfig(kTestFamilyName);
  ASSERT_EQ(InitWithCore(), S_OK);
  auto automation = Automation();
  using Getter = HRESULT (DIZEBTargIntf::*)(IDispatch**);
  // Each row pairs a getter with the dispatch interface its object must be, so one loop can run
  // the same checks over all of them.
  const struct {
    Getter get;
    const IID* iid;
  } kObjects[] = {{&DIZEBTargIntf::GetMemMapHandler, &IID_DIZEBMemoryMapHandler},
                  {&DIZEBTargIntf::GetUserStreamHandler, &IID_DIZEBUserStreamHandler},
                  {&DIZEBTargIntf::GetTimeMeasurement, &IID_DIZEBTimeMeasurement},
                  {&DIZEBTargIntf::GetSyncSigSetup, &IID_DIZEBSyncSigSetup},
                  {&DIZEBTargIntf::GetStatistics, &IID_DIZEBCompInfo}};
  for (const auto& o : kObjects) {
    ComPtr<IDispatch> object, again;
    ASSERT_EQ(((*automation).*o.get)(&object), S_OK);
    ASSERT_NE(object.Get(), nullptr);
    ASSERT_EQ(object->QueryInterface(*o.iid, reinterpret_cast<void**>(&again)), S_OK);
    // Both pointers are held as IDispatch. COM promises a stable address for IUnknown only, so
    // equality here shows that the getter handed out the specific interface itself and not some
    // other IDispatch of the object.
    EXPECT_EQ(again.Get(), object.Get());
    EXPECT_EQ(((*automation).*o.get)(nullptr), E_POINTER);
  }
  // Not in target manager mode: no core object.
  ComPtr<IDispatch> core;
  EXPECT_EQ(automation->GetCore(&core), S_FALSE);
  Bstr name;
  EXPECT_EQ(automation->GetName(&name), S_OK);
  EXPECT_EQ(name.Utf8(), kTestFamilyName);
  EXPECT_EQ(automation->GetVersionText(&name), S_OK);
  EXPECT_FALSE(name.Utf8().empty());
  // The family's objects: forwarded, or the answer for a family without the interface.
  ComPtr<IUnknown> object;
  // With the family's interface on offer the answer is E_FAIL. The next test withdraws the offer
  // and gets S_FALSE, so the two situations can be told apart.
  EXPECT_EQ(automation->GetCompSetup(&object), E_FAIL);
  EXPECT_EQ(automation->GetPravCfg(&object), E_NOTIMPL);
  EXPECT_EQ(automation->GetCommDev(&object), E_NOTIMPL);
}

TEST_F(AutomationTest, AFamilyWithoutCompSetupAnswersSFalse) {
  // The offer is withdrawn before initialisation, so the component never meets a family that has
  // this interface.
  script_->offers &= ~kOfferGetCompSetup;
  ASSERT_EQ(InitBare(), S_OK);
  ComPtr<IUnknown> object;
  EXPECT_EQ(Automation()->GetCompSetup(&object), S_FALSE);
}

TEST_F(AutomationTest, UninitialisedMembersAnswerTheStoredError) {
  // No Init has run. Each member must still set its result to FALSE, as done starts out TRUE.
  auto automation = Automation();
  VARIANT_BOOL done = VARIANT_TRUE;
  EXPECT_EQ(automation->Connect(VARIANT{}, &done), E_FAIL);
  EXPECT_EQ(done, VARIANT_FALSE);
  EXPECT_EQ(automation->WriteMem(platform::Variant(int32_t{0}), platform::Variant(int32_t{0}), VARIANT{}, &done),
            E_FAIL);
}

// ---------------------------------------------------------------- sync groups

class SyncGroupTest : public TargIntfTest {
 protected:
  ComPtr<IZEBTargIntfSyncGroupHandling> Sync() {
    ComPtr<IZEBTargIntfSyncGroupHandling> sync;
    EXPECT_EQ(family_->QueryInterface(IID_PPV_ARGS(&sync)), S_OK);
    return sync;
  }
  // One request as the tests need it: the text the script records for it, whether it is refused
  // without a connection, and the call itself.
  struct Request {
    const char* call;
    bool bracket;  // needs a connection
    std::function<HRESULT(IZEBTargIntfSyncGroupHandling*)> run;
  };
  // The group numbers run from 1 to 9 without repeating, so a request forwarded to the wrong
  // method or with the wrong argument shows up in the recorded text. The last request passes an
  // object, which the text shows as 1.
  static std::vector<Request> Requests() {
    return {{"CanSyncGo(1)", true, [](auto* s) { return s->CanSyncGo(1); }},
            {"CanSyncQuery(2)", true, [](auto* s) { return s->CanSyncQuery(2); }},
            {"CanSyncBreak(3)", true, [](auto* s) { return s->CanSyncBreak(3); }},
            {"PrepareSyncGo(4,2)", true, [](auto* s) { return s->PrepareSyncGo(4, 2); }},
            {"ExecuteSyncGo(5)", true, [](auto* s) { return s->ExecuteSyncGo(5); }},
            {"PrepareSyncBreak(6)", true, [](auto* s) { return s->PrepareSyncBreak(6); }},
            {"ExecuteSyncBreak(7)", true, [](auto* s) { return s->ExecuteSyncBreak(7); }},
            {"UndoPrepareSync(8)", false, [](auto* s) { return s->UndoPrepareSync(8); }},
            {"SetRunCtrlGroupSyncObj(9,1)", false, [](auto* s) { return s->SetRunCtrlGroupSyncObj(9, s); }}};
  }
};

TEST_F(SyncGroupTest, ConnectedCoresForwardEveryRequest) {
  Connected();
  auto sync = Sync();
  EXPECT_EQ(sync->IsSyncGroupSupported(), S_OK);
  // A value that is neither S_OK nor a plain error, so the comparison below proves that the
  // family's own answer is returned unchanged.
  script_->syncAnswer = 0x40410;
  for (const auto& r : Requests()) {
    script_->syncCalls.clear();
    EXPECT_EQ(r.run(sync.Get()), 0x40410) << r.call;
    // The list was emptied just before, so equality means exactly one call reached the family.
    EXPECT_EQ(script_->syncCalls, std::vector<std::string>{r.call});
    EXPECT_EQ(object_->GetConnectState(), 1);
    // The call lock must be balanced after every request. A count left above 0 would mean that a
    // request entered without leaving.
    EXPECT_EQ(object_->GetNestingCount(), 0);
  }
}

TEST_F(SyncGroupTest, DisconnectedCoresRefuseTheStartAndBreakRequests) {
  ASSERT_EQ(InitBare(), S_OK);
  Errors();
  auto sync = Sync();
  for (const auto& r : Requests()) {
    script_->syncCalls.clear();
    // Requests that need a connection are stopped before the family sees them and leave an error
    // description. The other two, undoing a preparation and setting the sync object, still go
    // through, so cleaning up works after a connection is lost.
    if (r.bracket) {
      EXPECT_EQ(r.run(sync.Get()), S_FALSE) << r.call;
      EXPECT_TRUE(script_->syncCalls.empty()) << r.call;
      EXPECT_EQ(errors_->Descriptions().back(), "Target not connected or not ready for command !");
    } else {
      EXPECT_EQ(r.run(sync.Get()), S_OK) << r.call;
      EXPECT_EQ(script_->syncCalls, std::vector<std::string>{r.call});
    }
  }
}

TEST_F(SyncGroupTest, UninitialisedOrWithoutTheFamilyInterface) {
  // Obtained before initialisation and used again after Connected(), so the interface pointer
  // stays valid across that change.
  auto sync = Sync();
  EXPECT_EQ(sync->IsSyncGroupSupported(), S_FALSE);
  // Before initialisation even the two requests that need no connection are held back, unlike in
  // the disconnected case above.
  for (const auto& r : Requests()) EXPECT_EQ(r.run(sync.Get()), S_FALSE) << r.call;
  EXPECT_TRUE(script_->syncCalls.empty());

  // A family without the interface answers S_FALSE although it is connected, the same as an
  // uninitialised one, so a caller cannot tell these cases apart by the result.
  script_->offers &= ~kOfferSyncGroup;
  Connected();
  EXPECT_EQ(sync->IsSyncGroupSupported(), S_FALSE);
  for (const auto& r : Requests()) EXPECT_EQ(r.run(sync.Get()), S_FALSE) << r.call;
}

// ---------------------------------------------------------------- expression trace

// A request reply: record count, waiting, reserved, then the records.
struct CReply {
  std::vector<BYTE> bytes;
  // The header takes three words, 12 bytes, which is also the complete reply when no records
  // follow.
  CReply(DWORD count, DWORD waiting) { Words({count, waiting, 0}); }
  // Appends each word with its lowest byte first, so 0x31 becomes 31 00 00 00. Returning the reply
  // itself lets records be chained onto the header.
  CReply& Words(std::initializer_list<DWORD> words) {
    for (DWORD w : words)
      for (int i = 0; i < 4; ++i) bytes.push_back(static_cast<BYTE>(w >> (8 * i)));
    return *this;
  }
  // A record of one entry holding one data word.
  CReply& Record(DWORD flags, DWORD value) { return Words({flags, 0, 1, 1, value}); }
};

// Puts a scripted device behind the trace service, so tests can queue replies by command code and
// inspect what was sent.
class ExprTraceTest : public TargIntfTest {
 protected:
  void SetUp() override {
    TargIntfTest::SetUp();
    // A failed assertion in the base SetUp leaves just that function, so without this check the
    // code below would go on with a half-built fixture.
    if (HasFatalFailure()) return;
    // The device's library must be registered before CreateCommDev can find the class by its
    // ProgId.
    ASSERT_NE(registry_.Register(KRV_TEST_BIN_DIR "/krvtargtestcommdev.so"), nullptr) << registry_.error;
    ASSERT_EQ(InitBare(), S_OK);
    ASSERT_EQ(base_->CreateCommDev(kTestCommDevProgId, &device_), S_OK);
    ComPtr<ITestCommDevScript> script;
    ASSERT_EQ(device_->QueryInterface(IID_PPV_ARGS(&script)), S_OK);
    // A plain pointer without a reference of its own. It relies on device_ to keep the script
    // alive.
    dev_ = script->Script();
    ASSERT_EQ(family_->QueryInterface(IID_PPV_ARGS(&trace_)), S_OK);
    // The service needs both this capability and a channel number. The test without them takes
    // each away in turn.
    base_->AddCapabilities1(0x200);
    script_->portChannel = 5;
  }
  // Fixture members are destroyed after TearDown, so these references would outlive the base
  // class's teardown unless they are dropped first.
  void TearDown() override {
    trace_ = nullptr;
    device_ = nullptr;
    TargIntfTest::TearDown();
  }
  // Replies are queued for each command code and used in the order given, so a test can script
  // several fetches in advance.
  void Answer(ULONG code, std::vector<BYTE> bytes, HRESULT status = S_OK) {
    dev_->replies[code].push_back({status, std::move(bytes)});
  }
  // Counts over the whole test, so an unchanged number between two checks means that nothing more
  // was sent.
  size_t Sent(ULONG code) const {
    return std::count_if(dev_->commands.begin(), dev_->commands.end(), [&](const auto& c) { return c.code == code; });
  }
  static DWORD Word(const std::vector<BYTE>& bytes, size_t i) {
    // The bytes are promoted to int before shifting. The top byte is cast to DWORD first because
    // shifting a value of 0x80 or more by 24 would reach the sign bit.
    return bytes[i * 4] | bytes[i * 4 + 1] << 8 | bytes[i * 4 + 2] << 16 | static_cast<DWORD>(bytes[i * 4 + 3]) << 24;
  }

  ComPtr<IZEBCommDev> device_;
  CTestCommDevScript* dev_ = nullptr;
  ComPtr<IZEBExpressionTrace> trace_;
};

TEST_F(ExprTraceTest, RegisterChecksTheDataBlockAndSendsTheDescriptors) {
  std::vector<tagTargetExprDescriptor> descriptors(40);
  DWORD handle = 0;
  // Forty descriptors of 52 bytes would need 2080 bytes. The request is refused before any command
  // goes out.
  EXPECT_EQ(trace_->Register(1, 2, 3, 40, descriptors.data(), &handle, nullptr, nullptr), E_INVALIDARG);
  EXPECT_TRUE(dev_->commands.empty());

  descriptors[1].dwDataSize = 0x77;
  // The six words are 0x31, 1, 0, 2, 3, 4. The first is the handle, r12 takes 1, 0, 2 from the
  // start of the second word, and r8 takes the remaining 3 and 4.
  Answer(0x0A01, CReply(0x31, 1).Words({2, 3, 4}).bytes);  // 24 bytes: handle 0x31, the blocks
  DWORD r12[3] = {}, r8[2] = {};
  ASSERT_EQ(trace_->Register(1, 2, 3, 2, descriptors.data(), &handle, r12, r8), S_OK);
  EXPECT_EQ(handle, 0x31u);
  EXPECT_EQ(r12[0], 1u);
  EXPECT_EQ(r12[2], 2u);
  EXPECT_EQ(r8[1], 4u);
  const auto& sent = dev_->commands.back();
  EXPECT_EQ(sent.channel, 5);
  EXPECT_EQ(sent.code, 0x0A01u);
  EXPECT_EQ(sent.params.size(), 16u);
  EXPECT_EQ(Word(sent.params, 3), 2u);
  // Two descriptors of 13 words each make 26 words or 104 bytes, so word 25 is the last one of the
  // second descriptor.
  ASSERT_EQ(sent.data.size(), 104u);
  EXPECT_EQ(Word(sent.data, 25), 0x77u);  // the second descriptor's last word

  // One byte short of the expected 24, which is enough for the reply to be refused.
  Answer(0x0A01, std::vector<BYTE>(23));
  EXPECT_EQ(trace_->Register(1, 2, 3, 2, descriptors.data(), &handle, nullptr, nullptr), S_FALSE);
}

TEST_F(ExprTraceTest, GetNextRequestFetchesUntilNothingWaitsAndDeliversTheOldest) {
  // One record still waiting makes the service fetch again, and the 0 in the second reply ends the
  // loop. A, B and C are then pending: A is delivered and two remain.
  Answer(0x0A02, CReply(2, 1).Record(1, 0xA).Record(1, 0xB).bytes);
  // The first record repeats the newest pending one: only C is added.
  Answer(0x0A02, CReply(2, 0).Record(1, 0xB).Record(1, 0xC).bytes);
  LONG found = 0, remaining = 0;
  DWORD header[3] = {}, data[2] = {};
  ASSERT_EQ(trace_->GetNextRequest(9, 1, 8, &found, &remaining, header, data), S_OK);
  EXPECT_EQ(Sent(0x0A02), 2u);
  EXPECT_EQ(found, 1);
  EXPECT_EQ(remaining, 2);
  EXPECT_EQ(data[1], 0xAu);
  EXPECT_EQ(header[2], 1u);
  ASSERT_EQ(trace_->GetNextRequest(9, 1, 8, &found, &remaining, header, data), S_OK);
  EXPECT_EQ(data[1], 0xBu);
  ASSERT_EQ(trace_->GetNextRequest(9, 1, 8, &found, &remaining, header, data), S_OK);
  EXPECT_EQ(data[1], 0xCu);
  EXPECT_EQ(remaining, 0);
  // The second and third calls were served from the pending list, so the number of fetches has not
  // grown.
  EXPECT_EQ(Sent(0x0A02), 2u);
  // Another handle's or mask's records stay; a capacity too small delivers nothing.
  Answer(0x0A02, CReply(1, 0).Record(2, 0xD).bytes);
  EXPECT_EQ(trace_->GetNextRequest(9, 1, 8, &found, &remaining, header, data), ZEB_E_EXPRTRACE_NO_RECORD);
  // The remaining count covers records that match the caller's mask, so the pending record with
  // flag 2 is not counted for mask 1.
  EXPECT_EQ(remaining, 0);
  EXPECT_EQ(object_->GetPendingRequestCount(), 1u);
  // The mask matches now, but the record needs 8 bytes and 4 are offered. The record stays pending
  // and is counted as remaining, so a caller can try again with more room.
  EXPECT_EQ(trace_->GetNextRequest(9, 2, 4, &found, &remaining, header, data), ZEB_E_EXPRTRACE_NO_RECORD);
  EXPECT_EQ(remaining, 1);
  EXPECT_EQ(trace_->GetNextRequest(9, 2, 8, nullptr, &remaining, header, data), E_POINTER);
}

TEST_F(ExprTraceTest, RepliesThatDoNotAddUpAreRefused) {
  // Each reply contradicts its own counts or sizes. The huge record count is followed by one
  // well-formed record, and even that one must not be kept.
  const std::vector<std::vector<BYTE>> kReplies = {
      CReply(1, 0).bytes,                                  // a record announced, none there
      CReply(1, 0).Words({1, 0, 5, 1, 7}).bytes,           // five entries announced, one there
      CReply(1, 0).Words({1, 0, 1, 0x40000000, 7}).bytes,  // an entry larger than the reply
      CReply(0xFFFFFFFF, 0).Record(1, 1).bytes,            // a huge record count
      std::vector<BYTE>(11)};                              // shorter than the reply's header
  LONG found = 0, remaining = 0;
  DWORD header[3] = {}, data[64] = {};
  for (const auto& reply : kReplies) {
    Answer(0x0A02, reply);
    EXPECT_EQ(trace_->GetNextRequest(9, 1, sizeof data, &found, &remaining, header, data), ZEB_E_EXPRTRACE_NO_RECORD);
    EXPECT_EQ(object_->GetPendingRequestCount(), 0u);
    LONG count = -1;
    DWORD headers[12] = {};
    // The first call used up its reply, so the same one is queued again to put ReadSamples through
    // the same check.
    Answer(0x0A02, reply);
    EXPECT_EQ(trace_->ReadSamples(9, 1, 4, 8, &count, &remaining, headers, data), S_FALSE);
    // The count keeps its initial -1, so a refused reply leaves the caller's value untouched.
    EXPECT_EQ(count, -1);
  }
}

TEST_F(ExprTraceTest, TheFetchLoopIsBounded) {
  // Every reply is empty but claims that one more record is waiting, which would keep the loop
  // going for as long as replies last. The service gives up after 64 fetches and 36 replies stay
  // unused.
  for (int i = 0; i < 100; ++i) Answer(0x0A02, CReply(0, 1).bytes);
  LONG found = 0, remaining = 0;
  DWORD header[3] = {}, data[2] = {};
  EXPECT_EQ(trace_->GetNextRequest(9, 1, 8, &found, &remaining, header, data), ZEB_E_EXPRTRACE_NO_RECORD);
  EXPECT_EQ(Sent(0x0A02), 64u);
}

TEST_F(ExprTraceTest, SamplesLatestResetModifyUnregisterAndVersion) {
  Answer(0x0A02, CReply(3, 4).Record(1, 0xA).Record(1, 0xB).Record(1, 0xC).bytes);
  LONG count = 0, remaining = 0;
  DWORD headers[6] = {}, words[4] = {};
  // Asks for at most two samples of two words each, so the third record is left out.
  ASSERT_EQ(trace_->ReadSamples(9, 1, 2, 2, &count, &remaining, headers, words), S_OK);
  EXPECT_EQ(count, 2);
  // This is the waiting number from the reply's header, 4. It does not include the record that was
  // fetched but did not fit.
  EXPECT_EQ(remaining, 4);
  // The samples lie two words apart, each with its word count followed by its value.
  EXPECT_EQ((std::vector<DWORD>(words, words + 4)), (std::vector<DWORD>{1, 0xA, 1, 0xB}));
  EXPECT_EQ(trace_->ReadSamples(9, 1, 2, 2, &count, &remaining, nullptr, words), E_FAIL);

  // The latest record of mask 2.
  Answer(0x0A04, CReply(2, 0).Record(1, 0xE).Record(2, 0xF).bytes);
  DWORD header[3] = {}, data[2] = {};
  ASSERT_EQ(trace_->ReadLatest(9, 8, header, data), S_OK);
  EXPECT_EQ(data[1], 0xFu);

  Answer(0x0A02, CReply(1, 0).Record(1, 0xA).bytes);
  LONG found = 0;
  // Mask 2 does not match the record's flag 1, so the record stays pending and gives the reset
  // something to discard.
  trace_->GetNextRequest(9, 2, 8, &found, &remaining, header, data);  // fetched, not delivered
  EXPECT_EQ(object_->GetPendingRequestCount(), 1u);
  Answer(0x0A03, CReply(7, 8).bytes);
  DWORD r12[3] = {};
  EXPECT_EQ(trace_->ResetRequests(9, 1, r12), S_OK);
  EXPECT_EQ(object_->GetPendingRequestCount(), 0u);
  // The whole 12-byte reply is copied out as 7, 8, 0, and the pending list is emptied along with
  // it.
  EXPECT_EQ(r12[1], 8u);

  // The size must match exactly: a reply longer than the expected 8 bytes is refused just as a
  // short one is.
  Answer(0x0A06, CReply(0, 0).bytes);  // 12 bytes, not 8
  DWORD r8[2] = {};
  EXPECT_EQ(trace_->ModifyRegistration(9, 1, 2, 3, r8), S_FALSE);
  EXPECT_EQ(trace_->Unregister(9), S_OK);
  // The status has its top bit clear and would pass SUCCEEDED, yet it still counts as a failure
  // and becomes S_FALSE.
  Answer(0x0A05, {}, 0x40400);
  EXPECT_EQ(trace_->Unregister(9), S_FALSE);

  Answer(0x0A07, {0x01, 0x02, 0x03, 0x00});
  DWORD version = 0;
  ASSERT_EQ(trace_->GetVersion(&version), S_OK);
  // The first two bytes become the top two bytes in order, and the last two are read as a 16-bit
  // number with the low byte first: 01, 02 and 03 00 give 0x0102 and 0x0003.
  EXPECT_EQ(version, 0x01020003u);
  Answer(0x0A07, {0x01, 0x02, 0x03});
  EXPECT_EQ(trace_->GetVersion(&version), S_FALSE);
  EXPECT_EQ(trace_->GetVersion(nullptr), E_POINTER);
}

TEST_F(ExprTraceTest, AnInvalidInitCommandIsReported) {
  Errors();
  // The result is the same S_FALSE as for other failed statuses. What this status adds is the
  // recorded description.
  Answer(0x0A05, {}, 0x00008000);
  EXPECT_EQ(trace_->Unregister(9), S_FALSE);
  EXPECT_EQ(errors_->Descriptions().back(), "Invalid init command syntax '%s' !");
}

TEST_F(ExprTraceTest, WithoutTheCapabilityOrAChannelNothingIsSent) {
  // The first round lacks the capability and the second lacks the channel, so each condition is
  // shown to be enough on its own.
  for (int round = 0; round < 2; ++round) {
    if (round == 0) {
      base_->RemoveCapabilities1(0x200);
    } else {
      // The capability has to be restored, otherwise the second round would fail for the first
      // round's reason.
      base_->AddCapabilities1(0x200);
      script_->portChannel = -1;
    }
    DWORD handle = 0, version = 0, r12[3], r8[2], header[3], data[2];
    LONG count = 0, remaining = 0;
    tagTargetExprDescriptor descriptor{};
    EXPECT_EQ(trace_->Register(1, 2, 3, 1, &descriptor, &handle, nullptr, nullptr), E_FAIL);
    EXPECT_EQ(trace_->ReadSamples(9, 1, 1, 1, &count, &remaining, r12, data), E_FAIL);
    EXPECT_EQ(trace_->ResetRequests(9, 1, r12), E_FAIL);
    EXPECT_EQ(trace_->ReadLatest(9, 8, header, data), E_FAIL);
    EXPECT_EQ(trace_->Unregister(9), E_FAIL);
    EXPECT_EQ(trace_->ModifyRegistration(9, 1, 2, 3, r8), E_FAIL);
    EXPECT_EQ(trace_->GetVersion(&version), E_FAIL);
    // The command list is empty after all seven calls, so the checks come before any exchange with
    // the device.
    EXPECT_TRUE(dev_->commands.empty());
  }
}

TEST_F(ExprTraceTest, WithoutADeviceTheExchangeIsUnexpected) {
  // The capability and the channel are still in place, so the request gets past those checks and
  // fails at the exchange, with E_UNEXPECTED instead of E_FAIL.
  ASSERT_EQ(base_->ReleaseCommDev(), S_OK);
  DWORD version = 0;
  EXPECT_EQ(trace_->GetVersion(&version), E_UNEXPECTED);
}

}  // namespace
}  // namespace targintftest
