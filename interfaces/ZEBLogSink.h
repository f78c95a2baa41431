// The framework's log: components and the framework log functions hand the log sink messages
// (kind, source, text); the log list keeps them as numbered entries for the command and log
// window, writes them to a log file and copies them to attached output streams.
#pragma once

#include "platform/com/Automation.h"
#include "platform/com/Interface.h"
#include "platform/core/Types.h"
#include "platform/storage/Storage.h"

// The kind of a log message as the sink files it; any other value is a user-defined kind.
enum tagZEBLogMsgType : int32_t {
  ZEBLogMsgError = 0,
  ZEBLogMsgWarning = 1,
  ZEBLogMsgMessage = 2,
  ZEBLogMsgSuccess = 4,
};

// One entry of the log list as GetEntry hands it out. The texts belong to the log: they stay
// valid until the calling thread's next GetEntry and must not be freed.
struct ZEBLogEntry {
  FILETIME time;  // UTC
  int32_t kind;
  const char* text;    // one line of a message
  const char* source;  // empty text when none was given
};

struct IZEBLogSink : IUnknown {
  // Files a message from the named source, one entry per non-empty line of the text;
  // E_INVALIDARG for a null text.
  virtual HRESULT LogMessage(LONG kind, BSTR source, BSTR text) = 0;
  // Log sources are not kept apart: both answer E_NOTIMPL in the utility component's log.
  virtual HRESULT RegisterSource(IUnknown* source, DWORD* cookie) = 0;
  virtual HRESULT UnregisterSource(DWORD cookie) = 0;
  // Streams that receive a UTF-16 line "KIND: source: text\n" of every LogMessage.
  virtual HRESULT AddOutputStream(ISequentialStream* stream) = 0;
  // S_FALSE for a stream that is not attached.
  virtual HRESULT RemoveOutputStream(ISequentialStream* stream) = 0;
  // The sink's current log level (E_POINTER for a null pointer).
  virtual HRESULT GetLogLevel(LONG* level) = 0;
};
KRV_INTERFACE_IID(IZEBLogSink, "A63F3F10-FEDC-11D2-9CCB-00105AAF26D3")

// The automation face of the log sink. The three logging members store and write the entry
// but neither copy it to the output streams nor fire the list event; they answer S_FALSE.
struct DIZEBLogSink : IDispatch {
  virtual HRESULT Error(BSTR source, BSTR text) = 0;
  virtual HRESULT Warning(BSTR source, BSTR text) = 0;
  virtual HRESULT Message(BSTR source, BSTR text) = 0;
  virtual HRESULT get_LogLevel(LONG* level) = 0;
};
KRV_INTERFACE_IID(DIZEBLogSink, "FC10D351-FF9C-4CB3-8306-E948C87C4775")
KRV_DISPATCH_TABLE(DIZEBLogSink);

// The log list: entries keep the absolute index they got when appended; valid indexes run from
// GetFirstIndex to GetFirstIndex + GetCount - 1.
struct IZEBLogList : IUnknown {
  // Empties the list and keeps up to maximum + dropCount - 1 entries, dropping the oldest
  // dropCount at once (0: maximum / 10, or the maximum itself when that is 0); E_INVALIDARG
  // for a maximum of 0.
  virtual HRESULT SetLimits(ULONG maximum, ULONG dropCount) = 0;
  // Detaches the streams, closes the log file and empties the list; no event.
  virtual HRESULT Shutdown() = 0;
  // Empties the list and fires OnLogListChanged(0, 0).
  virtual HRESULT Clear() = 0;
  virtual HRESULT GetCount(LONG* count) = 0;
  virtual HRESULT GetFirstIndex(LONG* index) = 0;
  // E_INVALIDARG for an index that is not held.
  virtual HRESULT GetEntry(LONG index, ZEBLogEntry* entry) = 0;
  // Stores the level and fires both level events.
  virtual HRESULT SetLogLevel(LONG level) = 0;
  virtual HRESULT GetLogLevel(LONG* level) = 0;
  // The running log file: every entry appended from now on is written to it at once.
  virtual HRESULT OpenLogFile(BSTR path, LONG append, BSTR header) = 0;
  virtual HRESULT CloseLogFile(BSTR trailer) = 0;
  virtual HRESULT IsLogFileOpen(LONG* open) = 0;
  virtual HRESULT SaveToFile(BSTR path, LONG append) = 0;
  // S_FALSE when some line did not parse (the good ones are kept).
  virtual HRESULT LoadFromFile(BSTR path, LONG append) = 0;
  virtual HRESULT SaveRangeToFile(BSTR path, LONG first, LONG count) = 0;
  // S_FALSE when no index of the range is held.
  virtual HRESULT CopyToClipboard(LONG first, LONG count) = 0;
  // The entry's line followed by "\r"; S_FALSE for an index that is not held.
  virtual HRESULT GetEntryText(LONG index, BSTR* text) = 0;
};
KRV_INTERFACE_IID(IZEBLogList, "50D6FE13-8CA0-45F8-86B2-9B4D1EE211C1")

// The log sink's event: a component advised on it takes the level as its own log level.
struct _IZEBLogSinkEvents : IUnknown {
  virtual HRESULT OnLogLevelChanged(LONG level) = 0;
};
KRV_INTERFACE_IID(_IZEBLogSinkEvents, "7FB701DF-8BC6-4508-B45B-FD7813B205E7")

// A component's log source, set and read by its host.
struct IZEBLogSource : IUnknown {
  // Attaches the sink (null detaches) and follows its level changes.
  virtual HRESULT SetLogSink(IZEBLogSink* sink) = 0;  // 3
  // The sink with a reference; E_FAIL when none is attached.
  virtual HRESULT GetLogSink(IZEBLogSink** sink) = 0;
  virtual HRESULT SetLogLevel(LONG level) = 0;  // 5
  virtual HRESULT GetLogLevel(LONG* level) = 0;
  virtual HRESULT GetSourceName(BSTR* name) = 0;
};
KRV_INTERFACE_IID(IZEBLogSource, "FCCF280D-FC0A-4B5D-A396-18737106C0EC")

// The same event for automation sinks: DISPID 1 with the level (VT_I4).
KRV_DEFINE_GUID(DIID__DIZEBLogSinkEvents, "1FAAAE30-00F3-429A-8DAA-8DFD694C0AF1");

// The list changed: the number of entries now held and the current first index.
struct _IZEBLogListEvents : IUnknown {
  virtual HRESULT OnLogListChanged(LONG count, LONG firstIndex) = 0;
};
KRV_INTERFACE_IID(_IZEBLogListEvents, "0D964150-5AC3-49E0-B2EF-9A89C742C4D3")

// The log object of the utility component ("ZEB.LogSink", "ZEB.LogList", "ZEB.Logger").
KRV_DEFINE_GUID(CLSID_CoLogSink, "A3F26C25-45A9-417F-B9DA-EAB900E07D00");
