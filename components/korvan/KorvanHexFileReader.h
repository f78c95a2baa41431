// The server's hooked program file readers: they read a file record by record and hand each
// data record to the flash modules instead of keeping it (a program file far larger than the
// flash can be loaded). With a filter list only the bytes inside its selected sections go on: a
// record that straddles a section's edge is cut at the edge, the bytes outside every selected
// section are skipped without error.
#pragma once

#include <string>

#include "framework/seclist/IntelHexReader.h"
#include "framework/seclist/MotorolaSreReader.h"
#include "platform/core/HResult.h"

// Where the readers hand the data: the flash modules in list order.
class CKorvanDataSink {
 public:
  virtual ~CKorvanDataSink() = default;
  // Offers the bytes to the modules; taken is what they took together. A failure HRESULT ends
  // the read.
  virtual HRESULT WriteToFlashModules(ULONG address, ULONG length, const BYTE* data, ULONG* taken) = 0;
};

class CKorvanHexFileReader {
 public:
  // The reader's code for a read ended by a module error.
  static constexpr SectionList::tagError kAbortedByModule = static_cast<SectionList::tagError>(255);

  CKorvanHexFileReader(CKorvanDataSink& sink, BOOL ignoreErrors) : m_sink(sink), m_bIgnoreErrors(ignoreErrors) {}
  virtual ~CKorvanHexFileReader() = default;

  // Takes the filter list (null: every record goes on) and clears the outside flag.
  virtual void Start(SectionList::CSectionList* filter);
  // One data record; kAbortedByModule when a module failed (ModuleError() tells how).
  virtual SectionList::tagError DataRecord(ULONG address, ULONG length, const BYTE* data);

  // Moves every record by offset (down when negative) before the filter sees it.
  void SetAddressShift(ULONG offset, BOOL negative) {
    m_shift = offset;
    m_bShiftDown = negative;
  }
  // Set when the modules took fewer bytes than were handed to them.
  BOOL DataOutsideModules() const { return m_bOutside; }
  HRESULT ModuleError() const { return m_moduleError; }

 protected:
  // Reads the file with the reader, its records going to DataRecord. S_OK, the module's error,
  // or E_FAIL with the section list's error text in errorText.
  HRESULT ReadWith(SectionList::CSectionListReader& reader, const char* path, SectionList::CSectionList* filter,
                   SectionList::tagAddMode mode, std::string& errorText);
  BOOL IgnoreErrors() const { return m_bIgnoreErrors; }

 private:
  SectionList::tagError Pass(ULONG address, ULONG length, const BYTE* data);

  CKorvanDataSink& m_sink;
  SectionList::CSectionList* m_pFilter = nullptr;
  BOOL m_bOutside = FALSE;
  BOOL m_bIgnoreErrors = FALSE;
  HRESULT m_moduleError = S_OK;
  ULONG m_shift = 0;
  BOOL m_bShiftDown = FALSE;
};

// A section-list reader of one format whose data records go to the hook.
template <class Reader>
class CKorvanHookedReader : public Reader, public CKorvanHexFileReader {
 public:
  using CKorvanHexFileReader::CKorvanHexFileReader;
  // filter is used only with selectedOnly. See ReadWith for the result.
  HRESULT Read(const char* path, SectionList::CSectionList* filter, BOOL selectedOnly, SectionList::tagAddMode mode,
               std::string& errorText) {
    return ReadWith(*this, path, selectedOnly ? filter : nullptr, mode, errorText);
  }

 protected:
  SectionList::tagError InsertData(SectionList::CSectionList&, ULONG address, ULONG count, const BYTE* data) override {
    return DataRecord(address, count, data);
  }
};

class CKorvanIntelHexReader : public CKorvanHookedReader<SectionList::CIntelHexReader> {
 public:
  using CKorvanHookedReader::CKorvanHookedReader;
};

class CKorvanMotorolaSreReader : public CKorvanHookedReader<SectionList::CMotorolaSreReader> {
 public:
  using CKorvanHookedReader::CKorvanHookedReader;
};
