// Target file requests: a program on the target asks the host for file operations by writing
// a signature, a request structure and a payload into its user stream; the channel takes them
// out of the byte flow (CTargetFileSystemRequests), a host service works the queue through the
// channel's IZEBTargetFileSystem, and each request writes its reply (the same signature, the
// reply structure, reply data) back into the host-to-target direction.
//
// Two protocols, each in a 16-bit and a 32-bit layout chosen by the target's word size:
//   FSS  01 F0 EC F3 02 C6 F3 F3   TargetFileSystem<tagFSSTargetStruct(32)>
//   VX   01 F0 EC F3 02 D6 F8 F4   VXTargetFileSystem<tagVxtDbgTargetStruct(32), Vxtstat>
// Every length the target sends is checked against the structure it describes: a request whose
// structure length is 0 or larger than its layout, whose payload length is negative, or (VX)
// that asks for a status record other than 30 bytes is dropped with a warning.
#pragma once

#include <cstddef>
#include <memory>
#include <string>
#include <vector>

#include "interfaces/ZEBUserStream.h"

class CZEBDiagHelper;

// How a request writes its reply: Write of the channel's IZEBUserStream.
class CTargetFileSystemIntf {
 public:
  virtual ~CTargetFileSystemIntf() = default;
  virtual HRESULT WriteToTarget(ULONG count, const BYTE* bytes, ULONG* written) = 0;
};

// Layouts: the structure's size, the width of its fields and where they lie.
struct tagFSSTargetStruct {
  static constexpr size_t kSize = 262;
  static constexpr size_t kWidth = 2;
  static constexpr size_t kCode = 2;  // request: operation code; reply: result
  static constexpr size_t kArg1 = 4;  // request: first argument; reply: error number
  static constexpr size_t kArg2 = 6;  // request: second argument, inline data; reply: data
  static constexpr size_t kOrigin = 10;
};
struct tagFSSTargetStruct32 {
  static constexpr size_t kSize = 268;
  static constexpr size_t kWidth = 4;
  static constexpr size_t kCode = 4;
  static constexpr size_t kArg1 = 8;
  static constexpr size_t kArg2 = 12;
  static constexpr size_t kOrigin = 16;
};
struct tagVxtDbgTargetStruct {
  static constexpr size_t kSize = 14;
  static constexpr size_t kWidth = 2;
  static constexpr size_t kError = 2;
  static constexpr size_t kCode = 4;
  static constexpr size_t kArg1 = 6;  // request: first argument; reply: result
  static constexpr size_t kArg2 = 8;
  static constexpr size_t kOffset = 10;
};
struct tagVxtDbgTargetStruct32 {
  static constexpr size_t kSize = 24;
  static constexpr size_t kWidth = 4;
  static constexpr size_t kError = 4;
  static constexpr size_t kCode = 8;
  static constexpr size_t kArg1 = 12;
  static constexpr size_t kArg2 = 16;
  static constexpr size_t kOffset = 20;
};

// The VX status record: 30 bytes, packed.
struct Vxtstat {
  static constexpr size_t kSize = 30;
  BYTE bytes[kSize] = {};
  // Fills the record from the host's answer.
  BOOL Fill(const tagTargetFileResponse& response);
};

inline constexpr BYTE kFSSSignature[8] = {0x01, 0xF0, 0xEC, 0xF3, 0x02, 0xC6, 0xF3, 0xF3};
inline constexpr BYTE kVXSignature[8] = {0x01, 0xF0, 0xEC, 0xF3, 0x02, 0xD6, 0xF8, 0xF4};

// Frees the texts of a request descriptor (which parameters are texts follows from the host code)
// and clears them.
void FreeTargetFileRequest(tagTargetFileRequest& request);

// Seconds since 1970 of a file time, as the C run time's local-time conversion gives them (low
// 32 bits); 0 for a time before 1900; FALSE when the time cannot be converted.
BOOL TargetFileTime(const FILETIME& time, DWORD* seconds);

// One request, from its signature to its reply.
class CTargetFileSystemBase {
 public:
  CTargetFileSystemBase(CTargetFileSystemIntf* intf, size_t structSize, size_t width, const BYTE* signature);
  virtual ~CTargetFileSystemBase() = default;
  CTargetFileSystemBase(const CTargetFileSystemBase&) = delete;
  CTargetFileSystemBase& operator=(const CTargetFileSystemBase&) = delete;

  // Takes the request's bytes from bytes[pos] on (pos advances past them); TRUE once the
  // structure and its whole payload are in. A request found invalid takes no further byte.
  BOOL Parse(size_t available, const BYTE* bytes, size_t& pos);
  virtual void GetRequest(tagTargetFileRequest* request) = 0;
  virtual HRESULT SetResponse(const tagTargetFileResponse* response) = 0;
  virtual HRESULT GetWriteData(ULONG size, BYTE* buffer) = 0;
  virtual HRESULT SetReadData(ULONG count, const BYTE* data) = 0;

  BOOL IsComplete() const { return m_bComplete; }
  // Why the request cannot be served; empty while it is sound.
  const std::string& GetInvalidReason() const { return m_strInvalid; }
  BOOL IsReplySent() const { return m_bReplySent; }
  int GetOperation() const { return m_nOperation; }

 protected:
  // The structure is in: the operation code and the payload lengths (negative: invalid).
  virtual void OnStructureComplete() = 0;
  // Whether a read is waiting for data and the parts that follow the structure in the reply.
  virtual BOOL NeedsReadData() const = 0;
  virtual BOOL AppendReplyParts(std::vector<std::string>& parts) = 0;

  // Fields of the structure, little endian, by offset and width.
  LONG Signed(size_t offset, size_t width) const;
  DWORD Unsigned(size_t offset, size_t width) const;
  void Put(size_t offset, size_t width, DWORD value);
  LONG Field(size_t offset) const { return Signed(offset, m_nWidth); }
  void PutField(size_t offset, DWORD value) { Put(offset, m_nWidth, value); }
  LONG StructLength() const { return m_nLength; }
  void SetStructLength(LONG length);
  // A NUL-terminated text of the structure from offset on, as an automation string.
  BSTR StructText(size_t offset) const;
  static BSTR Text(const std::string& text);
  // Host code 11 with both names and their lengths.
  void PutRename(tagTargetFileRequest* request) const;
  void Invalidate(const char* reason) { m_strInvalid = reason; }
  // Sends the reply when it is complete; marks it sent when every part went out whole.
  HRESULT TrySend();

  std::vector<BYTE> m_struct;  // the structure, one spare NUL behind it
  std::string m_writeData;
  size_t m_nWriteCount = 0;
  std::string m_replyData;
  std::string m_names[2];
  size_t m_nNameLength[2] = {0, 0};
  BOOL m_bResponseSet = FALSE;
  BOOL m_bDataSupplied = FALSE;
  BOOL m_bReplySent = FALSE;
  CTargetFileSystemIntf* m_pIntf;
  int m_nOperation = 0;

 private:
  size_t m_nStructSize;
  size_t m_nWidth;
  const BYTE* m_pSignature;
  size_t m_nCollected = 0;
  LONG m_nLength = 0;
  BOOL m_bStructDone = FALSE;
  BOOL m_bComplete = FALSE;
  std::string m_strInvalid;
};

template <class L>
class TargetFileSystem : public CTargetFileSystemBase {
 public:
  explicit TargetFileSystem(CTargetFileSystemIntf* intf)
      : CTargetFileSystemBase(intf, L::kSize, L::kWidth, kFSSSignature) {}
  void GetRequest(tagTargetFileRequest* request) override;
  HRESULT SetResponse(const tagTargetFileResponse* response) override;
  HRESULT GetWriteData(ULONG size, BYTE* buffer) override;
  HRESULT SetReadData(ULONG count, const BYTE* data) override;

 protected:
  void OnStructureComplete() override;
  BOOL NeedsReadData() const override;
  BOOL AppendReplyParts(std::vector<std::string>& parts) override;

 private:
  static constexpr size_t kHead = 3 * L::kWidth;
  LONG InlineCount() const { return StructLength() > static_cast<LONG>(kHead) ? StructLength() - static_cast<LONG>(kHead) : 0; }
  // Rename: where the two name lengths lie.
  size_t NameLengthOffset(int which) const;
};

template <class L, class S>
class VXTargetFileSystem : public CTargetFileSystemBase {
 public:
  explicit VXTargetFileSystem(CTargetFileSystemIntf* intf)
      : CTargetFileSystemBase(intf, L::kSize, L::kWidth, kVXSignature) {}
  void GetRequest(tagTargetFileRequest* request) override;
  HRESULT SetResponse(const tagTargetFileResponse* response) override;
  HRESULT GetWriteData(ULONG size, BYTE* buffer) override;
  HRESULT SetReadData(ULONG count, const BYTE* data) override;

 protected:
  void OnStructureComplete() override;
  BOOL NeedsReadData() const override;
  BOOL AppendReplyParts(std::vector<std::string>& parts) override;

 private:
  // A 16-bit layout's handle, flags or origin: zero-extended.
  DWORD Word(size_t offset) const { return L::kWidth == 2 ? Unsigned(offset, 2) : Unsigned(offset, 4); }
  S m_stat;
};

// The request service of one channel: detection in the target's bytes and the queue.
class CTargetFileSystemRequests {
 public:
  // Where ordinary bytes go (the target-to-host ring); answers how many it stored.
  class CByteStore {
   public:
    virtual ~CByteStore() = default;
    virtual ULONG StoreTargetBytes(const BYTE* bytes, ULONG count) = 0;
  };

  CTargetFileSystemRequests(CTargetFileSystemIntf* intf, CByteStore* store) : m_pIntf(intf), m_pStore(store) {}

  void SetWordSize(LONG bits) { m_nWordSize = bits; }
  void SetDiagHelper(CZEBDiagHelper* diag) { m_pDiag = diag; }
  BOOL IsEnabled() const { return m_bEnabled; }
  void SetEnabled(BOOL enabled) { m_bEnabled = enabled; }

  // One delivery of target bytes: requests are taken out, ordinary bytes stored. consumed: the
  // delivered bytes that were processed; fewer only when the store took fewer than offered.
  void Deliver(const BYTE* bytes, ULONG count, ULONG* consumed);

  size_t GetCount() const { return m_queue.size(); }
  CTargetFileSystemBase* Get(size_t index) const { return index < m_queue.size() ? m_queue[index].get() : nullptr; }
  // Removes the request at index when its reply went out.
  void RemoveIfSent(size_t index);
  // Drops the request at index (its reply cannot be built) with a warning.
  void Drop(size_t index, const char* reason);
  // Deletes the request under assembly and every queued request; the signature matching
  // stays where it is.
  void Reset();
  BOOL HasRequestUnderAssembly() const { return m_pAssembling != nullptr; }

 private:
  BOOL Detecting() const { return m_bEnabled && (m_nWordSize == 16 || m_nWordSize == 32); }
  std::unique_ptr<CTargetFileSystemBase> NewRequest(int protocol) const;
  // A request took its bytes: queued when complete, dropped when invalid, else kept.
  void Took(std::unique_ptr<CTargetFileSystemBase> request);
  void Warn(const char* reason);

  CTargetFileSystemIntf* m_pIntf;
  CByteStore* m_pStore;
  CZEBDiagHelper* m_pDiag = nullptr;
  LONG m_nWordSize = 32;
  BOOL m_bEnabled = FALSE;
  std::unique_ptr<CTargetFileSystemBase> m_pAssembling;
  std::vector<std::unique_ptr<CTargetFileSystemBase>> m_queue;
  int m_nMatch[2] = {0, 0};
  // The start of a signature at the end of the last delivery: not stored until it is known
  // whether a request follows.
  std::string m_held;
};
