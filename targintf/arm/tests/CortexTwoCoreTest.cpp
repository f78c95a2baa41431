// The Cortex target interface on a controller of two Cortex cores, C1 led by C0: the object is
// initialised the way the target manager loads it (its core as the host), so master and slave
// come from the session core. The slave connects only through its master's device, sends the
// slave's synchronisation words and leaves the cross-trigger control to the master.
#include <gtest/gtest.h>

#include <array>
#include <fstream>
#include <string>
#include <vector>

#include "framework/base/profile/RegKey.h"
#include "framework/base/wrappers/InstallPaths.h"
#include "interfaces/ZEBTargetManager.h"
#include "sim/gen/DatWriter.h"
#include "targintf/arm/tests/CortexBench.h"

namespace {

using namespace cortexbench;
using platform::Variant;
using sim::dat::Node;
using Write = CRecordingArmPort::Write;

template <class I>
ComPtr<I> As(IUnknown* object) {
  ComPtr<I> typed;
  if (object) object->QueryInterface(IID_PPV_ARGS(&typed));
  return typed;
}

Node Core(const char* name) {
  return Node::Key(name, {Node::String("Family", "CORTEX"), Node::String("Type", "CORTEXM3")});
}

std::string Types() {
  return sim::dat::File({
      Node::String("Signature", "ZEB_TYPES_1.0"),
      Node::String("Version", "2.5.0"),
      Node::Key("Protocols", {Node::Key("JTAG", {Node::String("TargIntf", "KRV.ArmjtagIntf"),
                                                Node::String("Description", "Jtag")})}),
      Node::Key("Types", {Node::Key("ARM", {Node::Key("DUO", {Node::String("Masters", "C0,C1"), Core("C0"),
                                                             Core("C1")})})}),
      Node::Key("Cores", {Node::Key("CORTEX", {Node::Long("WordSize", 32), Node::Key("CORTEXM3", {})})}),
  });
}

class CortexTwoCores : public CortexBench<::testing::Test> {
 protected:
  void SetUp() override {
    CortexBench::SetUp();
    if (HasFatalFailure()) return;
    ASSERT_NE(registry_.Register(KRV_TEST_BIN_DIR "/krvtargtestcommdev.so"), nullptr) << registry_.error;
    const std::string types = install_.Write("types.dat", Types());
    const std::string ini = install_.Write("krv.ini", "[Targbase]\nTypesStgPath=" + types + "\n");
    Win32Ext::CRegKey user(HKEY_CURRENT_USER, kZEBRegistryKey, 1);
    ASSERT_TRUE(user.SetValue("ZebIni", ini.c_str()));
    const std::string cfg = install_.Write(
        "two.cfg", "[Main]\nSignature=ZEB_TARGBASE_2.0\nMCUs=X\n[X]\nFamily=ARM\nType=DUO\nEnabled=1\n"
                   "[X.C0]\nEnabled=1\nProtocol=JTAG\n[X.C1]\nEnabled=1\nMaster=X.C0\nProtocol=JTAG\n");
    ASSERT_EQ(platform::CreateInstanceByProgId("KRV.TargetManager.4.5", &manager_), S_OK);
    VARIANT_BOOL done = VARIANT_FALSE;
    ASSERT_EQ(manager_->Init(Variant(), &done), S_OK);
    ComPtr<IDispatch> target, mcu, core;
    ASSERT_EQ(manager_->AddTarget(Variant(cfg), Variant("Board"), &target), S_OK);
    ASSERT_EQ(As<DIZEBTarget>(target.Get())->GetMcu(Variant("X"), &mcu), S_OK);
    ASSERT_EQ(As<DIZEBMcu>(mcu.Get())->GetCore(Variant("C1"), &core), S_OK);
    slaveCore_ = As<DIZEBCore>(core.Get());
    ASSERT_TRUE(slaveCore_);
    ASSERT_NO_FATAL_FAILURE(Create());
  }
  void TearDown() override {
    if (component_) component_->Cleanup();
    component_ = nullptr;
    slaveCore_ = nullptr;
    if (manager_) manager_->Cleanup();
    manager_ = nullptr;
    CortexBench::TearDown();
  }
  // Initialises the object as the target manager loads a core's target interface.
  HRESULT InitOnSlave() {
    ComPtr<IDispatch> description;
    if (slaveCore_->GetInfo(&description) != S_OK) return E_FAIL;
    ComPtr<IZEBCoreInfo> info = As<IZEBCoreInfo>(description.Get());
    VARIANT setup1{}, setup2{};
    setup1.vt = VT_UNKNOWN;
    setup1.punkVal = info.Get();
    return component_->Init(setup1, setup2, slaveCore_.Get());
  }
  std::string InfoText(const char* name) {
    ComPtr<IDispatch> disp;
    EXPECT_EQ(Face<ITargIntfGetCompSetup>()->GetCompInfo(&disp), S_OK);
    Variant value;
    EXPECT_EQ(As<DIZEBCompInfo>(disp.Get())->GetValue(Bstr(name).Get(), &value), S_OK) << name;
    return value.vt == VT_BSTR && value.bstrVal ? Bstr(value.bstrVal).Utf8() : std::string();
  }

  ComPtr<DIZEBTargetManager> manager_;
  ComPtr<DIZEBCore> slaveCore_;
};

TEST_F(CortexTwoCores, TheSlaveKnowsItsMasterAndConnectsOnlyThroughItsDevice) {
  ASSERT_EQ(InitOnSlave(), S_OK) << LastError();
  EXPECT_EQ(Item(true, "IsMaster"), 0);
  EXPECT_NE(Item(true, "IsSlave"), 0);
  EXPECT_NE(Item(true, "IsMasterEnabled"), 0);
  EXPECT_EQ(InfoText("MasterCoreName"), "C0");

  // The master is not connected: it has no device to share, so the slave makes no port.
  EXPECT_EQ(managed_->Connect(1), E_FAIL);
  EXPECT_EQ(self_->Port(), nullptr);
}

TEST_F(CortexTwoCores, TheSlaveSendsTheSlaveWordsAndLeavesTheCrossTriggerControlToTheMaster) {
  ASSERT_EQ(InitOnSlave(), S_OK) << LastError();
  CInfo* info = self_->Info();
  auto port = std::make_unique<CRecordingArmPort>(self_->Setup(), info);
  CRecordingArmPort* recorder = port.get();
  self_->AdoptPort(std::move(port));
  for (auto& base : info->m_ctiBase) base.SetItemValue(0xFFFFFFFF);
  auto sync = Face<ITargIntfSyncGroupHandling>();

  // Mode 2: the slave's configuration words.
  info->m_multiCoreMode.SetItemValue(2);
  EXPECT_EQ(sync->PrepareSyncGo(0, 2), S_OK);
  EXPECT_EQ(recorder->syncConfigs, (std::vector<std::array<DWORD, 5>>{{0, 2, 2, 0, 0}}));
  EXPECT_EQ(sync->UndoPrepareSync(0), S_OK);

  // Mode 3: the core's cross-trigger interface is armed, its control register is not touched.
  info->m_multiCoreMode.SetItemValue(3);
  info->m_coreNumber.SetItemValue(1);
  info->m_ctiBase[1].SetItemValue(0x80002000);
  recorder->writes.clear();
  EXPECT_EQ(sync->PrepareSyncGo(0, 2), S_OK);
  ASSERT_FALSE(recorder->writes.empty());
  for (const Write& write : recorder->writes) EXPECT_NE(write.address, 0x80002000u);
  // The master stops the group: the slave's synchronous break is not executed.
  EXPECT_EQ(sync->ExecuteSyncGo(0), S_OK);
  EXPECT_EQ(sync->PrepareSyncBreak(0), S_OK);
  EXPECT_EQ(sync->ExecuteSyncBreak(0), S_OK);
  EXPECT_EQ(recorder->syncBreaks, 0);
}

}  // namespace
