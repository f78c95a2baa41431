// The hardware debug configuration of one core: its breakpoint, watchpoint and trace comparators
// as resources (FPB and DWT on Cortex-M, the BCR/BVR and WCR/WVR pairs and the VCR on Cortex-A/R),
// allocated by the debugger's hardware breakpoints, data breakpoints and program trace triggers
// and by the user's trigger setup, and turned into the 69-word trigger register image that the
// target port writes to the core.
//
//   std::unique_ptr<CHwDebugCfg> config(CreateHwDebugCfg(TRUE, &info));
//   CResourceUser* bp = config->SetHwBreakpoint(0x2000, kHwBreakThumb, "THUMB HWBRP 00000000");
//   DWORD image[CHwDebugCfg::kImageWords];
//   config->GetRegisterImage(image);       // the port writes it before the program runs
//   config->ClearHwBreakpoint(bp);
//
// A handle is the resource user the set operation created; the configuration owns it until it is
// cleared. Nothing here throws or locks: the target interface serialises every call.
#pragma once

#include "platform/core/Types.h"
#include "targintf/arm/Resource.h"

class CInfo;
class CTriggerSetup;
class CCortexM3TriggerSetup;
class CCortexA8TriggerSetup;

// Bits of the options word of hardware breakpoints and watchpoints.
constexpr DWORD kHwBreakRead = 0x1;
constexpr DWORD kHwBreakWrite = 0x2;
constexpr DWORD kHwBreakThumb = 1u << 26;

class CHwDebugCfg : public CResourceManager {
 public:
  static constexpr size_t kImageWords = 69;

  CHwDebugCfg() = default;
  ~CHwDebugCfg() override = default;

  // Fills the 69 words (zero first); non-zero on success.
  virtual BOOL GetRegisterImage(DWORD* image) = 0;
  // A hardware code breakpoint: its handle, or null when no comparator is free for it.
  virtual CResourceUser* SetHwBreakpoint(DWORD address, DWORD options, const char* name) = 0;
  // Non-zero when the handle was a user of this configuration (it is released and deleted).
  virtual BOOL ClearHwBreakpoint(CResourceUser* handle) = 0;
  // A data breakpoint from start to the inclusive end: its handle, or null. A range is watched
  // whole or refused.
  virtual CResourceUser* SetWatchpoint(DWORD start, DWORD end, DWORD options, const char* name) = 0;
  virtual BOOL ClearWatchpoint(CResourceUser* handle) = 0;
  // Allocates what the setup's enabled entries need in the setup's name; non-zero when
  // everything was allocated. An entry whose address did not resolve is left out (never armed at
  // address 0); the rest is still applied.
  virtual BOOL ApplyTriggerSetup(CTriggerSetup& setup) = 0;
  // A program trace trigger (kind 1 instruction address, 2 data read or write): the comparator
  // index, or -1.
  virtual LONG SetEtmTrigger(const char* name, DWORD kind, DWORD address) = 0;
  virtual void ClearEtmTrigger(LONG index) = 0;
  virtual BOOL HasEtmTriggers() { return FALSE; }
  // The index of the watchpoint comparator the handle uses with the address, else -1.
  virtual LONG FindWatchpoint(CResourceUser* /*handle*/, DWORD /*address*/) { return -1; }
  virtual void SetInfo(CInfo* info) { m_pInfo = info; }
  virtual BOOL AllocEtmTrigger(DWORD /*kind*/, DWORD /*address*/, CResourceUser* /*user*/) { return FALSE; }

  CInfo* GetInfo() const { return m_pInfo; }

 protected:
  // Registers a new owned user under the name when allocate succeeds; otherwise releases and
  // deletes it. Returns the user or null.
  template <class U, class F>
  U* NewUser(const char* name, F&& allocate) {
    U* user = new U(TRUE);
    user->SetName(name);
    if (allocate(user)) {
      AddUser(user);
      return user;
    }
    user->ReleaseAll();
    user->Cleanup();
    delete user;
    return nullptr;
  }
  // Releases, removes and deletes the user that is the handle; 0 when it is none of ours.
  BOOL DeleteUser(CResourceUser* handle);

  CInfo* m_pInfo = nullptr;
};

// Cortex-A and Cortex-R: breakpoint and watchpoint register pairs and the vector catch register.
class CCortexA8HwDebugCfg : public CHwDebugCfg {
 public:
  static constexpr DWORD kMaxPairs = 16;

  // The counts are limited to 16 pairs each.
  CCortexA8HwDebugCfg(DWORD breakpointPairs, DWORD contextMask, DWORD watchpointPairs);
  ~CCortexA8HwDebugCfg() override;

  BOOL GetRegisterImage(DWORD* image) override;
  CResourceUser* SetHwBreakpoint(DWORD address, DWORD options, const char* name) override;
  BOOL ClearHwBreakpoint(CResourceUser* handle) override { return DeleteUser(handle); }
  CResourceUser* SetWatchpoint(DWORD start, DWORD end, DWORD options, const char* name) override;
  BOOL ClearWatchpoint(CResourceUser* handle) override { return DeleteUser(handle); }
  BOOL ApplyTriggerSetup(CTriggerSetup& setup) override;
  LONG SetEtmTrigger(const char*, DWORD, DWORD) override { return -1; }
  void ClearEtmTrigger(LONG) override {}
  LONG FindWatchpoint(CResourceUser* handle, DWORD address) override;

  DWORD GetBreakpointPairCount() const { return m_dwBreakpointPairs; }
  DWORD GetWatchpointPairCount() const { return m_dwWatchpointPairs; }

  CVCR m_vcr;
  CBCR m_bcr[kMaxPairs];
  CBVR m_bvr[kMaxPairs];
  CWCR m_wcr[kMaxPairs];
  CWVR m_wvr[kMaxPairs];

 private:
  BOOL ApplyA8(CCortexA8TriggerSetup& setup);

  DWORD m_dwBreakpointPairs;
  DWORD m_dwContextMask;
  DWORD m_dwWatchpointPairs;
  DWORD m_dwCoreNumber = 0;
};

// Cortex-M: the FPB with 8 comparators and the remap register, the DWT with 4 comparators. How
// many of them the core has comes from the information ("NumOfFpb", "NumOfDwt").
class CCortexM3HwDebugCfg : public CHwDebugCfg {
 public:
  static constexpr int kFpbCount = 8;
  static constexpr int kDwtCount = 4;

  CCortexM3HwDebugCfg();
  ~CCortexM3HwDebugCfg() override;

  BOOL GetRegisterImage(DWORD* image) override;
  CResourceUser* SetHwBreakpoint(DWORD address, DWORD options, const char* name) override;
  BOOL ClearHwBreakpoint(CResourceUser* handle) override { return DeleteUser(handle); }
  CResourceUser* SetWatchpoint(DWORD start, DWORD end, DWORD options, const char* name) override;
  BOOL ClearWatchpoint(CResourceUser* handle) override { return DeleteUser(handle); }
  BOOL ApplyTriggerSetup(CTriggerSetup& setup) override;
  LONG SetEtmTrigger(const char* name, DWORD kind, DWORD address) override;
  void ClearEtmTrigger(LONG index) override;
  BOOL HasEtmTriggers() override { return TRUE; }
  LONG FindWatchpoint(CResourceUser* handle, DWORD address) override;
  BOOL AllocEtmTrigger(DWORD kind, DWORD address, CResourceUser* user) override {
    return user ? AllocEtmComparator(kind, address, user) : FALSE;
  }

  virtual BOOL AllocCodeBreakpoint(DWORD address, CResourceUser* user);
  // Watches start to the inclusive end for writes and/or reads; neither succeeds without
  // allocating. A range is taken only when it is one naturally aligned power-of-two block,
  // which one comparator with its mask covers exactly.
  virtual BOOL AllocDataWatchpoint(DWORD start, DWORD end, BOOL write, BOOL read, CResourceUser* user);
  virtual BOOL AllocEtmComparator(DWORD kind, DWORD address, CResourceUser* user);

  // The comparators the core has: the information's counts (at most 8 and 4); 6 and 4 without
  // information.
  int GetFpbCount() const;
  int GetDwtCount() const;

  struct CFpb {
    CFPBComp comp;
    CFPBEnable enable;
    CFPBReplaceMode replace;
  };
  struct CDwt {
    CDWTComp comp;
    CDWTMask mask;
    CDWTDatavAddr0 datavAddr0;
    CDWTDatavAddr1 datavAddr1;
    CDWTDatavSize datavSize;
    CDWTLNK1ENA lnk1Ena;
    CDWTCycMatch cycMatch;
    CDWTEmitRange emitRange;
    CDWTDatavMatch datavMatch;
    CDWTFunction function;
  };

  CFPBRemap m_remap;
  CFpb m_fpb[kFpbCount];
  CDwt m_dwt[kDwtCount];

 protected:
  // The Vargul block: no address limit, the upper address bits are a resource of their own.
  virtual CFPBCompHigh* CompHigh(int /*comparator*/) { return nullptr; }
  // One DWT comparator for the user: address, mask and function with the match bits clear.
  // FALSE leaves nothing of this attempt held.
  BOOL TryDwt(int n, DWORD address, DWORD mask, DWORD function, CResourceUser* user);

 private:
  BOOL ApplyM3(CCortexM3TriggerSetup& setup);
};

// Cortex-M with the Vargul debug block: the FPB comparators reach the whole address space, their
// upper address bits are requested after the address field and fill image words 21 to 28.
class CCortexVGLHwDebugCfg : public CCortexM3HwDebugCfg {
 public:
  CCortexVGLHwDebugCfg();
  ~CCortexVGLHwDebugCfg() override;

  CFPBCompHigh m_compHigh[kFpbCount];

 protected:
  CFPBCompHigh* CompHigh(int comparator) override { return &m_compHigh[comparator]; }
};

// The configuration of the core the information describes: Cortex-A/R with its pair counts, a
// Cortex-M with the Vargul block (processor type 7), or another Cortex-M. SetInfo is done.
CHwDebugCfg* CreateHwDebugCfg(BOOL cortexM, CInfo* info);
// The trigger setup that belongs with it.
CTriggerSetup* CreateTriggerSetup(BOOL cortexM, CInfo* info);
