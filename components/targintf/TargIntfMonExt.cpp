// CoZEBTargIntf: the monitor extension (IZEBHandleMonExt2) and the program files the target
// interface writes into target memory.
#include <algorithm>
#include <cstdlib>
#include <string>

#include "components/targintf/TargIntfMessages.h"
#include "components/targintf/ZEBTargIntfObject.h"
#include "framework/seclist/AutoSecListReader.h"
#include "platform/core/Text.h"

// ---------------------------------------------------------------- program files

HRESULT CoZEBTargIntf::ReadProgramFile(const VARIANT& file, SectionList::CSectionList& list) {
  // Only a string held by value is accepted. The second test is needed because VT_TYPEMASK strips
  // the by-reference flag: VT_BYREF | VT_BSTR would pass the first one, and bstrVal would then be
  // read from a pointer to a string.
  if ((file.vt & VT_TYPEMASK) != VT_BSTR || (file.vt & VT_BYREF)) return Fail(E_INVALIDARG);
  // A null BSTR is a valid empty string and must not reach the conversion as a null pointer.
  const std::string path = file.bstrVal ? platform::BstrToUtf8(file.bstrVal) : std::string();
  SectionList::CAutoSecListReader reader;
  SectionList::tagFileType type = SectionList::FILE_TYPE_UNKNOWN;
  const SectionList::tagError error = reader.ReadFile(type, list, path.c_str(), nullptr, 1, SectionList::ADD_JOIN);
  if (error == SectionList::ERR_NONE) return S_OK;
  std::string reason;
  // The reader's last line goes into the text, so the message can point to the place in the file.
  SectionList::GetErrorMessage(reason, error, reader.GetLastLine());
  if (m_diag.IsLogLevel(10)) m_diag.WarningPrintf("%s: %s", path.c_str(), reason.c_str());
  return m_diag.FormatResourceError(IDS_TI_READ_FILE_FAILED, E_FAIL, 0, path.c_str(), reason.c_str());
}

// Writes the sections in list order and stops at the first failure; sections written before it
// stay in target memory. A list without data gives S_OK.
HRESULT CoZEBTargIntf::WriteSections(SectionList::CSectionList& list) {
  HRESULT hr = S_OK;
  for (ULONG i = 0; i < list.GetSectionCount() && SUCCEEDED(hr); ++i) {
    SectionList::CSection* section = list.GetSectionByIndex(i);
    if (!section || section->GetSize() == 0) continue;
    const BYTE* data = section->GetBuffer(0, TRUE);
    // Sections of size 0 were skipped above, so a null buffer here can only be a failure.
    if (!data) return E_OUTOFMEMORY;
    hr = WriteBlockToSpace0(section->GetStartAddr(), section->GetSize(), data);
  }
  return hr;
}

// The file is read completely into a local list before the first write, so an unreadable file
// leaves target memory unchanged. The two ULONG arguments are ignored.
HRESULT CoZEBTargIntf::LoadFile(VARIANT file, ULONG, ULONG) {
  return RunTargetOperation("LoadFile()", "LoadFile", RecordError(IDS_TI_DOWNLOAD_FAILED), [&] {
    SectionList::CSectionList list;
    const HRESULT hr = ReadProgramFile(file, list);
    return FAILED(hr) ? hr : WriteSections(list);
  });
}

// ---------------------------------------------------------------- the monitor extension

HRESULT CoZEBTargIntf::FailWithConnectionCheck(HRESULT result, UINT error) {
  // The specific message is issued before the connection is checked. If the connection still
  // holds, the caller gets the original result, otherwise the last error code.
  m_diag.ResourceError(error, E_FAIL, nullptr, nullptr, 0);
  return CheckConnection(FALSE, TRUE) == S_OK ? result : GetLastErrorCode();
}

template <class F>
HRESULT CoZEBTargIntf::MonExtFrame(const std::string& entry, const char* name, F&& body,
                                   const std::function<std::string()>& extras) {
  // The frame of the monitor extension commands. If the command cannot begin, neither body nor
  // EndTargetCommand runs; after a successful begin every path must reach EndTargetCommand, so the
  // body must hand back its result instead of ending the command itself.
  if (FAILED(BeginTargetCommand())) return GetLastErrorCode();
  // Remembered so that a result line appears only if the entry line was written, even if the trace
  // level is raised during the command.
  const BOOL trace = m_diag.IsTraceLevel();
  if (trace) m_diag.LevelPrintf(2, "%s", entry.c_str());
  const DWORD start = Ticks();
  HRESULT hr;
  try {
    hr = body();
  } catch (...) {
    // Catching here keeps an exception from skipping EndTargetCommand below.
    hr = Fail(E_UNEXPECTED);
  }
  SetLastAccessTime(start);
  if (trace && m_diag.IsTraceLevel())
    m_diag.LevelPrintf(2, "%s, Result: 0x%08X, Time: %d%s, State: %s", name, static_cast<unsigned>(hr),
                       static_cast<int>(Ticks() - start), extras ? extras().c_str() : "", CurrentStateText().c_str());
  EndTargetCommand();
  return hr;
}

HRESULT CoZEBTargIntf::LoadMonExt(VARIANT file, ULONG, ULONG) {
  return MonExtFrame("LoadMonExt()", "LoadMonExt", [&] {
    // The new file replaces the extension loaded before, whether or not it can be read.
    m_monExt.Clear();
    if (HRESULT hr = ReadProgramFile(file, m_monExt); FAILED(hr)) return hr;
    // The first section's address becomes the start address that ExecMonExt uses for 0xFFFFFFFF. A
    // file without sections does not mark the extension as loaded.
    if (SectionList::CSection* first = m_monExt.GetFirstSection(FALSE)) m_monExt.SetLoaded(first->GetStartAddr());
    const HRESULT hr = WriteSections(m_monExt);
    return FAILED(hr) ? FailWithConnectionCheck(hr, IDS_TI_MONEXT_LOAD_FAILED) : hr;
  });
}

HRESULT CoZEBTargIntf::CheckMonExt(ULONG) {
  // This target interface cannot tell whether the extension is on the target.
  return MonExtFrame("CheckMonExt()", "CheckMonExt", [] { return S_FALSE; });
}

// The sleep between two calls ends once the time-out has passed (at most 20 ms), so that a wait of
// a short time-out does not sleep on past it. KRV_DRIVER_CMD_CLASSIC=1 sleeps 20 ms always.
HRESULT CoZEBTargIntf::MonExtResultWait(ULONG bytes, void* buffer, ULONG timeout, ULONG* count) {
  // Polls the family until it returns something other than S_FALSE or the time-out has passed. The
  // first call comes before any time check, so even a time-out of 0 asks once.
  if (!m_pMonExt) return E_NOTIMPL;
  const char* classic = std::getenv("KRV_DRIVER_CMD_CLASSIC");
  const bool fixedSleep = classic && std::string(classic) == "1";
  const DWORD start = Ticks();
  for (;;) {
    // The family waits at most 100 ms per call.
    const HRESULT hr = m_pMonExt->GetMonExtResult(bytes, buffer, 100, count);
    if (hr != S_FALSE) return hr;
    // The unsigned difference stays right when the tick counter wraps: from 0xFFFFFFF0 to 0x10
    // gives 32.
    const DWORD elapsed = Ticks() - start;
    if (elapsed > timeout) return S_FALSE;
    // With a time-out of 50 and 45 elapsed, the sleep is min(20, 6) = 6. That reaches 51, so the
    // next check ends the wait unless a result has arrived.
    Pause(fixedSleep ? 20 : std::min<DWORD>(20, timeout - elapsed + 1));
  }
}

// params serves both ways: it holds the parameters for the start and receives the result, so it
// must have room for bytes in both directions. The entry trace shows start as passed, before
// 0xFFFFFFFF is replaced.
HRESULT CoZEBTargIntf::ExecMonExt(ULONG start, ULONG bytes, void* params, ULONG timeout, ULONG flags) {
  if (!params) return Fail(E_POINTER);
  return MonExtFrame(
      platform::Format("ExecMonExt(Start: 0x%08X, Bytes: %d (0x%X), Timeout: %d)", static_cast<unsigned>(start),
                       static_cast<int>(bytes), static_cast<unsigned>(bytes), static_cast<int>(timeout)),
      "ExecMonExt", [&] {
        if (start == 0xFFFFFFFF) {
          // Without a loaded extension there is no start address to take.
          if (!m_monExt.IsLoaded()) return Fail(E_INVALIDARG);
          start = m_monExt.GetMonExtStart();
        }
        if (!(m_dwFeatures & 4))
          return m_diag.ResourceError(IDS_TI_MONEXT_NOT_SUPPORTED, E_FAIL, nullptr, nullptr, 0);
        if (!m_pMonExt) return E_NOTIMPL;
        HRESULT hr = m_pMonExt->StartMonExt(start, bytes, params, flags);
        if (FAILED(hr)) return FailWithConnectionCheck(hr, IDS_TI_MONEXT_START_FAILED);
        // State 3 marks a running extension and is what GetMonExtResult requires. It is set only
        // after a successful start.
        m_nConnectState = 3;
        // With no time-out the caller does not wait. S_FALSE says the extension is still running,
        // and the result is fetched with GetMonExtResult.
        if (timeout == 0) return S_FALSE;
        ULONG count = 0;
        hr = MonExtResultWait(bytes, params, timeout, &count);
        if (FAILED(hr)) return FailWithConnectionCheck(hr, IDS_TI_MONEXT_RESULT_FAILED);
        // Only a received result ends state 3. After an expired wait it remains, so
        // GetMonExtResult can go on waiting.
        if (hr == S_OK) m_nConnectState = 1;
        return hr;
      });
}

// The result trace reads *count after the body even if the call was refused, so the caller should
// initialise it.
HRESULT CoZEBTargIntf::GetMonExtResult(ULONG bytes, void* buffer, ULONG timeout, ULONG* count) {
  if (!buffer || !count) return Fail(E_POINTER);
  return MonExtFrame(
      platform::Format("GetMonExtResult(Bytes: %d, Timeout: %d)", static_cast<int>(bytes), static_cast<int>(timeout)),
      "GetMonExtResult",
      [&] {
        // Without a running extension there is no result to wait for, and the family is not asked.
        if (m_nConnectState != 3) return Fail(E_FAIL);
        HRESULT hr = MonExtResultWait(bytes, buffer, timeout, count);
        if (FAILED(hr)) return FailWithConnectionCheck(hr, IDS_TI_MONEXT_RESULT_FAILED);
        // The time-out passed without a result; state 3 is kept and the call can be repeated.
        if (hr != S_OK) return S_FALSE;
        m_nConnectState = 1;
        return S_OK;
      },
      [&] { return platform::Format(", Bytes: %d", static_cast<int>(*count)); });
}

// Replaces the client set before. Null is refused; ReleaseMonExtClient is the way to remove one.
HRESULT CoZEBTargIntf::SetMonExtClient(IZEBMonExtClient* client) {
  if (!client) return Fail(E_POINTER);
  return GuardedCall(FALSE, [&] {
    m_pMonExtClient = client;
    return S_OK;
  });
}

HRESULT CoZEBTargIntf::ReleaseMonExtClient() {
  return GuardedCall(FALSE, [&] {
    m_pMonExtClient = nullptr;
    return S_OK;
  });
}

HRESULT CoZEBTargIntf::MonExtCommand(ULONG value) {
  // Passed on only if the family offers the command interface; otherwise the answer is E_NOTIMPL.
  return GuardedCall(FALSE, [&] { return m_pMonExtCommand ? m_pMonExtCommand->MonExtCommand(value) : E_NOTIMPL; });
}

HRESULT CoZEBTargIntf::MonExtCommandEnd() {
  return GuardedCall(FALSE, [&] {
    if (!m_pMonExtCommand) return E_NOTIMPL;
    const HRESULT hr = m_pMonExtCommand->MonExtCommandEnd();
    if (FAILED(hr)) ReportConnectionLost();
    // The connection check has the last word: the family's result is returned only if the
    // connection holds, and E_FAIL replaces even a success if it does not.
    return CheckConnection(FALSE, TRUE) == S_OK ? hr : E_FAIL;
  });
}
