// A component's binding of one of its options to the shared configuration profile of the
// debugger host. The client knows the entry's section, key, type, default, enumeration texts and
// write protections; it declares the entry once the profile is ready, reads and writes its value,
// keeps the value in a cache while no profile is connected, and follows the profile's change
// events (initialised, loaded, saved, cleared).
//
//   CZebCfgProfileClientImpl autoReload(ZEBCFG_SYSTEM_AUTORELOAD);   // from the entry table
//   CZebCfgProfileClientImpl baud("Serial", "BaudRate/DWORD:1C200");  // key/type:default
//   baud.Connect(host);            // the debug server's profile, or the host as the profile
//   platform::Variant value;
//   baud.GetValue(&value);
#pragma once

#include <string>
#include <vector>

#include "framework/base/config/ZebCfgProfBaseWrapper.h"
#include "framework/base/config/ZebConfigDirector.h"
#include "platform/com/Dispatch.h"

// The sink of the profile's change events: the change number (DISPID 1) goes to one of four
// handlers. It lives inside its owner and counts no references; the owner unadvises it before it
// goes away.
class CZebCfgEvtClient : public platform::NoTypeInfo<IDispatch> {
 public:
  CZebCfgEvtClient() = default;
  CZebCfgEvtClient(const CZebCfgEvtClient&) = delete;
  CZebCfgEvtClient& operator=(const CZebCfgEvtClient&) = delete;
  virtual ~CZebCfgEvtClient();

  HRESULT QueryInterface(REFIID iid, void** object) override;
  ULONG AddRef() override { return 1; }
  ULONG Release() override { return 1; }
  HRESULT GetIDsOfNames(REFIID iid, LPOLESTR* names, UINT count, LCID, DISPID* ids) override;
  HRESULT Invoke(DISPID id, REFIID iid, LCID, WORD flags, DISPPARAMS* params, VARIANT* result, EXCEPINFO* excepInfo,
                 UINT* argErr) override;

  virtual void OnProfileInitialized() {}
  virtual void OnProfileLoaded() {}
  virtual void OnProfileSaved() {}
  virtual void OnProfileCleared() {}

  // Calls the handler of the change number; other numbers are ignored.
  HRESULT OnProfileChanges(ULONG change);
  // Connects to the profile's events (ending a previous connection first).
  HRESULT AdviseEvents(IUnknown* profile);
  void UnadviseEvents();
  BOOL IsAdvised() const { return m_dwEventCookie != platform::kCookieNotConnected; }

 private:
  IUnknown* m_pEventSource = nullptr;  // the advised profile, one reference
  DWORD m_dwEventCookie = platform::kCookieNotConnected;
};
KRV_DISPATCH_TABLE(CZebCfgEvtClient);

class CZebCfgProfileClientImpl : public CZebCfgProfBaseWrapper, public CZebCfgEvtClient {
 public:
  // No entry; the default is FALSE.
  CZebCfgProfileClientImpl();
  // keySpec: "key", or "key/type" with an optional ":default" (type names of GetDefType).
  CZebCfgProfileClientImpl(const char* section, const char* keySpec);
  // As above, with a boolean default.
  CZebCfgProfileClientImpl(const char* section, const char* keySpec, BOOL defaultValue);
  // The texts from the component's string table.
  CZebCfgProfileClientImpl(UINT sectionId, UINT keySpecId);
  CZebCfgProfileClientImpl(UINT sectionId, UINT keySpecId, BOOL defaultValue);
  // With enumeration texts from string ids firstTextId to lastTextId.
  CZebCfgProfileClientImpl(UINT sectionId, UINT keySpecId, UINT firstTextId, UINT lastTextId);
  // An entry of the framework's entry table (its key formatted with the index or the text).
  explicit CZebCfgProfileClientImpl(tagZEBConfigEntryId id);
  CZebCfgProfileClientImpl(tagZEBConfigEntryId id, int index);
  CZebCfgProfileClientImpl(tagZEBConfigEntryId id, const char* text);
  CZebCfgProfileClientImpl(const CZebCfgProfileClientImpl&) = delete;
  CZebCfgProfileClientImpl& operator=(const CZebCfgProfileClientImpl&) = delete;
  ~CZebCfgProfileClientImpl() override;

  // ---- the entry ----
  // Clears the read-only flag and the profile state, then takes the section and the key
  // with its type and default, as ParseEntrySpec reads them.
  void SetEntry(const char* section, const char* keySpec);
  // The same with both texts from the component's string table.
  void SetEntry(UINT sectionId, UINT keySpecId);
  // "key", "key/type" or "key/type:default" after leading blanks; a type GetDefType knows makes
  // the default text (empty without ":") the default value, any other type leaves no default.
  void ParseEntrySpec(const char* keySpec);
  void SetConfigEntry(tagZEBConfigEntryId id);
  void SetConfigEntry(tagZEBConfigEntryId id, int index);
  void SetConfigEntry(tagZEBConfigEntryId id, const char* text);
  // FALSE when a string is missing (the texts before it are kept).
  BOOL LoadEnumStrings(UINT first, UINT last);
  // Only the workspace may take the value (or, with FALSE, anything but the workspace).
  void SetWriteToWspOnly(BOOL only);
  void SetWriteToIniOnly(BOOL only);
  void SetReadOnly(BOOL readOnly) { m_bReadOnly = readOnly; }

  // ---- connection ----
  // A debug-server value does what ConnectProfile does; any other entry connects to the profile
  // of the host's debug server (E_NOINTERFACE when the debug server has none), or to the host as
  // the profile when it is no debug server.
  virtual HRESULT Connect(IUnknown* host);
  // Connects to object when it is a debug server (E_NOINTERFACE otherwise, the current connection
  // kept), advises the events and declares the entry.
  virtual HRESULT ConnectProfile(IUnknown* object);
  // Keeps the current value in the cache, unadvises, releases the profile.
  virtual HRESULT Disconnect();

  // ---- values ----
  // Declares the entry in the profile when it is not declared and a default is known.
  HRESULT InitEntry();
  // From the profile, or the cached value while none is connected.
  HRESULT GetValue(VARIANT* value);
  // The same, converted in place to type when it has another; a value that does not convert is
  // kept as read.
  HRESULT GetValue(VARIANT* value, VARTYPE type);
  // Writes only an entry whose value the profile has handed out since it was declared.
  HRESULT PutValue(const VARIANT& value);
  BOOL IsDefaultValue();
  BOOL IsIniProfile();

  // ---- state ----
  const std::string& GetSection() const { return m_strSection; }
  const std::string& GetKey() const { return m_strKey; }
  const std::vector<std::string>& GetEnumStrings() const { return m_enumStrings; }
  const VARIANT& GetDefaultValue() const { return m_defaultValue; }
  ULONG GetEntryId() const { return m_dwEntryId; }
  BOOL IsDeclared() const { return m_bDeclared; }
  BOOL IsLoaded() const { return m_bLoaded; }
  BOOL IsSaved() const { return m_bSaved; }
  BOOL HasDefault() const { return m_bHasDefault; }
  BOOL IsPathEntry() const { return m_bPathEntry; }
  BOOL IsDebugServerValue() const { return m_bDebugServerValue; }
  BOOL ProtectsWorkspace() const { return m_bProtectWsp; }
  BOOL ProtectsIniFile() const { return m_bProtectIni; }
  BOOL ProtectsTargetCfg() const { return m_bProtectCfg; }

  void OnProfileInitialized() override;
  void OnProfileLoaded() override;
  void OnProfileSaved() override;
  void OnProfileCleared() override;

 private:
  HRESULT ConnectTo(IUnknown* profile);
  void ApplyDirector(const char* key);

  std::string m_strSection;
  std::string m_strKey;
  std::vector<std::string> m_enumStrings;
  platform::Variant m_defaultValue;
  platform::Variant m_cachedValue;
  ULONG m_dwEntryId = ZEBCFG_NO_ENTRY;
  BOOL m_bDeclared = FALSE;
  BOOL m_bLoaded = FALSE;
  BOOL m_bSaved = FALSE;
  BOOL m_bReadOnly = FALSE;
  BOOL m_bHasDefault = FALSE;
  BOOL m_bPathEntry = FALSE;
  BOOL m_bProtectWsp = FALSE;
  BOOL m_bProtectIni = FALSE;
  BOOL m_bProtectCfg = FALSE;
  BOOL m_bDebugServerValue = FALSE;
  CZebConfigDirector m_director;
};
