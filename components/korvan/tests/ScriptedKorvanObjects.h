// Test equipment: scripted fakes of the server's automation objects. Every member records its
// call as "Name(arguments)" in calls and answers the HRESULT scripted for its name in results
// (S_OK by default); an out-parameter gets the value scripted for the name in outs (left as the
// caller preset it when none is scripted). The server and module fakes fire their events through
// FireEvent.
#pragma once

#include <map>
#include <string>
#include <vector>

#include "interfaces/ZEBKorvan.h"
#include "platform/com/ConnectionPoint.h"
#include "platform/com/Object.h"

// Plain C++ base mixed into the fakes, so each fake object has its own script and its own record.
// A member that has an out-parameter calls Out first and Called second, both with its own name as
// the key. A key in results or outs that matches no member name is simply never looked up, and the
// default answer applies without a warning, so spelling matters.
class CScriptedMembers {
 public:
  // Looked up after the out-parameter has been written. A scripted E_FAIL therefore does not hold
  // back a value in outs: to test a caller that gets a failure and no value, leave the outs entry
  // out.
  std::map<std::string, HRESULT> results;
  // The key is the member name alone, without the arguments. With one entry for "get_Sector",
  // get_Sector(0) and get_Sector(1) both hand out the same object; to answer differently, the test
  // must change the entry between the two calls.
  std::map<std::string, platform::Variant> outs;
  // Holds the input arguments only; out-parameters do not appear. The class only appends, so a
  // test interested in a later step clears the list or remembers its size first. Order is known
  // within one object, not between two fakes, since each has its own list.
  std::vector<std::string> calls;

  // The calls of one member name, in order.
  std::vector<std::string> CallsOf(const std::string& name) const;

 protected:
  // With the name WriteMem and the texts 0x20000000, I4:5 and 4 it records
  // "WriteMem(0x20000000,I4:5,4)"; with no arguments the brackets stay empty, as in "Cancel()".
  // Commas inside a string argument are not escaped, so compare whole lines rather than splitting
  // them.
  HRESULT Called(const char* name, std::initializer_list<std::string> args);
  // The static type of the argument picks the overload and with it the format: a LONG of 16 is
  // recorded as "16", a ULONG of 16 as "0x10". Changing a parameter's type in an interface
  // therefore changes the text that tests compare.
  static std::string Arg(LONG value);
  static std::string Arg(ULONG value);
  static std::string Arg(BSTR value);
  // Puts the type in front of the value, so the number 0 ("I4:0") and the string 0 ("BSTR:0") stay
  // distinct. Types without a case of their own lose their value: a VT_UI4 of any size is recorded
  // as "VT:19".
  static std::string Arg(const VARIANT& value);
  // Also takes IDispatch and other derived interface pointers, which convert to IUnknown. Only
  // null or not null is recorded, so a test cannot tell from the text which object was passed.
  static std::string Arg(IUnknown* value);
  static std::string Arg(VARIANT_BOOL value);
  // All these overloads accept a null pointer and then write nothing; the call is still recorded
  // and answered by Called.
  void Out(const char* name, LONG* out);
  void Out(const char* name, ULONG* out);
  void Out(const char* name, BSTR* out);
  void Out(const char* name, VARIANT* out);
  void Out(const char* name, VARIANT_BOOL* out);
  // Needs an overload of its own because IDispatch** does not convert to IUnknown**. The scripted
  // variant must be a VT_DISPATCH with a non-null object; with a VT_UNKNOWN the caller's pointer
  // stays as it was.
  void Out(const char* name, IDispatch** out);
  void Out(const char* name, IUnknown** out);
  void Out(const char* name, HWND* out);
  void Out(const char* name, DIZEBStorage** out);
  // Returns null when nothing is scripted, otherwise a pointer into outs. It stays valid while
  // other entries are added, but not once its own entry is erased.
  const platform::Variant* Scripted(const char* name) const;
};

// Stands in for one flash module. It has no flash, sectors or settings behind it: setters and
// commands only leave a record, and getters answer from outs, so a test must script each state it
// wants the caller to see, including the state that a command would have led to.
class CFakeFlashMod : public platform::ObjectRoot,
                      public platform::DispatchImpl<DIZEBFlashMod>,
                      public platform::ConnectionPointContainerImpl,
                      public CScriptedMembers {
 public:
  // QueryInterface finds only what is listed here. CScriptedMembers is not a COM interface and has
  // no entry, so a test needs a pointer to the concrete class to reach results, outs and calls.
  BEGIN_COM_MAP(CFakeFlashMod)
    COM_INTERFACE_ENTRY(DIZEBFlashMod)
    COM_INTERFACE_ENTRY(IDispatch)
    COM_INTERFACE_ENTRY(IConnectionPointContainer)
  END_COM_MAP()

  platform::DispEventSource events{this, DIID__DZEBFlashModEvents};

  // The pattern for every getter below: write the scripted value, then record the call and return
  // the scripted code. Both strings must equal the member name, or the value and the result would
  // be looked up under different keys.
  HRESULT get_Name(BSTR* name) override { Out("get_Name", name); return Called("get_Name", {}); }
  HRESULT get_Description(BSTR* text) override { Out("get_Description", text); return Called("get_Description", {}); }
  HRESULT get_Enabled(LONG* enabled) override { Out("get_Enabled", enabled); return Called("get_Enabled", {}); }
  // Does not feed get_Enabled: after put_Enabled(0) the getter still answers whatever outs holds
  // for "get_Enabled".
  HRESULT put_Enabled(LONG enabled) override { return Called("put_Enabled", {Arg(enabled)}); }
  // The parameter name is recorded but does not select the answer. A caller that reads two
  // parameters in a row gets the same scripted value for both.
  HRESULT get_ConfigParam(BSTR name, VARIANT* value) override { Out("get_ConfigParam", value); return Called("get_ConfigParam", {Arg(name)}); }
  HRESULT put_ConfigParam(BSTR name, VARIANT value) override { return Called("put_ConfigParam", {Arg(name), Arg(value)}); }
  HRESULT get_InternalValue(BSTR name, VARIANT* value) override { Out("get_InternalValue", value); return Called("get_InternalValue", {Arg(name)}); }
  HRESULT GetNumOfRemapRanges(LONG* count) override { Out("GetNumOfRemapRanges", count); return Called("GetNumOfRemapRanges", {}); }
  // Start, size and offset have separate entries in outs, each shared by all indexes. With a count
  // of 2 scripted, a caller looping over the table sees two identical ranges.
  HRESULT GetRemapRangeStart(LONG index, VARIANT* value) override { Out("GetRemapRangeStart", value); return Called("GetRemapRangeStart", {Arg(index)}); }
  HRESULT GetRemapRangeSize(LONG index, VARIANT* value) override { Out("GetRemapRangeSize", value); return Called("GetRemapRangeSize", {Arg(index)}); }
  HRESULT GetRemapRangeOffset(LONG index, VARIANT* value) override { Out("GetRemapRangeOffset", value); return Called("GetRemapRangeOffset", {Arg(index)}); }
  HRESULT ClearRemapRangeTable() override { return Called("ClearRemapRangeTable", {}); }
  // Leaves the scripted count alone. Three VT_I4 values 0, 4096 and 8192 are recorded as
  // "AddRemapRange(I4:0,I4:4096,I4:8192)", which is what a test checks instead of reading the
  // table back.
  HRESULT AddRemapRange(VARIANT start, VARIANT size, VARIANT offset) override { return Called("AddRemapRange", {Arg(start), Arg(size), Arg(offset)}); }
  HRESULT get_IsReady(LONG* ready) override { Out("get_IsReady", ready); return Called("get_IsReady", {}); }
  // Despite the name it succeeds by default like the other members; a test that wants E_NOTIMPL
  // has to put it into results.
  HRESULT Unimplemented1(LONG argument) override { return Called("Unimplemented1", {Arg(argument)}); }
  HRESULT get_NumOfSectors(LONG* count) override { Out("get_NumOfSectors", count); return Called("get_NumOfSectors", {}); }
  // Hands out the scripted object with an extra reference, whatever the index, and does no range
  // check against get_NumOfSectors. An index past the end fails only if the test scripts a
  // failure.
  HRESULT get_Sector(LONG index, IDispatch** sector) override { Out("get_Sector", sector); return Called("get_Sector", {Arg(index)}); }
  HRESULT get_Unimplemented2(LONG* value) override { Out("get_Unimplemented2", value); return Called("get_Unimplemented2", {}); }
  HRESULT get_Unimplemented3(LONG argument, LONG* value) override { Out("get_Unimplemented3", value); return Called("get_Unimplemented3", {Arg(argument)}); }
  HRESULT get_NumOfSections(LONG* count) override { Out("get_NumOfSections", count); return Called("get_NumOfSections", {}); }
  HRESULT get_Section(LONG index, IDispatch** section) override { Out("get_Section", section); return Called("get_Section", {Arg(index)}); }
  HRESULT ClearLoadedData(LONG flag) override { return Called("ClearLoadedData", {Arg(flag)}); }
  HRESULT get_ChipProtectionActive(LONG* active) override { Out("get_ChipProtectionActive", active); return Called("get_ChipProtectionActive", {}); }
  // The capability answers do not gate the commands. EraseChip succeeds by default even with a
  // scripted 0 here, so a caller that should respect the capability is checked by looking for
  // "EraseChip()" in calls.
  HRESULT get_CanEraseChip(LONG* can) override { Out("get_CanEraseChip", can); return Called("get_CanEraseChip", {}); }
  HRESULT get_CanEraseSector(LONG* can) override { Out("get_CanEraseSector", can); return Called("get_CanEraseSector", {}); }
  HRESULT get_ReservedCapability(LONG* can) override { Out("get_ReservedCapability", can); return Called("get_ReservedCapability", {}); }
  HRESULT get_CanProgram(LONG* can) override { Out("get_CanProgram", can); return Called("get_CanProgram", {}); }
  HRESULT get_CanRead(LONG* can) override { Out("get_CanRead", can); return Called("get_CanRead", {}); }
  HRESULT get_CanVerify(LONG* can) override { Out("get_CanVerify", can); return Called("get_CanVerify", {}); }
  HRESULT get_CanCalcCheckSum(LONG* can) override { Out("get_CanCalcCheckSum", can); return Called("get_CanCalcCheckSum", {}); }
  HRESULT get_CanEmptyTest(LONG* can) override { Out("get_CanEmptyTest", can); return Called("get_CanEmptyTest", {}); }
  HRESULT get_CanProtectChip(LONG* can) override { Out("get_CanProtectChip", can); return Called("get_CanProtectChip", {}); }
  HRESULT get_CanProtectSector(LONG* can) override { Out("get_CanProtectSector", can); return Called("get_CanProtectSector", {}); }
  HRESULT get_FamilyCapability1(LONG* can) override { Out("get_FamilyCapability1", can); return Called("get_FamilyCapability1", {}); }
  HRESULT get_FamilyCapability2(LONG* can) override { Out("get_FamilyCapability2", can); return Called("get_FamilyCapability2", {}); }
  HRESULT get_FamilyCapability3(LONG* can) override { Out("get_FamilyCapability3", can); return Called("get_FamilyCapability3", {}); }
  HRESULT get_FamilyCapability4(LONG* can) override { Out("get_FamilyCapability4", can); return Called("get_FamilyCapability4", {}); }
  HRESULT EraseChip() override { return Called("EraseChip", {}); }
  // The index is recorded as a decimal LONG, so -1 shows up as "EraseSector(-1)" and is not
  // rejected.
  HRESULT EraseSector(LONG index) override { return Called("EraseSector", {Arg(index)}); }
  HRESULT EraseSelectedSectors() override { return Called("EraseSelectedSectors", {}); }
  HRESULT Unimplemented4(LONG argument) override { return Called("Unimplemented4", {Arg(argument)}); }
  HRESULT Unimplemented5() override { return Called("Unimplemented5", {}); }
  HRESULT ProgramSections() override { return Called("ProgramSections", {}); }
  // The number of differences and the result code are scripted apart, so a test can combine S_OK
  // with 3 differences or a failure with 0. A null file name is recorded as
  // "VerifySections(null)", and no file is written.
  HRESULT VerifySections(BSTR logFile, LONG* differences) override { Out("VerifySections", differences); return Called("VerifySections", {Arg(logFile)}); }
  // The checksum is not computed from the start value; both arguments are only recorded and the
  // scripted number comes back unchanged.
  HRESULT CalcSectionsCheckSum(LONG onTarget, LONG startValue, LONG* checksum) override { Out("CalcSectionsCheckSum", checksum); return Called("CalcSectionsCheckSum", {Arg(onTarget), Arg(startValue)}); }
  HRESULT CalcCheckSum(LONG startValue, LONG* checksum) override { Out("CalcCheckSum", checksum); return Called("CalcCheckSum", {Arg(startValue)}); }
  HRESULT Unimplemented6() override { return Called("Unimplemented6", {}); }
  HRESULT Unimplemented7() override { return Called("Unimplemented7", {}); }
  HRESULT Unimplemented8(LONG argument) override { return Called("Unimplemented8", {Arg(argument)}); }
  HRESULT Unimplemented9() override { return Called("Unimplemented9", {}); }
  HRESULT EmptyTestChip(LONG* empty) override { Out("EmptyTestChip", empty); return Called("EmptyTestChip", {}); }
  // Shares nothing with EmptyTestChip or EmptyTestSelectedSectors: each of the three has its own
  // key and needs its own entry in outs.
  HRESULT EmptyTestSector(LONG index, LONG* empty) override { Out("EmptyTestSector", empty); return Called("EmptyTestSector", {Arg(index)}); }
  HRESULT EmptyTestSelectedSectors(LONG* empty) override { Out("EmptyTestSelectedSectors", empty); return Called("EmptyTestSelectedSectors", {}); }
  HRESULT ProtectChip() override { return Called("ProtectChip", {}); }
  HRESULT ProtectSector(LONG index) override { return Called("ProtectSector", {Arg(index)}); }
  HRESULT ProtectSelectedSectors() override { return Called("ProtectSelectedSectors", {}); }
  // Does not change what get_ProtectionInstalled or get_ReadProtectionInstalled answer; the test
  // scripts those after the call if the caller reads them again.
  HRESULT InstallProtection(LONG globalProtection, LONG areas) override { return Called("InstallProtection", {Arg(globalProtection), Arg(areas)}); }
  HRESULT RemoveProtection() override { return Called("RemoveProtection", {}); }
  HRESULT DisableProtection() override { return Called("DisableProtection", {}); }
  HRESULT get_ProtectionInstalled(LONG* installed) override { Out("get_ProtectionInstalled", installed); return Called("get_ProtectionInstalled", {}); }
  HRESULT get_ReadProtectionInstalled(LONG* installed) override { Out("get_ReadProtectionInstalled", installed); return Called("get_ReadProtectionInstalled", {}); }
  HRESULT get_ReadProtectionDisabled(LONG* disabled) override { Out("get_ReadProtectionDisabled", disabled); return Called("get_ReadProtectionDisabled", {}); }
  // A scripted nonzero value stays until the test changes it, and Cancel does not reset it. A
  // caller that polls until the module is idle would loop without end unless the entry is changed,
  // for example from another callback.
  HRESULT get_IsBusy(LONG* busy) override { Out("get_IsBusy", busy); return Called("get_IsBusy", {}); }
  HRESULT Cancel() override { return Called("Cancel", {}); }
  // Opens no window and returns at once. The parent is a LONG here, not an HWND, and is recorded
  // in decimal.
  HRESULT ShowSetup(LONG parent, LONG* changed) override { Out("ShowSetup", changed); return Called("ShowSetup", {Arg(parent)}); }
  HRESULT Unimplemented10(LONG argument) override { return Called("Unimplemented10", {Arg(argument)}); }
  HRESULT ShowInfo(LONG parent) override { return Called("ShowInfo", {Arg(parent)}); }
  HRESULT ShowSWProtection(LONG parent, LONG* changed) override { Out("ShowSWProtection", changed); return Called("ShowSWProtection", {Arg(parent)}); }
  // A key of its own, separate from "get_ConfigParam". A test that scripts only one of the two can
  // tell by the answer, and by the recorded name, which variant the caller used.
  HRESULT get_ConfigParam2(BSTR name, VARIANT* value) override { Out("get_ConfigParam2", value); return Called("get_ConfigParam2", {Arg(name)}); }
  HRESULT put_ConfigParam2(BSTR name, VARIANT value) override { return Called("put_ConfigParam2", {Arg(name), Arg(value)}); }
  HRESULT get_InternalValue2(BSTR name, VARIANT* value) override { Out("get_InternalValue2", value); return Called("get_InternalValue2", {Arg(name)}); }
  HRESULT get_Sector2(LONG index, IDispatch** sector) override { Out("get_Sector2", sector); return Called("get_Sector2", {Arg(index)}); }
  HRESULT get_Unimplemented3_2(LONG argument, LONG* value) override { Out("get_Unimplemented3_2", value); return Called("get_Unimplemented3_2", {Arg(argument)}); }
  HRESULT get_Section2(LONG index, IDispatch** section) override { Out("get_Section2", section); return Called("get_Section2", {Arg(index)}); }
  HRESULT FamilyCommand(LONG argument) override { return Called("FamilyCommand", {Arg(argument)}); }
  HRESULT ShowSetupEx(LONG parent, LONG start, LONG* changed) override { Out("ShowSetupEx", changed); return Called("ShowSetupEx", {Arg(parent), Arg(start)}); }
  // The answer does not depend on the address, so start and end are two fixed values per script.
  // The caller's VARIANT must be initialized because it is cleared before the copy.
  HRESULT GetSectorRangeStart(VARIANT address, VARIANT* start) override { Out("GetSectorRangeStart", start); return Called("GetSectorRangeStart", {Arg(address)}); }
  HRESULT GetSectorRangeEnd(VARIANT address, VARIANT* end) override { Out("GetSectorRangeEnd", end); return Called("GetSectorRangeEnd", {Arg(address)}); }
  // Takes no reference to the object; the record shows only "object" or "null".
  HRESULT put_Unimplemented11(IUnknown* object) override { return Called("put_Unimplemented11", {Arg(object)}); }
  HRESULT Unimplemented12() override { return Called("Unimplemented12", {}); }
};

// Stands in for the server, with both its automation interface and its component interface on one
// object. Both sides share the same results, outs and calls, so a test sees the automation calls
// and the recorded component calls in one sequence. Members shared by name with CFakeFlashMod,
// such as EraseChip, are kept apart because each object has its own list.
class CFakeKorvan : public platform::ObjectRoot,
                    public platform::DispatchImpl<DIZEBKorvan>,
                    public IZEBKorvan,
                    public platform::ConnectionPointContainerImpl,
                    public CScriptedMembers {
 public:
  // Lists the interfaces of both branches and the connection points. A base added to the class
  // stays out of reach of QueryInterface until it gets an entry here too.
  BEGIN_COM_MAP(CFakeKorvan)
    COM_INTERFACE_ENTRY(DIZEBKorvan)
    COM_INTERFACE_ENTRY(IDispatch)
    COM_INTERFACE_ENTRY(IZEBKorvan)
    COM_INTERFACE_ENTRY(IZEBComponent)
    COM_INTERFACE_ENTRY(IConnectionPointContainer)
  END_COM_MAP()

  platform::DispEventSource events{this, DIID__DZEBKorvanEvents};
  // A second source beside events: this one is typed by _IZEBComponentEvents, the other is set up
  // with a dispatch interface ID. A test fires the source that belongs to the interface its
  // listener implements.
  platform::EventSource<_IZEBComponentEvents> componentEvents{this};

  // ---- IZEBComponent: only what the wrapper's tests reach ----
  HRESULT GetName(BSTR*, BSTR*) override { return E_NOTIMPL; }
  // This overload and its neighbours up to Test_IZEBComponent bypass the script: they return
  // E_NOTIMPL and leave no trace in calls. An entry for "GetVersion" affects only the overload
  // with a single BSTR further down.
  HRESULT GetVersion(IZEBVersionInfo**, BSTR*) override { return E_NOTIMPL; }
  HRESULT ShowAbout(HWND) override { return E_NOTIMPL; }
  HRESULT SetLogLevel(ULONG, IZEBLogSink*) override { return E_NOTIMPL; }
  HRESULT SetErrorInfoSink(IZEBErrorInfoSink*) override { return E_NOTIMPL; }
  HRESULT ShowSetup(HWND, LONG*) override { return E_NOTIMPL; }
  HRESULT QueryCapabilities(ULONG, ULONG*, ULONG*) override { return E_NOTIMPL; }
  // Not the Init that tests script: the overload taking a configuration file name is recorded,
  // this one fails whatever results holds for "Init".
  HRESULT Init(VARIANT, VARIANT, IUnknown*) override { return E_NOTIMPL; }
  HRESULT IsInitialized() override { return E_NOTIMPL; }
  HRESULT RestoreSettings() override { return E_NOTIMPL; }
  HRESULT StoreSettings() override { return E_NOTIMPL; }
  HRESULT BeginCmdSequence() override { return E_NOTIMPL; }
  HRESULT EndCmdSequence() override { return E_NOTIMPL; }
  HRESULT ShowDiagSetup(HWND) override { return E_NOTIMPL; }
  HRESULT Test_IZEBComponent() override { return E_NOTIMPL; }
  // Accepts a scripted VT_UNKNOWN or VT_DISPATCH and adds a reference for the caller. Without an
  // entry it still returns S_OK and leaves the pointer alone, so callers should preset it to null.
  HRESULT GetTargIntf(IUnknown** targetInterface) override { Out("GetTargIntf", targetInterface); return Called("GetTargIntf", {}); }
  // The storage pointer comes back null even on S_OK; only the result code can be scripted.
  HRESULT GetWorkspace(DIZEBStorage** storage) override { Out("GetWorkspace", storage); return Called("GetWorkspace", {}); }
  HRESULT GetParentWindow(HWND* parent) override { Out("GetParentWindow", parent); return Called("GetParentWindow", {}); }
  HRESULT StartAfterDownload() override { return Called("StartAfterDownload", {}); }
  HRESULT Test_IZEBKorvan() override { return Called("Test_IZEBKorvan", {}); }
  // ---- DIZEBKorvan ----
  HRESULT GetVersion(BSTR* text) override { Out("GetVersion", text); return Called("GetVersion", {}); }
  HRESULT NotImplemented(LONG argument) override { return Called("NotImplemented", {Arg(argument)}); }
  HRESULT ShowAbout() override { return Called("ShowAbout", {}); }
  // Reads no file and sets no state. The other members answer the same before Init, after it and
  // after Cleanup, so a wrong order of calls shows only in the record.
  HRESULT Init(BSTR configFile) override { return Called("Init", {Arg(configFile)}); }
  HRESULT Cleanup() override { return Called("Cleanup", {}); }
  HRESULT GetConfigParam(BSTR name, VARIANT* value) override { Out("GetConfigParam", value); return Called("GetConfigParam", {Arg(name)}); }
  HRESULT PutConfigParam(BSTR name, VARIANT value) override { return Called("PutConfigParam", {Arg(name), Arg(value)}); }
  HRESULT GetChecksumMode(LONG* mode) override { Out("GetChecksumMode", mode); return Called("GetChecksumMode", {}); }
  HRESULT PutChecksumMode(LONG mode) override { return Called("PutChecksumMode", {Arg(mode)}); }
  HRESULT GetNumOfFlashMods(LONG* count) override { Out("GetNumOfFlashMods", count); return Called("GetNumOfFlashMods", {}); }
  // The selector's type is visible in the record: index 0 as VT_I4 gives "GetFlashMod(I4:0)", a
  // name gives "GetFlashMod(BSTR:name)". Either way the one scripted module is returned, usually a
  // CFakeFlashMod put into outs as VT_DISPATCH.
  HRESULT GetFlashMod(VARIANT selector, IDispatch** module) override { Out("GetFlashMod", module); return Called("GetFlashMod", {Arg(selector)}); }
  HRESULT EraseChip() override { return Called("EraseChip", {}); }
  HRESULT EraseSelectedSectors() override { return Called("EraseSelectedSectors", {}); }
  HRESULT ProgramSections() override { return Called("ProgramSections", {}); }
  HRESULT VerifySections(BSTR logFile, LONG* differences) override { Out("VerifySections", differences); return Called("VerifySections", {Arg(logFile)}); }
  HRESULT CalcSectionsCheckSum(LONG onTarget, LONG unused, LONG* checksum) override { Out("CalcSectionsCheckSum", checksum); return Called("CalcSectionsCheckSum", {Arg(onTarget), Arg(unused)}); }
  HRESULT GetTargetDescription(BSTR* text) override { Out("GetTargetDescription", text); return Called("GetTargetDescription", {}); }
  // Does not influence IsTargetConnected, which has its own entry. To play a connection that
  // succeeds, script both.
  HRESULT ConnectTarget(LONG* connected) override { Out("ConnectTarget", connected); return Called("ConnectTarget", {}); }
  HRESULT DisconnectTarget() override { return Called("DisconnectTarget", {}); }
  HRESULT IsTargetConnected(LONG check, LONG* connected) override { Out("IsTargetConnected", connected); return Called("IsTargetConnected", {Arg(check)}); }
  HRESULT ShowTargetSetup(LONG parent) override { return Called("ShowTargetSetup", {Arg(parent)}); }
  // The address is a ULONG and so appears in hex, the element size in decimal. Nothing is stored,
  // so a later ReadMem does not return the written value.
  HRESULT WriteMem(ULONG address, VARIANT value, LONG elementSize) override { return Called("WriteMem", {Arg(address), Arg(value), Arg(elementSize)}); }
  HRESULT ReadMem(ULONG address, VARIANT* value, LONG elementSize) override { Out("ReadMem", value); return Called("ReadMem", {Arg(address), Arg(elementSize)}); }
  HRESULT OpenFile(BSTR fileName, LONG load, VARIANT offset) override { return Called("OpenFile", {Arg(fileName), Arg(load), Arg(offset)}); }
  HRESULT SaveFileDefault(BSTR fileName) override { return Called("SaveFileDefault", {Arg(fileName)}); }
  HRESULT GetNumOfFileSections(LONG* count) override { Out("GetNumOfFileSections", count); return Called("GetNumOfFileSections", {}); }
  HRESULT GetFileSection(LONG index, IDispatch** section) override { Out("GetFileSection", section); return Called("GetFileSection", {Arg(index)}); }
  HRESULT SelectAllFileSections() override { return Called("SelectAllFileSections", {}); }
  HRESULT UnselectAllFileSections() override { return Called("UnselectAllFileSections", {}); }
  HRESULT RemoveFileSections(LONG selectedOnly) override { return Called("RemoveFileSections", {Arg(selectedOnly)}); }
  // Any scripted value that converts to a nonzero number becomes true, so a plain 1 in outs is
  // enough; with no entry the caller's preset flag survives.
  HRESULT AddFileSections(LONG selectedOnly, VARIANT_BOOL* added) override { Out("AddFileSections", added); return Called("AddFileSections", {Arg(selectedOnly)}); }
  HRESULT CalcFileSectionsCheckSum(LONG selectedOnly, LONG startValue, LONG* checksum) override { Out("CalcFileSectionsCheckSum", checksum); return Called("CalcFileSectionsCheckSum", {Arg(selectedOnly), Arg(startValue)}); }
  HRESULT AddFileSection(VARIANT start, VARIANT size, IDispatch** section) override { Out("AddFileSection", section); return Called("AddFileSection", {Arg(start), Arg(size)}); }
  HRESULT ReadFileSections(LONG ignoreMapping) override { return Called("ReadFileSections", {Arg(ignoreMapping)}); }
  HRESULT RemoveLoadedSections(LONG selectedOnly) override { return Called("RemoveLoadedSections", {Arg(selectedOnly)}); }
  HRESULT Cancel() override { return Called("Cancel", {}); }
  // Keeps no reference to the sink and never calls it. The component overload with the typed sink
  // is a different member that returns E_NOTIMPL.
  HRESULT SetErrorInfoSink(IUnknown* sink) override { return Called("SetErrorInfoSink", {Arg(sink)}); }
  HRESULT SetLogSink(IUnknown* sink, LONG level) override { return Called("SetLogSink", {Arg(sink), Arg(level)}); }
  // Separate from GetConfigParam although both take the same arguments: the two names need two
  // entries in outs.
  HRESULT get_ConfigParam(BSTR name, VARIANT* value) override { Out("get_ConfigParam", value); return Called("get_ConfigParam", {Arg(name)}); }
  HRESULT put_ConfigParam(BSTR name, VARIANT value) override { return Called("put_ConfigParam", {Arg(name), Arg(value)}); }
  HRESULT get_FlashMod(VARIANT selector, IDispatch** module) override { Out("get_FlashMod", module); return Called("get_FlashMod", {Arg(selector)}); }
  HRESULT get_FileSection(LONG index, IDispatch** section) override { Out("get_FileSection", section); return Called("get_FileSection", {Arg(index)}); }
  // Not derived from the scripted flash modules: giving a CFakeFlashMod a nonzero get_CanEraseChip
  // leaves this answer unchanged.
  HRESULT AnyFlashModCanEraseChip(LONG* can) override { Out("AnyFlashModCanEraseChip", can); return Called("AnyFlashModCanEraseChip", {}); }
  HRESULT AnyFlashModCanEraseSector(LONG* can) override { Out("AnyFlashModCanEraseSector", can); return Called("AnyFlashModCanEraseSector", {}); }
  HRESULT AnyFlashModCanProgram(LONG* can) override { Out("AnyFlashModCanProgram", can); return Called("AnyFlashModCanProgram", {}); }
  HRESULT AnyFlashModCanVerify(LONG* can) override { Out("AnyFlashModCanVerify", can); return Called("AnyFlashModCanVerify", {}); }
  HRESULT GetFlashIntfCap3(LONG* can) override { Out("GetFlashIntfCap3", can); return Called("GetFlashIntfCap3", {}); }
  HRESULT AnyFlashModCanCalcCheckSum(LONG* can) override { Out("AnyFlashModCanCalcCheckSum", can); return Called("AnyFlashModCanCalcCheckSum", {}); }
  HRESULT GetFlashIntfCap20(LONG* can) override { Out("GetFlashIntfCap20", can); return Called("GetFlashIntfCap20", {}); }
  HRESULT ShowTargetSetupStandalone(LONG parent, LONG* changed) override { Out("ShowTargetSetupStandalone", changed); return Called("ShowTargetSetupStandalone", {Arg(parent)}); }
  HRESULT SaveFile(BSTR fileName, VARIANT format) override { return Called("SaveFile", {Arg(fileName), Arg(format)}); }
  HRESULT GetTargetCompInfo(IUnknown** info) override { Out("GetTargetCompInfo", info); return Called("GetTargetCompInfo", {}); }
  HRESULT Reserved53() override { return Called("Reserved53", {}); }
  HRESULT SetLogFile(BSTR fileName, LONG level) override { return Called("SetLogFile", {Arg(fileName), Arg(level)}); }
  // The overwrite flag goes through the VARIANT_BOOL format: file a.bin, a VT_I4 of 4096 and
  // VARIANT_TRUE give "LoadBinaryFile(a.bin,I4:4096,true)". The loaded flag is an output and is
  // not part of the text.
  HRESULT LoadBinaryFile(BSTR fileName, VARIANT address, VARIANT_BOOL overwrite, VARIANT_BOOL* loaded) override { Out("LoadBinaryFile", loaded); return Called("LoadBinaryFile", {Arg(fileName), Arg(address), Arg(overwrite)}); }
  HRESULT AddSectorSections(VARIANT start, VARIANT size, VARIANT_BOOL skipBad, VARIANT_BOOL* added) override { Out("AddSectorSections", added); return Called("AddSectorSections", {Arg(start), Arg(size), Arg(skipBad)}); }
  // Does not search by address: every address gets the same scripted module, and the address is
  // recorded in hex.
  HRESULT GetFlashModByAddr(ULONG address, IDispatch** module) override { Out("GetFlashModByAddr", module); return Called("GetFlashModByAddr", {Arg(address)}); }
};

// Stands in for the user interface object. It shows no dialogs, runs no operations on the server
// and has no connection points, so a test can script its answers and inspect its calls but cannot
// fire events from it.
class CFakeKorvanUi : public platform::ObjectRoot,
                      public platform::NoTypeInfo<DIZEBKorvanUi>,
                      public CScriptedMembers {
 public:
  BEGIN_COM_MAP(CFakeKorvanUi)
    COM_INTERFACE_ENTRY(DIZEBKorvanUi)
    COM_INTERFACE_ENTRY(IDispatch)
  END_COM_MAP()

  HRESULT GetIDsOfNames(REFIID, LPOLESTR*, UINT, LCID, DISPID*) override { return E_NOTIMPL; }
  // Late binding is closed off: calls by dispatch ID fail with E_NOTIMPL and are not recorded.
  // Code under test has to call the DIZEBKorvanUi members directly.
  HRESULT Invoke(DISPID, REFIID, LCID, WORD, DISPPARAMS*, VARIANT*, EXCEPINFO*, UINT*) override { return E_NOTIMPL; }
  // Stores nothing and takes no reference, so get_ServerObject does not return this object unless
  // the test also scripts it in outs.
  HRESULT put_ServerObject(IDispatch* server) override { return Called("put_ServerObject", {Arg(server)}); }
  HRESULT get_ServerObject(IDispatch** server) override { Out("get_ServerObject", server); return Called("get_ServerObject", {}); }
  HRESULT put_ParentWindow(LONG parent) override { return Called("put_ParentWindow", {Arg(parent)}); }
  HRESULT get_ParentWindow(LONG* parent) override { Out("get_ParentWindow", parent); return Called("get_ParentWindow", {}); }
  // The options from here to AllowCancel are not linked to their getters; a test checks the
  // recorded value, for example "put_StartImmediately(1)".
  HRESULT put_StartImmediately(LONG on) override { return Called("put_StartImmediately", {Arg(on)}); }
  HRESULT get_StartImmediately(LONG* on) override { Out("get_StartImmediately", on); return Called("get_StartImmediately", {}); }
  HRESULT put_CloseWhenDone(LONG on) override { return Called("put_CloseWhenDone", {Arg(on)}); }
  HRESULT get_CloseWhenDone(LONG* on) override { Out("get_CloseWhenDone", on); return Called("get_CloseWhenDone", {}); }
  HRESULT put_ShowErrors(LONG on) override { return Called("put_ShowErrors", {Arg(on)}); }
  HRESULT get_ShowErrors(LONG* on) override { Out("get_ShowErrors", on); return Called("get_ShowErrors", {}); }
  HRESULT put_ShowTime(LONG on) override { return Called("put_ShowTime", {Arg(on)}); }
  HRESULT get_ShowTime(LONG* on) override { Out("get_ShowTime", on); return Called("get_ShowTime", {}); }
  HRESULT put_AllowCancel(LONG on) override { return Called("put_AllowCancel", {Arg(on)}); }
  HRESULT get_AllowCancel(LONG* on) override { Out("get_AllowCancel", on); return Called("get_AllowCancel", {}); }
  // Returns at once without calling the server. An omitted optional argument, passed by convention
  // as VT_ERROR, is recorded as "VT:10", while an empty VARIANT is recorded as "EMPTY".
  HRESULT ExecEraseChip(VARIANT module) override { return Called("ExecEraseChip", {Arg(module)}); }
  HRESULT ExecEraseSelectedSectors(VARIANT module) override { return Called("ExecEraseSelectedSectors", {Arg(module)}); }
  HRESULT ExecProgramSections(VARIANT module) override { return Called("ExecProgramSections", {Arg(module)}); }
  HRESULT ExecVerifySections(VARIANT module, VARIANT protocolFile) override { return Called("ExecVerifySections", {Arg(module), Arg(protocolFile)}); }
  HRESULT ExecCalcSectionsCheckSum(LONG onTarget, VARIANT module) override { return Called("ExecCalcSectionsCheckSum", {Arg(onTarget), Arg(module)}); }
  HRESULT ExecCalcCheckSum(VARIANT module) override { return Called("ExecCalcCheckSum", {Arg(module)}); }
  HRESULT ExecProtectChip(VARIANT module) override { return Called("ExecProtectChip", {Arg(module)}); }
  HRESULT ExecProtectSelectedSectors(VARIANT module) override { return Called("ExecProtectSelectedSectors", {Arg(module)}); }
  HRESULT ExecReadFileSections(LONG ignoreMapping) override { return Called("ExecReadFileSections", {Arg(ignoreMapping)}); }
  HRESULT AboutServer() override { return Called("AboutServer", {}); }
  // Only the three numbers are recorded; the object comes from outs with a reference added for the
  // caller.
  HRESULT Reserved1(IUnknown** object, LONG a, LONG b, LONG c) override { Out("Reserved1", object); return Called("Reserved1", {Arg(a), Arg(b), Arg(c)}); }
  HRESULT Reserved2(LONG a, LONG b, LONG c, LONG d) override { return Called("Reserved2", {Arg(a), Arg(b), Arg(c), Arg(d)}); }
  HRESULT EraseDialog(VARIANT module) override { return Called("EraseDialog", {Arg(module)}); }
  HRESULT ProtectionDialog(VARIANT module) override { return Called("ProtectionDialog", {Arg(module)}); }
  // The outcome of an Exec call is read through this member, get_ResultCount and get_ElapsedTime.
  // None of them is reset or updated by an Exec call, so script them before the code under test
  // asks.
  HRESULT get_Cancelled(LONG* cancelled) override { Out("get_Cancelled", cancelled); return Called("get_Cancelled", {}); }
  HRESULT get_ResultCount(LONG* count) override { Out("get_ResultCount", count); return Called("get_ResultCount", {}); }
  HRESULT get_ElapsedTime(LONG* milliseconds) override { Out("get_ElapsedTime", milliseconds); return Called("get_ElapsedTime", {}); }
  HRESULT put_CloseOnError(LONG on) override { return Called("put_CloseOnError", {Arg(on)}); }
  HRESULT get_CloseOnError(LONG* on) override { Out("get_CloseOnError", on); return Called("get_CloseOnError", {}); }
};
