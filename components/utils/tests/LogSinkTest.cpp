// The log sink and log list, made by the root object as components make it: appending and
// dropping, events, output streams, the log text forms and files, and a reader beside a writer.
#include <gtest/gtest.h>
#include <stdlib.h>
#include <time.h>

#include <atomic>
#include <thread>
#include <optional>

#include "components/utils/tests/UtilitiesFixture.h"
#include "interfaces/ZEBLogSink.h"
#include "platform/com/ConnectionPoint.h"
#include "platform/core/Calendar.h"
#include "platform/core/Clipboard.h"
#include "tests/support/TempDir.h"
#include "tests/support/ScopedEnv.h"

namespace {

using platform::Bstr;
using platform::ComPtr;

// Both event interfaces sit on one object, so a single recorder can be advised on two connection
// points. SetUp connects it for list events; level events reach it once a test advises it a second
// time with its own cookie. Each list event is kept as a pair of count and first index, in that
// order.
class CListEvents : public platform::ObjectRoot, public _IZEBLogListEvents, public _IZEBLogSinkEvents {
 public:
  BEGIN_COM_MAP(CListEvents)
    COM_INTERFACE_ENTRY(_IZEBLogListEvents)
    COM_INTERFACE_ENTRY(_IZEBLogSinkEvents)
  END_COM_MAP()
  HRESULT OnLogListChanged(LONG count, LONG first) override {
    changes.push_back({count, first});
    return S_OK;
  }
  HRESULT OnLogLevelChanged(LONG level) override {
    levels.push_back(level);
    return S_OK;
  }
  std::vector<std::pair<LONG, LONG>> changes;
  std::vector<LONG> levels;
};

// A stream that keeps what is written to it.
class CRecordingStream : public platform::ObjectRoot, public ISequentialStream {
 public:
  // Write takes every block whole and joins it to the bytes already held, so a test sees the exact
  // byte sequence but not how it was divided into calls.
  BEGIN_COM_MAP(CRecordingStream)
    COM_INTERFACE_ENTRY(ISequentialStream)
  END_COM_MAP()
  HRESULT Read(void*, ULONG, ULONG*) override { return E_NOTIMPL; }
  HRESULT Write(const void* data, ULONG size, ULONG* written) override {
    bytes.append(static_cast<const char*>(data), size);
    if (written) *written = size;
    return S_OK;
  }
  std::string bytes;
};

// File-time ticks of a UTC civil time.
uint64_t Ticks(int y, unsigned mo, unsigned d, int h, int mi, int s, int ms) {
  // File time counts 100-nanosecond ticks from 1601, and 11644473600 is the number of seconds from
  // there to 1970. A second is 10000000 ticks and a millisecond 10000, so 1970-01-01 00:00:00.001
  // gives 116444736000010000.
  const int64_t seconds = platform::DaysFromCivil(y, mo, d) * 86400 + h * 3600 + mi * 60 + s;
  return static_cast<uint64_t>(seconds + 11644473600ll) * 10000000ull + static_cast<uint64_t>(ms) * 10000ull;
}

// list_ and sink_ are two interfaces of the same object: what a test logs through sink_ it reads
// back through list_. Each test starts with a new list and with events_ already listening.
class LogSinkTest : public UtilitiesFixture {
 protected:
  // The zone is set before the base fixture and the list exist, and TearDown removes it last, so
  // the local times in the entry lines keep one fixed offset for the whole test.
  void SetUp() override {
    // A fixed zone one hour east of UTC, without daylight saving.
    zone_.emplace("XYZ-1");
    UtilitiesFixture::SetUp();
    list_ = Create<IZEBLogList>("ZEB.LogList");
    ASSERT_TRUE(list_);
    ASSERT_EQ(list_->QueryInterface(IID_PPV_ARGS(&sink_)), S_OK);
    ASSERT_EQ(platform::CreateInstance(&events_), S_OK);
    ASSERT_EQ(platform::Advise(list_.Get(), events_->GetUnknown(), IID__IZEBLogListEvents, &cookie_), S_OK);
  }
  // The event connection is cut while list_ is still held, before the base fixture is taken down.
  void TearDown() override {
    platform::Unadvise(list_.Get(), IID__IZEBLogListEvents, &cookie_);
    UtilitiesFixture::TearDown();
    zone_.reset();
  }
  // Optional, so that the zone begins in SetUp and ends in TearDown rather than living as long as
  // the fixture object.
  std::optional<ScopedTimeZone> zone_;

  HRESULT Log(LONG kind, const char* source, const char* text) {
    return sink_->LogMessage(kind, Bstr(source).Get(), Bstr(text).Get());
  }
  // Both values start at -1, which no expectation here uses, so a getter that wrote nothing would
  // show. The first index is not a position in the held entries: it grows as old entries are
  // dropped, and an entry keeps its index.
  std::pair<LONG, LONG> CountAndFirst() {
    LONG count = -1, first = -1;
    EXPECT_EQ(list_->GetCount(&count), S_OK);
    EXPECT_EQ(list_->GetFirstIndex(&first), S_OK);
    return {count, first};
  }
  std::string EntryText(LONG index) {
    ZEBLogEntry entry{};
    return list_->GetEntry(index, &entry) == S_OK ? entry.text : "<none>";
  }
  // The BSTR belongs to the caller, so it is converted first and then freed. The line comes back
  // ending in a lone CR, which the file tests below have to allow for.
  std::string Line(LONG index) {
    BSTR text = nullptr;
    if (list_->GetEntryText(index, &text) != S_OK) return "<none>";
    std::string line = platform::BstrToUtf8(text);
    SysFreeString(text);
    return line;
  }
  // With append 0 the loaded entries replace the held ones; with 1 they go behind them. The same
  // in.log is rewritten on each call.
  HRESULT Load(const std::string& content, LONG append = 0) {
    const std::string path = files_.Write("in.log", content);
    return list_->LoadFromFile(Bstr(path).Get(), append);
  }

  ComPtr<IZEBLogList> list_;
  ComPtr<IZEBLogSink> sink_;
  ComPtr<CListEvents> events_;
  DWORD cookie_ = 0;
  TempDir files_;
};

TEST_F(LogSinkTest, MessagesSplitIntoLinesWithOneTimeAndOneEvent) {
  // The text is cut at the line breaks and the empty piece between them is dropped, so two entries
  // result, not three.
  ASSERT_EQ(Log(1, "src", "a\r\n\r\nb"), S_OK);
  EXPECT_EQ(CountAndFirst(), std::make_pair(LONG{2}, LONG{0}));
  ZEBLogEntry a{}, b{};
  ASSERT_EQ(list_->GetEntry(0, &a), S_OK);
  const FILETIME timeA = a.time;
  EXPECT_EQ(std::string(a.text), "a");
  EXPECT_EQ(std::string(a.source), "src");
  ASSERT_EQ(list_->GetEntry(1, &b), S_OK);
  EXPECT_EQ(std::string(b.text), "b");
  EXPECT_EQ(b.kind, 1);
  EXPECT_EQ(b.time.dwLowDateTime, timeA.dwLowDateTime);
  EXPECT_EQ(b.time.dwHighDateTime, timeA.dwHighDateTime);
  // One event for the whole message, sent with the final count of 2, not one for each line.
  EXPECT_EQ(events_->changes, (std::vector<std::pair<LONG, LONG>>{{2, 0}}));

  // An empty text adds nothing, yet the list event fires and the streams get their line.
  ComPtr<CRecordingStream> stream;
  ASSERT_EQ(platform::CreateInstance(&stream), S_OK);
  ASSERT_EQ(sink_->AddOutputStream(stream.Get()), S_OK);
  ASSERT_EQ(sink_->LogMessage(7, nullptr, Bstr("").Get()), S_OK);
  EXPECT_EQ(CountAndFirst().first, 2);
  EXPECT_EQ(events_->changes.size(), 2u);
  ASSERT_EQ(Log(0, "Flash", "x\ny"), S_OK);
  // A stream gets kind, source and text joined by ": " with one LF at the end, and the text is not
  // split as it is in the list. Kind 7 with no source and no text leaves just the separators. The
  // bytes are UTF-16, hence the size times two, with no mark in front.
  const std::u16string expected = u": : \nERROR: Flash: x\ny\n";
  EXPECT_EQ(stream->bytes, std::string(reinterpret_cast<const char*>(expected.data()), expected.size() * 2));
  EXPECT_EQ(sink_->RemoveOutputStream(stream.Get()), S_OK);
  // The second removal finds the stream no longer attached and says so with S_FALSE, which is not
  // a failure code.
  EXPECT_EQ(sink_->RemoveOutputStream(stream.Get()), S_FALSE);
  EXPECT_EQ(sink_->LogMessage(0, nullptr, nullptr), E_INVALIDARG);
  // The 5 is a marker: the unimplemented call must leave the output value as it was.
  DWORD id = 5;
  EXPECT_EQ(sink_->RegisterSource(nullptr, &id), E_NOTIMPL);
  EXPECT_EQ(id, 5u);
}

TEST_F(LogSinkTest, AppendsPastTheLimitDropABlockOfTheOldest) {
  for (int i = 0; i < 1100; ++i) ASSERT_EQ(Log(2, "", std::to_string(i).c_str()), S_OK);
  // The result agrees with a maximum of 1000 and blocks of 100: the list grows to 1099, and the
  // 1100th append drops entries 0 to 99.
  EXPECT_EQ(CountAndFirst(), std::make_pair(LONG{1000}, LONG{100}));
  ZEBLogEntry entry{};
  EXPECT_EQ(list_->GetEntry(99, &entry), E_INVALIDARG);
  EXPECT_EQ(EntryText(100), "100");
  EXPECT_EQ(EntryText(1099), "1099");
  EXPECT_EQ(list_->GetEntry(1100, &entry), E_INVALIDARG);
  EXPECT_EQ(list_->GetEntry(100, nullptr), E_POINTER);

  struct Limits {
    ULONG maximum, drop;
    int appends;
    LONG count, first;
  } cases[] = {
      {10, 0, 11, 10, 1},  // drop count 10 / 10 = 1
      {5, 0, 10, 5, 5},    // 5 / 10 is 0: the maximum itself
      {3, 2, 4, 4, 0},     // holds up to maximum + drop - 1
      {3, 2, 5, 3, 2},
  };
  // A block goes when the count reaches maximum plus drop. For 3 and 2, four appends stay at 4
  // entries from index 0; the fifth reaches 5, drops 2 and leaves 3 entries from index 2.
  for (const Limits& c : cases) {
    ASSERT_EQ(list_->SetLimits(c.maximum, c.drop), S_OK);
    // Setting the limits empties the list and starts the indexes at 0 again, so the rounds do not
    // affect one another.
    EXPECT_EQ(CountAndFirst(), std::make_pair(LONG{0}, LONG{0}));
    for (int i = 0; i < c.appends; ++i) Log(2, "", "x");
    EXPECT_EQ(CountAndFirst(), std::make_pair(c.count, c.first)) << c.maximum << "/" << c.drop;
  }
  EXPECT_EQ(list_->SetLimits(0, 5), E_INVALIDARG);
  events_->changes.clear();
  EXPECT_EQ(list_->Clear(), S_OK);
  EXPECT_EQ(events_->changes, (std::vector<std::pair<LONG, LONG>>{{0, 0}}));
}

TEST_F(LogSinkTest, DispatchLoggingStoresQuietlyAndTheLevelIsAnnounced) {
  ComPtr<IDispatch> disp;
  ASSERT_EQ(list_->QueryInterface(IID_PPV_ARGS(&disp)), S_OK);
  std::vector<platform::Variant> args{platform::Variant("src"), platform::Variant("boom")};
  platform::Variant result;
  // Logging by name answers S_FALSE although the entry is stored, and no list event follows,
  // unlike LogMessage. A caller must not read S_FALSE here as a lost message.
  EXPECT_EQ(platform::InvokeByName(disp.Get(), "Error", DISPATCH_METHOD, args, &result), S_FALSE);
  EXPECT_EQ(EntryText(0), "boom");
  EXPECT_TRUE(events_->changes.empty());

  std::vector<LONG> dispLevels;
  ComPtr<IDispatch> dispSink;
  ASSERT_EQ(platform::CreateDispatchSink(DIID__DIZEBLogSinkEvents,
                                         [&](DISPID id, DISPPARAMS* params) {
                                           // The variant's type is checked before lVal is read,
                                           // because its members share storage. A call of another
                                           // shape is ignored and would show as a missing level.
                                           if (id == 1 && params->cArgs == 1 && params->rgvarg[0].vt == VT_I4)
                                             dispLevels.push_back(params->rgvarg[0].lVal);
                                           return S_OK;
                                         },
                                         &dispSink),
            S_OK);
  // The two level listeners use separate connection points, so each needs its own cookie, apart
  // from cookie_, which TearDown still uses for the list events.
  DWORD dispCookie = 0, levelCookie = 0;
  ASSERT_EQ(platform::Advise(list_.Get(), dispSink.Get(), DIID__DIZEBLogSinkEvents, &dispCookie), S_OK);
  ASSERT_EQ(platform::Advise(list_.Get(), events_->GetUnknown(), IID__IZEBLogSinkEvents, &levelCookie), S_OK);
  EXPECT_EQ(list_->SetLogLevel(75), S_OK);
  EXPECT_EQ(dispLevels, std::vector<LONG>{75});
  EXPECT_EQ(events_->levels, std::vector<LONG>{75});
  LONG level = 0;
  EXPECT_EQ(sink_->GetLogLevel(&level), S_OK);
  EXPECT_EQ(level, 75);
  EXPECT_EQ(sink_->GetLogLevel(nullptr), E_POINTER);
  // The level is stored and announced but does not filter what the list keeps.
  Log(0, "", "kept whatever the level");
  EXPECT_EQ(EntryText(1), "kept whatever the level");
  platform::Unadvise(list_.Get(), DIID__DIZEBLogSinkEvents, &dispCookie);
  platform::Unadvise(list_.Get(), IID__IZEBLogSinkEvents, &levelCookie);
}

TEST_F(LogSinkTest, EntryLinesReadBackAsTheSameEntries) {
  // Local time is one hour ahead of UTC here.
  ASSERT_EQ(Load("Mo 04.03.2013 09:05:07.042, Message, Flash, done\r\n"
                 "Tu 05.03.2013 10:00:00.000, User(3), , three\n"
                 "Tu 05.03.2013 10:00:00.001, User(-1), s, minus, cut here\r\n"),
            S_OK);
  ZEBLogEntry entry{};
  ASSERT_EQ(list_->GetEntry(0, &entry), S_OK);
  // The two 32-bit halves are joined into one number so that the time can be compared with Ticks:
  // 09:05:07.042 local is 08:05:07.042 UTC.
  const uint64_t ticks = (static_cast<uint64_t>(entry.time.dwHighDateTime) << 32) | entry.time.dwLowDateTime;
  EXPECT_EQ(ticks, Ticks(2013, 3, 4, 8, 5, 7, 42));
  EXPECT_EQ(entry.kind, 2);
  EXPECT_EQ(Line(0), "Mo 04.03.2013 09:05:07.042, Message, Flash, done\r");
  EXPECT_EQ(Line(1), "Tu 05.03.2013 10:00:00.000, User(3), , three\r");
  // The text is the rest of the line, commas and all.
  EXPECT_EQ(Line(2), "Tu 05.03.2013 10:00:00.001, User(-1), s, minus, cut here\r");
  EXPECT_EQ(EntryText(2), "minus, cut here");
  EXPECT_EQ(Line(3), "<none>");
  EXPECT_EQ(events_->changes.back(), std::make_pair(LONG{3}, LONG{0}));

  // Saving writes the lines with CR LF, byte for byte; loading them again reproduces them.
  const std::string saved = files_ / "saved.log";
  ASSERT_EQ(list_->SaveToFile(Bstr(saved).Get(), 0), S_OK);
  const std::string text = ReadAll(saved);
  EXPECT_EQ(text,
            "Mo 04.03.2013 09:05:07.042, Message, Flash, done\r\n"
            "Tu 05.03.2013 10:00:00.000, User(3), , three\r\n"
            "Tu 05.03.2013 10:00:00.001, User(-1), s, minus, cut here\r\n");
  ASSERT_EQ(list_->LoadFromFile(Bstr(saved).Get(), 1), S_OK);
  // Three entries were held and the appended file brings three more, so index 4 repeats index 1.
  EXPECT_EQ(CountAndFirst(), std::make_pair(LONG{6}, LONG{0}));
  EXPECT_EQ(Line(4), Line(1));

  const std::string range = files_ / "range.log";
  // The range begins at the last held entry and reaches past the end, so one line is written
  // instead of the call failing.
  ASSERT_EQ(list_->SaveRangeToFile(Bstr(range).Get(), 5, 10), S_OK);
  EXPECT_EQ(ReadAll(range), "Tu 05.03.2013 10:00:00.001, User(-1), s, minus, cut here\r\n");
  // An empty path is answered differently by saving and loading, while a path that cannot be
  // opened gives E_FAIL in both.
  EXPECT_EQ(list_->SaveToFile(Bstr("").Get(), 0), E_INVALIDARG);
  EXPECT_EQ(list_->SaveToFile(Bstr(files_ / "no/such/folder.log").Get(), 0), E_FAIL);
  EXPECT_EQ(list_->LoadFromFile(Bstr("").Get(), 0), E_POINTER);
  EXPECT_EQ(list_->LoadFromFile(Bstr(files_ / "missing.log").Get(), 0), E_FAIL);
}

TEST_F(LogSinkTest, BadLinesAreSkippedAndReported) {
  const char* bad[] = {
      "Mon 04.03.2013 09:05:07.042, Message, s, t",  // weekday of three letters
      "mo 04.03.2013 09:05:07.042, Message, s, t",   // weekday in lower case
      "Mo 04.03.2013 09:05:07.042, error, s, t",     // kind in lower case
      "Mo 31.02.2013 09:05:07.042, Message, s, t",   // no such day
      "Mo 04.03.2013 09:05:07, Message, s, t",       // no milliseconds
      "Mo 04.03.2013 09:05:07.042, Message, s",      // three pieces
      "",
  };
  // Each bad line follows a good one in the same file. S_FALSE reports the skipped line, yet the
  // good entry is kept and the load still sends its one event.
  for (const char* line : bad) {
    events_->changes.clear();
    EXPECT_EQ(Load(std::string("We 06.03.2013 12:00:00.000, Warning, s, good\r\n") + line + "\r\n"), S_FALSE)
        << line;
    EXPECT_EQ(CountAndFirst(), std::make_pair(LONG{1}, LONG{0})) << line;
    EXPECT_EQ(EntryText(0), "good");
    EXPECT_EQ(events_->changes.size(), 1u);
  }
}

TEST_F(LogSinkTest, RunningLogFileGetsHeaderEntriesAndTrailer) {
  const std::string path = files_ / "run.log";
  EXPECT_EQ(list_->CloseLogFile(Bstr("nothing").Get()), S_OK);  // not open: nothing written
  ASSERT_EQ(list_->OpenLogFile(Bstr(path).Get(), 0, Bstr("head").Get()), S_OK);
  // A second open while a log file is running answers S_FALSE, and the file and header of the
  // first call stay in use.
  EXPECT_EQ(list_->OpenLogFile(Bstr(path).Get(), 0, nullptr), S_FALSE);
  LONG open = 0;
  EXPECT_EQ(list_->IsLogFileOpen(&open), S_OK);
  EXPECT_EQ(open, 1);
  ASSERT_EQ(Log(3, "Flash", "one\ntwo"), S_OK);
  ComPtr<DIZEBLogSink> disp;
  ASSERT_EQ(list_->QueryInterface(IID_PPV_ARGS(&disp)), S_OK);
  // This entry does go into the running file, although logging this way sends no list event.
  // Loaded entries, by contrast, reach just the list.
  EXPECT_EQ(disp->Warning(Bstr("W").Get(), Bstr("three").Get()), S_FALSE);
  ASSERT_EQ(Load("We 06.03.2013 12:00:00.000, Warning, s, loaded\r\n", 1), S_OK);  // not written
  ASSERT_EQ(list_->CloseLogFile(Bstr("tail").Get()), S_OK);
  EXPECT_EQ(list_->IsLogFileOpen(&open), S_OK);
  EXPECT_EQ(open, 0);
  // Line ends in CR, so its last character is cut before the file's CR LF is put on.
  auto noCr = [](std::string s) { return s.substr(0, s.size() - 1); };
  // An empty line separates the last entry from the trailer.
  EXPECT_EQ(ReadAll(path), "head\r\n" + noCr(Line(0)) + "\r\n" + noCr(Line(1)) + "\r\n" + noCr(Line(2)) +
                               "\r\n\r\ntail\r\n");
  EXPECT_NE(Line(0).find(", User(3), Flash, one"), std::string::npos);

  // Appending keeps the old content; an empty header writes an empty line.
  ASSERT_EQ(list_->OpenLogFile(Bstr(path).Get(), 1, Bstr("").Get()), S_OK);
  list_->CloseLogFile(nullptr);
  // The last 8 characters are "tail" with its CR LF, 6 in all, and the 2 of the empty header line.
  // Closing with null adds no trailer, so nothing follows them.
  EXPECT_EQ(ReadAll(path).substr(ReadAll(path).size() - 8), "tail\r\n\r\n");
  EXPECT_EQ(list_->OpenLogFile(Bstr("").Get(), 0, nullptr), E_INVALIDARG);
  EXPECT_EQ(list_->OpenLogFile(Bstr(files_ / "no/folder/x.log").Get(), 0, nullptr), E_FAIL);
}

// A running log file the disk does not take is closed at the failed write (nothing is written
// behind the gap, the entries stay in the list), and its close answers the failure, once.
TEST_F(LogSinkTest, RunningLogFileThatCannotBeWrittenWholeFailsItsClose) {
  // This Linux device can be opened, but each write to it fails as if the disk were full.
  ASSERT_EQ(list_->OpenLogFile(Bstr("/dev/full").Get(), 0, nullptr), S_OK);
  // The caller who logs still gets S_OK; the write failure is held back for CloseLogFile.
  ASSERT_EQ(Log(2, "Flash", "lost"), S_OK);
  LONG open = 1;
  EXPECT_EQ(list_->IsLogFileOpen(&open), S_OK);
  EXPECT_EQ(open, 0);
  EXPECT_EQ(EntryText(0), "lost");
  EXPECT_EQ(list_->CloseLogFile(Bstr("tail").Get()), HRESULT_FROM_WIN32(ERROR_DISK_FULL));
  EXPECT_EQ(list_->CloseLogFile(nullptr), S_OK);
  // A file opened again starts without the old failure.
  const std::string path = files_ / "again.log";
  ASSERT_EQ(list_->OpenLogFile(Bstr(path).Get(), 0, nullptr), S_OK);
  ASSERT_EQ(Log(2, "Flash", "kept"), S_OK);
  EXPECT_EQ(list_->CloseLogFile(nullptr), S_OK);
  EXPECT_NE(ReadAll(path).find("kept"), std::string::npos);
}

TEST_F(LogSinkTest, ClipboardGetsTheHeldPartOfARange) {
  platform::SetClipboardText("before");
  Log(2, "s", "a\nb");
  // Nothing in this range is held, so the clipboard must keep its earlier text rather than be
  // emptied.
  EXPECT_EQ(list_->CopyToClipboard(5, 3), S_FALSE);
  std::string clip;
  ASSERT_TRUE(platform::GetClipboardText(clip));
  EXPECT_EQ(clip, "before");
  // A range wider than the list is cut to the held entries, here 0 and 1. Their lines are joined
  // as they are, each with its CR and no LF.
  EXPECT_EQ(list_->CopyToClipboard(-1, 5), S_OK);
  ASSERT_TRUE(platform::GetClipboardText(clip));
  EXPECT_EQ(clip, Line(0) + Line(1));
}

TEST_F(LogSinkTest, ShutdownDetachesEverything) {
  ComPtr<CRecordingStream> stream;
  ASSERT_EQ(platform::CreateInstance(&stream), S_OK);
  sink_->AddOutputStream(stream.Get());
  list_->OpenLogFile(Bstr(files_ / "s.log").Get(), 0, nullptr);
  Log(2, "", "x");
  events_->changes.clear();
  EXPECT_EQ(list_->Shutdown(), S_OK);
  // Shutdown empties the list without an event, unlike Clear, which reports a count of 0.
  EXPECT_TRUE(events_->changes.empty());
  EXPECT_EQ(CountAndFirst(), std::make_pair(LONG{0}, LONG{0}));
  LONG open = 1;
  list_->IsLogFileOpen(&open);
  EXPECT_EQ(open, 0);
  const size_t written = stream->bytes.size();
  // Logging after the shutdown is still allowed but must no longer reach the stream that was
  // attached before.
  Log(2, "", "y");
  EXPECT_EQ(stream->bytes.size(), written);
  EXPECT_EQ(sink_->RemoveOutputStream(stream.Get()), S_FALSE);
}

TEST_F(LogSinkTest, ReaderBesideAWriterPastTheDropLimit) {
  ASSERT_EQ(list_->SetLimits(50, 10), S_OK);
  std::atomic<bool> done{false};
  std::atomic<int> bad{0};
  // First index and count come from two calls, so the writer may drop entries in between and the
  // range may be out of date. A failed GetEntry is therefore accepted; what counts as bad is a
  // copy with the wrong text or source.
  std::thread reader([&] {
    while (!done.load()) {
      LONG first = 0, count = 0;
      list_->GetFirstIndex(&first);
      list_->GetCount(&count);
      for (LONG i = first; i < first + count; ++i) {
        ZEBLogEntry entry{};
        if (list_->GetEntry(i, &entry) == S_OK) {
          // The copy stays whole however far the writer has gone meanwhile.
          const std::string text = entry.text;
          if (text.rfind("line ", 0) != 0 || std::string(entry.source) != "w") ++bad;
        }
      }
    }
  });
  for (int i = 0; i < 2000; ++i) Log(2, "w", ("line " + std::to_string(i)).c_str());
  done = true;
  // The reader uses done and bad by reference, so it must have ended before the result is read and
  // before they go out of scope.
  reader.join();
  EXPECT_EQ(bad.load(), 0);
  const auto [count, first] = CountAndFirst();
  // First index plus count is the number of appends so far, however many were dropped. With limits
  // 50 and 10 the last append makes 60 entries and drops 10, which leaves 50 from index 1950.
  EXPECT_EQ(first + count, 2000);
  EXPECT_EQ(EntryText(1999), "line 1999");
}

}  // namespace
