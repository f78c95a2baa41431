// The command layer a target port puts between itself and a communication device: it creates or
// attaches the device, opens one channel and turns each port operation into a probe firmware
// command (a 16-bit code, a little-endian parameter block and an optional data part, sent in
// chunks that fit the channel, answered by a completion status and, for reads, reply bytes). It
// maps the firmware's result codes to messages, reports them through the owner's diagnostic helper
// with E_FAIL, keeps the last command's diagnostics and recovers from a lost or hanging device.
//
// Each firmware family derives its handler from CCommDevCommonProtHandler: it gives the transfer
// time-out and may add result codes (GetErrorStringId) and memory space numbers (MapMemorySpace).
// Every component that contains such ports compiles this copy in and carries the layer's texts in
// its own string table (the ids below).
//
//   class CMyHandler : public CCommDevCommonProtHandler {
//     DWORD GetTransferTimeout(DWORD, DWORD count) override { return 1000 + count / 16; }
//   };
//   CMyHandler handler;
//   if (handler.CreateCommDev(&diag, "ZEB.MyCommDev.4.5", config) && handler.OpenChannel(kind, flags))
//     handler.ReadValue(mode, space, address, &value, &valid);
//
// No operation lets an exception out; a failed one leaves one message with the owner and answers
// FALSE. The owner serialises all calls.
#pragma once

#include <new>
#include <string>

#include "components/targintf/wrappers/CommDevWrapper.h"
#include "framework/base/comext/ZEBException.h"
#include "framework/header/ZEBDiagHelper.h"
#include "platform/core/Types.h"
#include "platform/core/WindowTypes.h"

class CZEBStdioFileWrapper;
class CZEBTargInitCmdList;
struct IZEBFlagArray;
struct IZEBLogSink;
struct IZEBErrorInfoSink;
namespace SectionList {
class CSection;
class CSectionList;
}  // namespace SectionList

// The layer's texts in the component's string table: the firmware results 0x8000 to 0x801B at
// IDS_COMMDEV_RESULT_FIRST + (code - 0x8000), then the layer's own messages.
enum : unsigned {
  IDS_COMMDEV_RESULT_FIRST = 33024,
  IDS_COMMDEV_LOAD_FAILED = 33056,
  IDS_COMMDEV_INIT_FAILED = 33057,
  IDS_COMMDEV_VERSION_QUERY = 33058,
  IDS_COMMDEV_OPEN_CHANNEL = 33059,
  IDS_COMMDEV_LOST = 33060,
  IDS_COMMDEV_TIMEOUT = 33061,
  IDS_COMMDEV_PROTOCOL = 33062,
  IDS_COMMDEV_WRONG_VERSION = 33063,
};

class CCommDevCommonProtHandler {
 public:
  // Firmware result codes the layer itself looks at.
  static constexpr DWORD kPartlyFailed = 0x8009;
  static constexpr DWORD kInvalidArgument = 0x800D;
  // The owner's internal error of a command list entry that cannot be read.
  static constexpr DWORD kMissingListEntry = 0x2000001;

  CCommDevCommonProtHandler() = default;
  CCommDevCommonProtHandler(const CCommDevCommonProtHandler&) = delete;
  CCommDevCommonProtHandler& operator=(const CCommDevCommonProtHandler&) = delete;
  virtual ~CCommDevCommonProtHandler() = default;

  // ---- the virtual operations, in their slot order ----
  // Takes an existing device (not cleaned up by Close); a null object fails.
  virtual BOOL AttachCommDev(CZEBDiagHelper* owner, IUnknown* device);
  // Creates the device by ProgID (or class identifier text), hands it the owner's sinks and log
  // level and initialises it with the configuration object.
  virtual BOOL CreateCommDev(CZEBDiagHelper* owner, const char* progId, IUnknown* config);
  // Cleans a created device up and lets go of the device; clears the diagnostics.
  virtual void Close();
  // The five diagnostic lines of the last command.
  virtual void WriteDiagInfo(CZEBStdioFileWrapper& file);
  virtual BOOL SetLogLevel(DWORD level, IZEBLogSink* sink);
  virtual BOOL SetErrorInfoSink(IZEBErrorInfoSink* sink);
  // The channel's maximum reply size.
  virtual DWORD GetMaxReadSize();
  // The addresses one value read may carry: (maximum command size - 8) / 4.
  virtual DWORD GetMaxReadValues();
  // The firmware's number of a memory space; here its low 16 bits.
  virtual WORD MapMemorySpace(DWORD space);
  // The string id of a firmware result code; 0 for a code without text.
  virtual UINT GetErrorStringId(DWORD code);
  // Reports the text of a result code through the owner; a code without text reports nothing.
  virtual void ReportError(DWORD code);
  // The time-out (ms) of a transfer of count units of a width code.
  virtual DWORD GetTransferTimeout(DWORD width, DWORD count) = 0;

  // ---- the device and its channel ----
  // The device's own setup dialog; 0 without a device or when it fails.
  LONG ShowCommDevSetup(HWND parent);
  BOOL OpenChannel(LONG kind, ULONG flags);
  void CloseChannel(BOOL force);
  // Command 0x105: TRUE when the firmware answers it with status 0.
  BOOL CheckConnection();
  // minimum: major << 24 | (minor & 0xFF) << 16 | (revision & 0xFFFF).
  BOOL CheckCommDevVersion(DWORD minimum);
  // TRUE while the device answers for the open channel; else reports the lost connection.
  BOOL CheckChannel();
  // The time-out and protocol messages of a caught exception, then CheckChannel.
  BOOL HandleCommDevException(const CZEBException& e);

  // ---- firmware commands ----
  // 0x100 with the boot list's first section (if any) and every main section, then their data.
  BOOL WriteSections(SectionList::CSectionList& bootList, SectionList::CSectionList& mainList);
  BOOL WriteSectionData(SectionList::CSection& section, DWORD timeout);
  // Replaces the list's sections by those the firmware holds (0x103, 0x104).
  BOOL ReadSections(SectionList::CSectionList& list);
  BOOL WriteCommandList(const CZEBTargInitCmdList& list, WORD code);
  BOOL WriteInitCommands(const CZEBTargInitCmdList& list);
  // Appends the validity bits of count units to flags (0x132).
  BOOL ReadValidity(DWORD count, IZEBFlagArray* flags);
  BOOL WriteValue(DWORD access, DWORD space, DWORD address, DWORD value, DWORD mask, BOOL* ok);
  BOOL ReadValue(DWORD access, DWORD space, DWORD address, DWORD* value, BOOL* valid);
  BOOL WriteValues(DWORD access, DWORD space, DWORD count, const DWORD* addresses, const DWORD* values,
                   const DWORD* masks, IZEBFlagArray* reserved, BOOL* ok);
  BOOL ReadValues(DWORD access, DWORD space, DWORD count, const DWORD* addresses, DWORD* values, IZEBFlagArray* flags,
                  BOOL* ok);
  BOOL WriteBlock(DWORD access, DWORD space, DWORD address, DWORD length, const BYTE* data, IZEBFlagArray* reserved,
                  BOOL* ok);
  BOOL ReadBlock(DWORD access, DWORD space, DWORD address, DWORD length, BYTE* buffer, IZEBFlagArray* flags, BOOL* ok);
  BOOL FillMemory(DWORD access, DWORD space, DWORD address, DWORD count, DWORD pattern);
  BOOL CopyMemory(DWORD space, DWORD source, DWORD destination, DWORD length);
  // Ranges longer than 0xFFFF bytes are refused; callers split them.
  BOOL CalcCrc16(DWORD space, DWORD address, DWORD length, WORD* crc);
  BOOL FamilyControl1();
  BOOL FamilyControl2(DWORD value, BOOL* valid);
  BOOL FamilyControl3(DWORD value);
  BOOL EnableTimeMeasurement(BOOL on);
  BOOL PrepareTimeMeasurement(DWORD value);
  BOOL ReadTimeMeasurement(DWORD flag, DWORD* ticks);
  BOOL ReadTimeBase(DWORD* value);
  BOOL SetSwBreakpoint(DWORD address, DWORD* saved, DWORD* status);
  BOOL ClearSwBreakpoint(DWORD address, DWORD saved, DWORD* status);
  BOOL WriteUserStream(DWORD channel, DWORD length, const BYTE* data, DWORD* written);
  BOOL ReadUserStream(DWORD channel, DWORD size, BYTE* buffer, DWORD* read);
  // words: five 32-bit words.
  BOOL SetSyncConfig(const DWORD* words);

  // ---- state ----
  CZEBDiagHelper* GetOwner() const { return m_pOwner; }
  IZEBCommDev* GetCommDev() const { return m_device.GetUnknown(); }
  BOOL IsDeviceOwned() const { return m_dwOwnsDevice != 0; }
  BOOL IsChannelOpen() const { return m_lChannel != -1; }
  LONG GetChannel() const { return m_lChannel; }
  // Word 0 to 2 of the channel info: not used here, the maximum command size, the maximum reply.
  ULONG GetChannelInfo(int word) const { return word >= 0 && word < 3 ? m_dwChannelInfo[word] : 0; }
  DWORD GetSerialNumber() const { return m_dwSerialNumber; }
  DWORD GetSecondChannelValue() const { return m_dwSecondValue; }
  const std::string& GetTypeText() const { return m_strType; }
  DWORD GetLastCmd() const { return m_dwLastCmd; }
  DWORD GetLastResult() const { return m_dwLastResult; }
  DWORD GetExpBytes() const { return m_dwExpBytes; }
  DWORD GetRetBytes() const { return m_dwRetBytes; }
  DWORD GetLastTimeout() const { return m_dwLastTimeout; }
  DWORD GetDefaultTimeout() const { return m_dwDefaultTimeout; }

 protected:
  // Sends one command and waits for its end (with a reply buffer, for its reply); the status.
  // Without record the diagnostics stay as they are. Raises the framework exception.
  HRESULT Command(WORD code, const BYTE* params, ULONG paramBytes, const BYTE* data, ULONG dataBytes, DWORD timeout,
                  BYTE* reply = nullptr, ULONG replyBytes = 0, ULONG* received = nullptr, BOOL record = TRUE);
  // Runs a command operation: a caught framework exception goes to HandleCommDevException, a
  // failed allocation sets the owner's error code; both answer FALSE.
  template <class F>
  BOOL Guarded(F&& body);
  template <class... A>
  void ReportMessage(UINT id, A... args);
  void ClearDiagnostics();

  CZEBDiagHelper* m_pOwner = nullptr;
  CCommDevWrapper m_device;
  DWORD m_dwOwnsDevice = 1;
  ULONG m_dwChannelInfo[3] = {0, 0, 0};
  LONG m_lChannel = -1;
  DWORD m_dwSerialNumber = 0;
  DWORD m_dwSecondValue = 0;
  std::string m_strType;
  DWORD m_dwReserved = 0;
  DWORD m_dwLastCmd = 0;
  DWORD m_dwLastResult = 0;
  DWORD m_dwExpBytes = 0;
  DWORD m_dwRetBytes = 0;
  DWORD m_dwLastTimeout = 0;
  DWORD m_dwDefaultTimeout = 1000;
};

template <class F>
BOOL CCommDevCommonProtHandler::Guarded(F&& body) {
  try {
    return body();
  } catch (const CZEBException& e) {
    HandleCommDevException(e);
  } catch (const std::bad_alloc&) {
    if (m_pOwner) m_pOwner->SetLastErrorCode(E_OUTOFMEMORY);
  }
  return FALSE;
}

template <class... A>
void CCommDevCommonProtHandler::ReportMessage(UINT id, A... args) {
  if (m_pOwner) m_pOwner->FormatResourceError(id, E_FAIL, 0, args...);
}
