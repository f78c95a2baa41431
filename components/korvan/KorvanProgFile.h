// The server's program file: the file section list (structure only until data are needed), the
// file's type, name and load offset, and whether the sections hold data. The server holds one
// under its command lock and reaches its own services (options, error records, events, the
// flash modules) through CKorvanProgFileServer.
//
// The load offset is applied once: the section list is shifted when the file is opened, data
// records streamed from the file are shifted on their way to the modules, and file data loaded
// into the sections are shifted with them.
#pragma once

#include <string>

#include "components/korvan/KorvanHexFileReader.h"
#include "framework/seclist/SectionList.h"
#include "platform/com/Automation.h"

class CFlashIntf;

struct KorvanFileOptions {
  BOOL allowOverwrite = FALSE;          // overlapping records merge (else they are an error)
  BOOL ignoreErrorsInHexFiles = FALSE;  // faulty records and a missing end record are passed over
  BOOL ignoreMappingErrors = FALSE;     // data outside every module is no failure
  BOOL ignoreReadMemErrors = FALSE;     // unreadable target blocks read as zeros
};

// What the program file needs of its server. The data sink is the server's transfer into its
// flash modules (WriteToFlashModules, at the addresses as the modules see them).
class CKorvanProgFileServer : public CKorvanDataSink {
 public:
  virtual KorvanFileOptions GetFileOptions() = 0;
  // Records a failure: a server error code (its text formatted with argument when given) or,
  // with code 0, the HRESULT alone. Returns the HRESULT the operation answers.
  virtual HRESULT RecordFileError(HRESULT hr, ULONG code, const char* argument) = 0;
  virtual void TraceFile(ULONG level, const std::string& line) = 0;
  virtual void FireFileActionText(const std::string& text) = 0;
  virtual void FireFileProgress(LONG percent) = 0;
  // The server's cancel flag, cleared when a target read starts.
  virtual BOOL IsFileReadCancelled() = 0;
  virtual void ClearFileReadCancel() = 0;
};

class CKorvanProgFile {
 public:
  enum FileType : ULONG { FileNone = 0, FileIntelHex = 1, FileMotorolaSre = 2 };
  enum SaveFormat : ULONG { SaveIntelHex = 1, SaveMotorolaSre = 2, SaveBinary = 5 };

  // The load offset of an OpenFile argument (by value or by reference): VT_I2 its unsigned
  // 16-bit value, VT_I4 its value, VT_R8 the integer part of its magnitude with negative set for
  // a negative value; any other type 0.
  static void ParseOffset(const VARIANT& offset, ULONG& value, BOOL& negative);
  // The format of a SaveFile argument: "sre" S-records, "bin" binary, anything else Intel hex.
  static SaveFormat ParseFormat(const VARIANT& format);

  // Forgets the file and reads the new one's structure (Intel hex, else S-records when it is no
  // Intel hex file), then shifts it by the offset. S_OK or the recorded error (0x9001, 0x9007);
  // the name is kept either way.
  HRESULT Open(CKorvanProgFileServer& server, const char* path, const VARIANT& offset);
  // Writes the sections that hold data in the format, else copies the open file. S_FALSE when
  // there is neither, E_FAIL when writing or copying fails.
  HRESULT Save(CKorvanProgFileServer& server, const char* path, const VARIANT& format);

  // Streams the file's data records into the modules (only the bytes inside selected sections
  // with selectedOnly). S_OK when the modules took everything (or IgnoreMappingErrors), S_FALSE
  // when some bytes were not taken, else the error.
  HRESULT StreamToModules(CKorvanProgFileServer& server, BOOL selectedOnly);
  // The same from the sections' own data (the file data must be loaded).
  HRESULT SectionsToModules(CKorvanProgFileServer& server, BOOL selectedOnly);

  // Makes sure the sections hold the file's data; FALSE with the error recorded (0x9010, 0x9001).
  BOOL LoadFileData(CKorvanProgFileServer& server);
  // CRC-16 over the data of the (selected) sections from startValue; E_FAIL when the data
  // cannot be loaded.
  HRESULT CalcCheckSum(CKorvanProgFileServer& server, BOOL selectedOnly, LONG startValue, LONG* checksum);
  // Replaces the sections' data with the target's bytes, in blocks of at most 1024 bytes. A
  // section read completely is unselected and marked 0x80000000 + its 8-bit byte sum; sections
  // not read completely (cancel, failure) are removed. S_OK, S_FALSE when cancelled, or the
  // recorded error (0x9002 not connected, 0x9003, E_OUTOFMEMORY).
  HRESULT ReadFromTarget(CKorvanProgFileServer& server, CFlashIntf& target, BOOL ignoreMapping);

  // The address the modules see for an address of the file.
  ULONG ToModuleAddress(ULONG fileAddress) const;

  SectionList::CSectionList& Sections() { return m_sections; }
  FileType GetType() const { return m_type; }
  const std::string& GetName() const { return m_name; }
  BOOL HasTargetData() const { return m_targetData; }
  ULONG GetOffset() const { return m_offset; }
  BOOL IsOffsetNegative() const { return m_negative; }

 private:
  // Reads the file with its reader of the file's type (readData 0: structure only). The error;
  // lastLine is the reader's last line.
  SectionList::tagError ReadFile(SectionList::CSectionList& list, FileType type, int readData, const KorvanFileOptions& options,
                                 ULONG& lastLine) const;
  HRESULT LoadFailed(CKorvanProgFileServer& server, SectionList::tagError error, ULONG line) const;

  SectionList::CSectionList m_sections;
  FileType m_type = FileNone;
  std::string m_name;
  BOOL m_targetData = FALSE;
  ULONG m_offset = 0;
  BOOL m_negative = FALSE;
};
