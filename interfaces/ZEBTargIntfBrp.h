// Breakpoints and execution contexts of a target interface.
//
// The family target interface sets and removes single breakpoints on its core through the three
// breakpoint contract interfaces; the generic target interface queries them on the family object
// and hands them to its breakpoint table. Debugger clients hold breakpoint objects
// (IZEBBrpObject, IZEBOstrelxBrpObject) and execution contexts (IZEBArm7Context,
// IZEBEtpuContext, IZEBZrCoreContext, IZEBZrPVXContext, IZEBGTMContext), which only the generic
// target interface creates.
//
// Every type word passed below is the breakpoint type word (kind in bits 0-9, flags in bits
// 26-31; see components/targintf/brp/BrpWords.h).
#pragma once

#include "platform/com/Automation.h"
#include "platform/com/Interface.h"

// Software code breakpoints: the instruction at the address is replaced on the target.
struct ITargIntfBreakpoints : IUnknown {
  // S_OK when a software breakpoint may be set at the address.
  virtual HRESULT CheckSwBreakpoint(ULONG address, ULONG type) = 0;
  // Sets one and hands out the instruction it replaced. S_OK: set. 1: not set, the address
  // needs a hardware breakpoint instead. 2: not set, leave the address out. A failure code
  // when it failed.
  virtual HRESULT SetSwBreakpoint(ULONG address, ULONG type, ULONG* saved) = 0;
  // Puts the saved instruction back; S_OK on success.
  virtual HRESULT ClearSwBreakpoint(ULONG address, ULONG type, ULONG saved) = 0;
  virtual HRESULT Reserved(ULONG value) = 0;
  // Called after removals and updates; S_OK on success.
  virtual HRESULT CommitBreakpoints() = 0;
};
KRV_INTERFACE_IID(ITargIntfBreakpoints, "0CC4C39E-3421-4134-8EA5-05EB1D89C4B3")

// Hardware code breakpoints. Set and remove answer a negative code on failure.
struct ITargIntfHWCodeBreakpoints : IUnknown {
  virtual HRESULT SetHwCodeBreakpoint(ULONG address, ULONG type, ULONG* handle) = 0;
  // handle: the handle set handed out, or the address, as the caller recorded it.
  virtual HRESULT RemoveHwCodeBreakpoint(ULONG handle) = 0;
  // S_OK when the core stopped at the breakpoint.
  virtual HRESULT IsHwBreakpointHit(ULONG handle) = 0;
  virtual HRESULT ReservedHwCode() = 0;
};
KRV_INTERFACE_IID(ITargIntfHWCodeBreakpoints, "1E13ABD0-B48B-45DE-BA3A-380F3AA9E0FE")

// Data breakpoints (watchpoints) on a start address and an inclusive end address (all ones:
// no end), with a data value and mask. Set answers a negative code on failure.
struct ITargIntfDataBreakpoints : IUnknown {
  virtual HRESULT SetDataBreakpoint(ULONG start, ULONG end, ULONG value, ULONG mask, ULONG type,
                                    ULONG* handle) = 0;
  // handle: the handle set handed out, or the start address, as the caller recorded it.
  virtual HRESULT RemoveDataBreakpoint(ULONG handle) = 0;
  // S_OK when the core stopped at the breakpoint.
  virtual HRESULT IsDataBreakpointHit(ULONG handle) = 0;
  virtual HRESULT ReservedData() = 0;
};
KRV_INTERFACE_IID(ITargIntfDataBreakpoints, "5E0D96D4-B1AB-45CA-AC95-82A090039BA4")

// The condition and the action a client may attach to a breakpoint. The breakpoint calls only
// this one member of each and never asks them for another interface. The condition's answer 0
// means it holds.
struct IZEBBrpCondition : IUnknown {
  virtual HRESULT Evaluate() = 0;
};
struct IZEBBrpAction : IUnknown {
  virtual HRESULT Execute() = 0;
};

// One breakpoint: a type word, one or more addresses, a range, data value and mask, a
// description, condition, action and pass count, and the state its table gave it. Members
// answer E_FAIL once the breakpoint has left its table.
struct IZEBBrpObject : IUnknown {
  // A type the core's architecture refuses is not taken (S_OK all the same).
  virtual HRESULT SetType(ULONG type) = 0;
  virtual HRESULT GetType(ULONG* type) = 0;
  virtual HRESULT SetDescription(BSTR description) = 0;
  virtual HRESULT GetDescription(BSTR* description) = 0;
  // S_FALSE when a code breakpoint has the address already.
  virtual HRESULT AddAddress(ULONG address) = 0;
  virtual HRESULT GetAddressCount(ULONG* count) = 0;
  virtual HRESULT GetAddress(ULONG index, ULONG* address) = 0;
  // S_OK when the breakpoint is a code breakpoint at the address, else S_FALSE.
  virtual HRESULT HasAddress(ULONG address) = 0;
  virtual HRESULT RemoveAllAddresses() = 0;
  virtual HRESULT SetRange(ULONG size) = 0;
  virtual HRESULT GetRange(ULONG* size) = 0;
  virtual HRESULT SetDataValue(ULONG value) = 0;
  virtual HRESULT GetDataValue(ULONG* value) = 0;
  virtual HRESULT SetDataMask(ULONG mask) = 0;
  virtual HRESULT GetDataMask(ULONG* mask) = 0;
  virtual HRESULT SetCondition(IZEBBrpCondition* condition) = 0;
  // S_FALSE and null when there is none.
  virtual HRESULT GetCondition(IZEBBrpCondition** condition) = 0;
  virtual HRESULT SetPassCount(ULONG passCount, ULONG hitCount) = 0;
  virtual HRESULT GetPassCount(ULONG* passCount, ULONG* hitCount) = 0;
  virtual HRESULT Enable(BOOL enable) = 0;
  // Takes the breakpoint out of its table (a set one once it is off the target).
  virtual HRESULT Delete() = 0;
  // S_OK: a hit stops the user program; S_FALSE: it goes on; another answer of the condition.
  virtual HRESULT Evaluate() = 0;
  virtual HRESULT GetState(ULONG* state) = 0;
  virtual HRESULT SetAction(IZEBBrpAction* action) = 0;
  virtual HRESULT GetAction(IZEBBrpAction** action) = 0;
};
KRV_INTERFACE_IID(IZEBBrpObject, "B42C8BA0-0138-11D3-9CD0-00105AAF26D3")

// Secondary addresses of a code breakpoint whose type has the Ostrelx flag (bit 28), one per
// address (all ones: none), each with an enable flag. E_NOTIMPL without the flag, E_INVALIDARG
// for a data breakpoint.
struct IZEBOstrelxBrpObject : IZEBBrpObject {
  // S_FALSE when the breakpoint does not have the address.
  virtual HRESULT SetSecondaryAddress(ULONG address, ULONG secondary) = 0;
  // S_OK when an enabled entry has this secondary address and the breakpoint is enabled.
  virtual HRESULT IsSecondaryAddressActive(ULONG secondary) = 0;
  // S_FALSE when no entry has the secondary address.
  virtual HRESULT EnableSecondaryAddress(ULONG secondary, LONG enable) = 0;
  virtual HRESULT EnableAllSecondaryAddresses(LONG enable) = 0;
};
KRV_INTERFACE_IID(IZEBOstrelxBrpObject, "C987E785-A4A5-11D3-95B1-005004F6C039")

// The register block of a halted Arm7 or Cortex core: 40 words in the family's order; word 39 is
// the program counter, word 38 the family's own.
inline constexpr ULONG kArm7ContextWords = 40;
inline constexpr ULONG kArm7ContextPC = 39;

// An execution context: the register block of the halted core, its copies and time stamps.
struct IZEBArm7Context : IUnknown {
  // registers: kArm7ContextWords words.
  virtual HRESULT GetRegisters(ULONG* registers) = 0;
  virtual HRESULT SetRegisters(const ULONG* registers) = 0;
  // A new context with the same registers and a fresh time stamp.
  virtual HRESULT Clone(IZEBArm7Context** clone) = 0;
  virtual HRESULT StampTime() = 0;
  virtual HRESULT GetTimeStamp(DATE* date) = 0;
};
KRV_INTERFACE_IID(IZEBArm7Context, "C4E1662F-2A8F-49EB-B03D-892C52D66B01")

// The register block of a halted PowerPC core: 139 words; word 128 is the program counter.
inline constexpr ULONG kPpcContextWords = 139;
inline constexpr ULONG kPpcContextPC = 128;

struct IZEBPpcContext : IUnknown {
  // registers: kPpcContextWords words.
  virtual HRESULT GetRegisters(ULONG* registers) = 0;
  virtual HRESULT SetRegisters(const ULONG* registers) = 0;
  virtual HRESULT Clone(IZEBPpcContext** clone) = 0;
  virtual HRESULT StampTime() = 0;
  virtual HRESULT GetTimeStamp(DATE* date) = 0;
};
KRV_INTERFACE_IID(IZEBPpcContext, "BB1C9F99-6290-4B8C-9674-F8B584857E8F")

// The register block of a halted eTPU core: 20 words; word 18 is the program counter.
inline constexpr ULONG kEtpuContextWords = 20;
inline constexpr ULONG kEtpuContextPC = 18;

struct IZEBEtpuContext : IUnknown {
  // registers: kEtpuContextWords words.
  virtual HRESULT GetRegisters(ULONG* registers) = 0;
  virtual HRESULT SetRegisters(const ULONG* registers) = 0;
  virtual HRESULT Clone(IZEBEtpuContext** clone) = 0;
  virtual HRESULT StampTime() = 0;
  virtual HRESULT GetTimeStamp(DATE* date) = 0;
};
KRV_INTERFACE_IID(IZEBEtpuContext, "DEDE2312-793C-4BCF-A706-2EB1029394F5")

// The register block of a halted SuperH core: 42 words; word 39 is the program counter.
inline constexpr ULONG kSuperHContextWords = 42;
inline constexpr ULONG kSuperHContextPC = 39;

struct IZEBSuperHContext : IUnknown {
  // registers: kSuperHContextWords words.
  virtual HRESULT GetRegisters(ULONG* registers) = 0;
  virtual HRESULT SetRegisters(const ULONG* registers) = 0;
  virtual HRESULT Clone(IZEBSuperHContext** clone) = 0;
  virtual HRESULT StampTime() = 0;
  virtual HRESULT GetTimeStamp(DATE* date) = 0;
};
KRV_INTERFACE_IID(IZEBSuperHContext, "844C9323-3227-44C5-9D5A-B89B85C73952")

// The register block of a halted Zircel core: 39 words. Words 0-15 hold the registers at
// offsets 0xFF80 to 0xFFBC from the core-register base, words 16-31 those at 0xFF00 to 0xFF3C,
// words 32 to 38 those at 0xFE00, 0xFE04, 0xFE08 (the program counter), 0xFE28, 0xFE2C, 0xFE3C
// and 0xFE38.
inline constexpr ULONG kZrCoreContextWords = 39;
inline constexpr ULONG kZrCoreContextPC = 34;

struct IZEBZrCoreContext : IUnknown {
  virtual HRESULT GetRegisterFE00(ULONG* value) = 0;
  virtual HRESULT GetRegisterFE04(ULONG* value) = 0;
  virtual HRESULT GetPC(ULONG* value) = 0;
  // index 0-15 (E_INVALIDARG above).
  virtual HRESULT GetRegisterFF80(ULONG index, ULONG* value) = 0;
  virtual HRESULT GetRegisterFF00(ULONG index, ULONG* value) = 0;
  // registers: kZrCoreContextWords words.
  virtual HRESULT GetRegisters(ULONG* registers) = 0;
  virtual HRESULT SetRegisters(const ULONG* registers) = 0;
};
KRV_INTERFACE_IID(IZEBZrCoreContext, "1518E340-8097-11D3-9DCA-00105AAF26D3")

// The register block of the PVX co-processor: 13 words. Words 0-7 are the eight window
// registers (bits 16-31 of word 0 the program counter in 2-byte units from the code base),
// words 8-12 the registers at offsets 16, 20, 24, 28 and 32 from the control register base.
inline constexpr ULONG kZrPVXContextWords = 13;

struct IZEBZrPVXContext : IUnknown {
  // The code address: code base + 2 times bits 16-31 of word 0.
  virtual HRESULT GetPC(ULONG* address) = 0;
  // index 0-7 (E_INVALIDARG above).
  virtual HRESULT GetRegister(ULONG index, ULONG* value) = 0;
  // registers: kZrPVXContextWords words.
  virtual HRESULT GetRegisters(ULONG* registers) = 0;
};
KRV_INTERFACE_IID(IZEBZrPVXContext, "AED2F620-8097-11D3-9DCA-00105AAF26D3")

// The registers of one GTM channel: 22 words (0-7 the window registers, 8-19 the further
// channel registers, 21 the channel stride); and the channel block of 8 words (0 the register
// layout, 3 the channel number, 6 the module base).
inline constexpr ULONG kGTMContextWords = 22;
inline constexpr ULONG kGTMChannelWords = 8;

struct IZEBGTMContext : IUnknown {
  virtual HRESULT GetRegisters(ULONG* registers) = 0;
  virtual HRESULT GetChannelInfo(ULONG* channel) = 0;
};
KRV_INTERFACE_IID(IZEBGTMContext, "31943377-38EB-40E0-AABF-7ABCA7285BF9")

// The 16-bit core's context: 34 16-bit register words (68 bytes) in the family's order (word 24
// the instruction pointer, word 25 the code segment, word 26 the status word), a 20-byte
// extension block and its time stamp. A null out pointer answers E_POINTER.
inline constexpr ULONG kOstrelxContextWords = 34;
struct IZEBOstrelxContext : IUnknown {
  virtual HRESULT GetBaseWord(USHORT* word) = 0;                                       // 3
  virtual HRESULT GetGPR(ULONG index, USHORT* word) = 0;                               // 4
  virtual HRESULT GetByteRegister(ULONG index, BYTE* value) = 0;                       // 5
  virtual HRESULT GetPagingWord(ULONG index, USHORT* word) = 0;                        // 6
  virtual HRESULT GetMultiplyWords(USHORT* first, USHORT* second, USHORT* third) = 0;  // 7
  virtual HRESULT GetPC32(ULONG* pc) = 0;                                              // 8
  virtual HRESULT GetStatusWord(USHORT* word) = 0;                                     // 9
  virtual HRESULT GetStackPointer(USHORT* word) = 0;                                   // 10
  virtual HRESULT GetSavedPC(const LONG* flag, ULONG* pc) = 0;                         // 11
  virtual HRESULT GetTrapCause(ULONG* cause) = 0;                                      // 12
  virtual HRESULT GetStatusTopBits(ULONG* bits) = 0;                                   // 13
  virtual HRESULT GetExtensionTopBits(ULONG* bits) = 0;                                // 14
  virtual HRESULT GetStackLimits(USHORT* first, USHORT* second) = 0;                   // 15
  virtual HRESULT ReadRegister(ULONG address, USHORT* word) = 0;                       // 16
  virtual HRESULT WriteRegister(ULONG address, USHORT word) = 0;                       // 17
  virtual HRESULT GetRegisterAddress(ULONG address, LONG flag, ULONG* result) = 0;     // 18
  virtual HRESULT GetRegisters(BYTE* registers) = 0;                                   // 19: 68 bytes
  virtual HRESULT GetExtension(BYTE* extension) = 0;                                   // 20: 4 bytes
  virtual HRESULT SetRegisters(const BYTE* registers) = 0;                             // 21: 68 bytes
  virtual HRESULT SetExtension(const BYTE* extension) = 0;                             // 22: 20 bytes
  virtual HRESULT Clone(IZEBOstrelxContext** clone) = 0;                               // 23
  virtual HRESULT StampTime() = 0;                                                     // 24
  virtual HRESULT GetTimeStamp(DATE* date) = 0;                                        // 25
};
KRV_INTERFACE_IID(IZEBOstrelxContext, "21FD1680-70D2-11D3-9DA2-00105AAF26D3")

// The OstrelV2 core's further registers of the 16-bit context (index 0 or 1 where there is one).
struct IZEBOstrelV2CtxtExt : IUnknown {
  virtual HRESULT GetVectorControl(USHORT* word) = 0;          // 3: 0xFE18
  virtual HRESULT GetStackPage(USHORT* word) = 0;              // 4: 0xFF0C
  virtual HRESULT GetVectorSegment(USHORT* word) = 0;          // 5: 0xFF12
  virtual HRESULT GetWordF004(ULONG index, USHORT* word) = 0;  // 6: 0xF004, 0xF006
  virtual HRESULT GetWordF000(ULONG index, USHORT* word) = 0;  // 7: 0xF000, 0xF002
  virtual HRESULT GetWordFF08(ULONG index, USHORT* word) = 0;  // 8: 0xFF08, 0xFF0A
};
KRV_INTERFACE_IID(IZEBOstrelV2CtxtExt, "639271C3-8E04-4BA9-B252-7D87DE0D30A1")

struct IZEBST10F2XXCtxtExt : IUnknown {
  virtual HRESULT GetSt10WordF004(ULONG index, USHORT* word) = 0;  // 3: 0xF004, 0xF006
  virtual HRESULT GetSt10WordF000(ULONG index, USHORT* word) = 0;  // 4: 0xF000, 0xF002
  virtual HRESULT GetSt10WordFF08(ULONG index, USHORT* word) = 0;  // 5: 0xFF08, 0xFF0A
};
KRV_INTERFACE_IID(IZEBST10F2XXCtxtExt, "08938836-8CB5-47D1-856C-E2EDF01EEEFD")
