/*
 * Saves the pages of a trace to a text or XML file and reports progress meanwhile. Save gathers
 * the column sources, picks a writer by the file name's ending and, page by page, lets RequestPage
 * ask the sources for rows and wait before the writer fetches the cells through CellText. A writer
 * is driven in the order Open, WriteHeader, WriteRows for each page, Close. The save keeps its
 * state in m_phase, m_total and m_current, which GetPos and GetText read, for instance from a
 * message dispatched during a wait. SetClientSite has to come first, since it supplies the page
 * data and the column factory.
 */
#include "components/utils/TraceDoc.h"

#include <atomic>
#include <cctype>
#include <condition_variable>
#include <mutex>
#include <set>

#include "framework/base/comext/ZEBException.h"
#include "framework/base/storage/XMLNode.h"
#include "framework/base/storage/XMLTable.h"
#include "framework/base/system/Log.h"
#include "framework/base/system/OleDateTimeMS.h"
#include "framework/base/system/ZebClock.h"
#include "framework/base/wrappers/ZEBLocalStgFileDialogWrapper.h"
#include "interfaces/ZEBDebugServer.h"
#include "platform/core/Text.h"
#include "platform/win/Window.h"

// Save is the one-argument form here, so a save started by a script has no cancel callback.
KRV_DISPATCH_TABLE(DIZEBTraceData) {
  using I = DIZEBTraceData;
  static const platform::DispatchTable table{platform::DispMethod("PageCount", 1, &I::PageCount),
                                             platform::DispMethod("GetPageRowCount", 2, &I::GetPageRowCount),
                                             platform::DispMethod("Save", 3, &I::Save),
                                             platform::DispGet("Columns", 5, &I::Columns)};
  return table;
}

namespace krvutils {

namespace {

// Shared by all documents of the process. Null selects the default: the window message loop in
// PumpMessages and the system clock in RequestPage.
std::atomic<CoTraceDoc::MessagePump> g_pump{nullptr};
std::atomic<const CZebClock*> g_clock{nullptr};

constexpr DWORD kPollMilliseconds = 300;

// The string table entries of the XML file's dialog object.
enum : unsigned int {
  IDS_TRACE_SECOND = 405,
  IDS_TRACE_FIRST = 406,
  IDS_TRACE_COMMENT = 407,
  IDS_TRACE_XML_FILES = 408
};

// The length of the UTF-8 sequence that starts text[at]; 0 when it is none.
size_t TraceUtf8Length(const std::string& text, size_t at) {
  const unsigned char lead = static_cast<unsigned char>(text[at]);
  // The high bits of the lead byte give the length: 0xC3 & 0xE0 is 0xC0, so two bytes. A
  // continuation byte such as 0xA9 fits no pattern and yields 0.
  const size_t length = lead < 0x80             ? 1
                        : (lead & 0xE0) == 0xC0 ? 2
                        : (lead & 0xF0) == 0xE0 ? 3
                        : (lead & 0xF8) == 0xF0 ? 4
                                                : 0;
  // A sequence cut off by the end of the text counts as none, which also keeps the loop below
  // inside the string.
  if (length == 0 || at + length > text.size()) return 0;
  for (size_t i = 1; i < length; ++i)
    if ((static_cast<unsigned char>(text[at + i]) & 0xC0) != 0x80) return 0;
  return length;
}

// Whether the document takes name as an element name.
bool TraceIsElementName(platform::XmlDocument& probe, const std::string& name) {
  try {
    // createElement throws for a name it does not accept; the element it makes otherwise is
    // dropped, as just the verdict counts.
    probe.createElement(name);
    return true;
  } catch (const platform::XmlException&) {
    return false;
  }
}

// A member element name for a column title: every character a name cannot hold becomes "_", and
// "_" goes in front when the name cannot start with its first character. The document judges
// the characters beyond ASCII.
std::string TraceElementName(platform::XmlDocument& probe, const std::string& title) {
  // "1st Time" first becomes "1st_Time" and then, as a name cannot start with a digit,
  // "_1st_Time". An empty title ends up as "_".
  std::string name;
  size_t firstLength = 0;
  for (size_t at = 0; at < title.size();) {
    const size_t length = TraceUtf8Length(title, at);
    if (length == 0) {  // a byte of no character
      name += '_';
      ++at;
    } else {
      const std::string character = title.substr(at, length);
      const unsigned char u = static_cast<unsigned char>(character[0]);
      // The "_" in front lets the character be judged as a later one in a name; whether it may
      // also come first is decided after the loop.
      const bool kept =
          u < 0x80 ? std::isalnum(u) || u == '_' || u == '-' || u == '.' : TraceIsElementName(probe, "_" + character);
      name += kept ? character : std::string("_");
      at += length;
    }
    // Remembers how many bytes the first character takes, so that the start check below sees a
    // multi-byte character whole.
    if (firstLength == 0) firstLength = name.size();
  }
  const unsigned char first = name.empty() ? 0 : static_cast<unsigned char>(name[0]);
  const bool starts =
      first < 0x80 ? std::isalpha(first) || first == '_' : TraceIsElementName(probe, name.substr(0, firstLength));
  if (!starts) name.insert(0, "_");
  return name;
}

}  // namespace

// ---- the writers

std::string CTraceFile::CellText(IZEBTraceColumnSource* source, LONG row) {
  platform::Variant value;
  // A failing source gives an empty cell instead of an error, so the later cells of the row stay
  // in their own columns.
  if (!source || FAILED(source->GetValue(row, &value))) return std::string();
  if (value.vt != VT_BSTR && FAILED(value.ChangeType(VT_BSTR))) return std::string();
  std::string text = platform::BstrToUtf8(value.bstrVal);
  size_t first = 0;
  while (first < text.size() && std::isspace(static_cast<unsigned char>(text[first]))) ++first;
  text.erase(0, first);
  for (char& c : text) {
    if (c == '\t' || c == '\r' || c == '\n') c = ' ';
  }
  return text;
}

CTxtTraceFile::~CTxtTraceFile() {
  // Reached with an open file when a save is left by an exception; Close sets m_file to null, so
  // the file is not closed twice.
  if (m_file) std::fclose(m_file);
}

int CTxtTraceFile::Open(const char* name, const char* configName) {
  m_file = name ? std::fopen(name, "wb") : nullptr;
  if (!m_file) return 0;
  // setvbuf has to come before any other operation on the stream.
  std::setvbuf(m_file, nullptr, _IOFBF, 4096);
  if (configName && *configName) std::fprintf(m_file, "#configname %s\n", configName);
  m_separator = '\t';
  return std::ferror(m_file) ? 0 : 1;
}

int CTxtTraceFile::WriteRows(const CTraceColumnSources& sources, LONG rows) {
  if (!m_file) return 0;
  // Rows count from 0 within the selected page. Two cells "a" and "b" give "a", TAB, "b", TAB, LF.
  // Write errors stay recorded in the stream, so one check after the loop covers them.
  for (LONG row = 0; row < rows; ++row) {
    for (const auto& source : sources) {
      const std::string cell = CellText(source.Get(), row);
      std::fwrite(cell.data(), 1, cell.size(), m_file);
      std::fputc(m_separator, m_file);
    }
    std::fputc('\n', m_file);
  }
  return std::ferror(m_file) ? 0 : 1;
}

int CTxtTraceFile::Close() {
  if (!m_file) return 0;
  // Buffered data may fail to reach the disk as late as here, so the flush is checked too. The
  // file is closed whatever the flush says.
  const bool written = std::fflush(m_file) == 0 && !std::ferror(m_file);
  const bool closed = std::fclose(m_file) == 0;
  m_file = nullptr;
  return written && closed ? 1 : 0;
}

CXmlTraceFile::~CXmlTraceFile() = default;

int CXmlTraceFile::Open(const char* name, const char* configName) {
  static const tagLocalStgFileDialogFilterEntry kTypes[] = {{ZEBStorageXml, IDS_TRACE_XML_FILES}};
  static const tagLocalStgFileDialogStruct kDialog{IDS_TRACE_FIRST, IDS_TRACE_SECOND, IDS_TRACE_COMMENT, 0x02040000, 1,
                                                   kTypes};
  try {
    CZEBLocalStgFileDialogWrapper dialog(m_storageDialog.Get(), kDialog);
    CZEBLegacyStorageWrapper file;
    if (!dialog.CreateObject(name, ZEBStorageXml, 1, 0, file)) return 0;
    if (!m_xml.CreateNew("Trace_Data", file, 0)) return 0;
    std::string date;
    CXMLTimeNode::PrintfDate(COleDateTimeMS::GetTickCount(), date, 0);
    if (!m_xml.WriteString("Creation_Date", date.c_str())) return 0;
    if (configName && *configName && !m_xml.WriteString("configname", configName)) return 0;
    return 1;
  } catch (const CZEBException&) {
    return 0;
  }
}

int CXmlTraceFile::WriteHeader(const CTraceColumnSources& sources) {
  // The columns whose sources are written, in the same order, so that every cell gets its own
  // column's name; two columns of one name are told apart by a number.
  platform::XmlDocument probe;
  std::vector<std::string> titles;
  std::set<std::string> used;
  for (const auto& column : m_columns->Columns()) {
    // Must skip the same columns as Save does when it gathers the sources, because WriteRows pairs
    // names and cells by position alone.
    if (!column->Source()) continue;
    platform::Bstr text;
    std::string title;
    // get_Title fails for an empty title, which leads on to the column's name and then to
    // "unnamed".
    if (SUCCEEDED(column->get_Title(&text))) {
      title = text.Utf8();
    } else if (SUCCEEDED(column->get_Name(&text)) && SysStringLen(text.Get()) > 0) {
      title = text.Utf8();
    } else {
      title = "unnamed";
    }
    const std::string base = TraceElementName(probe, title);
    std::string name = base;
    // insert refuses a name already taken, so the number rises until one is free. "Time",
    // "Time_2", "Time" become "Time", "Time_2" and "Time_3".
    for (int n = 2; !used.insert(name).second; ++n) name = base + "_" + std::to_string(n);
    titles.push_back(std::move(name));
  }
  if (titles.size() != sources.size()) return 0;
  const platform::XmlNode& base = m_xml.GetBaseNode();
  if (!base) return 0;
  try {
    m_table = std::make_unique<CXMLTableInOutput>(base, "Trace_Table", "Trace_Row", titles, 0);
  } catch (const std::exception&) {
    return 0;
  }
  return m_table->IsNodeValid() ? 1 : 0;
}

int CXmlTraceFile::WriteRows(const CTraceColumnSources& sources, LONG rows) {
  if (!m_table) return 0;
  try {
    for (LONG row = 0; row < rows; ++row) {
      // Each page's rows are added to the one table, while row starts again at 0 for the sources'
      // current page.
      CXMLNodeArray& cells = (*m_table)[m_table->AddRow()];
      if (!cells.IsNodeValid()) return 0;
      for (size_t i = 0; i < sources.size(); ++i) {
        // XML holds no control characters but TAB, CR and LF, which are blanks already.
        std::string text = CellText(sources[i].Get(), row);
        for (char& c : text) {
          if (static_cast<unsigned char>(c) < 0x20) c = ' ';
        }
        if (FAILED(cells[static_cast<LONG>(i)].SetNewOwnText(text.c_str()))) return 0;
      }
    }
  } catch (const std::exception&) {
    return 0;
  }
  return 1;
}

int CXmlTraceFile::Close() {
  int saved = 1;
  try {
    // Save closes the writer after a cancel or a failed page as well, so the rows added until then
    // are stored too.
    m_xml.FullSave();
  } catch (const std::exception&) {
    saved = 0;
  }
  m_table.reset();
  return saved;
}

// ---- the document

void CoTraceDoc::SetMessagePump(MessagePump pump) { g_pump = pump; }
void CoTraceDoc::SetWaitClock(const CZebClock* clock) { g_clock = clock; }

// The other methods use m_columns without a null check, so the document is usable just when this
// has succeeded.
HRESULT CoTraceDoc::FinalConstruct() { return platform::CreateInstance(&m_columns); }

CoTraceDoc::~CoTraceDoc() {
  m_cancel.Reset();
  m_data.Reset();
  m_storageDialog.Reset();
}

HRESULT CoTraceDoc::SetClientSite(IServiceProvider* site) {
  m_data.Reset();
  m_storageDialog.Reset();
  // This empties the column list, so a host has to add its columns after setting the site.
  m_columns->SetClientSite(site);
  if (site) {
    site->QueryService(platform::IidOf<IZEBTraceDataService>(), platform::IidOf<IZEBTraceDataService>(),
                       reinterpret_cast<void**>(&m_data));
    site->QueryService(platform::IidOf<IZEBDebugServer>(), platform::IidOf<IZEBDebugServer>(),
                       reinterpret_cast<void**>(&m_storageDialog));
  }
  return S_OK;
}

HRESULT CoTraceDoc::PageCount(LONG* count) {
  if (!count) return E_POINTER;
  *count = 0;
  return m_data ? m_data->GetPageCount(count) : E_FAIL;
}

HRESULT CoTraceDoc::GetPageRowCount(LONG page, LONG* count) {
  if (!count) return E_POINTER;
  *count = 0;
  return m_data ? m_data->GetPageRowCount(page, count) : E_FAIL;
}

HRESULT CoTraceDoc::Columns(IColumns** columns) {
  if (!columns) return E_POINTER;
  return m_columns->QueryInterface(IID_PPV_ARGS(columns));
}

// An answer of 0 from Continue means stop; without a callback a save cannot be cancelled.
bool CoTraceDoc::Cancelled() { return m_cancel && m_cancel->Continue() == 0; }

void CoTraceDoc::PumpMessages() {
  if (MessagePump pump = g_pump.load()) {
    pump();
    return;
  }
  MSG message;
  while (PeekMessage(&message, nullptr, 0, 0, PM_REMOVE)) {
    TranslateMessage(&message);
    DispatchMessage(&message);
  }
}

CoTraceDoc::Request CoTraceDoc::RequestPage(const CTraceColumnSources& sources, LONG page) {
  LONG rows = 0;
  GetPageRowCount(page, &rows);
  m_phase = 1;
  // Every source gets its request before the wait begins, so their work can overlap. The page is
  // selected before the rows are requested, and a source without one of these interfaces skips
  // that step.
  for (const auto& source : sources) {
    platform::ComPtr<IZEBTracePageSelect> select;
    if (SUCCEEDED(source->QueryInterface(IID_PPV_ARGS(&select))) && select) select->SelectPage(page);
    platform::ComPtr<IZEBTraceRowRequest> request;
    if (SUCCEEDED(source->QueryInterface(IID_PPV_ARGS(&request))) && request) request->RequestRows(nullptr, rows);
  }
  m_phase = 2;
  const CZebClock* clock = g_clock.load();
  std::mutex lock;
  std::condition_variable wake;
  for (;;) {
    bool ready = true;
    for (const auto& source : sources) {
      platform::ComPtr<IProgress> progress;
      // A source that reports no progress counts as ready. One whose range or position cannot be
      // read counts as not ready, so the loop goes on until that changes or the caller cancels.
      if (FAILED(source->QueryInterface(IID_PPV_ARGS(&progress))) || !progress) continue;
      LONG minimum = 0, maximum = 0, position = 0;
      if (FAILED(progress->GetRange(&minimum, &maximum)) || FAILED(progress->GetPos(&position)) || position < maximum) {
        ready = false;
        break;
      }
    }
    if (ready) return Request::Complete;
    // Nothing signals wake and the predicate stays false, so this is a pause of kPollMilliseconds
    // on the chosen clock; the mutex is there because the wait needs one.
    std::unique_lock<std::mutex> hold(lock);
    (clock ? *clock : CZebClock::System()).WaitUntil(wake, hold, kPollMilliseconds, [] { return false; });
    hold.unlock();
    // Asked after a pause, so a page whose rows are ready at the first look completes without
    // asking the callback.
    if (Cancelled()) return Request::Cancelled;
    PumpMessages();
  }
}

HRESULT CoTraceDoc::Save(BSTR path, IUnknown* cancel) {
  try {
    m_cancel.Reset();
    // An object that does not offer the cancel interface is treated as if none had been given.
    if (cancel && FAILED(cancel->QueryInterface(IID_PPV_ARGS(&m_cancel)))) m_cancel.Reset();
    m_phase = 0;
    m_start = 0;
    m_total = 1;
    m_current = 0;

    // The list holds its own references and keeps its order, even if a message dispatched during a
    // wait changes the collection.
    CTraceColumnSources sources;
    for (const auto& column : m_columns->Columns()) {
      if (IZEBTraceColumnSource* source = column->Source()) {
        sources.emplace_back(source);
      } else {
        platform::Bstr name;
        column->get_Name(&name);
        Log(0, "TraceDoc: unknown column type: %s", name.Utf8().c_str());
      }
    }
    LONG pages = 0;
    // Without a page count the save still opens the file and writes the header; no page out of 0
    // is missing, so it can end with S_OK.
    if (FAILED(PageCount(&pages)) || pages < 0) pages = 0;
    m_start = 0;
    m_total = pages;
    m_current = 0;

    const std::string name = platform::BstrToUtf8(path);
    const size_t dot = name.rfind('.');
    // The last dot decides: "run.XML" is written as XML, "run.xml.txt" and a bare "xml" as text.
    const bool xml = dot != std::string::npos && platform::EqualsNoCase(name.substr(dot + 1), "xml");
    std::unique_ptr<CTraceFile> writer;
    if (xml) {
      writer = std::make_unique<CXmlTraceFile>(m_columns.Get(), m_storageDialog.Get());
    } else {
      writer = std::make_unique<CTxtTraceFile>();
    }

    HRESULT result = E_FAIL;
    if (writer->Open(name.c_str(), nullptr)) {
      if (writer->WriteHeader(sources)) {
        LONG written = 0;
        bool failed = false;
        for (LONG page = 0; page < pages; ++page) {
          m_current = page;
          if (RequestPage(sources, page) == Request::Cancelled) break;
          LONG rows = 0;
          // Asked again after the wait, during which dispatched messages may have changed the
          // count.
          GetPageRowCount(page, &rows);
          m_phase = 4;
          if (!writer->WriteRows(sources, rows)) {
            failed = true;
            break;
          }
          ++written;
          // Not asked after the last page, when nothing is left to cancel. A cancel after page 2
          // of 3 leaves written at 2, hence S_FALSE.
          if (page + 1 < pages && Cancelled()) break;
        }
        result = failed ? E_FAIL : written == pages ? S_OK : S_FALSE;
      }
      // A failed Close turns success into E_FAIL but leaves the S_FALSE of a cancelled save as it
      // is.
      if (!writer->Close() && result == S_OK) result = E_FAIL;
    }
    sources.clear();
    writer.reset();
    m_cancel.Reset();
    return result;
  } catch (...) {
    m_cancel.Reset();
    // C++ exceptions must not cross a COM call, so they become a result code. The writer is
    // already destroyed by the time a handler runs.
    return platform::HResultFromCurrentException("ZEB.TraceDoc");
  }
}

HRESULT CoTraceDoc::GetRange(LONG* minimum, LONG* maximum) {
  if (!minimum || !maximum) return E_POINTER;
  *minimum = 0;
  *maximum = 100;
  return S_OK;
}

HRESULT CoTraceDoc::GetPos(LONG* position) {
  if (!position) return E_POINTER;
  // On page index 2 of 5 the position is 2 * 100 / 5 = 40. m_current is the index of the page in
  // work, so the position stays below 100. The span is 0 before the first save and for a trace
  // without pages.
  const int64_t span = m_total - m_start;
  *position = span == 0 ? 0 : static_cast<LONG>(static_cast<double>(m_current) * 100.0 / static_cast<double>(span));
  return S_OK;
}

HRESULT CoTraceDoc::GetText(BSTR* text) {
  if (!text) return E_POINTER;
  std::string phase;
  // Save sets phases 0 and 4 and RequestPage 1 and 2, so the text passes through 1, 2 and 4 for
  // each page written and keeps the last phase after the save.
  switch (m_phase) {
    case 0:
      phase = "Init Save";
      break;
    case 1:
      phase = "Request asynchronous saving";
      break;
    case 2:
      phase = "Wait for synchronizing";
      break;
    case 3:
      phase = "Store data to XML";
      break;
    case 4:
      phase =
          "Store data to Text Page " + std::to_string(m_current - m_start) + " of " + std::to_string(m_total - m_start);
      break;
    default:
      phase = "unknown state";
      break;
  }
  *text = platform::AllocBstr(phase);
  return *text ? S_OK : E_OUTOFMEMORY;
}

}  // namespace krvutils
