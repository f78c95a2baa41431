/*
 * Splits incoming text into lines, keeps them in a bounded deque and mirrors them to a running log
 * file, with reading, saving, loading and copying on top. New text goes through AddLines, which
 * writes the file line first and then calls Append; loaded lines go straight to Append. An entry's
 * position in the deque is its absolute index minus firstIndex_, so trimming never renumbers what
 * is left. The private helpers take no lock themselves and rely on the public methods to hold it.
 * Counts for the change events are taken under the lock and fired after it is released.
 */
#include "components/utils/LogSink.h"

#include <cerrno>
#include <ctime>
#include <fstream>

#include "components/utils/Guard.h"
#include "components/utils/LogText.h"
#include "platform/core/Clipboard.h"
#include "platform/core/Text.h"
#include "platform/core/Time.h"

namespace krvutils {
namespace {

// Log files are text files of the original platform: every line ends in CR LF.
constexpr const char* kFileLineEnd = "\r\n";

// Used only for the output streams. Kind 3 and unknown kinds give an empty word, so their stream
// line begins with ": ".
const char* StreamKindWord(int32_t kind) {
  switch (kind) {
    case 0: return "ERROR";
    case 1: return "WARNING";
    case 2: return "MSG";
    case 4: return "SUCCESS";
    default: return "";
  }
}

void WriteLine(std::FILE* file, const std::string& text) {
  std::fputs(text.c_str(), file);
  std::fputs(kFileLineEnd, file);
}

// Writes the text as the whole file (or at its end); E_FAIL when it cannot be written whole.
HRESULT WriteFile(const std::string& path, bool append, const std::string& text) {
  // Binary mode keeps the CR LF already in the text from being translated again.
  std::FILE* out = std::fopen(path.c_str(), append ? "ab" : "wb");
  if (!out) return E_FAIL;
  const bool written = std::fwrite(text.data(), 1, text.size(), out) == text.size();
  // fclose comes first in the condition so the file is closed even after a short write, and
  // because buffered data may fail only at that point.
  return std::fclose(out) == 0 && written ? S_OK : E_FAIL;
}

// A null source is logged as an empty one, and a null path ends up in the same rejection as an
// empty path.
std::string TextOf(BSTR text) { return text ? platform::BstrToUtf8(text) : std::string(); }

// The copies GetEntry hands out: they stay valid until the same thread's next GetEntry, so a
// drop or Clear on another thread cannot free them under the reader.
thread_local std::string tEntryText;
thread_local std::string tEntrySource;

}  // namespace

CoLogSink::CoLogSink() { tzset(); }

CoLogSink::~CoLogSink() {
  streams_.clear();
  if (logFile_) std::fclose(logFile_);
}

void CoLogSink::Append(Entry entry) {
  entries_.push_back(std::move(entry));
  // With the defaults of 1000 and 100, the 1100th entry triggers a drop of the oldest 100: 1000
  // stay and firstIndex_ goes from 0 to 100. Dropping in batches avoids an erase for every new
  // entry once the list is full.
  if (entries_.size() >= maximum_ + dropCount_) {
    const size_t drop = std::min(dropCount_, entries_.size());
    entries_.erase(entries_.begin(), entries_.begin() + static_cast<std::ptrdiff_t>(drop));
    firstIndex_ += static_cast<int64_t>(drop);
  }
}

void CoLogSink::AddLines(uint64_t time, int32_t kind, const std::string& source, const std::string& text) {
  size_t begin = 0;
  while (begin <= text.size()) {
    size_t end = text.find_first_of("\r\n", begin);
    if (end == std::string::npos) end = text.size();
    // Empty pieces are skipped, which also covers the gap between CR and LF: "a\r\n\r\nb" gives
    // two entries, and an empty text gives none.
    if (end > begin) {
      Entry entry{time, kind, text.substr(begin, end - begin), source};
      if (logFile_) {
        WriteLine(logFile_, LogText::EntryLine(entry.time, entry.kind, entry.source, entry.text));
        // This may close the file and null logFile_, so the pointer is tested again for each line.
        // The entry still reaches the list when the file fails.
        FlushLogFile();
      }
      Append(std::move(entry));
    }
    begin = end + 1;
  }
}

void CoLogSink::FlushLogFile() {
  if (!logFile_) return;
  // Cleared so that an errno left by an earlier call is not reported; EIO stands in when the C
  // library sets none.
  errno = 0;
  if (std::fflush(logFile_) == 0 && !std::ferror(logFile_)) return;
  logFileError_ = errno != 0 ? errno : EIO;
  std::fclose(logFile_);
  logFile_ = nullptr;
}

void CoLogSink::RemoveAll() {
  entries_.clear();
  // Numbering restarts at 0, so indexes a caller remembered no longer name the same entries.
  firstIndex_ = 0;
}

const CoLogSink::Entry* CoLogSink::Find(LONG index) const {
  if (index < firstIndex_ || index - firstIndex_ >= static_cast<int64_t>(entries_.size())) return nullptr;
  return &entries_[static_cast<size_t>(index - firstIndex_)];
}

std::string CoLogSink::RangeText(int64_t first, int64_t count, const char* lineEnd) const {
  std::string out;
  // Only the held part of the range can contribute.
  const int64_t from = std::max(first, firstIndex_);
  // A negative count gives an empty range. With entries 100 to 1099 held, first 50 and count 60
  // give 100 to 109, ten lines. The 64-bit arithmetic keeps the sum of two LONG values from
  // overflowing.
  const int64_t to = std::min(first + std::max<int64_t>(count, 0), firstIndex_ + static_cast<int64_t>(entries_.size()));
  for (int64_t i = from; i < to; ++i) {
    const Entry& e = entries_[static_cast<size_t>(i - firstIndex_)];
    out += LogText::EntryLine(e.time, e.kind, e.source, e.text);
    out += lineEnd;
  }
  return out;
}

void CoLogSink::FireListChanged(LONG count, LONG firstIndex) {
  listEvents_.Fire([&](_IZEBLogListEvents* sink) { return sink->OnLogListChanged(count, firstIndex); });
}

HRESULT CoLogSink::LogMessage(LONG kind, BSTR source, BSTR text) {
  if (!text) return E_INVALIDARG;
  LONG count = 0, first = 0;
  HRESULT hr = GuardUnexpected([&] {
    const std::string message = platform::BstrToUtf8(text);
    const std::string from = TextOf(source);
    auto lock = LockObject();
    AddLines(platform::FileTimeTicksNow(), kind, from, message);
    if (!streams_.empty()) {
      // Streams get the message as one UTF-16 text ending in LF, without the line splitting of
      // AddLines, so an empty message still produces a stream line but no entry.
      const std::u16string line =
          platform::Utf8ToUtf16(platform::Format("%s: %s: %s\n", StreamKindWord(kind), from.c_str(), message.c_str()));
      for (const auto& stream : streams_) {
        ULONG written = 0;
        stream->Write(line.data(), static_cast<ULONG>(line.size() * sizeof(char16_t)), &written);
      }
    }
    count = static_cast<LONG>(entries_.size());
    first = static_cast<LONG>(firstIndex_);
    return S_OK;
  });
  // The lock ended with the lambda, so a listener can call back into the log from its handler.
  if (hr == S_OK) FireListChanged(count, first);
  return hr;
}

// Records entries and writes the log file like LogMessage, but leaves out the output streams and
// the list event. Success is S_FALSE.
HRESULT CoLogSink::LogQuietly(int32_t kind, BSTR source, BSTR text) {
  if (!text) return E_INVALIDARG;
  return GuardUnexpected([&] {
    const std::string message = platform::BstrToUtf8(text);
    const std::string from = TextOf(source);
    auto lock = LockObject();
    AddLines(platform::FileTimeTicksNow(), kind, from, message);
    return S_FALSE;
  });
}

HRESULT CoLogSink::AddOutputStream(ISequentialStream* stream) {
  if (!stream) return E_POINTER;
  return GuardUnexpected([&] {
    auto lock = LockObject();
    streams_.emplace_back(stream);
    return S_OK;
  });
}

HRESULT CoLogSink::RemoveOutputStream(ISequentialStream* stream) {
  if (!stream) return E_POINTER;
  platform::ComPtr<ISequentialStream> removed;  // released after the lock
  auto lock = LockObject();
  for (auto it = streams_.begin(); it != streams_.end(); ++it) {
    // Compares raw interface pointers and removes one match per call, so a stream added twice has
    // to be removed twice.
    if (it->Get() == stream) {
      removed = std::move(*it);
      streams_.erase(it);
      return S_OK;
    }
  }
  return S_FALSE;
}

HRESULT CoLogSink::GetLogLevel(LONG* level) {
  if (!level) return E_POINTER;
  *level = level_.load();
  return S_OK;
}

HRESULT CoLogSink::SetLimits(ULONG maximum, ULONG dropCount) {
  if (maximum == 0) return E_INVALIDARG;
  // Zero selects a tenth of the maximum, or the whole maximum when that rounds down to zero: 250
  // gives 25, 5 gives 5.
  if (dropCount == 0) dropCount = maximum / 10 ? maximum / 10 : maximum;
  auto lock = LockObject();
  RemoveAll();
  maximum_ = maximum;
  dropCount_ = dropCount;
  tzset();
  return S_OK;
}

HRESULT CoLogSink::Shutdown() {
  // Declared before the lock so it is destroyed after it: the final release of a stream may run
  // foreign code.
  std::vector<platform::ComPtr<ISequentialStream>> released;
  auto lock = LockObject();
  released.swap(streams_);
  if (logFile_) {
    std::fclose(logFile_);
    logFile_ = nullptr;
  }
  RemoveAll();
  return S_OK;
}

HRESULT CoLogSink::Clear() {
  {
    auto lock = LockObject();
    RemoveAll();
  }
  FireListChanged(0, 0);
  return S_OK;
}

HRESULT CoLogSink::GetCount(LONG* count) {
  if (!count) return E_POINTER;
  auto lock = LockObject();
  *count = static_cast<LONG>(entries_.size());
  return S_OK;
}

HRESULT CoLogSink::GetFirstIndex(LONG* index) {
  if (!index) return E_POINTER;
  auto lock = LockObject();
  *index = static_cast<LONG>(firstIndex_);
  return S_OK;
}

HRESULT CoLogSink::GetEntry(LONG index, ZEBLogEntry* entry) {
  if (!entry) return E_POINTER;
  return GuardUnexpected([&] {
    auto lock = LockObject();
    const Entry* e = Find(index);
    // An index that was dropped or not yet reached is an error here, while GetEntryText answers
    // S_FALSE for it.
    if (!e) return E_INVALIDARG;
    tEntryText = e->text;
    tEntrySource = e->source;
    entry->time.dwLowDateTime = static_cast<DWORD>(e->time);
    entry->time.dwHighDateTime = static_cast<DWORD>(e->time >> 32);
    entry->kind = e->kind;
    entry->text = tEntryText.c_str();
    entry->source = tEntrySource.c_str();
    return S_OK;
  });
}

HRESULT CoLogSink::SetLogLevel(LONG level) {
  // Stored before the events fire, so a handler that asks for the level reads the new value.
  level_.store(level);
  levelDispEvents_.Fire(1, static_cast<LONG>(level));
  levelEvents_.Fire([&](_IZEBLogSinkEvents* sink) { return sink->OnLogLevelChanged(level); });
  return S_OK;
}

HRESULT CoLogSink::OpenLogFile(BSTR path, LONG append, BSTR header) {
  const std::string file = TextOf(path);
  if (file.empty()) return E_INVALIDARG;
  return GuardUnexpected([&] {
    auto lock = LockObject();
    // A file that is already open stays in use, and the new path and header are ignored.
    if (logFile_) return S_FALSE;
    logFile_ = std::fopen(file.c_str(), append ? "ab" : "wb");
    if (!logFile_) return E_FAIL;
    logFileError_ = 0;
    if (header) WriteLine(logFile_, platform::BstrToUtf8(header));
    // A header that cannot be written closes the file here, yet the call still returns S_OK; the
    // failure surfaces in CloseLogFile.
    FlushLogFile();
    return S_OK;
  });
}

HRESULT CoLogSink::CloseLogFile(BSTR trailer) {
  return GuardUnexpected([&] {
    auto lock = LockObject();
    if (logFile_ && trailer) {
      std::fputs(kFileLineEnd, logFile_);
      WriteLine(logFile_, platform::BstrToUtf8(trailer));
    }
    FlushLogFile();
    // Tested again because the flush above closes the file itself on failure.
    if (logFile_) {
      errno = 0;
      if (std::fclose(logFile_) != 0) logFileError_ = errno != 0 ? errno : EIO;
      logFile_ = nullptr;
    }
    // A file that was cut short says so once, here: the writes themselves have no caller to tell.
    const int error = logFileError_;
    logFileError_ = 0;
    return error != 0 ? HRESULT_FROM_WIN32(Win32ErrorFromErrno(error)) : S_OK;
  });
}

HRESULT CoLogSink::IsLogFileOpen(LONG* open) {
  if (!open) return E_POINTER;
  auto lock = LockObject();
  *open = logFile_ ? 1 : 0;
  return S_OK;
}

HRESULT CoLogSink::SaveToFile(BSTR path, LONG append) {
  const std::string file = TextOf(path);
  if (file.empty()) return E_INVALIDARG;
  return GuardUnexpected([&] {
    auto lock = LockObject();
    return WriteFile(file, append != 0, RangeText(firstIndex_, static_cast<int64_t>(entries_.size()), kFileLineEnd));
  });
}

HRESULT CoLogSink::SaveRangeToFile(BSTR path, LONG first, LONG count) {
  const std::string file = TextOf(path);
  if (file.empty()) return E_INVALIDARG;
  return GuardUnexpected([&] {
    auto lock = LockObject();
    return WriteFile(file, false, RangeText(first, count, kFileLineEnd));
  });
}

HRESULT CoLogSink::LoadFromFile(BSTR path, LONG append) {
  const std::string file = TextOf(path);
  if (file.empty()) return E_POINTER;
  LONG count = 0, first = 0;
  HRESULT hr = GuardUnexpected([&] {
    auto lock = LockObject();
    std::ifstream in(file, std::ios::binary);
    if (!in) return E_FAIL;
    // Cleared only once the file has opened, so an unreadable path leaves the list as it was.
    if (!append) RemoveAll();
    bool allParsed = true;
    std::string line;
    while (std::getline(in, line)) {
      if (!line.empty() && line.back() == '\r') line.pop_back();
      LogText::ParsedLine parsed;
      if (LogText::ParseEntryLine(line, parsed)) {
        // Loaded entries keep their recorded time and bypass the running log file. The limits
        // still apply, so a long file can push out the oldest entries.
        Append(Entry{parsed.fileTime, parsed.kind, std::move(parsed.text), std::move(parsed.source)});
      } else {
        allParsed = false;
      }
    }
    count = static_cast<LONG>(entries_.size());
    first = static_cast<LONG>(firstIndex_);
    return allParsed ? S_OK : S_FALSE;
  });
  // S_FALSE, meaning some lines were skipped as unparsable, also counts as success here, since the
  // list may have changed.
  if (SUCCEEDED(hr)) FireListChanged(count, first);
  return hr;
}

HRESULT CoLogSink::CopyToClipboard(LONG first, LONG count) {
  return GuardUnexpected([&] {
    auto lock = LockObject();
    const std::string text = RangeText(first, count, "\r");
    // A range with no held entries leaves the clipboard untouched.
    if (text.empty()) return S_FALSE;
    platform::SetClipboardText(text);
    return S_OK;
  });
}

HRESULT CoLogSink::GetEntryText(LONG index, BSTR* text) {
  if (!text) return E_POINTER;
  return GuardUnexpected([&] {
    auto lock = LockObject();
    const Entry* e = Find(index);
    if (!e) return S_FALSE;
    return platform::Bstr(LogText::EntryLine(e->time, e->kind, e->source, e->text) + "\r").CopyTo(text);
  });
}

}  // namespace krvutils
