// "ZEB.TraceDoc": writes the trace a host shows to a file. The host gives it a service provider
// (IConfig::SetClientSite): the trace data service (pages of rows), the column factory (through
// the column collection, TraceColumns.h) and the storage dialog service (for XML files). Save
// asks every column source for each page in turn, waits until all of them have the page's rows
// (polling every 300 ms, pumping the thread's window messages and asking the caller's cancel
// callback), then writes the page: as tab-separated text lines, or as the rows of an XML table
// when the file name ends in ".xml" in any case. Progress and a phase text come through
// IProgress while it saves.
#pragma once

#include <cstdint>
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "components/utils/TraceColumns.h"
#include "framework/base/storage/XMLStorageWrapper.h"
#include "framework/base/storage/XMLTable.h"
#include "interfaces/ZEBTrace.h"
#include "platform/com/Com.h"

class CZebClock;

namespace krvutils {

using CTraceColumnSources = std::vector<platform::ComPtr<IZEBTraceColumnSource>>;

// A writer of one save: each operation answers non-zero on success.
class CTraceFile {
 public:
  virtual ~CTraceFile() = default;
  // configName: a "configname" entry when not null or empty.
  virtual int Open(const char* /*name*/, const char* /*configName*/) { return 1; }
  virtual int WriteHeader(const CTraceColumnSources& /*sources*/) { return 1; }
  virtual int WriteRows(const CTraceColumnSources& /*sources*/, LONG /*rows*/) { return 1; }
  virtual int Close() { return 1; }

  // The text of a row's cell: the source's value as text, leading white space removed; empty
  // when the source fails. A TAB, CR or LF inside becomes a blank, so a value cannot split a
  // row or a line.
  static std::string CellText(IZEBTraceColumnSource* source, LONG row);
};

// Lines of cells, each cell followed by a TAB, each line ended by LF.
class CTxtTraceFile : public CTraceFile {
 public:
  ~CTxtTraceFile() override;
  int Open(const char* name, const char* configName) override;
  int WriteRows(const CTraceColumnSources& sources, LONG rows) override;
  int Close() override;

 private:
  FILE* m_file = nullptr;
  char m_separator = '\t';
};

// A storage file of type XML: "Trace_Data" with "Creation_Date" and the table "Trace_Table" of
// "Trace_Row" rows whose members are named by the titles of the columns that have a source (the
// characters a name cannot hold as "_", a repeated name numbered "_2", "_3", ...). Control
// characters in a cell become blanks; any text the document refuses fails the operation.
class CXmlTraceFile : public CTraceFile {
 public:
  CXmlTraceFile(CoCols* columns, IUnknown* storageDialog) : m_columns(columns), m_storageDialog(storageDialog) {}
  ~CXmlTraceFile() override;
  int Open(const char* name, const char* configName) override;
  int WriteHeader(const CTraceColumnSources& sources) override;
  int WriteRows(const CTraceColumnSources& sources, LONG rows) override;
  int Close() override;

 private:
  CXMLStorageWrapper m_xml;
  std::unique_ptr<CXMLTableInOutput> m_table;
  CoCols* m_columns;
  platform::ComPtr<IUnknown> m_storageDialog;
};

class CoTraceDoc : public platform::ObjectRoot,
                   public platform::DispatchImpl<DIZEBTraceData>,
                   public IConfig,
                   public IFileData,
                   public IProgress {
 public:
  BEGIN_COM_MAP(CoTraceDoc)
  COM_INTERFACE_ENTRY(DIZEBTraceData)
  COM_INTERFACE_ENTRY(IConfig)
  COM_INTERFACE_ENTRY2(IDispatch, DIZEBTraceData)
  COM_INTERFACE_ENTRY(IFileData)
  COM_INTERFACE_ENTRY(IProgress)
  COM_INTERFACE_ENTRY_IID(IID_IProgressEx, IProgress)
  END_COM_MAP()

  // The thread's window messages are dispatched through the pump while a save waits (the
  // window layer's peek, translate and dispatch unless replaced); the waits run on the clock.
  using MessagePump = void (*)();
  static void SetMessagePump(MessagePump pump);
  static void SetWaitClock(const CZebClock* clock);

  HRESULT FinalConstruct();
  ~CoTraceDoc();

  // IConfig
  HRESULT SetClientSite(IServiceProvider* site) override;
  // DIZEBTraceData: E_FAIL without the trace data service.
  HRESULT PageCount(LONG* count) override;
  HRESULT GetPageRowCount(LONG page, LONG* count) override;
  HRESULT Save(BSTR path) override { return Save(path, nullptr); }
  HRESULT Reserved4(VARIANT, VARIANT, VARIANT) override { return E_NOTIMPL; }
  HRESULT Columns(IColumns** columns) override;
  // IFileData: S_OK when every page was written, S_FALSE when cancelled, E_FAIL when the file
  // could not be opened or written.
  HRESULT Load(BSTR, IUnknown*) override { return E_NOTIMPL; }
  HRESULT Save(BSTR path, IUnknown* cancel) override;
  // IProgress
  HRESULT GetRange(LONG* minimum, LONG* maximum) override;
  HRESULT GetPos(LONG* position) override;
  HRESULT GetText(BSTR* text) override;

 private:
  enum class Request { Complete, Cancelled };
  Request RequestPage(const CTraceColumnSources& sources, LONG page);
  bool Cancelled();
  void PumpMessages();

  platform::ComPtr<IZEBTraceDataService> m_data;
  platform::ComPtr<IUnknown> m_storageDialog;
  platform::ComPtr<IZEBTraceCancel> m_cancel;
  platform::ComPtr<CoCols> m_columns;
  LONG m_phase = 0;
  int64_t m_start = 0;
  int64_t m_total = 0;
  int64_t m_current = 0;
};

}  // namespace krvutils
