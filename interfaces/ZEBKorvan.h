// The flash programming server's interfaces that its clients reach: the server itself
// ("KRV.Korvan.4.5": DIZEBKorvan, IZEBKorvan and its events), its flash modules (DIZEBFlashMod
// and their events), and the sectors and ranges of a flash module (the unit of erase and
// protection, and one address block of a sector with the data loaded into it). Only the server
// is registered: the others are created by the server and its modules.
//
// Automation members take a parent window as a LONG (the window handle's value). Flags are
// 32-bit integers, 1 yes and 0 no, unless a member says VARIANT_BOOL (-1 yes).
#pragma once

#include "interfaces/ZEBComponent.h"
#include "interfaces/ZEBLib.h"
#include "platform/com/Automation.h"
#include "platform/com/Dispatch.h"
#include "platform/com/Interface.h"

struct DIZEBStorage;

KRV_DEFINE_GUID(CLSID_CoKorvan, "FC481F8C-BD04-4C95-8FB5-3AA82DF1BAB2");

// One contiguous address block of a flash sector. Out-pointers that are null answer E_POINTER.
struct DIZEBFlashRange : IDispatch {
  virtual HRESULT Size(ULONG* size) = 0;
  // The data address (where the program file's data for the range lie).
  virtual HRESULT StartAddr(ULONG* address) = 0;
  // The target address (where the target reaches the range).
  virtual HRESULT TargetAddr(ULONG* address) = 0;
  // The number of sections of the loaded data, fill sections included; S_FALSE on success.
  virtual HRESULT NumOfSections(LONG* count) = 0;
  // A section object over a section of the loaded data; E_INVALIDARG past the end.
  virtual HRESULT Section(LONG index, IDispatch** section) = 0;
  // flag 1: the fill sections only, 0: all sections; the bytes under them get the erased value.
  virtual HRESULT RemoveSections(LONG fillOnly) = 0;
  virtual HRESULT GetSection(LONG index, IDispatch** section) = 0;
};
KRV_INTERFACE_IID(DIZEBFlashRange, "9905FB42-A98B-11D3-9E0F-00105AAF26D3")
KRV_DISPATCH_TABLE(DIZEBFlashRange);

// One sector of a flash module. Index arguments past the end answer E_INVALIDARG, null
// out-pointers E_POINTER.
struct DIZEBFlashSector : IDispatch {
  virtual HRESULT NumOfRanges(LONG* count) = 0;
  virtual HRESULT Range(LONG index, IDispatch** range) = 0;
  virtual HRESULT RangeSize(LONG index, ULONG* size) = 0;
  virtual HRESULT RangeStartAddr(LONG index, ULONG* address) = 0;
  virtual HRESULT RangeTargetAddr(LONG index, ULONG* address) = 0;
  // 1 with S_OK when the sector is closed for writing, else 0 with S_FALSE.
  virtual HRESULT IsProtected(LONG* closed) = 0;
  virtual HRESULT NumOfSections(LONG* count) = 0;
  virtual HRESULT Section(LONG index, IDispatch** section) = 0;
  virtual HRESULT RemoveSections(LONG fillOnly) = 0;
  // The gets answer S_FALSE for 0.
  virtual HRESULT get_Selected(LONG* selected) = 0;
  virtual HRESULT put_Selected(LONG selected) = 0;
  virtual HRESULT get_SWProtected(LONG* marked) = 0;
  virtual HRESULT put_SWProtected(LONG marked) = 0;
  // -1 not tested, 0 not erased, 1 erased.
  virtual HRESULT get_EmptyState(LONG* state) = 0;
  virtual HRESULT get_Protected(LONG* hardwareProtected) = 0;
  virtual HRESULT get_Unlocked(LONG* unlocked) = 0;
  virtual HRESULT GetRange(LONG index, IDispatch** range) = 0;
  virtual HRESULT GetRangeSize(LONG index, ULONG* size) = 0;
  virtual HRESULT GetRangeStartAddr(LONG index, ULONG* address) = 0;
  virtual HRESULT GetRangeTargetAddr(LONG index, ULONG* address) = 0;
  virtual HRESULT GetSection(LONG index, IDispatch** section) = 0;
  // The software protection mark; the get answers S_OK.
  virtual HRESULT get_SWProtection(LONG* marked) = 0;
  virtual HRESULT put_SWProtection(LONG marked) = 0;
  virtual HRESULT get_Locked(LONG* locked) = 0;
  virtual HRESULT get_Parameter(LONG* parameter) = 0;
};
KRV_INTERFACE_IID(DIZEBFlashSector, "9905FB40-A98B-11D3-9E0F-00105AAF26D3")
KRV_DISPATCH_TABLE(DIZEBFlashSector);

// One flash module of the server: one flash or OTP memory device of the target. Members in their
// slot order; the second entries at the end repeat earlier members under a second dispatch id.
struct DIZEBFlashMod : IDispatch {
  virtual HRESULT get_Name(BSTR* name) = 0;
  virtual HRESULT get_Description(BSTR* text) = 0;
  virtual HRESULT get_Enabled(LONG* enabled) = 0;
  virtual HRESULT put_Enabled(LONG enabled) = 0;
  virtual HRESULT get_ConfigParam(BSTR name, VARIANT* value) = 0;
  virtual HRESULT put_ConfigParam(BSTR name, VARIANT value) = 0;
  virtual HRESULT get_InternalValue(BSTR name, VARIANT* value) = 0;
  virtual HRESULT GetNumOfRemapRanges(LONG* count) = 0;
  virtual HRESULT GetRemapRangeStart(LONG index, VARIANT* value) = 0;
  virtual HRESULT GetRemapRangeSize(LONG index, VARIANT* value) = 0;
  virtual HRESULT GetRemapRangeOffset(LONG index, VARIANT* value) = 0;
  virtual HRESULT ClearRemapRangeTable() = 0;
  // The offset may be left out (0).
  virtual HRESULT AddRemapRange(VARIANT start, VARIANT size, VARIANT offset) = 0;
  virtual HRESULT get_IsReady(LONG* ready) = 0;
  virtual HRESULT Unimplemented1(LONG argument) = 0;
  virtual HRESULT get_NumOfSectors(LONG* count) = 0;
  virtual HRESULT get_Sector(LONG index, IDispatch** sector) = 0;
  virtual HRESULT get_Unimplemented2(LONG* value) = 0;
  virtual HRESULT get_Unimplemented3(LONG argument, LONG* value) = 0;
  virtual HRESULT get_NumOfSections(LONG* count) = 0;
  virtual HRESULT get_Section(LONG index, IDispatch** section) = 0;
  virtual HRESULT ClearLoadedData(LONG flag) = 0;
  virtual HRESULT get_ChipProtectionActive(LONG* active) = 0;
  virtual HRESULT get_CanEraseChip(LONG* can) = 0;
  virtual HRESULT get_CanEraseSector(LONG* can) = 0;
  virtual HRESULT get_ReservedCapability(LONG* can) = 0;
  virtual HRESULT get_CanProgram(LONG* can) = 0;
  virtual HRESULT get_CanRead(LONG* can) = 0;
  virtual HRESULT get_CanVerify(LONG* can) = 0;
  virtual HRESULT get_CanCalcCheckSum(LONG* can) = 0;
  virtual HRESULT get_CanEmptyTest(LONG* can) = 0;
  virtual HRESULT get_CanProtectChip(LONG* can) = 0;
  virtual HRESULT get_CanProtectSector(LONG* can) = 0;
  virtual HRESULT get_FamilyCapability1(LONG* can) = 0;
  virtual HRESULT get_FamilyCapability2(LONG* can) = 0;
  virtual HRESULT get_FamilyCapability3(LONG* can) = 0;
  virtual HRESULT get_FamilyCapability4(LONG* can) = 0;
  virtual HRESULT EraseChip() = 0;
  virtual HRESULT EraseSector(LONG index) = 0;
  virtual HRESULT EraseSelectedSectors() = 0;
  virtual HRESULT Unimplemented4(LONG argument) = 0;
  virtual HRESULT Unimplemented5() = 0;
  virtual HRESULT ProgramSections() = 0;
  // An empty log file name writes no verify log.
  virtual HRESULT VerifySections(BSTR logFile, LONG* differences) = 0;
  virtual HRESULT CalcSectionsCheckSum(LONG onTarget, LONG startValue, LONG* checksum) = 0;
  virtual HRESULT CalcCheckSum(LONG startValue, LONG* checksum) = 0;
  virtual HRESULT Unimplemented6() = 0;
  virtual HRESULT Unimplemented7() = 0;
  virtual HRESULT Unimplemented8(LONG argument) = 0;
  virtual HRESULT Unimplemented9() = 0;
  virtual HRESULT EmptyTestChip(LONG* empty) = 0;
  virtual HRESULT EmptyTestSector(LONG index, LONG* empty) = 0;
  virtual HRESULT EmptyTestSelectedSectors(LONG* empty) = 0;
  virtual HRESULT ProtectChip() = 0;
  virtual HRESULT ProtectSector(LONG index) = 0;
  virtual HRESULT ProtectSelectedSectors() = 0;
  virtual HRESULT InstallProtection(LONG globalProtection, LONG areas) = 0;
  virtual HRESULT RemoveProtection() = 0;
  virtual HRESULT DisableProtection() = 0;
  virtual HRESULT get_ProtectionInstalled(LONG* installed) = 0;
  virtual HRESULT get_ReadProtectionInstalled(LONG* installed) = 0;
  virtual HRESULT get_ReadProtectionDisabled(LONG* disabled) = 0;
  virtual HRESULT get_IsBusy(LONG* busy) = 0;
  virtual HRESULT Cancel() = 0;
  virtual HRESULT ShowSetup(LONG parent, LONG* changed) = 0;
  virtual HRESULT Unimplemented10(LONG argument) = 0;
  virtual HRESULT ShowInfo(LONG parent) = 0;
  virtual HRESULT ShowSWProtection(LONG parent, LONG* changed) = 0;
  virtual HRESULT get_ConfigParam2(BSTR name, VARIANT* value) = 0;
  virtual HRESULT put_ConfigParam2(BSTR name, VARIANT value) = 0;
  virtual HRESULT get_InternalValue2(BSTR name, VARIANT* value) = 0;
  virtual HRESULT get_Sector2(LONG index, IDispatch** sector) = 0;
  virtual HRESULT get_Unimplemented3_2(LONG argument, LONG* value) = 0;
  virtual HRESULT get_Section2(LONG index, IDispatch** section) = 0;
  virtual HRESULT FamilyCommand(LONG argument) = 0;
  virtual HRESULT ShowSetupEx(LONG parent, LONG start, LONG* changed) = 0;
  virtual HRESULT GetSectorRangeStart(VARIANT address, VARIANT* start) = 0;
  virtual HRESULT GetSectorRangeEnd(VARIANT address, VARIANT* end) = 0;
  virtual HRESULT put_Unimplemented11(IUnknown* object) = 0;
  virtual HRESULT Unimplemented12() = 0;
};
KRV_INTERFACE_IID(DIZEBFlashMod, "A8BB23A3-A96E-11D3-9E0F-00105AAF26D3")
KRV_DISPATCH_TABLE(DIZEBFlashMod);

// The events of a flash module (dispatch ids): 1 action text (text), 2 progress (percent, a
// 32-bit integer), 3 info text (text).
KRV_DEFINE_GUID(DIID__DZEBFlashModEvents, "A8BB23A5-A96E-11D3-9E0F-00105AAF26D3");
enum FlashModEventId : DISPID {
  FlashModEventActionText = 1,
  FlashModEventProgress = 2,
  FlashModEventInfoText = 3,
};

// The server's automation interface, in declaration order.
struct DIZEBKorvan : IDispatch {
  virtual HRESULT GetVersion(BSTR* text) = 0;                                      // 1
  virtual HRESULT NotImplemented(LONG argument) = 0;                               // 2
  virtual HRESULT ShowAbout() = 0;                                                 // 3
  // The target configuration file (stand-alone mode).
  virtual HRESULT Init(BSTR configFile) = 0;                                       // 4
  virtual HRESULT Cleanup() = 0;                                                   // 5
  virtual HRESULT GetConfigParam(BSTR name, VARIANT* value) = 0;                   // 6
  virtual HRESULT PutConfigParam(BSTR name, VARIANT value) = 0;                    // 7
  virtual HRESULT GetChecksumMode(LONG* mode) = 0;                                 // 8
  virtual HRESULT PutChecksumMode(LONG mode) = 0;                                  // 9
  virtual HRESULT GetNumOfFlashMods(LONG* count) = 0;                              // 10
  // By device name (a text) or by index.
  virtual HRESULT GetFlashMod(VARIANT selector, IDispatch** module) = 0;           // 11
  virtual HRESULT EraseChip() = 0;                                                 // 12
  virtual HRESULT EraseSelectedSectors() = 0;                                      // 13
  virtual HRESULT ProgramSections() = 0;                                           // 14
  virtual HRESULT VerifySections(BSTR logFile, LONG* differences) = 0;             // 15
  virtual HRESULT CalcSectionsCheckSum(LONG onTarget, LONG unused, LONG* checksum) = 0;  // 16
  virtual HRESULT GetTargetDescription(BSTR* text) = 0;                            // 17
  virtual HRESULT ConnectTarget(LONG* connected) = 0;                              // 18
  virtual HRESULT DisconnectTarget() = 0;                                          // 19
  virtual HRESULT IsTargetConnected(LONG check, LONG* connected) = 0;              // 20
  virtual HRESULT ShowTargetSetup(LONG parent) = 0;                                // 21
  virtual HRESULT WriteMem(ULONG address, VARIANT value, LONG elementSize) = 0;    // 22
  virtual HRESULT ReadMem(ULONG address, VARIANT* value, LONG elementSize) = 0;    // 23
  virtual HRESULT OpenFile(BSTR fileName, LONG load, VARIANT offset) = 0;          // 24
  virtual HRESULT SaveFileDefault(BSTR fileName) = 0;                              // 25
  virtual HRESULT GetNumOfFileSections(LONG* count) = 0;                           // 26
  virtual HRESULT GetFileSection(LONG index, IDispatch** section) = 0;             // 27
  virtual HRESULT SelectAllFileSections() = 0;                                     // 28
  virtual HRESULT UnselectAllFileSections() = 0;                                   // 29
  virtual HRESULT RemoveFileSections(LONG selectedOnly) = 0;                       // 30
  virtual HRESULT AddFileSections(LONG selectedOnly, VARIANT_BOOL* added) = 0;     // 31
  virtual HRESULT CalcFileSectionsCheckSum(LONG selectedOnly, LONG startValue, LONG* checksum) = 0;  // 32
  virtual HRESULT AddFileSection(VARIANT start, VARIANT size, IDispatch** section) = 0;  // 33
  virtual HRESULT ReadFileSections(LONG ignoreMapping) = 0;                        // 34
  virtual HRESULT RemoveLoadedSections(LONG selectedOnly) = 0;                     // 35
  virtual HRESULT Cancel() = 0;                                                    // 36
  // An object that offers IZEBErrorInfoSink, or null to clear the sink.
  virtual HRESULT SetErrorInfoSink(IUnknown* sink) = 0;                            // 37
  virtual HRESULT SetLogSink(IUnknown* sink, LONG level) = 0;                      // 38
  virtual HRESULT get_ConfigParam(BSTR name, VARIANT* value) = 0;                  // 39
  virtual HRESULT put_ConfigParam(BSTR name, VARIANT value) = 0;                   // 40
  virtual HRESULT get_FlashMod(VARIANT selector, IDispatch** module) = 0;          // 41
  virtual HRESULT get_FileSection(LONG index, IDispatch** section) = 0;            // 42
  virtual HRESULT AnyFlashModCanEraseChip(LONG* can) = 0;                          // 43
  virtual HRESULT AnyFlashModCanEraseSector(LONG* can) = 0;                        // 44
  virtual HRESULT AnyFlashModCanProgram(LONG* can) = 0;                            // 45
  virtual HRESULT AnyFlashModCanVerify(LONG* can) = 0;                             // 46
  virtual HRESULT GetFlashIntfCap3(LONG* can) = 0;                                 // 47
  virtual HRESULT AnyFlashModCanCalcCheckSum(LONG* can) = 0;                       // 48
  virtual HRESULT GetFlashIntfCap20(LONG* can) = 0;                                // 49
  virtual HRESULT ShowTargetSetupStandalone(LONG parent, LONG* changed) = 0;       // 50
  // format: "sre" S-records, "bin" a binary image, anything else Intel hex.
  virtual HRESULT SaveFile(BSTR fileName, VARIANT format) = 0;                     // 51
  virtual HRESULT GetTargetCompInfo(IUnknown** info) = 0;                          // 52
  virtual HRESULT Reserved53() = 0;                                                // 53
  virtual HRESULT SetLogFile(BSTR fileName, LONG level) = 0;                       // 54
  virtual HRESULT LoadBinaryFile(BSTR fileName, VARIANT address, VARIANT_BOOL overwrite, VARIANT_BOOL* loaded) = 0;  // 55
  virtual HRESULT AddSectorSections(VARIANT start, VARIANT size, VARIANT_BOOL skipBad, VARIANT_BOOL* added) = 0;  // 56
  virtual HRESULT GetFlashModByAddr(ULONG address, IDispatch** module) = 0;        // 57
};
KRV_INTERFACE_IID(DIZEBKorvan, "61CB4F24-A961-11D3-9E0F-00105AAF26D3")
KRV_DISPATCH_TABLE(DIZEBKorvan);

// The server's direct interface: the component operations, then the server's own.
struct IZEBKorvan : IZEBComponent {
  // The target interface in use, with a reference; E_FAIL when there is none.
  virtual HRESULT GetTargIntf(IUnknown** targetInterface) = 0;   // 17
  // The workspace storage, with a reference; E_FAIL when there is none.
  virtual HRESULT GetWorkspace(DIZEBStorage** storage) = 0;      // 18
  virtual HRESULT GetParentWindow(HWND* parent) = 0;             // 19
  // Offers programming after program data were loaded.
  virtual HRESULT StartAfterDownload() = 0;                      // 20
  virtual HRESULT Test_IZEBKorvan() = 0;                         // 21
};
KRV_INTERFACE_IID(IZEBKorvan, "A896D0D0-A965-11D3-9E0F-00105AAF26D3")

// The server's events (dispatch ids): 1 target attached, 2 target released (no argument),
// 3 action text (text), 4 progress (percent, a 32-bit integer), 5 the module a whole-target job
// starts on (its description or name), 6 info text (text).
KRV_DEFINE_GUID(DIID__DZEBKorvanEvents, "61CB4F26-A961-11D3-9E0F-00105AAF26D3");
enum KorvanEventId : DISPID {
  KorvanEventTargetAttached = 1,
  KorvanEventTargetReleased = 2,
  KorvanEventActionText = 3,
  KorvanEventProgress = 4,
  KorvanEventFlashMod = 5,
  KorvanEventInfoText = 6,
};
// One section of the server's program file list or of a flash range's loaded data. Every
// member answers E_POINTER for a null out-pointer and E_FAIL when the section is gone from its
// list.
struct DIZEBKorvanSection : IDispatch {
  virtual HRESULT get_SectionStart(LONG* start) = 0;
  virtual HRESULT get_SectionSize(LONG* size) = 0;
  // The checksum of the section's bytes from a start value; E_FAIL without data.
  virtual HRESULT SectionCRC(LONG startValue, LONG* checksum) = 0;
  virtual HRESULT get_SectionHasData(LONG* hasData) = 0;
  virtual HRESULT get_SectionSelected(LONG* selected) = 0;
  virtual HRESULT put_SectionSelected(LONG selected) = 0;
};
KRV_INTERFACE_IID(DIZEBKorvanSection, "28C80980-A98B-11D3-9E0F-00105AAF26D3")
KRV_DISPATCH_TABLE(DIZEBKorvanSection);

// The section's bytes: S_OK with the buffer, S_FALSE with null when the section has none.
struct IZEBKorvanSection : IUnknown {
  virtual HRESULT SectionData(BYTE** data) = 0;
};
KRV_INTERFACE_IID(IZEBKorvanSection, "99C3BD60-2689-11D4-9EE2-00105AAF26D3")

// The server's user-interface object ("KRV.KorvanUi.4.5"): runs one job on one flash module or
// on all of them with the interactive job dialog. A module argument is an index (VT_I4) or empty
// (all modules). Window handles travel as 32-bit values.
struct DIZEBKorvanUi : IDispatch {
  virtual HRESULT put_ServerObject(IDispatch* server) = 0;            // 1
  virtual HRESULT get_ServerObject(IDispatch** server) = 0;           // 2
  virtual HRESULT put_ParentWindow(LONG parent) = 0;                  // 3
  virtual HRESULT get_ParentWindow(LONG* parent) = 0;                 // 4
  virtual HRESULT put_StartImmediately(LONG on) = 0;                  // 5
  virtual HRESULT get_StartImmediately(LONG* on) = 0;                 // 6
  virtual HRESULT put_CloseWhenDone(LONG on) = 0;                     // 7
  virtual HRESULT get_CloseWhenDone(LONG* on) = 0;                    // 8
  virtual HRESULT put_ShowErrors(LONG on) = 0;                        // 9
  virtual HRESULT get_ShowErrors(LONG* on) = 0;                       // 10
  virtual HRESULT put_ShowTime(LONG on) = 0;                          // 11
  virtual HRESULT get_ShowTime(LONG* on) = 0;                         // 12
  virtual HRESULT put_AllowCancel(LONG on) = 0;                       // 13
  virtual HRESULT get_AllowCancel(LONG* on) = 0;                      // 14
  virtual HRESULT ExecEraseChip(VARIANT module) = 0;                  // 15
  virtual HRESULT ExecEraseSelectedSectors(VARIANT module) = 0;       // 16
  virtual HRESULT ExecProgramSections(VARIANT module) = 0;            // 17
  virtual HRESULT ExecVerifySections(VARIANT module, VARIANT protocolFile) = 0;  // 18
  virtual HRESULT ExecCalcSectionsCheckSum(LONG onTarget, VARIANT module) = 0;   // 19
  virtual HRESULT ExecCalcCheckSum(VARIANT module) = 0;               // 20
  virtual HRESULT ExecProtectChip(VARIANT module) = 0;                // 21
  virtual HRESULT ExecProtectSelectedSectors(VARIANT module) = 0;     // 22
  virtual HRESULT ExecReadFileSections(LONG ignoreMapping) = 0;       // 23
  virtual HRESULT AboutServer() = 0;                                  // 24
  virtual HRESULT Reserved1(IUnknown** object, LONG a, LONG b, LONG c) = 0;  // 25
  virtual HRESULT Reserved2(LONG a, LONG b, LONG c, LONG d) = 0;     // 26
  virtual HRESULT EraseDialog(VARIANT module) = 0;                    // 27
  virtual HRESULT ProtectionDialog(VARIANT module) = 0;               // 28
  virtual HRESULT get_Cancelled(LONG* cancelled) = 0;                 // 29
  virtual HRESULT get_ResultCount(LONG* count) = 0;                   // 30
  virtual HRESULT get_ElapsedTime(LONG* milliseconds) = 0;            // 31
  virtual HRESULT put_CloseOnError(LONG on) = 0;                      // 32
  virtual HRESULT get_CloseOnError(LONG* on) = 0;                     // 33
};
KRV_INTERFACE_IID(DIZEBKorvanUi, "87C2E54C-8A02-46D6-93BE-2F7D1C8D82E4")
