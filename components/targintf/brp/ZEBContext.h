// The execution context of a halted core: a block of register words in the architecture's
// order and a time stamp. The family target interface fills the block in place when the core
// stops (through a pointer the generic target interface hands it) and takes it from there when
// the core runs again; clients read and write the whole block, clone it and compare stamps.
// Members take no lock.
#pragma once

#include <cstring>

#include "platform/com/Automation.h"
#include "platform/com/Object.h"

// The current local time as an automation date (resolution one second) and its status: 0 when
// the date converts back to the same calendar time, 1 when it does not or a conversion failed.
void StampContextTime(DATE* date, LONG* status);

// The context object of an architecture: T the class, I its context interface, kWords the size of
// its register block. T supplies CreateClone(I**), the clone creator.
template <class T, class I, ULONG kWords>
class ZEBContextImpl : public platform::ObjectRoot, public I {
 public:
  BEGIN_COM_MAP(ZEBContextImpl)
    COM_INTERFACE_ENTRY(I)
  END_COM_MAP()

  static constexpr ULONG kRegisterWords = kWords;

  HRESULT GetRegisters(ULONG* registers) override {
    if (!registers) return E_POINTER;
    std::memcpy(registers, m_Registers, sizeof m_Registers);
    return S_OK;
  }
  HRESULT SetRegisters(const ULONG* registers) override {
    if (!registers) return E_POINTER;
    std::memcpy(m_Registers, registers, sizeof m_Registers);
    return S_OK;
  }
  HRESULT Clone(I** clone) override {
    const HRESULT hr = T::CreateClone(clone);
    if (SUCCEEDED(hr)) CopyTo(*clone);
    return hr;
  }
  HRESULT StampTime() override {
    StampContextTime(&m_dtTimeStamp, &m_nTimeStampStatus);
    return S_OK;
  }
  HRESULT GetTimeStamp(DATE* date) override {
    if (!date) return E_POINTER;
    *date = m_dtTimeStamp;
    return S_OK;
  }

  virtual void CopyTo(I* other) {
    if (other) other->SetRegisters(m_Registers);
  }

  // The block the family reads and writes in place.
  ULONG* GetRegisterBlock() { return m_Registers; }
  ULONG GetRegister(ULONG index) const { return index < kWords ? m_Registers[index] : 0; }
  void SetRegister(ULONG index, ULONG value) {
    if (index < kWords) m_Registers[index] = value;
  }
  void ClearRegisters() { std::memset(m_Registers, 0, sizeof m_Registers); }
  LONG GetTimeStampStatus() const { return m_nTimeStampStatus; }

 protected:
  ZEBContextImpl() = default;

  ULONG m_Registers[kWords] = {};
  DATE m_dtTimeStamp = 0;
  LONG m_nTimeStampStatus = 0;
};

// The generic target interface's creator of a context class T: a new object (registers and stamp
// zero) with one reference for the caller; E_POINTER for a null out pointer, E_OUTOFMEMORY when
// it cannot be made.
template <class T>
HRESULT CreateContextObject(T** context) {
  if (!context) return E_POINTER;
  *context = nullptr;
  const HRESULT hr = platform::CreateInstance(context);
  return FAILED(hr) ? E_OUTOFMEMORY : S_OK;
}

// The clone creator of a context class T with interface I: a new object asked for I, with a
// fresh time stamp.
template <class T, class I>
HRESULT CreateContextClone(I** clone) {
  if (!clone) return E_POINTER;
  *clone = nullptr;
  T* object = nullptr;
  HRESULT hr = platform::CreateInstance(&object);
  if (FAILED(hr)) return E_OUTOFMEMORY;
  hr = object->QueryInterface(platform::IidOf<I>(), reinterpret_cast<void**>(clone));
  object->Release();
  if (FAILED(hr)) return E_NOINTERFACE;
  (*clone)->StampTime();
  return S_OK;
}

// ---- contexts whose registers are also reached by their address ----

// One register word written or read by address. size 3: the whole word; 2: the half that bit 1
// of the address selects (set: bits 16-31); any other size: the byte lane of the two low address
// bits. A write merges (value AND mask) OR (old AND NOT mask), the mask restricted to the half or
// byte; a read answers the half or byte in the low bits.
void WriteContextWord(ULONG& word, ULONG size, ULONG address, ULONG value, ULONG mask);
ULONG ReadContextWord(ULONG word, ULONG size, ULONG address);

// The context object of an architecture without clones and time stamps whose register block
// also appears in the target's address space (Zircel core, PVX, GTM): I its context interface,
// kWords the size of its register block. The class maps an address to a word of its blocks.
template <class I, ULONG kWords>
class ZEBAddressContextImpl : public platform::ObjectRoot, public I {
 public:
  BEGIN_COM_MAP(ZEBAddressContextImpl)
    COM_INTERFACE_ENTRY(I)
  END_COM_MAP()

  static constexpr ULONG kRegisterWords = kWords;

  // The generic target interface's register write and read: FALSE when no register of the
  // context lies at the address (nothing written or read).
  virtual BOOL WriteByAddress(ULONG size, ULONG address, ULONG value, ULONG mask) {
    ULONG* word = WordAt(address);
    if (!word) return FALSE;
    WriteContextWord(*word, size, address, value, mask);
    return TRUE;
  }
  virtual BOOL ReadByAddress(ULONG size, ULONG address, ULONG* value) {
    const ULONG* word = WordAt(address);
    if (!word || !value) return FALSE;
    *value = ReadContextWord(*word, size, address);
    return TRUE;
  }

  // The block the family reads and writes in place.
  ULONG* GetRegisterBlock() { return m_Registers; }
  ULONG GetRegister(ULONG index) const { return index < kWords ? m_Registers[index] : 0; }
  void SetRegister(ULONG index, ULONG value) {
    if (index < kWords) m_Registers[index] = value;
  }

 protected:
  ZEBAddressContextImpl() = default;

  // The register word at the address; null when none is there.
  virtual ULONG* WordAt(ULONG address) = 0;

  ULONG m_Registers[kWords] = {};
};
