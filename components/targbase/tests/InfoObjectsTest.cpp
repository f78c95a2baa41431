// The controller, core and memory device objects over a types file written for the cases: the
// type found in another family, aliases, steps, clock limits, optional and dependent parts,
// the master relation of cores, enable rules and address ranges. The database object is made in
// the test's own process (the implementation library), so that its internal operations are
// reachable; krvutils serves the storages.
#include <gtest/gtest.h>

#include <array>

#include "components/targbase/CoreInfo.h"
#include "components/targbase/McuInfo.h"
#include "components/targbase/MemDevInfo.h"
#include "components/targbase/Targbase.h"
#include "components/targbase/tests/TargbaseFixture.h"
#include "framework/base/storage/ZEBStorageHandlerWrapper.h"

using sim::dat::Node;

namespace {

// Exercises the controller, core and memory device objects directly, beyond what the public
// interfaces reach. CaseTypes builds one types file whose entries each provoke a particular rule,
// the fixture gives it to an in-process database, and LoadOne writes a small configuration, loads
// it and returns the controller object. Tests then call setters and getters on that object and
// read the configuration file again to see what was written. Slave cores are made by hand and
// attached to a loaded controller, because the types file describes just one working core per
// controller.
Node Core(const char* name, const char* family, const char* type, std::vector<Node> more = {}) {
  more.push_back(Node::String("Family", family));
  more.push_back(Node::String("Type", type));
  return Node::Key(name, std::move(more));
}

// Several entries are there to fail: MISSING has no counterpart under Cores, so Opt (optional) and
// STRICT's Bad (not optional) cannot initialise; DEP depends on a core nobody defines; SWD names a
// class that is not registered and HID is hidden. LR stands behind a sub-key on purpose, and FAR
// lives under OTHER so that it can be asked for under ARM. Changing a value here usually means
// changing an expectation below.
std::string CaseTypes() {
  return sim::dat::File({
      Node::String("Signature", "ZEB_TYPES_1.0"),
      Node::String("Version", "2.5.0"),
      Node::Key("Protocols",
                {Node::Key("JTAG", {Node::String("TargIntf", "KRV.StorageHandler"), Node::String("Description", "Jtag")}),
                 Node::Key("SWD", {Node::String("TargIntf", "KRV.NotThere"), Node::String("Description", "Swd")}),
                 Node::Key("HID", {Node::String("TargIntf", "KRV.StorageHandler"), Node::String("Description", "H"),
                                   Node::Long("Hidden", 1)})}),
      Node::Key("Types",
                {Node::Key("ARM",
                           {Node::Long("ExtClock", 4000),
                            Node::Key("CMSIM",
                                      {Node::String("Masters", "Core, Opt"), Node::String("MemDevs", "FLASH,RAM,DEP"),
                                       Node::Long("IntClockMin", 1000), Node::Long("IntClockMax", 50000),
                                       Node::Key("Registers", {Node::Long("R0", 0x10), Node::Long("PC", 0x20),
                                                               Node::Key("Stop", {}), Node::Long("LR", 0x30)}),
                                       Core("Core", "CORTEX", "CORTEXM3",
                                            {Node::String("Protocols", "JTAG,SWD,HID"), Node::String("VisibleName", "C0"),
                                             Node::String("Masters", " Core , Opt"),
                                             Node::Long("PsprBaseAddr", 0x1000)}),
                                       Core("Opt", "CORTEX", "MISSING", {Node::Long("IsOptional", 1)}),
                                       Node::Key("FLASH", {Node::Long("MapVars", 2), Node::Long("Range0Size", 0x1000),
                                                           Node::Long("Range0Start0", 0x100),
                                                           Node::Long("Range1Size", 0x100),
                                                           Node::Long("Range1Start0", 0x2000),
                                                           Node::Long("Range1Start1", 0x8000),
                                                           Node::String("Handler", "Korvan"),
                                                           Node::Key("Driver", {Node::String("Def", "drv-def"),
                                                                                Node::String("A0", "drv-a0")})}),
                                       Node::Key("RAM", {Node::Long("MapVars", 5), Node::Long("Range0Size", 0x100),
                                                         Node::Long("Range0Start0", 0x20000000),
                                                         Node::Long("Range0Start1", 0x30000000),
                                                         Node::String("Description", "Ram")}),
                                       Node::Key("DEP", {Node::String("DependsOnCore", "Nobody"),
                                                         Node::Long("Range0Size", 1)}),
                                       Node::Key("B1", {Node::String("StepEntry", "b1")})}),
                            Node::Key("ALIASED", {Node::String("Alias", "CMSIM")}),
                            Node::Key("STRICT", {Node::String("Masters", "Bad"), Core("Bad", "CORTEX", "MISSING")}),
                            Node::Key("BRAVE", {Node::String("Masters", "Core"), Core("Core", "Bravel", "B16")})}),
                 Node::Key("OTHER",
                           {Node::Key("FAR", {Node::String("Masters", "Core"), Node::String("Description", "Far away"),
                                              Core("Core", "CORTEX", "CORTEXM3")})})}),
      Node::Key("Cores", {Node::Key("CORTEX", {Node::Long("WordSize", 32), Node::Key("CORTEXM3", {})}),
                          Node::Key("Bravel", {Node::Long("WordSize", 16), Node::Key("B16", {})})}),
  });
}

class InfoObjectsTest : public TargbaseFixture {
 protected:
  void SetUp() override {
    TargbaseFixture::SetUp();
    UseTypes(CaseTypes());
    StartLocal();
  }
  // Loads one controller of the given family, type and extra configuration lines; edit mode on.
  CoZEBMcuInfo* LoadOne(const std::string& family, const std::string& type, const std::string& extra = "",
                        HRESULT expected = S_OK) {
    // The extra text follows the Type line, so plain entries land in section M, and further
    // sections such as M.Core can be opened after them.
    const std::string cfg = WriteCfg("[Main]\nSignature=ZEB_TARGBASE_2.0\nMCUs=M\n[M]\nFamily=" + family +
                                     "\nType=" + type + "\n" + extra);
    // Lets a test load several configurations in turn. Objects taken from the previous one must be
    // fetched again from the returned controller.
    local_->CloseConfiguration();
    EXPECT_EQ(local_->LoadConfiguration(cfg.c_str(), false), expected) << LastError();
    local_->SetEditMode(true);
    // After a failed load there is no controller, and callers that expect E_FAIL check for null
    // here.
    return local_->GetMcuAt(0);
  }
  // Takes the getter as a pointer to an interface member, so one helper serves family, type, step
  // and description. The HRESULT is dropped; a failing getter shows up as unexpected text.
  static std::string Text(HRESULT (IZEBMcuInfo::*get)(BSTR*), CoZEBMcuInfo* mcu) {
    platform::Bstr text;
    (static_cast<IZEBMcuInfo*>(mcu)->*get)(&text);
    return text.Utf8();
  }
  // Reads the file anew on each call, so it shows what the setters have written to disk and not
  // what the objects hold.
  std::string Cfg() { return ReadAll(dir_ + "/t.cfg"); }
};

TEST_F(InfoObjectsTest, ControllerTypesAreFoundAliasedAndDescribed) {
  // The names after loading may differ from those in the configuration: ARM with FAR ends as OTHER
  // with FAR, and ALIASED ends as CMSIM.
  const struct {
    const char* family;
    const char* type;
    const char* familyAfter;
    const char* typeAfter;
    const char* description;
  } cases[] = {
      {"ARM", "FAR", "OTHER", "FAR", "Far away"},      // found in another family
      {"ARM", "ALIASED", "ARM", "CMSIM", "CMSIM"},     // the alias is the type; no Description: the type
      {"OTHER", "FAR", "OTHER", "FAR", "Far away"},
  };
  for (const auto& c : cases) {
    CoZEBMcuInfo* mcu = LoadOne(c.family, c.type);
    ASSERT_NE(mcu, nullptr) << c.type;
    EXPECT_EQ(Text(&IZEBMcuInfo::GetFamily, mcu), c.familyAfter) << c.type;
    EXPECT_EQ(Text(&IZEBMcuInfo::GetType, mcu), c.typeAfter) << c.type;
    EXPECT_EQ(Text(&IZEBMcuInfo::GetDescription, mcu), c.description) << c.type;
  }
  // NONE is in no family, so the search through the other families that found FAR comes up empty.
  EXPECT_EQ(LoadOne("ARM", "NONE", "", E_FAIL), nullptr);
  EXPECT_NE(LastError().find("Unknown 'Type' entry 'NONE'"), std::string::npos);
  EXPECT_EQ(LoadOne("NOFAM", "CMSIM", "", E_FAIL), nullptr);
  EXPECT_NE(LastError().find("Unknown 'Family' entry 'NOFAM'"), std::string::npos);
  // CMSIM holds a core of the same missing type and still loads, because that one carries
  // IsOptional.
  EXPECT_EQ(LoadOne("ARM", "STRICT", "", E_FAIL), nullptr);  // a core that fails and is not optional
}

TEST_F(InfoObjectsTest, ControllerEntriesStepsClocksAndParts) {
  // The three entries belong to section M and feed the step, the internal clock and the CPU
  // database name read back below.
  CoZEBMcuInfo* mcu = LoadOne("ARM", "CMSIM", "Step=B1\nIntClock=2000\nCpuDb=db1\n");
  ASSERT_NE(mcu, nullptr);
  EXPECT_EQ(Text(&IZEBMcuInfo::GetStep, mcu), "B1");
  ULONG value = 0;
  EXPECT_EQ(mcu->GetIntClock(&value), S_FALSE);  // the getters answer S_FALSE with the value
  EXPECT_EQ(value, 2000u);
  EXPECT_EQ(mcu->GetExtClock(&value), S_FALSE);
  EXPECT_EQ(value, 4000u);  // from the family
  platform::Bstr text;
  // StepEntry is not an entry of CMSIM itself; it is found in the sub-key B1, which the current
  // step selects.
  EXPECT_EQ(mcu->QueryStringEntry(platform::Bstr("StepEntry").Get(), &text), S_OK);
  EXPECT_EQ(text.Utf8(), "b1");

  // Clock limits: inside is kept and written, outside is refused; without limits nothing goes.
  EXPECT_FALSE(mcu->SetIntClockValue(999));
  EXPECT_FALSE(mcu->SetIntClockValue(50001));
  // The limits are 1000 and 50000, and the upper one itself is still allowed; 999 and 50001 each
  // miss by one.
  EXPECT_TRUE(mcu->SetIntClockValue(50000));
  EXPECT_NE(Cfg().find("IntClock=50000"), std::string::npos);
  // The description has no limits for the external clock, so even its present value of 4000 is
  // refused.
  EXPECT_FALSE(mcu->SetExtClockValue(4000));

  // Opt fails to initialise and is optional: left out; DEP depends on a core that is not there.
  EXPECT_EQ(mcu->GetNumOfCores(&value), S_OK);
  // Masters lists two cores, of which Opt drops out.
  EXPECT_EQ(value, 1u);
  EXPECT_EQ(mcu->GetNumOfMemDevs(&value), S_OK);
  // Three devices are listed, FLASH, RAM and DEP; without DEP two remain.
  EXPECT_EQ(value, 2u);
  EXPECT_EQ(mcu->FindMemDev("flash"), mcu->GetMemDev(0));  // device names are case-blind
  // Neither device has a name of this form, so the numbering begins at 0.
  EXPECT_EQ(mcu->MakeMemDevName(), "Memory0");

  ULONG address = 0;
  std::string name;
  // Register names are matched without regard to case; the entry is written PC.
  EXPECT_TRUE(mcu->GetRegAddrFromName("pc", address));
  EXPECT_EQ(address, 0x20u);
  // The search through Registers ends at the sub-key Stop, so an entry placed after a sub-key is
  // not found.
  EXPECT_FALSE(mcu->GetRegAddrFromName("LR", address));  // after the sub-key
  EXPECT_TRUE(mcu->GetRegNameFromAddr(0x10, name));
  EXPECT_EQ(name, "R0");
  EXPECT_TRUE(mcu->GetCpuDbName(name));
  EXPECT_EQ(name, "db1");

  // SetType without a change does nothing; a missing step key is no error.
  const std::string before = Cfg();
  EXPECT_TRUE(mcu->SetType("ARM", "CMSIM", "B1", false));
  // The whole file is compared, so an unnecessary write that changes any entry would be noticed.
  EXPECT_EQ(Cfg(), before);
  // CMSIM has no key Z9. The step is taken over all the same, and the entries that came from B1
  // are no longer found.
  EXPECT_TRUE(mcu->SetType("ARM", "CMSIM", "Z9", false));
  EXPECT_EQ(Text(&IZEBMcuInfo::GetStep, mcu), "Z9");
  EXPECT_EQ(mcu->QueryStringEntry(platform::Bstr("StepEntry").Get(), &text), S_FALSE);
  // The text "(other)" stands for no step: the Step line is removed from the file and not written
  // with this text.
  EXPECT_TRUE(mcu->SetType("ARM", "CMSIM", "(other)", false));
  EXPECT_EQ(Cfg().find("Step="), std::string::npos);

  // The private configuration of one name is one object.
  platform::ComPtr<DIZEBStorage> first, second;
  ASSERT_EQ(mcu->AccPrivateConfig(platform::Bstr("Tool").Get(), &first), S_OK);
  ASSERT_EQ(mcu->AccPrivateConfig(platform::Bstr("Tool").Get(), &second), S_OK);
  // Pointers are compared, not contents: two callers with the same name share one storage object,
  // so they see each other's changes.
  EXPECT_EQ(first.Get(), second.Get());
}

TEST_F(InfoObjectsTest, ExternalDevicesAndTheDispatchLookups) {
  // The sections exist before the devices are added; the calls below enter their names in the
  // MemDevs list.
  CoZEBMcuInfo* mcu = LoadOne("ARM", "CMSIM", "[M.Memory10]\n[M.Memory1]\n");
  ASSERT_NE(mcu, nullptr);
  // One name is the beginning of the other, so a removal that merely searched for the text Memory1
  // would damage Memory10.
  EXPECT_TRUE(mcu->AddMemDev("Memory10"));
  EXPECT_TRUE(mcu->AddMemDev("Memory1"));
  EXPECT_NE(Cfg().find("MemDevs=Memory10,Memory1"), std::string::npos) << Cfg();
  EXPECT_TRUE(mcu->RemoveMemDev(mcu->FindMemDev("Memory1")));
  // The newline belongs to the search text: nothing, not even a comma, may remain behind Memory10.
  EXPECT_NE(Cfg().find("MemDevs=Memory10\n"), std::string::npos) << Cfg();
  // The call reports success although the device stays, so the count below is what proves it:
  // FLASH, RAM and Memory10 make 3.
  EXPECT_TRUE(mcu->RemoveMemDev(mcu->GetMemDev(0)));  // an internal device stays
  ULONG count = 0;
  mcu->GetNumOfMemDevs(&count);
  EXPECT_EQ(count, 3u);

  platform::ComPtr<DIZEBCoreInfo> core;
  // A string is taken as a name even when it looks like a number; the integer 2 in the next call
  // is an index. Both miss with S_FALSE, while an empty name is an invalid argument.
  EXPECT_EQ(mcu->GetCoreInfoEx(platform::Variant("2"), &core), S_FALSE);  // a name
  EXPECT_EQ(mcu->GetCoreInfoEx(platform::Variant(2), &core), S_FALSE);    // an index past the end
  EXPECT_EQ(mcu->GetCoreInfoEx(platform::Variant(0), &core), S_OK);
  EXPECT_EQ(mcu->GetCoreInfoEx(platform::Variant("C0"), &core), S_OK);  // the visible name
  EXPECT_EQ(mcu->GetCoreInfoEx(platform::Variant(""), &core), E_INVALIDARG);
  platform::ComPtr<DIZEBMemDevInfo> device;
  EXPECT_EQ(mcu->GetMemDevInfoEx(platform::Variant("ram"), &device), S_OK);

  // Enabling needs family and type; the message is the thread's error information.
  EXPECT_TRUE(mcu->SetEnabled(true, true));
  EXPECT_NE(Cfg().find("Enabled=1"), std::string::npos);
}

TEST_F(InfoObjectsTest, CoresMastersProtocolsAndEnableRules) {
  // The protocol is set in the core's own section, so that slaves created below have one to
  // inherit.
  CoZEBMcuInfo* mcu = LoadOne("ARM", "CMSIM", "[M.Core]\nProtocol=JTAG\n");
  ASSERT_NE(mcu, nullptr);
  CoZEBCoreInfo* master = mcu->GetCore(0);
  ASSERT_NE(master, nullptr);
  platform::Bstr text;
  EXPECT_EQ(master->GetVisibleName(1, &text), S_OK);
  // With 1 the controller's name is put in front, as opposed to 0, which is used for the slaves
  // below and gives the plain name.
  EXPECT_EQ(text.Utf8(), "M.C0");
  ULONG start = 0;
  EXPECT_EQ(master->GetCodeRamStartGlobal(&start), S_OK);
  // The description has no direct entry for the code RAM; the value is that of PsprBaseAddr.
  EXPECT_EQ(start, 0x1000u);  // from the alternative entry
  EXPECT_EQ(master->GetDataRamStartLocal(&start), S_OK);
  // There is no entry to draw on here. The call still succeeds, and 0xFFFFFFFF tells the caller
  // that the address is not known.
  EXPECT_EQ(start, 0xFFFFFFFFu);

  // Slaves: the "Dravo" master name is the core named "Core"; without Master the first of
  // Masters; a slave without a protocol takes its master's.
  CInfoStgChain description;
  // The slaves are built from the description of Core, so they also carry its VisibleName C0 and
  // its Masters list.
  ASSERT_TRUE(local_->OpenTypeDescription("Types.ARM.CMSIM.Core", description));
  // Three ways to choose a master: a name beginning with Dravo, no Master entry, and a name that
  // matches no core.
  const struct {
    const char* config;
    bool attached;
  } cases[] = {{"Master=Dravo2\n", true}, {"", true}, {"Master=Nobody\n", false}};
  for (const auto& c : cases) {
    // The slave gets a file of its own, so its entries do not mix with the loaded controller's
    // configuration.
    const std::string cfg =
        WriteCfg(std::string("[Main]\nSignature=ZEB_TARGBASE_2.0\n[S]\n") + c.config, "slave.cfg");
    CZEBStorageHandlerWrapper handler;
    CZEBStorageWrapper root, key;
    ASSERT_TRUE(handler.Create());
    ASSERT_TRUE(handler.OpenFile(ZEBStorageIni, cfg.c_str(), FALSE, FALSE, root));
    ASSERT_TRUE(root.OpenKey("S", TRUE, key));
    platform::ComPtr<CoZEBCoreInfo> slave;
    ASSERT_EQ(platform::CreateInstance(&slave), S_OK);
    local_->SetEditMode(false);  // a master that is not found is reported
    // Init succeeds in the third case too; the missing master shows in GetMasterInfo and when the
    // slave is enabled.
    ASSERT_TRUE(slave->Init(local_.Get(), mcu, description, key, false, "S", "CORTEX", "CORTEXM3"));
    platform::ComPtr<IZEBCoreInfo> found;
    EXPECT_EQ(slave->GetMasterInfo(&found) == S_OK, c.attached) << c.config;
    platform::Bstr shown;
    EXPECT_EQ(slave->GetVisibleName(0, &shown), S_OK);
    // Since C0 is taken, the slave falls back to its key name S.
    EXPECT_EQ(shown.Utf8(), "S");  // its visible name C0 is the master's already
    if (c.attached) {
      // The slave's section has no Protocol entry, so JTAG can only come from the master.
      EXPECT_EQ(slave->Protocol(), "JTAG");
      EXPECT_EQ(slave->SetEnabled(true), false);  // its master is disabled: 33041
      EXPECT_NE(LastError().find("Selected master must be enabled!"), std::string::npos);
    } else {
      EXPECT_FALSE(slave->SetEnabled(true));  // no master: 33040
      EXPECT_NE(LastError().find("No master selected!"), std::string::npos);
    }
    // Unlinks the slave from its master. The count of slaves further down relies on it: a slave
    // left linked here would be counted there.
    slave->Deinit();
  }
  // Back to the mode that LoadOne sets, as the steps below change the configuration again.
  local_->SetEditMode(true);

  // Has to come before the next block, because a slave can be enabled only while its master is.
  EXPECT_TRUE(master->SetEnabled(true));
  EXPECT_TRUE(mcu->Enabled());  // enabling a core enables its controller

  // An enabled slave keeps its master enabled.
  {
    const std::string cfg = WriteCfg("[Main]\nSignature=ZEB_TARGBASE_2.0\n[S]\nMaster=Core\n", "slave.cfg");
    CZEBStorageHandlerWrapper handler;
    CZEBStorageWrapper root, key;
    ASSERT_TRUE(handler.Create());
    ASSERT_TRUE(handler.OpenFile(ZEBStorageIni, cfg.c_str(), FALSE, FALSE, root));
    ASSERT_TRUE(root.OpenKey("S", TRUE, key));
    platform::ComPtr<CoZEBCoreInfo> slave;
    ASSERT_EQ(platform::CreateInstance(&slave), S_OK);
    ASSERT_TRUE(slave->Init(local_.Get(), mcu, description, key, false, "S", "CORTEX", "CORTEXM3"));
    EXPECT_TRUE(slave->SetEnabled(true));
    ULONG slaves = 0;
    EXPECT_EQ(master->GetNumOfSlaves(&slaves), S_OK);
    // Exactly one: the slaves of the loop above were detached by Deinit.
    EXPECT_EQ(slaves, 1u);
    // A protocol change re-initialises the master in place: the slave stays linked both ways.
    EXPECT_TRUE(master->SetProtocol("JTAG")) << LastError();
    EXPECT_EQ(master->GetNumOfSlaves(&slaves), S_OK);
    EXPECT_EQ(slaves, 1u);
    platform::ComPtr<IZEBCoreInfo> linked;
    EXPECT_EQ(slave->GetMasterInfo(&linked), S_OK);
    // Refused while S is enabled; the message lists the slaves that stand in the way.
    EXPECT_FALSE(master->SetEnabled(false));
    EXPECT_NE(LastError().find("Can not disable master since the slaves (S) are enabled!"), std::string::npos);
    // With the slave detached, nothing holds the master any longer and the call below may disable
    // it.
    slave->Deinit();
  }
  EXPECT_TRUE(master->SetEnabled(false));
  std::string list;
  EXPECT_TRUE(master->GetMasterList(list));
  // The list is returned as written, blanks included; they are ignored when names are looked up,
  // as Core was found above.
  EXPECT_EQ(list, " Core , Opt");
}

TEST_F(InfoObjectsTest, MasterEnableRulesAndProtocolLists) {
  // No Protocol entry this time, so the core starts without one.
  CoZEBMcuInfo* mcu = LoadOne("ARM", "CMSIM");
  ASSERT_NE(mcu, nullptr);
  CoZEBCoreInfo* core = mcu->GetCore(0);
  EXPECT_FALSE(core->SetEnabled(true));  // a master without a protocol
  EXPECT_NE(LastError().find("No protocol selected!"), std::string::npos);
  // Records a row as index, name, description, and a plus sign when the protocol offers a setup.
  struct Lister : IProtocolLister {
    std::vector<std::string> rows;
    void Clear() override { rows.clear(); }
    void Add(int index, const std::string& name, const std::string& description, bool canSetup) override {
      rows.push_back(std::to_string(index) + name + "=" + description + (canSetup ? "+" : ""));
    }
  } lister;
  EXPECT_TRUE(core->ListProtocols(lister));
  // Three protocols are listed for the core and one row remains, without a plus sign. The index
  // counts from 0.
  EXPECT_EQ(lister.rows, std::vector<std::string>{"0JTAG=Jtag"});  // SWD is not installed, HID hidden
  EXPECT_TRUE(core->SetProtocol("JTAG"));
  // Fetched again after the protocol change, so that what follows works on the core the controller
  // now holds.
  core = mcu->GetCore(0);
  platform::Bstr name;
  EXPECT_EQ(core->GetProtName(&name), S_OK);
  EXPECT_EQ(name.Utf8(), "JTAG");
  EXPECT_TRUE(core->SetEnabled(true));
  GUID clsid{};
  // The core has no TargIntf entry of its own; the class belongs to KRV.StorageHandler, named by
  // the JTAG protocol.
  EXPECT_EQ(core->GetTargIntfGuid(&clsid), S_OK);  // the protocol's target interface
  EXPECT_EQ(core->GetSymEngGuid(&clsid), E_FAIL);
  EXPECT_NE(LastError().find("Internal error 01000011h"), std::string::npos);
  // NOPE is not a key under Protocols, so it is refused with a message.
  EXPECT_FALSE(core->SetProtocol("NOPE"));
  EXPECT_NE(LastError().find("Unknown 'Protocol' entry 'NOPE'"), std::string::npos);

  mcu = LoadOne("ARM", "BRAVE");
  ASSERT_NE(mcu, nullptr);
  // The core has no protocol and no Protocols list, the state in which the CORTEX core was refused
  // above.
  EXPECT_TRUE(mcu->GetCore(0)->SetEnabled(true));  // family Bravel needs no protocol
  ULONG size = 0;
  EXPECT_EQ(mcu->GetCore(0)->GetWordSize(&size), S_OK);
  // The type key B16 is empty; the size comes from its family key Bravel.
  EXPECT_EQ(size, 16u);
}

TEST_F(InfoObjectsTest, MemoryDeviceRangesVariantsAndDrivers) {
  // The step A0 has no key in CMSIM, but the flash device's Driver key has an entry of that name.
  CoZEBMcuInfo* mcu = LoadOne("ARM", "CMSIM", "Step=A0\n");
  ASSERT_NE(mcu, nullptr);
  CoZEBMemDevInfo* flash = mcu->GetMemDev(0);
  CoZEBMemDevInfo* ram = mcu->GetMemDev(1);
  using Ranges = std::vector<std::array<ULONG, 3>>;
  // Flattens each range to size, first start and second start, so that whole lists can be compared
  // at once.
  auto ranges = [](CoZEBMemDevInfo* device) {
    Ranges out;
    for (const auto& r : device->Ranges()) out.push_back({r.size, r.start[0], r.start[1]});
    return out;
  };
  // Range 0 has no second start and repeats the first, 0x100, while range 1 has both.
  EXPECT_EQ(ranges(flash), (Ranges{{0x1000, 0x100, 0x100}, {0x100, 0x2000, 0x8000}}));  // MapVars 2
  EXPECT_EQ(ranges(ram), (Ranges{{0x100, 0x20000000, 0x30000000}}));                    // MapVars 5 reads two
  platform::Bstr text;
  EXPECT_EQ(flash->QueryDriver(&text), S_OK);
  // The entry named after the step goes before Def.
  EXPECT_EQ(text.Utf8(), "drv-a0");
  ULONG start = 0;
  EXPECT_EQ(flash->GetRangeStart(1, 1, &start), S_OK);
  EXPECT_EQ(start, 0x8000u);
  // Two variants exist, 0 and 1, so 2 is out of range.
  EXPECT_EQ(flash->GetRangeStart(1, 2, &start), E_INVALIDARG);
  EXPECT_EQ(ram->GetDescription(&text), S_OK);
  EXPECT_EQ(text.Utf8(), "Ram");

  mcu = LoadOne("ARM", "CMSIM", "Step=B1\n");
  EXPECT_EQ(mcu->GetMemDev(0)->QueryDriver(&text), S_OK);
  EXPECT_EQ(text.Utf8(), "drv-def");  // no entry for step B1: Def

  // An external device: a size without a start is reported and leaves a record of zeros.
  mcu = LoadOne("ARM", "CMSIM",
                "MemDevs=X\n[M.X]\nRange0Size=0x10\nRange1Size=0x10\nRange1Start=0x100\n"
                "Range2Size=0x10\nRange2Start=0x108\n");
  ASSERT_TRUE(mcu->AddMemDev("X"));
  CoZEBMemDevInfo* x = mcu->FindMemDev("X");
  // Range 1 covers 0x100 to 0x10F, so a range from 0x108 collides and gets no record, unlike range
  // 0, whose record of zeros keeps its place in the list.
  EXPECT_EQ(ranges(x), (Ranges{{0, 0, 0}, {0x10, 0x100, 0x100}}));  // range 2 overlaps range 1
  LONG answer = 7;
  EXPECT_EQ(x->IsOnChip(&answer), S_OK);
  // 1 stands for no in this call: a device from the configuration is not on the chip.
  EXPECT_EQ(answer, 1);
  EXPECT_EQ(x->IsEnabled(&answer), S_OK);
  EXPECT_EQ(answer, 1);  // disabled

  EXPECT_EQ(x->AddRange(0x108, 0x10), E_INVALIDARG);  // overlaps
  // 0x110 is the first address behind range 1, whose end is 0x100 + 0x10, so the two touch without
  // sharing a byte.
  EXPECT_EQ(x->AddRange(0x110, 0x10), S_OK);          // adjacent
  EXPECT_EQ(x->AddRange(0x200, 0x10), S_OK);
  // Removes the record of zeros; the ranges behind it move down by one.
  EXPECT_EQ(x->RemoveRange(ULONG{0}), S_OK);
  EXPECT_EQ(ranges(x), (Ranges{{0x10, 0x100, 0x100}, {0x10, 0x110, 0x110}, {0x10, 0x200, 0x200}}));
  const std::string cfg = Cfg();
  // The range at 0x200 was the fourth, number 3, and is now number 2. The file has to be
  // renumbered with it, and no Range3 entry may be left over.
  EXPECT_NE(cfg.find("Range2Start=0x200"), std::string::npos) << cfg;
  EXPECT_EQ(cfg.find("Range3"), std::string::npos) << cfg;
  EXPECT_EQ(x->SetEnabled(1), S_OK);
  EXPECT_EQ(x->IsEnabled(&answer), S_OK);
  // The inverted answer again: 0 after enabling, where it was 1 before.
  EXPECT_EQ(answer, 0);

  EXPECT_EQ(mcu->GetMemDev(0)->SetRangeSize(0, 0x10), E_FAIL) << "internal ranges are the description's";
  // 0xFFFFFFFF is accepted as a start and marks the range as having none. Reading it back yields
  // S_FALSE with that value, and a size can no longer be set for it.
  EXPECT_EQ(x->SetRangeStart(0, 0, 0xFFFFFFFF), S_OK);
  EXPECT_EQ(x->GetRangeStart(0, 0, &start), S_FALSE);
  EXPECT_EQ(start, 0xFFFFFFFFu);
  EXPECT_EQ(x->SetRangeSize(0, 0x20), E_INVALIDARG);  // a range without a start
  while (!x->Ranges().empty()) x->RemoveRange(ULONG{0});
  // The loop above took out the remaining ranges, so the call is refused on account of the empty
  // list.
  EXPECT_FALSE(x->SetEnabled(false));
  EXPECT_NE(LastError().find("Range list is empty !"), std::string::npos);
}

}  // namespace
