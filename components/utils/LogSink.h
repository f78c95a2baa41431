// "ZEB.LogSink", "ZEB.LogList", "ZEB.Logger": the framework's log. Messages arrive as a kind, a
// source and a text; each non-empty line becomes a time-stamped entry with an absolute index.
// The list is bounded: when it holds maximum + drop count entries the oldest drop count go at
// once. Entries are written to the running log file as they arrive and each LogMessage is
// copied to the attached output streams; listeners hear of every change after the lock is let
// go. A running log file that could not be written whole is closed at the failed write, and
// CloseLogFile answers that failure (a full disk: HRESULT_FROM_WIN32(ERROR_DISK_FULL)).
#pragma once

#include <atomic>
#include <cstdint>
#include <cstdio>
#include <deque>
#include <string>
#include <vector>

#include "interfaces/ZEBLogSink.h"
#include "platform/com/Com.h"

namespace krvutils {

class CoLogSink : public platform::ObjectRoot,
                  public IZEBLogSink,
                  public platform::DispatchImpl<DIZEBLogSink>,
                  public IZEBLogList,
                  public platform::ConnectionPointContainerImpl {
 public:
  BEGIN_COM_MAP(CoLogSink)
    COM_INTERFACE_ENTRY(IZEBLogSink)
    COM_INTERFACE_ENTRY(DIZEBLogSink)
    COM_INTERFACE_ENTRY(IDispatch)
    COM_INTERFACE_ENTRY(IZEBLogList)
    COM_INTERFACE_ENTRY(IConnectionPointContainer)
  END_COM_MAP()

  CoLogSink();
  ~CoLogSink();

  // IZEBLogSink
  HRESULT LogMessage(LONG kind, BSTR source, BSTR text) override;
  HRESULT RegisterSource(IUnknown*, DWORD*) override { return E_NOTIMPL; }
  HRESULT UnregisterSource(DWORD) override { return E_NOTIMPL; }
  HRESULT AddOutputStream(ISequentialStream* stream) override;
  HRESULT RemoveOutputStream(ISequentialStream* stream) override;
  HRESULT GetLogLevel(LONG* level) override;

  // DIZEBLogSink
  HRESULT Error(BSTR source, BSTR text) override { return LogQuietly(0, source, text); }
  HRESULT Warning(BSTR source, BSTR text) override { return LogQuietly(1, source, text); }
  HRESULT Message(BSTR source, BSTR text) override { return LogQuietly(2, source, text); }
  HRESULT get_LogLevel(LONG* level) override { return GetLogLevel(level); }

  // IZEBLogList
  HRESULT SetLimits(ULONG maximum, ULONG dropCount) override;
  HRESULT Shutdown() override;
  HRESULT Clear() override;
  HRESULT GetCount(LONG* count) override;
  HRESULT GetFirstIndex(LONG* index) override;
  HRESULT GetEntry(LONG index, ZEBLogEntry* entry) override;
  HRESULT SetLogLevel(LONG level) override;
  HRESULT OpenLogFile(BSTR path, LONG append, BSTR header) override;
  HRESULT CloseLogFile(BSTR trailer) override;
  HRESULT IsLogFileOpen(LONG* open) override;
  HRESULT SaveToFile(BSTR path, LONG append) override;
  HRESULT LoadFromFile(BSTR path, LONG append) override;
  HRESULT SaveRangeToFile(BSTR path, LONG first, LONG count) override;
  HRESULT CopyToClipboard(LONG first, LONG count) override;
  HRESULT GetEntryText(LONG index, BSTR* text) override;

 private:
  struct Entry {
    uint64_t time;
    int32_t kind;
    std::string text;
    std::string source;
  };

  // Appends the lines of text as entries (and to the open log file); under the lock.
  void AddLines(uint64_t time, int32_t kind, const std::string& source, const std::string& text);
  void Append(Entry entry);
  void RemoveAll();
  // The held entry of an absolute index, or null.
  const Entry* Find(LONG index) const;
  // Every held entry of [first, first + count) as its line, each followed by lineEnd.
  std::string RangeText(int64_t first, int64_t count, const char* lineEnd) const;
  HRESULT LogQuietly(int32_t kind, BSTR source, BSTR text);
  // Puts what was written out to the running log file; after a failed write the file is closed
  // (nothing is written behind the gap) and the failure kept for CloseLogFile. Under the lock.
  void FlushLogFile();
  void FireListChanged(LONG count, LONG firstIndex);

  std::deque<Entry> entries_;
  int64_t firstIndex_ = 0;
  size_t maximum_ = 1000;
  size_t dropCount_ = 100;
  std::atomic<int32_t> level_{0};
  std::FILE* logFile_ = nullptr;
  int logFileError_ = 0;  // errno of the write that cut the running log file short; 0: none
  std::vector<platform::ComPtr<ISequentialStream>> streams_;

  platform::DispEventSource levelDispEvents_{this, DIID__DIZEBLogSinkEvents};
  platform::EventSource<_IZEBLogSinkEvents> levelEvents_{this};
  platform::EventSource<_IZEBLogListEvents> listEvents_{this};
};

}  // namespace krvutils
