// The trace document and its columns against fakes of the host's services: the trace data
// (pages of rows), the column factory with sources that fetch a page over a few polls, the
// storage dialog service (the utility component's real storage file creator behind it) and the
// caller's cancel object. The text file is checked byte for byte, the XML file with xmllint and
// Python's xml.etree.
#include <gtest/gtest.h>

#include <functional>
#include <map>
#include <string>
#include <vector>

#include "components/utils/TraceDoc.h"
#include "components/utils/tests/UtilitiesFixture.h"
#include "interfaces/ZEBDebugServer.h"
#include "interfaces/ZEBHost.h"
#include "interfaces/ZEBTrace.h"
#include "platform/com/ErrorInfo.h"
#include "tests/support/CommandOutput.h"
#include "tests/support/OutsideTool.h"
#include "tests/support/SteppingClock.h"
#include "tests/support/TempDir.h"

using platform::Bstr;
using platform::ComPtr;
using platform::Variant;

namespace {

// A column source: the value of (page, row) from a function; the page is ready after a number
// of progress polls.
class FakeSource : public platform::ObjectRoot,
                   public IZEBTraceColumnSource,
                   public IZEBTracePageSelect,
                   public IZEBTraceRowRequest,
                   public IProgress,
                   public IZEBTraceFormatList,
                   public IZEBTraceFormatSelect,
                   public IConfig {
 public:
  BEGIN_COM_MAP(FakeSource)
  COM_INTERFACE_ENTRY(IZEBTraceColumnSource)
  COM_INTERFACE_ENTRY(IZEBTracePageSelect)
  COM_INTERFACE_ENTRY(IZEBTraceRowRequest)
  COM_INTERFACE_ENTRY(IProgress)
  COM_INTERFACE_ENTRY(IZEBTraceFormatList)
  COM_INTERFACE_ENTRY(IZEBTraceFormatSelect)
  COM_INTERFACE_ENTRY(IConfig)
  END_COM_MAP()

  HRESULT GetValue(LONG row, VARIANT* value) override {
    if (onValue) onValue();
    if (!cell) return E_FAIL;
    return Variant(cell(page, row)).CopyTo(value);
  }
  HRESULT SelectPage(LONG selected) override {
    page = selected;
    return S_OK;
  }
  HRESULT RequestRows(IUnknown*, LONG rows) override {
    requested.push_back(rows);
    polled = 0;
    return S_OK;
  }
  HRESULT GetRange(LONG* minimum, LONG* maximum) override {
    *minimum = 0;
    *maximum = 100;
    return S_OK;
  }
  HRESULT GetPos(LONG* position) override {
    if (onPoll) onPoll();
    *position = ++polled > pollsPerPage ? 100 : 50;
    return S_OK;
  }
  HRESULT GetText(BSTR*) override { return E_NOTIMPL; }
  HRESULT GetFormatCount(LONG* count) override {
    *count = static_cast<LONG>(formats.size());
    return S_OK;
  }
  HRESULT GetFormatName(LONG index, BSTR* name) override { return Bstr(formats.at(index)).CopyTo(name); }
  HRESULT SelectFormat(LONG index) override {
    selectedFormat = index;
    return S_OK;
  }
  HRESULT SetClientSite(IServiceProvider* site) override {
    detached = site == nullptr;
    return S_OK;
  }

  std::function<Variant(LONG page, LONG row)> cell;
  std::function<void()> onValue, onPoll;
  int pollsPerPage = 0;
  int polled = 0;
  LONG page = -1;
  std::vector<LONG> requested;
  std::vector<std::string> formats;
  LONG selectedFormat = -1;
  bool detached = false;
};

class FakeFactory : public platform::ObjectRoot, public IZEBTraceColumnFactory, public IZEBLocalSettingsStorageFactory {
 public:
  BEGIN_COM_MAP(FakeFactory)
  COM_INTERFACE_ENTRY(IZEBTraceColumnFactory)
  COM_INTERFACE_ENTRY(IZEBLocalSettingsStorageFactory)
  END_COM_MAP()

  HRESULT CreateColumnSource(BSTR name, IZEBTraceColumnSource** source) override {
    auto found = sources.find(platform::BstrToUtf8(name));
    *source = found == sources.end() ? nullptr : static_cast<IZEBTraceColumnSource*>(found->second.Get());
    if (*source) (*source)->AddRef();
    return S_OK;
  }
  // The storage file dialog objects: the utility component's creator.
  HRESULT CreateLocalSettingsStorage(BSTR, BSTR, IUnknown** object) override {
    return utils->CreateObject(Variant("ZEB.LocalStgFileCreator.4.5"), Bstr("").Get(), object);
  }

  std::map<std::string, ComPtr<FakeSource>> sources;
  DIZEBUtilitiesEx* utils = nullptr;
};

// The host: trace data, the column factory and, as storage dialog service, a debug server whose
// service object is the factory.
class FakeHost : public platform::ObjectRoot,
                 public IServiceProvider,
                 public IZEBTraceDataService,
                 public IZEBDebugServer {
 public:
  BEGIN_COM_MAP(FakeHost)
  COM_INTERFACE_ENTRY(IServiceProvider)
  COM_INTERFACE_ENTRY(IZEBTraceDataService)
  COM_INTERFACE_ENTRY(IZEBDebugServer)
  END_COM_MAP()

  HRESULT QueryService(REFGUID service, REFIID iid, void** object) override {
    *object = nullptr;
    if (service == platform::IidOf<IZEBTraceColumnFactory>()) return factory->QueryInterface(iid, object);
    if (service == platform::IidOf<IZEBTraceDataService>() || service == platform::IidOf<IZEBDebugServer>()) {
      return QueryInterface(iid, object);
    }
    return E_NOINTERFACE;
  }
  HRESULT GetPageCount(LONG* count) override {
    *count = static_cast<LONG>(rows.size());
    return S_OK;
  }
  HRESULT GetPageRowCount(LONG page, LONG* count) override {
    *count = page >= 0 && page < static_cast<LONG>(rows.size()) ? rows[page] : 0;
    return S_OK;
  }
  HRESULT GetServiceObject(IUnknown** service) override {
    return factory->QueryInterface(IID_IUnknown, reinterpret_cast<void**>(service));
  }
  HRESULT GetCoreObject(IUnknown**) override { return E_NOTIMPL; }

  ComPtr<FakeFactory> factory;
  std::vector<LONG> rows;  // per page
};

// The caller's cancel object: goes on for a number of questions, then stops.
class FakeCancel : public platform::ObjectRoot, public IZEBTraceCancel {
 public:
  BEGIN_COM_MAP(FakeCancel)
  COM_INTERFACE_ENTRY(IZEBTraceCancel)
  END_COM_MAP()
  LONG Continue() override { return ++asked > goOn ? 0 : 1; }
  int goOn = 0;
  int asked = 0;
};

template <class T>
ComPtr<T> New() {
  ComPtr<T> object;
  EXPECT_EQ(platform::CreateInstance(&object), S_OK);
  return object;
}

class TraceDocTest : public UtilitiesFixture {
 protected:
  void SetUp() override {
    UtilitiesFixture::SetUp();
    factory_ = New<FakeFactory>();
    factory_->utils = utils_.Get();
    host_ = New<FakeHost>();
    host_->factory = factory_;
    krvutils::CoTraceDoc::SetWaitClock(&clock_);
  }
  void TearDown() override {
    krvutils::CoTraceDoc::SetWaitClock(nullptr);
    UtilitiesFixture::TearDown();
  }
  // A source named name whose cells read "<name><page>.<row>".
  ComPtr<FakeSource> Source(const std::string& name) {
    auto source = New<FakeSource>();
    source->cell = [name](LONG page, LONG row) {
      return Variant(name + std::to_string(page) + "." + std::to_string(row));
    };
    factory_->sources[name] = source;
    return source;
  }
  // A document made here (so that the test clock is its clock), sited at the host.
  ComPtr<DIZEBTraceData> Document() {
    ComPtr<krvutils::CoTraceDoc> doc = New<krvutils::CoTraceDoc>();
    doc->SetClientSite(host_.Get());
    return ComPtr<DIZEBTraceData>(doc.Get());
  }
  // A document made by the root object, as hosts make it (XML files need its resources), sited
  // at the host.
  ComPtr<DIZEBTraceData> HostedDocument() {
    ComPtr<DIZEBTraceData> doc = Create<DIZEBTraceData>("ZEB.TraceDoc");
    EXPECT_NE(doc, nullptr);
    ComPtr<IConfig> config;
    if (doc && SUCCEEDED(doc->QueryInterface(IID_PPV_ARGS(&config)))) config->SetClientSite(host_.Get());
    return doc;
  }
  static ComPtr<IColumns> ColumnsOf(DIZEBTraceData* doc) {
    ComPtr<IColumns> columns;
    EXPECT_EQ(doc->Columns(&columns), S_OK);
    return columns;
  }
  static HRESULT Save(DIZEBTraceData* doc, const std::string& path, IUnknown* cancel = nullptr) {
    ComPtr<IFileData> file;
    doc->QueryInterface(IID_PPV_ARGS(&file));
    return file->Save(Bstr(path).Get(), cancel);
  }

  CSteppingClock clock_;
  ComPtr<FakeFactory> factory_;
  ComPtr<FakeHost> host_;
  TempDir files_;
};

TEST_F(TraceDocTest, ColumnCollection) {
  auto a = Source("a");
  Source("b");
  Source("c");
  ComPtr<DIZEBTraceData> doc = Document();
  ComPtr<IColumns> columns = ColumnsOf(doc.Get());
  for (const char* name : {"a", "b", "c"}) ASSERT_EQ(columns->Add(Bstr(name).Get(), nullptr, nullptr), S_OK);
  ComPtr<IColumn> column;
  EXPECT_EQ(columns->Item(0, &column), E_INVALIDARG);
  EXPECT_EQ(columns->Item(4, &column), E_FAIL);
  EXPECT_EQ(columns->Item(1, nullptr), E_POINTER);
  EXPECT_EQ(columns->Remove(0), E_FAIL);
  EXPECT_EQ(columns->Remove(4), E_FAIL);

  // The enumerator walks the live list: a removal and an addition after it was made show.
  ComPtr<IUnknown> enumUnknown;
  ASSERT_EQ(columns->_NewEnum(&enumUnknown), S_OK);
  ComPtr<IEnumVARIANT> walk;
  ASSERT_EQ(enumUnknown->QueryInterface(IID_PPV_ARGS(&walk)), S_OK);
  ASSERT_EQ(columns->Remove(2), S_OK);
  ASSERT_EQ(columns->Item(2, &column), S_OK);
  Bstr name;
  column->get_Name(&name);
  EXPECT_EQ(name.Utf8(), "c");
  ASSERT_EQ(columns->Add(Bstr("b").Get(), nullptr, nullptr), S_OK);
  const auto names = [](IEnumVARIANT* e) {
    std::vector<std::string> seen;
    for (Variant item; e->Next(1, &item, nullptr) == S_OK; item = Variant()) {
      ComPtr<IColumn> each;
      EXPECT_EQ(item.vt, VT_DISPATCH);
      if (item.vt == VT_DISPATCH) item.pdispVal->QueryInterface(IID_PPV_ARGS(&each));
      Bstr text;
      if (each) each->get_Name(&text);
      seen.push_back(text.Utf8());
    }
    return seen;
  };
  ComPtr<IEnumVARIANT> clone;
  ASSERT_EQ(walk->Skip(1), S_OK);
  ASSERT_EQ(walk->Clone(&clone), S_OK);
  EXPECT_EQ(names(clone.Get()), (std::vector<std::string>{"c", "b"}));
  ASSERT_EQ(walk->Reset(), S_OK);
  EXPECT_EQ(names(walk.Get()), (std::vector<std::string>{"a", "c", "b"}));

  // Titles: empty is E_FAIL, a given one comes back.
  Bstr title;
  EXPECT_EQ(column->get_Title(&title), E_FAIL);
  ASSERT_EQ(column->put_Title(Bstr("Channel C").Get()), S_OK);
  ASSERT_EQ(column->get_Title(&title), S_OK);
  EXPECT_EQ(title.Utf8(), "Channel C");

  // A new site empties the collection and detaches the sources.
  column.Reset();
  walk.Reset();
  enumUnknown.Reset();
  ComPtr<IConfig> config;
  ASSERT_EQ(doc->QueryInterface(IID_PPV_ARGS(&config)), S_OK);
  config->SetClientSite(host_.Get());
  LONG count = -1;
  columns->Count(&count);
  EXPECT_EQ(count, 0);
  EXPECT_TRUE(a->detached);
  // Without a site there is no factory.
  config->SetClientSite(nullptr);
  EXPECT_EQ(columns->Add(Bstr("a").Get(), nullptr, nullptr), E_FAIL);
}

TEST_F(TraceDocTest, FormatsAreMatchedExactly) {
  auto source = Source("s");
  source->formats = {"Hex", "Decimal", "Binary"};
  ComPtr<IColumns> columns = ColumnsOf(Document().Get());
  ASSERT_EQ(columns->Add(Bstr("s").Get(), Bstr("S").Get(), Bstr("decimal").Get()), S_OK);
  EXPECT_EQ(source->selectedFormat, -1);
  ASSERT_EQ(columns->Add(Bstr("s").Get(), Bstr("S").Get(), Bstr("Binary").Get()), S_OK);
  EXPECT_EQ(source->selectedFormat, 2);
  // A column without a source is kept (and counted) but has no formats.
  ASSERT_EQ(columns->Add(Bstr("unknown").Get(), nullptr, nullptr), S_OK);
  ComPtr<IColumn> column;
  ASSERT_EQ(columns->Item(3, &column), S_OK);
  EXPECT_EQ(column->SelectFormat(1), E_FAIL);
}

TEST_F(TraceDocTest, TextFileBytes) {
  Source("t");
  auto v = Source("v");
  v->cell = [](LONG page, LONG row) -> Variant {
    if (row == 0) return Variant(" 12");
    if (row == 1) return Variant(int32_t{page * 10 + row});
    return Variant("a\tb\r\nc");
  };
  host_->rows = {3, 1};
  ComPtr<DIZEBTraceData> doc = Document();
  ComPtr<IColumns> columns = ColumnsOf(doc.Get());
  ASSERT_EQ(columns->Add(Bstr("t").Get(), nullptr, nullptr), S_OK);
  ASSERT_EQ(columns->Add(Bstr("nosource").Get(), nullptr, nullptr), S_OK);
  ASSERT_EQ(columns->Add(Bstr("v").Get(), nullptr, nullptr), S_OK);
  for (const char* name : {"trace.txt", "trace.LOG", "trace"}) {
    const std::string path = files_.File(name);
    ASSERT_EQ(Save(doc.Get(), path), S_OK) << name;
    EXPECT_EQ(ReadAll(path), "t0.0\t12\t\nt0.1\t1\t\nt0.2\ta b  c\t\nt1.0\t12\t\n") << name;
  }
  // The column without a source was logged and left out.
  ComPtr<IErrorInfo> info;
  ASSERT_EQ(GetErrorInfo(0, &info), S_OK);
  Bstr text;
  info->GetDescription(&text);
  EXPECT_EQ(text.Utf8(), "TraceDoc: unknown column type: nosource");

  // No pages: an empty file; a file that cannot be made: E_FAIL.
  host_->rows.clear();
  ASSERT_EQ(Save(doc.Get(), files_.File("empty.txt")), S_OK);
  EXPECT_EQ(ReadAll(files_.File("empty.txt")), "");
  EXPECT_EQ(Save(doc.Get(), files_.File("no/such/dir/x.txt")), E_FAIL);
  ComPtr<IProgress> progress;
  doc->QueryInterface(IID_PPV_ARGS(&progress));
  LONG position = -1;
  EXPECT_EQ(progress->GetPos(&position), S_OK);
  EXPECT_EQ(position, 0);
}

TEST_F(TraceDocTest, XmlFileInAnyCase) {
  KRV_NEED_TOOL(HaveXmllint(), "xmllint (libxml2-utils)");
  Source("time");
  Source("data");
  Source("");
  host_->rows = {2, 1};
  // Made by the root object, as hosts make it.
  ComPtr<DIZEBTraceData> doc = Create<DIZEBTraceData>("ZEB.TraceDoc");
  ASSERT_NE(doc, nullptr);
  ComPtr<IConfig> config;
  ASSERT_EQ(doc->QueryInterface(IID_PPV_ARGS(&config)), S_OK);
  config->SetClientSite(host_.Get());
  ComPtr<IColumns> columns = ColumnsOf(doc.Get());
  ASSERT_EQ(columns->Add(Bstr("time").Get(), Bstr("Time Stamp").Get(), nullptr), S_OK);
  ASSERT_EQ(columns->Add(Bstr("data").Get(), nullptr, nullptr), S_OK);
  ASSERT_EQ(columns->Add(Bstr("").Get(), nullptr, nullptr), S_OK);
  const std::string path = files_.File("trace.XmL");
  ASSERT_EQ(doc->Save(Bstr(path).Get()), S_OK);
  ASSERT_EQ(std::system(("xmllint --noout " + path).c_str()), 0) << ReadAll(path);
  EXPECT_EQ(CommandOutput("xmllint --xpath 'count(//Trace_Data/Trace_Table/Trace_Row)' " + path), "3\n");
  const std::string script = files_.Write("read.py",
                                          "import sys, xml.etree.ElementTree as T\n"
                                          "d = T.parse(sys.argv[1]).getroot().find('Trace_Data')\n"
                                          "print(d.find('Creation_Date').text != '')\n"
                                          "for r in d.find('Trace_Table').findall('Trace_Row'):\n"
                                          "    print(','.join(c.tag + '=' + (c.text or '') for c in r))\n");
  EXPECT_EQ(CommandOutput("/usr/bin/python3 " + script + " " + path),
            "True\nTime_Stamp=time0.0,data=data0.0,unnamed=0.0\nTime_Stamp=time0.1,data=data0.1,unnamed=0.1\n"
            "Time_Stamp=time1.0,data=data1.0,unnamed=1.0\n")
      << ReadAll(path);

  // No pages: the table is there, empty.
  host_->rows.clear();
  const std::string empty = files_.File("empty.xml");
  ASSERT_EQ(doc->Save(Bstr(empty).Get()), S_OK);
  EXPECT_EQ(CommandOutput("xmllint --xpath 'count(//Trace_Data/Trace_Table) + count(//Trace_Row)' " + empty), "1\n")
      << ReadAll(empty);
}

// Every cell lands under its own column's element, whatever the titles hold: a column without a
// source in between, titles with characters names cannot hold, two columns of one title, and
// cells with control characters.
TEST_F(TraceDocTest, XmlCellsStayUnderTheirOwnTitles) {
  KRV_NEED_TOOL(HaveXmllint() && HavePython(), "xmllint (libxml2-utils) or python3");
  for (const char* name : {"time", "temp", "size", "us", "ctl", "dup"}) Source(name);
  factory_->sources["ctl"]->cell = [](LONG, LONG row) { return Variant(row == 0 ? "a\x01-\x1f" : "c\x7f"); };
  host_->rows = {2};
  ComPtr<DIZEBTraceData> doc = HostedDocument();
  ComPtr<IColumns> columns = ColumnsOf(doc.Get());
  const std::pair<const char*, const char*> added[] = {{"time", "Time"},  {"nosource", "Gone"}, {"temp", "Temp °C"},
                                                       {"size", "Größe"}, {"us", "µs"},         {"ctl", "Value"},
                                                       {"dup", "Value"}};
  for (const auto& [name, title] : added) ASSERT_EQ(columns->Add(Bstr(name).Get(), Bstr(title).Get(), nullptr), S_OK);
  const std::string path = files_.File("titles.xml");
  ASSERT_EQ(Save(doc.Get(), path), S_OK);
  ASSERT_EQ(std::system(("xmllint --noout " + path).c_str()), 0) << ReadAll(path);
  const std::string script = files_.Write("cells.py",
                                          "import sys, xml.etree.ElementTree as T\n"
                                          "t = T.parse(sys.argv[1]).getroot().find('Trace_Data/Trace_Table')\n"
                                          "for r in t.findall('Trace_Row'):\n"
                                          "    print('|'.join(c.tag + '=' + repr(c.text or '') for c in r))\n");
  EXPECT_EQ(CommandOutput("PYTHONIOENCODING=utf-8 /usr/bin/python3 " + script + " " + path),
            "Time='time0.0'|Temp__C='temp0.0'|Größe='size0.0'|_s='us0.0'|Value='a - '|Value_2='dup0.0'\n"
            "Time='time0.1'|Temp__C='temp0.1'|Größe='size0.1'|_s='us0.1'|Value='c\\x7f'|Value_2='dup0.1'\n")
      << ReadAll(path);
  EXPECT_EQ(CommandOutput("xmllint --xpath 'count(//Trace_Row/*)' " + path), "12\n");
}

// A cell the XML layer refuses fails the save instead of leaving a hole in the file.
TEST_F(TraceDocTest, XmlRefusedCellFailsTheSave) {
  Source("ok");
  Source("bad")->cell = [](LONG, LONG row) { return Variant(row == 1 ? "\xEF\xBF\xBF" : "fine"); };  // U+FFFF
  host_->rows = {1};
  ComPtr<DIZEBTraceData> doc = HostedDocument();
  ComPtr<IColumns> columns = ColumnsOf(doc.Get());
  ASSERT_EQ(columns->Add(Bstr("ok").Get(), nullptr, nullptr), S_OK);
  ASSERT_EQ(columns->Add(Bstr("bad").Get(), nullptr, nullptr), S_OK);
  // Without the refused row the file is written.
  EXPECT_EQ(Save(doc.Get(), files_.File("fine.xml")), S_OK);
  host_->rows = {3};
  EXPECT_EQ(Save(doc.Get(), files_.File("refused.xml")), E_FAIL);
  // The text form takes the same cell.
  EXPECT_EQ(Save(doc.Get(), files_.File("refused.txt")), S_OK);
}

TEST_F(TraceDocTest, WaitProgressAndCancel) {
  auto source = Source("s");
  source->pollsPerPage = 2;
  host_->rows = {1, 1, 1, 1, 1};
  ComPtr<DIZEBTraceData> doc = Document();
  ComPtr<IProgress> progress;
  doc->QueryInterface(IID_PPV_ARGS(&progress));
  auto text = [&] {
    Bstr out;
    progress->GetText(&out);
    return out.Utf8();
  };
  std::vector<std::string> texts;
  source->onPoll = [&] { texts.push_back(text()); };
  source->onValue = [&] { texts.push_back(text()); };
  ComPtr<IColumns> columns = ColumnsOf(doc.Get());
  ASSERT_EQ(columns->Add(Bstr("s").Get(), nullptr, nullptr), S_OK);

  const std::string path = files_.File("all.txt");
  ASSERT_EQ(Save(doc.Get(), path), S_OK);
  EXPECT_EQ(ReadAll(path), "s0.0\t\ns1.0\t\ns2.0\t\ns3.0\t\ns4.0\t\n");
  EXPECT_EQ(source->requested, (std::vector<LONG>{1, 1, 1, 1, 1}));
  EXPECT_EQ(clock_.slices, 10);  // two polls of 300 ms a page
  ASSERT_EQ(texts.size(), 20u);
  // Three polls and one value a page: page 2 is awaited, then written.
  EXPECT_EQ(texts[8], "Wait for synchronizing");
  EXPECT_EQ(texts[11], "Store data to Text Page 2 of 5");
  LONG minimum = -1, maximum = -1, position = -1;
  progress->GetRange(&minimum, &maximum);
  progress->GetPos(&position);
  EXPECT_EQ(minimum, 0);
  EXPECT_EQ(maximum, 100);
  EXPECT_EQ(position, 80);

  // The caller stops it while page 2 is awaited: the two pages written stay, the file is closed.
  auto cancel = New<FakeCancel>();
  cancel->goOn = 6;  // asked after each wait (two a page) and after each written page
  const std::string stopped = files_.File("stopped.txt");
  EXPECT_EQ(Save(doc.Get(), stopped, cancel->GetUnknown()), S_FALSE);
  EXPECT_EQ(ReadAll(stopped), "s0.0\t\ns1.0\t\n");
}

}  // namespace
