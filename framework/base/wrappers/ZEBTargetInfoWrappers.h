// The client side of the target information database's entry objects: thin wrappers over one
// controller, core or memory device entry that turn its calls into member functions with 8-bit
// texts, and the storage wrappers over a controller's or core's private configuration.
//
// Every operation that calls the entry raises CZEBException with E_UNEXPECTED when the wrapper
// is empty and with the entry's HRESULT when that fails. S_FALSE is the answer for a missing
// entry (result 0), never an error. An 8-bit name that is null or cannot be converted raises
// E_OUTOFMEMORY.
//
//   CZEBMemDevInfoWrapper device;
//   mcu.GetMemDevInfo(0, device);           // fills the wrapper's slot
//   std::string handler;
//   if (device.QueryStringEntry("Handler", handler) && device.IsEnabled()) ...
//   ULONG timeout;
//   device.QueryNumEntry("InitTimeout", 5000, timeout);
#pragma once

#include <string>
#include <type_traits>

#include "framework/base/comext/ZEBWrapperSupport.h"
#include "framework/base/storage/ZEBStorageWrapper.h"
#include "interfaces/ZEBTargbase.h"

// The keyed queries that every entry wrapper offers; a derived wrapper names its entry.
class CZEBQueryEntryWrapper {
 public:
  CZEBQueryEntryWrapper() = default;
  // Copying copies nothing: the derived wrapper copies its pointers.
  CZEBQueryEntryWrapper(const CZEBQueryEntryWrapper&) {}
  CZEBQueryEntryWrapper& operator=(const CZEBQueryEntryWrapper&) { return *this; }
  virtual ~CZEBQueryEntryWrapper() = default;

  // 1 with the text when the entry answered S_OK with one; else the value is emptied and 0.
  int QueryStringEntry(const char* name, std::string& value);
  int QueryStringEntry(const OLECHAR* name, std::string& value);
  // The entry stores the found number, or the default, into value; 1 when found.
  int QueryNumEntry(const char* name, ULONG defaultValue, ULONG& value);
  int QueryNumEntry(const OLECHAR* name, ULONG defaultValue, ULONG& value);
  // 1 with the storage (one reference for the caller) when the entry returned one. The private
  // configuration is created when missing; the private information is only opened. The name
  // "." is the entry's own storage.
  int AccPrivateInfo(const char* name, DIZEBStorage** storage);
  int AccPrivateInfo(const OLECHAR* name, DIZEBStorage** storage);
  int AccPrivateConfig(const char* name, DIZEBStorage** storage);
  int AccPrivateConfig(const OLECHAR* name, DIZEBStorage** storage);
  void RemovePrivateConfig(const char* name);
  void RemovePrivateConfig(const OLECHAR* name);

 protected:
  // The attached entry; raises E_UNEXPECTED when there is none.
  IZEBQueryEntry* Entry() const;

 private:
  // The entry interface of the derived wrapper; null while unattached.
  virtual IZEBQueryEntry* GetQueryEntry() const = 0;
};

namespace ZEBWrapper {

// An automation string of an entry or key name for the length of one call: an 8-bit name is
// converted (null, too long or unconvertible raises E_OUTOFMEMORY); a wide name is copied.
class CNameBstr {
 public:
  explicit CNameBstr(const char* name);
  explicit CNameBstr(const OLECHAR* name);
  CNameBstr(const CNameBstr&) = delete;
  CNameBstr& operator=(const CNameBstr&) = delete;
  ~CNameBstr() { SysFreeString(m_bstr); }
  operator BSTR() const { return m_bstr; }

 private:
  BSTR m_bstr = nullptr;
};

// The keyed queries, shared by the entry wrappers and the database wrapper (whose interface
// has the same members without deriving from the entry interface).
template <class E>
int QueryString(E* entry, BSTR name, std::string& value) {
  platform::Bstr text;
  if (Check(entry->QueryStringEntry(name, &text)) == S_OK && text.Get()) {
    value = text.Utf8();
    return 1;
  }
  value.clear();
  return 0;
}

template <class E>
int QueryNum(E* entry, BSTR name, ULONG defaultValue, ULONG& value) {
  value = defaultValue;
  return Check(entry->QueryNumEntry(name, defaultValue, &value)) == S_OK;
}

// The shared shape of the entry wrappers over the direct entry interface I and its automation
// twin D: attachment, references and the members every entry has.
template <class I, class D>
class CZEBEntryWrapperT : public CZEBQueryEntryWrapper {
 public:
  CZEBEntryWrapperT() = default;
  CZEBEntryWrapperT(const CZEBEntryWrapperT& other)
      : CZEBQueryEntryWrapper(other), m_pEntry(AddRefed(other.m_pEntry)), m_pDisp(AddRefed(other.m_pDisp)) {}
  CZEBEntryWrapperT& operator=(const CZEBEntryWrapperT& other) {
    if (this != &other) {
      I* entry = AddRefed(other.m_pEntry);
      D* disp = AddRefed(other.m_pDisp);
      Destroy();
      m_pEntry = entry;
      m_pDisp = disp;
    }
    return *this;
  }
  ~CZEBEntryWrapperT() override { Destroy(); }

  // 0 for a null object (the wrapper keeps what it held); otherwise releases what was held and
  // asks the object for the entry interface: 1 when it has it.
  int Create(IUnknown* object) {
    if (!object) return 0;
    object->AddRef();  // the object may be the one held
    Destroy();
    I* entry = nullptr;
    if (FAILED(object->QueryInterface(platform::IidOf<I>(), reinterpret_cast<void**>(&entry)))) entry = nullptr;
    m_pEntry = entry;
    object->Release();
    return m_pEntry != nullptr;
  }
  int Attach(IUnknown* object) { return Create(object); }
  // Releases both pointers; the wrapper is empty.
  void Destroy() {
    ReleaseAndClear(m_pDisp);
    ReleaseAndClear(m_pEntry);
  }

  int IsValid() const { return m_pEntry != nullptr; }
  explicit operator int() const { return IsValid(); }
  operator I*() const { return m_pEntry; }
  operator IUnknown*() const { return m_pEntry; }
  // Empties the wrapper and gives the address of its slot, so that a call can deposit a new
  // entry into it.
  operator I**() {
    Destroy();
    return &m_pEntry;
  }

  // The automation twin, asked for on first need; null when the entry has none or the wrapper
  // is empty. No reference for the caller.
  D* GetDisp() {
    if (!m_pDisp && m_pEntry &&
        FAILED(m_pEntry->QueryInterface(platform::IidOf<D>(), reinterpret_cast<void**>(&m_pDisp))))
      m_pDisp = nullptr;
    return m_pDisp;
  }

  void GetName(std::string& name) { Text(&I::GetName, name); }
  // 1 with the text; 0 with an emptied string when the entry has none.
  int GetDescription(std::string& description) { return TextOrEmpty(&I::GetDescription, description); }
  int IsEnabled() { return Check(Held(m_pEntry)->IsEnabled()) == S_OK; }

 protected:
  // The entry's text into text (empty when the entry gives none).
  void Text(HRESULT (I::*get)(BSTR*), std::string& text) {
    platform::Bstr value;
    Check((Held(m_pEntry)->*get)(&value));
    text = value.Get() ? value.Utf8() : std::string();
  }
  // 1 with the text when the entry answered S_OK with one; else an emptied string and 0.
  int TextOrEmpty(HRESULT (I::*get)(BSTR*), std::string& text) {
    platform::Bstr value;
    if (Check((Held(m_pEntry)->*get)(&value)) == S_OK && value.Get()) {
      text = value.Utf8();
      return 1;
    }
    text.clear();
    return 0;
  }
  // 1 with the text when the entry answered S_OK with one; else the string stays and 0.
  int TextIfAny(HRESULT (I::*get)(BSTR*), std::string& text) {
    platform::Bstr value;
    if (Check((Held(m_pEntry)->*get)(&value)) == S_OK && value.Get()) {
      text = value.Utf8();
      return 1;
    }
    return 0;
  }
  // The entry's number, preset so that an entry that leaves it unset yields the preset.
  ULONG Number(HRESULT (I::*get)(ULONG*), ULONG preset = 0) {
    ULONG value = preset;
    Check((Held(m_pEntry)->*get)(&value));
    return value;
  }
  // 1 when the entry answered S_OK.
  template <class... A>
  int IsOk(HRESULT (I::*call)(A...), std::type_identity_t<A>... arguments) {
    return Check((Held(m_pEntry)->*call)(arguments...)) == S_OK;
  }

  I* m_pEntry = nullptr;  // one reference; null while unattached
  D* m_pDisp = nullptr;   // one reference; null until GetDisp asks for it

 private:
  IZEBQueryEntry* GetQueryEntry() const override { return m_pEntry; }
};

}  // namespace ZEBWrapper

// A memory device of a controller. The keys its description answers are listed in
// ZEBMemDevKeys.h.
class CZEBMemDevInfoWrapper : public ZEBWrapper::CZEBEntryWrapperT<IZEBMemDevInfo, DIZEBMemDevInfo> {
 public:
  CZEBMemDevInfoWrapper() = default;
  CZEBMemDevInfoWrapper(const CZEBMemDevInfoWrapper&) = default;
  CZEBMemDevInfoWrapper& operator=(const CZEBMemDevInfoWrapper&) = default;
  // Releases both pointers and keeps device with a reference of its own.
  CZEBMemDevInfoWrapper& operator=(IZEBMemDevInfo* device);

  int IsOnChip() { return IsOk(&IZEBMemDevInfo::IsOnChip); }
  ULONG GetChipSel() { return Number(&IZEBMemDevInfo::GetChipSel); }
  ULONG GetNumOfMapVars() { return Number(&IZEBMemDevInfo::GetNumOfMapVars); }
  tagZEBExtBusMode GetExtBusMode();
  int IsRangeInfoValid() { return IsOk(&IZEBMemDevInfo::IsRangeInfoValid); }
  ULONG GetNumOfRanges() { return Number(&IZEBMemDevInfo::GetNumOfRanges); }
  ULONG GetRangeSize(ULONG range);
  // 1 when the entry answered S_OK (S_FALSE: an external range without a start).
  int GetRangeStart(ULONG range, ULONG variant, ULONG& start);
  int QueryHandler(std::string& handler) { return TextOrEmpty(&IZEBMemDevInfo::QueryHandler, handler); }
  int QueryDriver(std::string& driver) { return TextOrEmpty(&IZEBMemDevInfo::QueryDriver, driver); }
  // The controller that owns the device (one reference for the caller).
  void GetMcuInfo(IZEBMcuInfo** mcu);
};

// A controller of the target.
class CZEBMcuInfoWrapper : public ZEBWrapper::CZEBEntryWrapperT<IZEBMcuInfo, DIZEBMcuInfo> {
 public:
  void GetType(std::string& type) { Text(&IZEBMcuInfo::GetType, type); }
  void GetStep(std::string& step) { Text(&IZEBMcuInfo::GetStep, step); }
  void GetFamily(std::string& family) { Text(&IZEBMcuInfo::GetFamily, family); }
  ULONG GetIntClock() { return Number(&IZEBMcuInfo::GetIntClock); }
  ULONG GetExtClock() { return Number(&IZEBMcuInfo::GetExtClock); }
  ULONG GetHighestAddr() { return Number(&IZEBMcuInfo::GetHighestAddr); }
  ULONG GetNumOfCores() { return Number(&IZEBMcuInfo::GetNumOfCores); }
  ULONG GetNumOfMemDevs() { return Number(&IZEBMcuInfo::GetNumOfMemDevs); }
  // 1 with the entry (one reference for the caller) when the controller answered S_OK.
  int GetCoreInfo(ULONG index, IZEBCoreInfo** core) { return IsOk(&IZEBMcuInfo::GetCoreInfo, index, core); }
  int GetMemDevInfo(ULONG index, IZEBMemDevInfo** device) {
    return IsOk(&IZEBMcuInfo::GetMemDevInfo, index, device);
  }
  // The database that holds the controller (one reference for the caller).
  void GetTargbase(IZEBTargbase** targbase);
};

// A core of a controller.
class CZEBCoreInfoWrapper : public ZEBWrapper::CZEBEntryWrapperT<IZEBCoreInfo, DIZEBCoreInfo> {
 public:
  void GetType(std::string& type) { Text(&IZEBCoreInfo::GetType, type); }
  void GetFamily(std::string& family) { Text(&IZEBCoreInfo::GetFamily, family); }
  void GetProtName(std::string& name) { Text(&IZEBCoreInfo::GetProtName, name); }
  void GetVisibleType(std::string& type) { Text(&IZEBCoreInfo::GetVisibleType, type); }
  // full: the controller's name, a full stop and the core's visible name.
  void GetVisibleName(std::string& name, int full);
  ULONG GetWordSize() { return Number(&IZEBCoreInfo::GetWordSize); }
  ULONG GetNumOfSlaves() { return Number(&IZEBCoreInfo::GetNumOfSlaves); }
  ULONG GetMultiCoreIndex() { return Number(&IZEBCoreInfo::GetMultiCoreIndex); }
  ULONG GetCodeRamSize() { return Number(&IZEBCoreInfo::GetCodeRamSize); }
  ULONG GetDataRamSize() { return Number(&IZEBCoreInfo::GetDataRamSize); }
  // All-ones when the entry leaves the address unset.
  ULONG GetCodeRamStartLocal() { return Number(&IZEBCoreInfo::GetCodeRamStartLocal, 0xFFFFFFFFu); }
  ULONG GetCodeRamStartGlobal() { return Number(&IZEBCoreInfo::GetCodeRamStartGlobal, 0xFFFFFFFFu); }
  ULONG GetDataRamStartLocal() { return Number(&IZEBCoreInfo::GetDataRamStartLocal, 0xFFFFFFFFu); }
  ULONG GetDataRamStartGlobal() { return Number(&IZEBCoreInfo::GetDataRamStartGlobal, 0xFFFFFFFFu); }
  // 1 with the class of the core's component when the entry answered S_OK.
  int GetDbgSrvGuid(GUID& clsid) { return IsOk(&IZEBCoreInfo::GetDbgSrvGuid, &clsid); }
  int GetArchSrvGuid(GUID& clsid) { return IsOk(&IZEBCoreInfo::GetArchSrvGuid, &clsid); }
  int GetSymEngGuid(GUID& clsid) { return IsOk(&IZEBCoreInfo::GetSymEngGuid, &clsid); }
  int GetTargIntfGuid(GUID& clsid) { return IsOk(&IZEBCoreInfo::GetTargIntfGuid, &clsid); }
  // 1 with the text; 0 when the entry has none, the string left as it was.
  int GetCpuDbPath(std::string& path) { return TextIfAny(&IZEBCoreInfo::GetCpuDbPath, path); }
  int GetProtDescription(std::string& text) { return TextIfAny(&IZEBCoreInfo::GetProtDescription, text); }
  int IsMasterCore() { return IsOk(&IZEBCoreInfo::IsMasterCore); }
  int GetSlaveInfo(ULONG index, IZEBCoreInfo** slave) { return IsOk(&IZEBCoreInfo::GetSlaveInfo, index, slave); }
  int GetMasterInfo(IZEBCoreInfo** master) { return IsOk(&IZEBCoreInfo::GetMasterInfo, master); }
  void GetMcuInfo(IZEBMcuInfo** mcu);
  // The core's controller information object (special function registers).
  void GetControllerInfo(IUnknown** info);
  // 1 with the address when the register is known.
  int GetRegAddrFromName(const char* name, ULONG& address);
  // The name (copied also when the entry answered S_FALSE); 1 when the register is known.
  int GetRegNameFromAddr(ULONG address, std::string& name);
};

// The private configuration of the current core's controller (or of the core itself) under a
// debugger host: a storage node wrapper attached to the key of the kept name.
class CZEBPrivMcuInfoStorage : public CZEBStorageWrapper {
 public:
  // Keeps the name and, when object is not null, CreateStorage(object).
  explicit CZEBPrivMcuInfoStorage(const char* name, IUnknown* object = nullptr);
  CZEBPrivMcuInfoStorage(const CZEBPrivMcuInfoStorage&) = default;
  CZEBPrivMcuInfoStorage& operator=(const CZEBPrivMcuInfoStorage&) = default;

  // Releases the storage held so far and attaches to the private configuration of the
  // controller of the core that the host object (a debug server, or a desktop whose current
  // debug server is asked) describes; 1 on success, 0 when any step fails. Never raises.
  int CreateStorage(IUnknown* object);
  const std::string& GetConfigName() const { return m_strName; }

 private:
  std::string m_strName;
};

class CZEBPrivCoreInfoStorage : public CZEBStorageWrapper {
 public:
  explicit CZEBPrivCoreInfoStorage(const char* name, IUnknown* object = nullptr);
  CZEBPrivCoreInfoStorage(const CZEBPrivCoreInfoStorage&) = default;
  CZEBPrivCoreInfoStorage& operator=(const CZEBPrivCoreInfoStorage&) = default;

  // As for the controller, on the private configuration of the debug server's current core.
  int CreateStorage(IUnknown* object);
  const std::string& GetConfigName() const { return m_strName; }

 private:
  std::string m_strName;
};
