// The trace board file object: recordings written by a small Python script straight from the
// stream layout (file header, data header, 10- or 8-byte samples), opened through settings files
// and read through IMsgTrace, with the settings of its setup interface.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "components/utils/TraceBoardFile.h"
#include "components/utils/tests/UtilitiesFixture.h"
#include "interfaces/ZEBCompSetup.h"
#include "interfaces/ZEBTrace.h"
#include "platform/com/ErrorInfo.h"
#include "tests/support/CommandOutput.h"
#include "tests/support/OutsideTool.h"
#include "tests/support/TempDir.h"

using platform::Bstr;
using platform::ComPtr;
using platform::Variant;

namespace {

// Writes a recording: format, port kind, then samples "datahex:stamp"; options n= (the header's
// sample count), extra= (bytes added to the data length), version=, hsize=, pod=, cut= (the
// file's length), at= (the first sample written; the file is sparse before it).
const char* const kRecorder = R"(import struct, sys
path, fmt, kind = sys.argv[1], int(sys.argv[2]), int(sys.argv[3])
opts = dict(a.split('=', 1) for a in sys.argv[4:] if '=' in a)
samples = [a for a in sys.argv[4:] if '=' not in a]
n = int(opts.get('n', len(samples)))
size = 10 if fmt == 2 else 8
head = bytearray(struct.pack('<IIII', int(opts.get('version', 1)), int(opts.get('hsize', 56)), 0, n) + bytes(40))
head[46] = int(opts.get('pod', 0))
head[47] = kind
head += struct.pack('<IQ', fmt, n * size + 12 + int(opts.get('extra', 0)))
body = b''
for s in samples:
    data, stamp = s.split(':')
    body += bytes.fromhex(data) + int(stamp).to_bytes(5 if fmt == 2 else 4, 'little') + (b'\0' if fmt == 2 else b'')
with open(path, 'wb') as f:
    if 'at' in opts:
        f.write(head)
        f.seek(68 + int(opts['at']) * size)
        f.write(body)
    else:
        f.write((bytes(head) + body)[:int(opts.get('cut', 1 << 40))])
)";

class TraceBoardFileTest : public UtilitiesFixture {
 protected:
  void SetUp() override {
    UtilitiesFixture::SetUp();
    KRV_NEED_TOOL(std::system("/usr/bin/python3 -c pass") == 0, "python3");
    recorder_ = files_.Write("record.py", kRecorder);
    Fresh();
  }
  // A new object in place of the one held.
  void Fresh() {
    board_ = Create<IFileData>("ZEB.TraceBoardFile");
    ASSERT_NE(board_, nullptr);
    board_->QueryInterface(IID_PPV_ARGS(&trace_));
    board_->QueryInterface(IID_PPV_ARGS(&setup_));
  }
  // The recording at name, written by the script.
  std::string Record(const std::string& name, const std::string& arguments) {
    const std::string path = files_.File(name);
    EXPECT_EQ(std::system(("/usr/bin/python3 " + recorder_ + " " + path + " " + arguments).c_str()), 0);
    return path;
  }
  // A settings file with the key "traceFile" and the entries given as text.
  std::string Settings(const std::string& name, const std::string& entries) {
    return files_.Write(name, "[traceFile]\n" + entries);
  }
  HRESULT Open(const std::string& settings) { return board_->Load(Bstr(settings).Get(), nullptr); }
  // The message the failure left as the thread's error information.
  static std::string Message() {
    ComPtr<IErrorInfo> info;
    if (GetErrorInfo(0, &info) != S_OK || !info) return "<none>";
    Bstr text;
    info->GetDescription(&text);
    return text.Utf8();
  }
  struct Value {
    ULONG width;
    unsigned value;
    ULONGLONG time;
    bool operator==(const Value&) const = default;
  };
  std::vector<Value> All() {
    ULONG count = 0;
    trace_->GetCount(&count);
    std::vector<Value> values;
    for (ULONG i = 0; i < count; ++i) {
      ULONG width = 0;
      BYTE* data = nullptr;
      ULONGLONG time = 0;
      EXPECT_EQ(trace_->GetValue(i, &width, &data), S_OK) << i;
      trace_->GetTime(i, &time);
      values.push_back(
          {width, data ? static_cast<unsigned>(width == 2 ? data[0] | (data[1] << 8) : data[0]) : 0xDEADu, time});
    }
    return values;
  }
  LONG Setting(const char* name) {
    Variant value;
    EXPECT_EQ(setup_->GetValue(Bstr(name).Get(), &value), S_OK) << name;
    value.ChangeType(VT_I4);
    return value.lVal;
  }

  TempDir files_;
  std::string recorder_;
  ComPtr<IFileData> board_;
  ComPtr<IMsgTrace> trace_;
  ComPtr<DIZEBCompSetup> setup_;
};

TEST_F(TraceBoardFileTest, InterfaceTable) {
  EXPECT_NE(trace_, nullptr);
  EXPECT_NE(setup_, nullptr);
  ComPtr<IPersistZebStorage> persist;
  ComPtr<IDispatch> dispatch;
  ComPtr<IConnectionPointContainer> points;
  EXPECT_EQ(board_->QueryInterface(IID_PPV_ARGS(&persist)), E_NOINTERFACE);
  EXPECT_EQ(board_->QueryInterface(IID_PPV_ARGS(&dispatch)), E_NOINTERFACE);
  EXPECT_EQ(board_->QueryInterface(IID_PPV_ARGS(&points)), E_NOINTERFACE);
  EXPECT_EQ(board_->Save(Bstr("x").Get(), nullptr), E_NOTIMPL);
}

TEST_F(TraceBoardFileTest, ValueLayouts) {
  struct Case {
    const char* what;
    const char* recording;
    std::vector<Value> values;
  };
  const Case cases[] = {
      {"16-bit, 8-byte samples: W0, W1, stamp * 2 + unit",
       "3 1 3412cdab:10 78560100:11",
       {{2, 0x1234, 20}, {2, 0xABCD, 21}, {2, 0x5678, 22}, {2, 0x0001, 23}}},
      {"16-bit, 10-byte samples: half-sample stamps",
       "2 1 3412cdab:10 78560100:11",
       {{2, 0x1234, 10}, {2, 0xABCD, 11}, {2, 0x5678, 11}, {2, 0x0001, 12}}},
      {"8-bit, 8-byte samples: the four data bytes",
       "3 3 11223344:5",
       {{1, 0x11, 20}, {1, 0x22, 21}, {1, 0x33, 22}, {1, 0x44, 23}}},
      {"8-bit, 10-byte samples: nibbles across the word",
       "2 7 21436587:3",
       {{1, 0x31, 6}, {1, 0x42, 7}, {1, 0x75, 8}, {1, 0x86, 9}}},
  };
  int file = 0;
  for (const auto& c : cases) {
    const std::string stream = Record("run" + std::to_string(++file) + ".bin", c.recording);
    ASSERT_EQ(Open(Settings("set.ini", "streamFileName=" + stream + "\n")), S_OK) << c.what << ": " << Message();
    EXPECT_EQ(All(), c.values) << c.what;
  }
}

TEST_F(TraceBoardFileTest, AlignmentTakesNibblesAcrossUnitsAndSamples) {
  const std::string stream = Record("run.bin", "3 4 21436587:0 a9cbed0f:1");
  ASSERT_EQ(Open(Settings("set.ini", "streamFileName=" + stream + "\n")), S_OK) << Message();
  VARIANT_BOOL done = VARIANT_FALSE;
  ASSERT_EQ(setup_->SetValue(Bstr("traceDataAlign").Get(), Variant(int32_t{4}), &done), S_OK);
  ULONG width = 0;
  BYTE* data = nullptr;
  std::vector<unsigned> values;
  for (ULONG i = 0; i < 7; ++i) {
    ASSERT_EQ(trace_->GetValue(i, &width, &data), S_OK) << i;
    values.push_back(data[0]);
  }
  // The high nibble of one byte below the low nibble of the next; the last unit of the first
  // sample takes the first nibble of the second sample.
  EXPECT_EQ(values, (std::vector<unsigned>{0x32, 0x54, 0x76, 0x98, 0xBA, 0xDC, 0xFE}));
  // The last value would need bits past the recording.
  EXPECT_EQ(trace_->GetValue(7, &width, &data), E_FAIL);
}

TEST_F(TraceBoardFileTest, OpenFailuresAndTheirMessages) {
  const std::string good = Record("good.bin", "3 3 00000000:0 00000000:1");
  struct Case {
    const char* what;
    std::string entries;  // of the settings file
    std::string message;
  };
  const std::vector<Case> cases = {
      {"one sample too long", "streamFileName=" + Record("long.bin", "3 3 00000000:0 extra=8") + "\n",
       "corrupt dataheader in " + files_.File("long.bin")},
      {"wrong version", "streamFileName=" + Record("v2.bin", "3 3 00000000:0 version=2") + "\n",
       "corrupt fileheader in " + files_.File("v2.bin")},
      {"short header", "streamFileName=" + Record("short.bin", "3 3 cut=40") + "\n",
       "unable to read fileheader from " + files_.File("short.bin")},
      {"short data header", "streamFileName=" + Record("short2.bin", "3 3 cut=60") + "\n",
       "unable to read dataheader from " + files_.File("short2.bin")},
      {"decimal-only name", "streamFileName=12345\n", "unable to open " + files_.Path() + "/"},
      {"no traceFile key", "", "could not open key traceFile"},
  };
  for (const auto& c : cases) {
    Fresh();
    const std::string settings =
        c.entries.empty() ? files_.Write("other.ini", "[other]\nx=1\n") : Settings("set.ini", c.entries);
    EXPECT_EQ(Open(settings), E_FAIL) << c.what;
    EXPECT_EQ(Message(), c.message) << c.what;
    // Nothing of the failed open can be read.
    ULONG width = 7;
    BYTE* data = nullptr;
    EXPECT_EQ(trace_->GetValue(0, &width, &data), E_FAIL) << c.what;
    EXPECT_EQ(width, 0u);
  }
  EXPECT_EQ(Open(files_.File("missing.ini")), E_FAIL);
  EXPECT_EQ(Message(), "could not open ini file");

  // A relative name is taken from the settings file's folder (with either separator); a full
  // path as it stands.
  std::filesystem::create_directory(files_.File("cfg"));
  const std::string relative = Settings("cfg/set.ini", "streamFileName=..\\good.bin\n");
  EXPECT_EQ(Open(relative), S_OK) << Message();
  EXPECT_EQ(All().size(), 8u);
  EXPECT_EQ(Open(Settings("cfg/full.ini", "streamFileName=" + good + "\n")), S_OK) << Message();
}

TEST_F(TraceBoardFileTest, PortKindsWithoutAValueLayoutOpenWithoutValues) {
  for (int kind : {0, 2, 8, 255}) {
    Fresh();
    const std::string stream = Record("kind" + std::to_string(kind) + ".bin",
                                      "3 " + std::to_string(kind) + " 11223344:0 55667788:1 pod=6");
    const std::string settings = Settings("set.ini", "streamFileName=" + stream + "\ntracePortSize=5\n");
    ASSERT_EQ(Open(settings), S_OK) << kind << ": " << Message();
    // The header gives the pod type; the settings the header has no layout for keep their values.
    EXPECT_EQ(Setting("tracePodArchType"), 6) << kind;
    EXPECT_EQ(Setting("tracePortSize"), 5) << kind;
    EXPECT_EQ(Setting("traceDataAlign"), 0) << kind;
    ULONG count = 9, width = 7;
    trace_->GetCount(&count);
    EXPECT_EQ(count, 0u) << kind;
    BYTE* data = nullptr;
    EXPECT_EQ(trace_->GetValue(0, &width, &data), E_FAIL) << kind;
    EXPECT_EQ(Message(), "unsupported trace data size") << kind;
    EXPECT_EQ(data, nullptr) << kind;
  }
}

TEST_F(TraceBoardFileTest, SettingsFromTheFileAndTheSetupInterface) {
  const std::string stream = Record("run.bin", "3 3 01020304:0 pod=9");
  const std::string settings =
      Settings("set.ini", "streamFileName=" + stream + "\ntracePortSize=0x10\ntraceDataAlign=3\nprobe=A1\n");
  ASSERT_EQ(Open(settings), S_OK) << Message();
  LONG count = 0;
  setup_->Count(&count);
  EXPECT_EQ(count, 5);
  // The header's layout wins over the file's values; the pod type comes from the header.
  EXPECT_EQ(Setting("tracePortSize"), 8);
  EXPECT_EQ(Setting("traceDataAlign"), 0);
  EXPECT_EQ(Setting("tracePodArchType"), 9);
  Variant probe;
  ASSERT_EQ(setup_->GetValue(Bstr("probe").Get(), &probe), S_OK);
  EXPECT_EQ(probe.ToUtf8(), "A1");

  VARIANT_BOOL done = VARIANT_FALSE;
  EXPECT_EQ(setup_->SetValue(Bstr("PROBE").Get(), Variant("B2"), &done), S_OK);
  setup_->Count(&count);
  EXPECT_EQ(count, 5);
  Variant never;
  EXPECT_EQ(setup_->GetValue(Bstr("never").Get(), &never), E_INVALIDARG);
  EXPECT_EQ(setup_->SetValue(Bstr("never").Get(), Variant(int32_t{3}), &done), S_OK);
  setup_->Count(&count);
  EXPECT_EQ(count, 6);
  // The integer settings take numbers only, the stream name texts only.
  EXPECT_EQ(setup_->SetValue(Bstr("tracePortSize").Get(), Variant("16"), &done), S_FALSE);
  EXPECT_EQ(setup_->SetValue(Bstr("streamFileName").Get(), Variant(int32_t{1}), &done), S_FALSE);
  // Reading the same file again adds nothing.
  ASSERT_EQ(Open(settings), S_OK);
  setup_->Count(&count);
  EXPECT_EQ(count, 6);
  // A port size of 0 reads nothing.
  ASSERT_EQ(setup_->SetValue(Bstr("tracePortSize").Get(), Variant(int32_t{0}), &done), S_OK);
  ULONG values = 9, width = 0;
  BYTE* data = nullptr;
  trace_->GetCount(&values);
  EXPECT_EQ(values, 0u);
  EXPECT_EQ(trace_->GetValue(0, &width, &data), E_FAIL);
  EXPECT_EQ(Message(), "unsupported trace data size");
}

TEST_F(TraceBoardFileTest, ReadsEachSampleOnceAndStopsAtTheEnd) {
  const std::string stream = Record("run.bin", "3 3 01020304:0 05060708:1 090a0b0c:2");
  ASSERT_EQ(Open(Settings("set.ini", "streamFileName=" + stream + "\n")), S_OK) << Message();
  auto* board = static_cast<krvutils::CTraceBoardFile*>(trace_.Get());
  ASSERT_EQ(All().size(), 12u);
  EXPECT_EQ(board->SamplesRead(), 3u);
  ULONG width = 0;
  BYTE* data = nullptr;
  ASSERT_EQ(trace_->GetValue(5, &width, &data), S_OK);
  const uint64_t reads = board->SamplesRead();
  ULONGLONG time = 0;
  ASSERT_EQ(trace_->GetValue(5, &width, &data), S_OK);
  ASSERT_EQ(trace_->GetTime(5, &time), S_OK);
  EXPECT_EQ(board->SamplesRead(), reads);
  EXPECT_EQ(time, 5u);
  // One past the end: E_FAIL, width 0, the pointer left alone.
  BYTE* untouched = reinterpret_cast<BYTE*>(0x1);
  EXPECT_EQ(trace_->GetValue(12, &width, &untouched), E_FAIL);
  EXPECT_EQ(width, 0u);
  EXPECT_EQ(untouched, reinterpret_cast<BYTE*>(0x1));
  EXPECT_EQ(Message(), "unable to load data at sample 3");
  EXPECT_EQ(trace_->GetTime(12, &time), S_OK);
  EXPECT_EQ(time, 0u);
}

TEST_F(TraceBoardFileTest, SparseRecordingPastFourGibibytes) {
  const uint64_t samples = 600'000'000;  // 4.8 GB of 8-byte samples
  const std::string stream =
      Record("big.bin", "3 3 a1b2c3d4:77 n=" + std::to_string(samples) + " at=" + std::to_string(samples - 1));
  ASSERT_GT(std::filesystem::file_size(stream), 4ull << 30);
  ASSERT_EQ(Open(Settings("set.ini", "streamFileName=" + stream + "\n")), S_OK) << Message();
  ULONG count = 0;
  trace_->GetCount(&count);
  EXPECT_EQ(count, static_cast<ULONG>(samples * 4));
  const ULONG last = static_cast<ULONG>(samples * 4 - 2);
  ULONG width = 0;
  BYTE* data = nullptr;
  ASSERT_EQ(trace_->GetValue(last, &width, &data), S_OK) << Message();
  EXPECT_EQ(data[0], 0xC3);
  ULONGLONG time = 0;
  trace_->GetTime(last, &time);
  EXPECT_EQ(time, 77u * 4 + 2);
}

}  // namespace
