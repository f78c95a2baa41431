// The per-architecture interfaces of the generic target interface and register access.
//
// The generic target interface creates one execution context for the core's architecture (and,
// when the family sets breakpoints, one breakpoint table). The family fills and reads them
// while it connects, stops, steps and reads registers, through:
// - one base interface per architecture (IOstrelxTargIntfBase, IZircelTargIntfBase, ...), which
//   hands out the address of the context's register image inside the process (no reference)
//   and a few words kept beside it; each answers E_FAIL while its context does not exist;
// - ITargIntfContext (registers and program counter on whichever context exists) and
//   ITargIntfBrpTable (the breakpoint table).
// Clients reach the context objects through the architecture's client interface
// (IZEBArm7TargIntf, ...).
//
// Registers by name: the clients' IRegister2 (interfaces/ZEBMemAccess.h; the target interface
// reads "PC" for a null name) and the 16-bit core's register banks
// (IZEBOstrelV2RegAcc); the family's ITargIntfRegAccess (by name), ITargIntfRegAccess2 (by
// address) and ITargIntfOv2RegBank (banks).
//
// Operations are numbered as the table counts them: 3 is the first after IUnknown.
#pragma once

#include "interfaces/ZEBMemAccess.h"
#include "interfaces/ZEBTargIntfBrp.h"
#include "platform/com/Automation.h"
#include "platform/com/Interface.h"

// ---------------------------------------------------------------- the family's bases

// The 16-bit core. The mode, status and selection words and the record live in the target
// interface and exist without a context.
struct IOstrelxTargIntfBase : IUnknown {
  virtual HRESULT ClearModeWord() = 0;
  virtual HRESULT SetModeWord(ULONG value) = 0;
  virtual HRESULT AddModeBits(ULONG bits) = 0;
  virtual HRESULT RemoveModeBits(ULONG bits) = 0;
  virtual HRESULT GetRegisterImage(void** image) = 0;
  virtual HRESULT GetRegisterBlock2(void** block) = 0;
  virtual HRESULT SetContextValues(ULONG a, ULONG b) = 0;
  virtual HRESULT GetRegisterBlock3(void** block) = 0;
  virtual HRESULT GetRegisterBlock4(void** block) = 0;
  // A trap flag word with one bit set becomes a trap code 1 to 10 (any other word 0), stored in
  // the context and handed back.
  virtual HRESULT SetTrapFlags(ULONG flags, ULONG* code) = 0;
  virtual HRESULT GetContextWord(SHORT* value) = 0;
  virtual HRESULT GetTrapCode(LONG* code) = 0;
  virtual HRESULT SetStatusWord(ULONG value) = 0;
  virtual HRESULT GetStatusWord(ULONG* value) = 0;
  // S_OK when the selection word is all ones.
  virtual HRESULT IsSelectionUnset() = 0;
  virtual HRESULT GetSelectionWord(LONG* value) = 0;
  // The record a client fills with SetOstrelxRecord: the selection word and two 16-bit words.
  virtual HRESULT GetRecordAddress(void** record) = 0;
  virtual HRESULT ResetSelectionWord() = 0;
};
KRV_INTERFACE_IID(IOstrelxTargIntfBase, "E075C4F3-1B36-407B-85CB-96A64659DF71")

// The 16-bit record inside the target interface (GetRecordAddress).
struct tagOstrelxRecord {
  LONG selection;  // the count of words given, -1 when none was
  USHORT words[2];
};

// The 32-bit core.
struct IZircelTargIntfBase : IUnknown {
  virtual HRESULT GetRegisterImage(void** image) = 0;
  virtual HRESULT SetContextWord(ULONG value) = 0;
  virtual HRESULT GetContextWord(ULONG* value) = 0;
  // S_FALSE while capability 302 reads 0; otherwise the capability 303 value.
  virtual HRESULT GetCap303Value(ULONG* value) = 0;
  // Sets capability 303; capability 302 becomes 1 unless the value is all ones.
  virtual HRESULT SetCap303Value(ULONG value) = 0;
  // A breakpoint named "Exception Breakpoint" of type 1, kept by the target interface.
  virtual HRESULT CreateExceptionBreakpoint() = 0;
  // The exception breakpoint's AddAddress and RemoveAllAddresses; E_FAIL without it.
  virtual HRESULT ExceptionBreakpointCall(ULONG value) = 0;
  virtual HRESULT ExceptionBreakpointQuery() = 0;
};
KRV_INTERFACE_IID(IZircelTargIntfBase, "EA87EC84-9D36-4836-B1EF-07C13D6D41A6")

// The PVX co-processor.
struct IPVXTargIntfBase : IUnknown {
  virtual HRESULT GetRegisterImage(void** image) = 0;
  virtual HRESULT SetBaseValue(ULONG value) = 0;
  virtual HRESULT GetBaseValue(ULONG* value) = 0;
  virtual HRESULT GetBaseValuePlus16(ULONG* value) = 0;
  virtual HRESULT GetBaseValuePlus20(ULONG* value) = 0;
  virtual HRESULT SetPcBase(ULONG value) = 0;
  virtual HRESULT GetPcBase(ULONG* value) = 0;
  virtual HRESULT SetValueB(ULONG value) = 0;
  virtual HRESULT GetValueB(ULONG* value) = 0;
  virtual HRESULT SetValuePair(ULONG high, ULONG low) = 0;
  virtual HRESULT GetValuePair(ULONG* high, ULONG* low) = 0;
  virtual HRESULT DecrementImageHighHalf() = 0;
  virtual HRESULT IsPairHighValueSet() = 0;
  // Six words: base value, untouched, low value, first image word, high value, 100.
  virtual HRESULT GetContextInfo(ULONG* record) = 0;
};
KRV_INTERFACE_IID(IPVXTargIntfBase, "2196C67C-3627-464D-99DA-D8B6C64AABCC")

struct IGTMTargIntfBase : IUnknown {
  virtual HRESULT GetRegisterImage(void** image) = 0;
  virtual HRESULT GetRegisterBlock2(void** block) = 0;
};
KRV_INTERFACE_IID(IGTMTargIntfBase, "C3FE8472-9FB0-4088-B1BB-EA79D86F156C")

// ARM and Cortex cores: the image is the context's 40 words (kArm7ContextWords); the context
// word is word 38, the one before the program counter.
struct IArmTargIntfBase : IUnknown {
  virtual HRESULT GetRegisterImage(void** image) = 0;
  virtual HRESULT SetContextWord(ULONG value) = 0;
  virtual HRESULT GetContextWord(ULONG* value) = 0;
  virtual HRESULT ClearRegisterImage() = 0;
};
KRV_INTERFACE_IID(IArmTargIntfBase, "5D9E1251-A0BD-4E09-840D-4F24EB91F207")

struct IPpcTargIntfBase : IUnknown {
  virtual HRESULT GetRegisterImage(void** image) = 0;
  virtual HRESULT ClearRegisterImage() = 0;
};
KRV_INTERFACE_IID(IPpcTargIntfBase, "303959C7-AFD3-4CBA-BF6D-7983C2CDC3AA")

struct IEtpuTargIntfBase : IUnknown {
  virtual HRESULT GetRegisterImage(void** image) = 0;
  virtual HRESULT ClearRegisterImage() = 0;
};
KRV_INTERFACE_IID(IEtpuTargIntfBase, "0239A9B8-F8C5-4914-9CA6-5477575A5C84")

struct ISuperHTargIntfBase : IUnknown {
  virtual HRESULT GetRegisterImage(void** image) = 0;
  virtual HRESULT ClearRegisterImage() = 0;
};
KRV_INTERFACE_IID(ISuperHTargIntfBase, "F44B9FAE-94B5-4754-8704-359D0D31F4AB")

// Registers and program counter on whichever context exists.
struct ITargIntfContext : IUnknown {
  // width 1 byte, 2 half-word, 3 word; mask all ones for every bit. E_FAIL when no context of
  // the 16-bit core, the 32-bit core, PVX or GTM has the register.
  virtual HRESULT WriteRegister(ULONG width, ULONG address, ULONG value, ULONG mask) = 0;
  virtual HRESULT ReadRegister(ULONG width, ULONG address, ULONG* value) = 0;
  // The program counter of the existing context; E_FAIL when there is none.
  virtual HRESULT GetProgramCounter(ULONG* value) = 0;
  virtual HRESULT SetProgramCounter(ULONG value) = 0;
  // The 16-bit context's saved program counter becomes the current one.
  virtual HRESULT RestoreProgramCounter() = 0;
  // S_OK when the 16-bit context names the address as its special register.
  virtual HRESULT IsSpecialRegister(ULONG address) = 0;
};
KRV_INTERFACE_IID(ITargIntfContext, "84E89740-AE93-4C61-B78C-7B30963CAC52")

// The breakpoint table, for the family's run control. Every member answers E_FAIL without a
// table.
struct ITargIntfBrpTable : IUnknown {
  // S_OK when every enabled breakpoint was set (user breakpoints only with the flag).
  virtual HRESULT SetAllBreakpoints(LONG userBreakpoints) = 0;
  virtual HRESULT RemoveAllBreakpoints() = 0;
  virtual HRESULT UpdateBreakpoints(LONG userBreakpoints) = 0;
  // S_OK when the core stopped at a set breakpoint: TRUE for a user breakpoint, FALSE for
  // another one; E_FAIL when it did not.
  virtual HRESULT GetHitBreakpoint(BOOL* user) = 0;
  virtual HRESULT NewBreakpoint(IZEBBrpObject** breakpoint) = 0;
  // S_OK with the breakpoint of that name.
  virtual HRESULT FindBreakpoint(const char* name, IZEBBrpObject** breakpoint) = 0;
  virtual HRESULT SetBreakpointMode(ULONG value) = 0;
};
KRV_INTERFACE_IID(ITargIntfBrpTable, "50B58E0C-91DE-4751-891A-471A2E3CB630")

// ---------------------------------------------------------------- the clients' interfaces

// Each first asks the architecture's context for its client interface (E_FAIL without it).
struct IZEBZrCoreTargIntf : IUnknown {
  virtual HRESULT GetContext(IUnknown** context) = 0;
  virtual HRESULT Reserved4() = 0;
  // The family's ITargIntfPVX.
  virtual HRESULT PVXCall(ULONG value) = 0;
  virtual HRESULT Reserved6() = 0;
  virtual HRESULT Reserved7() = 0;
};
KRV_INTERFACE_IID(IZEBZrCoreTargIntf, "078FD990-7323-11D3-BA95-00400141A0CE")

struct IZEBZrPVXTargIntf : IUnknown {
  virtual HRESULT GetContext(IUnknown** context) = 0;
  // The family's ITargIntfPVX 3: starts the co-processor's channel `value`.
  virtual HRESULT CoreCall(ULONG value) = 0;
  virtual HRESULT Reserved5() = 0;
};
KRV_INTERFACE_IID(IZEBZrPVXTargIntf, "92518230-7323-11D3-BA95-00400141A0CE")

struct IZEBGTMTargIntf : IUnknown {
  virtual HRESULT GetContext(IUnknown** context) = 0;
};
KRV_INTERFACE_IID(IZEBGTMTargIntf, "AF29C4C7-35B2-42FB-A6B5-660017217ED8")

// GetContext answers the ARM context's IZEBArm7Context.
struct IZEBArm7TargIntf : IUnknown {
  virtual HRESULT GetContext(IUnknown** context) = 0;
  virtual HRESULT Reserved4() = 0;
};
KRV_INTERFACE_IID(IZEBArm7TargIntf, "04703CDB-D7ED-445B-AAD7-EE5489DFFF26")

struct IZEBPpcTargIntf : IUnknown {
  virtual HRESULT GetContext(IUnknown** context) = 0;
};
KRV_INTERFACE_IID(IZEBPpcTargIntf, "C0F29B58-B67A-4689-B020-DB62E8F09CC9")

struct IZEBEtpuTargIntf : IUnknown {
  virtual HRESULT GetContext(IUnknown** context) = 0;
};
KRV_INTERFACE_IID(IZEBEtpuTargIntf, "2BC4B8B7-9144-4C70-B9B6-5FC7DB781CCF")

struct IZEBSuperHTargIntf : IUnknown {
  virtual HRESULT GetContext(IUnknown** context) = 0;
};
KRV_INTERFACE_IID(IZEBSuperHTargIntf, "B4D5BF7A-178D-46B8-9261-9144FB7EFE19")

// The client interface of the 16-bit context, known by its identifier until that context
// exists (the others are in interfaces/ZEBTargIntfBrp.h).
KRV_DEFINE_GUID(IID_ZEBOstrelxContext, "21FD1680-70D2-11D3-9DA2-00105AAF26D3");

// The family's calls behind PVXCall and CoreCall.
struct ITargIntfPVX : IUnknown {
  virtual HRESULT PVXCall(ULONG value) = 0;  // 3
  // S_FALSE while the last poll did not see the co-processor run, S_OK when it did.
  virtual HRESULT IsAppRunningFlagClear() = 0;  // 4
};
KRV_INTERFACE_IID(ITargIntfPVX, "87BFC076-114A-4FAA-A353-2380CF5B61E2")

struct ITargIntfPVXCore : IUnknown {
  virtual HRESULT CoreCall(ULONG value) = 0;  // 3
};
KRV_INTERFACE_IID(ITargIntfPVXCore, "76B7600F-54A0-4B93-B4EA-21E43590C2E8")

// ---------------------------------------------------------------- registers

// The register banks of the 16-bit core's second version: sixteen 16-bit words per bank; the
// banks 0, 2 and 3 can be read and written.
struct IZEBOstrelV2RegAcc : IUnknown {
  virtual HRESULT GetRegBank(LONG* bank) = 0;
  virtual HRESULT ReadRegBank(LONG bank, USHORT* words) = 0;
  virtual HRESULT WriteRegBank(LONG bank, const USHORT* words) = 0;
};
KRV_INTERFACE_IID(IZEBOstrelV2RegAcc, "7B740FA3-C26F-45E9-B4A3-E1EA17168EDE")

// The family's registers by name. description: the register's description from the
// controller information, or null when there is none.
struct ITargIntfRegAccess : IUnknown {
  virtual HRESULT GetRegister(const char* name, IUnknown* description, VARIANT* value) = 0;  // 3
  virtual HRESULT SetRegister(const char* name, IUnknown* description, VARIANT value) = 0;   // 4
};
KRV_INTERFACE_IID(ITargIntfRegAccess, "C68B1046-CC30-4A1F-BEFA-0EDD54398AF0")

// The family's registers by address (width 1, 2 or 3; 0x20000000 added for a special access).
struct ITargIntfRegAccess2 : IUnknown {
  virtual HRESULT ReadRegister(ULONG width, ULONG address, ULONG* value) = 0;  // 3
  virtual HRESULT WriteRegister(ULONG width, ULONG address, ULONG value) = 0;  // 4
};
KRV_INTERFACE_IID(ITargIntfRegAccess2, "5D81266A-8A2B-4399-9811-539893710E41")

// The family's register banks of the 16-bit core (sixteen 16-bit words).
struct ITargIntfOv2RegBank : IUnknown {
  virtual HRESULT ReadRegBank(LONG bank, USHORT* words) = 0;         // 3
  virtual HRESULT WriteRegBank(LONG bank, const USHORT* words) = 0;  // 4
};
KRV_INTERFACE_IID(ITargIntfOv2RegBank, "A2946B3E-F96F-4FEC-8E5E-30BF7746513E")
