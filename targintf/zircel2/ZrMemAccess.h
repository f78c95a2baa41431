// CoMemAccess, a memory access object bound to one core object and one access path (0 or 1):
// block reads and writes (IZebMemAccess) through the core's MemAccess_Read/_Write, and the
// single, list and block accesses of IZEBMemoryAccessFilter through the core's
// ITargIntfMemAccessExt with the path in front. No filter of its own lies in between. The core
// creates one per path at initialisation and hands them out as services; an unbound object
// answers E_FAIL. One call at a time: the object's lock is held for the whole forwarded call.
#pragma once

#include "interfaces/ZEBMemAccess.h"
#include "interfaces/ZEBMemoryMap.h"
#include "platform/com/Object.h"

class CoZrCoreTargIntf;

class CoMemAccess : public platform::ObjectRoot, public IZebMemAccess, public IZEBMemoryAccessFilter {
 public:
  DECLARE_NOT_AGGREGATABLE(CoMemAccess)
  BEGIN_COM_MAP(CoMemAccess)
    COM_INTERFACE_ENTRY(IZebMemAccess)
    COM_INTERFACE_ENTRY(IZEBMemoryAccessFilter)
  END_COM_MAP()

  ~CoMemAccess();

  // Holds the core (one reference) and the path; what was held before is let go.
  BOOL Attach(CoZrCoreTargIntf* core, DWORD path);
  void Detach();

  // ---- IZebMemAccess ----
  HRESULT Read(ULONG address, ULONG count, BYTE* buffer) override;
  HRESULT Write(ULONG address, ULONG count, const BYTE* buffer) override;

  // ---- IZEBMemoryAccessFilter ----
  HRESULT WriteMem(ULONG mode, ULONG address, ULONG value, ULONG mask) override;
  HRESULT ReadMem(ULONG mode, ULONG address, ULONG* value) override;
  HRESULT WriteMemMulti(ULONG mode, ULONG count, const ULONG* addresses, const ULONG* values,
                        IUnknown* progress) override;
  HRESULT ReadMemMulti(ULONG mode, ULONG count, const ULONG* addresses, ULONG* values, IZEBFlagArray* flags) override;
  HRESULT WriteBlock(ULONG mode, ULONG start, ULONG count, const BYTE* data, IUnknown* progress) override;
  HRESULT ReadBlock(ULONG mode, ULONG start, ULONG count, BYTE* data, IZEBFlagArray* flags) override;

 private:
  template <class F>
  HRESULT Forward(F&& call);

  CoZrCoreTargIntf* m_pCore = nullptr;
  DWORD m_dwPath = 0;
};
