// Two adapters from plain memory access to the memory operations of a target interface
// (IZEBTargIntf). Neither caches, retries nor splits: buffering, access filters and splitting
// are the target interface's business. Words go with the access modes 1, 2 and 3 (8, 16, 32
// bits), blocks always with mode 3; every word write has the mask 0xFFFFFFFF.
//
//   CMemTargetIntf memory;
//   memory.SetSink(targetInterfaceObject);
//   USHORT word;
//   if (memory.Read16(0xF0000400, word)) ...
#pragma once

#include "framework/targdata/MemAccess.h"
#include "interfaces/ZEBMemAccess.h"
#include "interfaces/ZEBTargIntf.h"

// For code inside a component: takes the target interface from any object that offers it.
// Never raises: no target interface gives 0 (-1 for Read), a failing HRESULT 0.
class CMemTargetIntf : public IMemAccess {
 public:
  CMemTargetIntf() = default;
  // A copy holds its own reference.
  CMemTargetIntf(const CMemTargetIntf& other);
  CMemTargetIntf& operator=(const CMemTargetIntf& other);
  virtual ~CMemTargetIntf() { SetSink(nullptr); }

  // Releases the held target interface and asks sink for one (none when sink is null or
  // refuses).
  void SetSink(IUnknown* sink);

  // 1 when the target interface answered a non-negative HRESULT. The low bits of the word it
  // delivered are stored in both cases; after a failure they carry no information.
  int Read8(ULONG address, BYTE& value);
  int Read16(ULONG address, USHORT& value);
  int Read32(ULONG address, ULONG& value);
  // The value goes zero-extended to 32 bits.
  int Write8(ULONG address, BYTE value);
  int Write16(ULONG address, USHORT value);
  int Write32(ULONG address, ULONG value);
  int ReadRange(tagRANGE* range);
  int WriteRange(tagRANGE* range);

  tagREADRES Read(ULONG address, ULONG count, BYTE* buffer) override;
  int Write(ULONG address, ULONG count, const BYTE* buffer) override;

 protected:
  IZEBTargIntf* GetTargetIntf() const { return m_pTargIntf; }

 private:
  int ReadWord(ULONG mode, ULONG address, ULONG& value);
  int WriteWord(ULONG mode, ULONG address, ULONG value);

  IZEBTargIntf* m_pTargIntf = nullptr;  // one reference; null when there is no target
};

// For code that only has a service provider: a COM object that finds the target interface
// through its site (IConfig) and offers IZebMemAccess. Block reads carry its flag array, which
// the target interface sizes to the byte count and marks byte by byte.
class CMemTargetIntf2 : public platform::ObjectRoot, public IZebMemAccess, public IConfig {
 public:
  BEGIN_COM_MAP(CMemTargetIntf2)
    COM_INTERFACE_ENTRY(IZebMemAccess)
    COM_INTERFACE_ENTRY(IConfig)
  END_COM_MAP()
  DECLARE_NOT_AGGREGATABLE(CMemTargetIntf2)

  // Creates the flag array ("ZEB.FlagArray" of the utilities root object); without it block
  // reads go without one.
  CMemTargetIntf2();
  // A copy holds its own references on both pointers.
  CMemTargetIntf2(const CMemTargetIntf2& other);
  CMemTargetIntf2& operator=(const CMemTargetIntf2& other);
  ~CMemTargetIntf2();

  // Releases the held target interface and asks the site for the service IZEBTargIntf. S_OK.
  HRESULT SetClientSite(IServiceProvider* site) override;
  // The target interface's HRESULT unchanged; E_UNEXPECTED before a site delivered one.
  HRESULT Read(ULONG address, ULONG count, BYTE* buffer) override;
  HRESULT Write(ULONG address, ULONG count, const BYTE* buffer) override;

  IZEBFlagArray* GetFlagArray() const { return m_pFlags; }

 private:
  IZEBTargIntf* m_pTargIntf = nullptr;  // one reference, from the site
  IZEBFlagArray* m_pFlags = nullptr;    // one reference, created with the object
};
