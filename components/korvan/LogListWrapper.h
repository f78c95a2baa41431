// The flash server's client of the framework log list ("ZEB.LogList" of the utility component):
// it holds the list, hears its change event and forwards the list operations the server uses.
// The wrapper is itself the event sink (a derived class overrides OnLogListChanged); the sink
// counts no references, so the wrapper unadvises in Detach and in its destructor.
//
// The forwarding members raise CZEBException: E_UNEXPECTED without a list, and the HRESULT of a
// failed call.
#pragma once

#include <string>

#include "interfaces/ZEBLogSink.h"

class CZEBLogListWrapper : public _IZEBLogListEvents {
 public:
  CZEBLogListWrapper() = default;
  CZEBLogListWrapper(const CZEBLogListWrapper&) = delete;
  CZEBLogListWrapper& operator=(const CZEBLogListWrapper&) = delete;
  virtual ~CZEBLogListWrapper() { Detach(); }

  static constexpr const char* kClassName = "ZEB.LogList";

  // Creates the log list through the utilities root object and attaches it (advised when
  // asked); FALSE when either step fails.
  BOOL Create(BOOL advise = TRUE);
  // FALSE for the list already held or an object without IZEBLogList; else lets the old list
  // go, keeps the new one and advises when asked.
  BOOL Attach(IUnknown* object, BOOL advise);
  // Connects to the list's change event once; TRUE while connected.
  BOOL Advise();
  // Unadvises and releases the list.
  void Detach();
  BOOL IsValid() const { return m_pList != nullptr; }
  BOOL IsAdvised() const { return m_dwCookie != 0; }
  IZEBLogList* GetList() const { return m_pList; }
  // The list's log sink (one reference for the caller); FALSE when it has none.
  BOOL GetLogSink(IZEBLogSink** sink);

  // ---- the list's operations ----
  void SetLimits(ULONG maximum, ULONG dropCount);
  void Shutdown();
  void Clear();
  LONG GetCount();
  LONG GetFirstIndex();
  // FALSE for an index that is not held.
  BOOL GetEntry(LONG index, ZEBLogEntry& entry);
  void SetLogLevel(LONG level);
  LONG GetLogLevel();
  void OpenLogFile(const char* path, BOOL append, const char* header);
  void CloseLogFile(const char* trailer);
  BOOL IsLogFileOpen();
  void SaveToFile(const char* path, BOOL append);
  // FALSE when some line did not parse.
  BOOL LoadFromFile(const char* path, BOOL append);
  void SaveRangeToFile(const char* path, LONG first, LONG count);
  BOOL CopyToClipboard(LONG first, LONG count);
  // FALSE for an index that is not held.
  BOOL GetEntryText(LONG index, std::string& text);

  // ---- the event sink ----
  HRESULT QueryInterface(REFIID iid, void** object) override;
  ULONG AddRef() override { return 1; }
  ULONG Release() override { return 0; }
  // The list changed: the entries it holds and its first (running) index. A derived class
  // overrides it; the wrapper itself does nothing and answers S_OK.
  HRESULT OnLogListChanged(LONG /*count*/, LONG /*firstIndex*/) override { return S_OK; }

 private:
  IZEBLogList* List() const;

  IZEBLogList* m_pList = nullptr;
  DWORD m_dwCookie = 0;  // 0: not advised
};
