/*
 * Binds a storage node to a compound-file view of the same node and puts older-style calls on top,
 * where success is a BOOL and the failure code is kept aside. Child openers empty the wrapper, let
 * the parent put the child node into it, then attach the view through CreateLegacyObjects;
 * DestroyStgObjects undoes both. Simple values go to the node as text or numbers, while serialised
 * objects go through an archive onto a stream of the view, so they need a node that has structured
 * storage. XML operations also reach their helper through that view. The read-only flag is checked
 * here, in the write methods, and is separate from any state of the node.
 */
#include "framework/base/storage/ZEBLegacyStorageWrapper.h"

#include <cstring>
#include <optional>
#include <vector>
#include <unistd.h>

#include "framework/base/storage/LegacyStorage.h"
#include "framework/base/storage/ZEBStorageHandlerWrapper.h"
#include "framework/base/system/FilePath.h"
#include "framework/base/system/NumberParsing.h"
#include "framework/base/system/OleDateTimeMS.h"
#include "framework/base/system/StrSep.h"
#include "framework/base/system/StringHelpers.h"
#include "framework/base/system/TempFileName.h"
#include "framework/base/system/ZEBIndependendProgId.h"
#include "platform/core/Text.h"

namespace {

// Buffer size that GetTempFileNameEx assumes for its out parameter, terminator included, so the
// longest path it can hand back has 519 characters.
constexpr size_t kMaxPath = 520;
// Yields seven numbers separated by full stops, a blank and colons. AnalyseDateString cuts at
// those separators and recognises a full date by the count of seven, so the two must change
// together.
constexpr const char* kDateFormat = "%d.%m.%Y %H:%M:%S:%MS";

// Runs body; a framework exception goes into lastError and gives FALSE.
template <class F>
BOOL Catching(HRESULT& lastError, F&& body) {
  // Only CZEBException becomes a FALSE; other exceptions, such as std::bad_alloc, pass on to the
  // caller. Success does not reset lastError, so an older code can still be there and the value
  // means something only after a failure.
  try {
    return body();
  } catch (const CZEBException& e) {
    lastError = e.m_hr;
    return FALSE;
  }
}

}  // namespace

// ---- CZEBLegacyStorageStreamFile ----

void CZEBLegacyStorageStreamFile::SetFilePath(const char* path) {
  if (!path) throw CInvalidArgException();
  m_strStorageName = path;
}

void CZEBLegacyStorageStreamFile::Close() {
  // The member is cleared before the release, so a second Close finds no stream and cannot release
  // it twice.
  if (IStream* stream = m_lpStream) {
    m_lpStream = nullptr;
    stream->Release();
  }
  m_strStorageName.clear();
}

// ---- life cycle ----

CZEBLegacyStorageWrapper::CZEBLegacyStorageWrapper(const CZEBLegacyStorageWrapper& other)
    : CZEBStorageWrapper(other), m_hrLastError(other.m_hrLastError), m_bReadOnly(other.m_bReadOnly) {
  // The view is built anew from the shared node instead of copying m_pStgObj: each wrapper deletes
  // its own object, and a copied pointer would be deleted twice.
  CreateLegacyObjects();
}

CZEBLegacyStorageWrapper& CZEBLegacyStorageWrapper::operator=(const CZEBLegacyStorageWrapper& other) {
  // Without this test a self-assignment would go through DestroyStgObjects and drop the wrapper's
  // own node and view.
  if (this != &other) {
    CZEBStorageWrapper node(other);  // holds the other's node while this one lets go
    DestroyStgObjects();
    CZEBStorageWrapper::operator=(node);
    m_hrLastError = other.m_hrLastError;
    m_bReadOnly = other.m_bReadOnly;
    CreateLegacyObjects();
  }
  return *this;
}

CZEBLegacyStorageWrapper::~CZEBLegacyStorageWrapper() { DestroyStgObjects(); }

// Attaches to a node given from outside and builds the view for it. The read-only flag and the
// last error keep their earlier values. A null node leaves the wrapper empty and gives FALSE.
BOOL CZEBLegacyStorageWrapper::CreateStgObjects(IUnknown* node) {
  if (node) node->AddRef();  // the node may be the one held
  DestroyStgObjects();
  const BOOL attached = node && CZEBStorageWrapper::Create(node);
  if (node) node->Release();
  if (!attached) return FALSE;
  CreateLegacyObjects();
  return TRUE;
}

// Takes things down in the reverse order of attachment: the older object was built on the
// interface of m_stg, and m_stg was attached from the node. It may be called repeatedly, since
// each step copes with an empty wrapper.
void CZEBLegacyStorageWrapper::DestroyStgObjects() {
  delete m_pStgObj;
  m_pStgObj = nullptr;
  if (m_stg.IsValid()) m_stg.Close();
  CZEBStorageWrapper::Destroy();
}

void CZEBLegacyStorageWrapper::CreateLegacyObjects() {
  // Expects m_pStgObj to be null, because it overwrites the pointer without deleting; callers
  // therefore run DestroyStgObjects first or start from a new wrapper. A node without structured
  // storage is no error: the wrapper then works without the view.
  if (!m_pStorage) return;
  if (AttachTo(m_stg)) m_pStgObj = new CStorage(m_stg.GetInterface());
}

DIZEBStorage* CZEBLegacyStorageWrapper::Detach() {
  // The caller's reference is taken before the teardown, which gives up the wrapper's own; in the
  // other order the node could be gone by then. DetachIStorage follows the same order.
  DIZEBStorage* node = ZEBWrapper::AddRefed(m_pStorage);
  DestroyStgObjects();
  return node;
}

IStorage* CZEBLegacyStorageWrapper::DetachIStorage() {
  IStorage* storage = ZEBWrapper::AddRefed(m_stg.GetInterface());
  DestroyStgObjects();
  return storage;
}

void CZEBLegacyStorageWrapper::FullSave() {
  if (!m_pStorage) return;
  // The view is committed before the node is saved, so that changes still pending in the
  // structured storage are in place when Save runs.
  if (IStorage* storage = m_stg.GetInterface()) storage->Commit(STGC_DEFAULT);
  Save();
}

// ---- child keys ----

BOOL CZEBLegacyStorageWrapper::OpenChild(const char* name, CZEBStorageWrapper& parent, ChildMode mode) {
  // The wrapper is emptied before the parent is tested, so the parent has to be a different
  // wrapper; passing this one as its own parent gives FALSE.
  Destroy();
  if (!parent.IsValid()) return FALSE;
  try {
    BOOL opened = FALSE;
    if (mode == ChildMode::Create) {
      try {
        parent.RemoveKey(name);
      } catch (const CZEBException&) {
        // a key that cannot be removed is opened as it is
      }
    }
    // Only Existing mode forbids creation. Create mode gets its fresh key from the removal above
    // followed by this creating open, which is why a failed removal ends in the old key being
    // opened with its contents.
    opened = parent.OpenKeyExt(name, mode != ChildMode::Existing, TRUE, *this);
    if (!opened) return FALSE;
    CreateLegacyObjects();
    return TRUE;
  } catch (const CZEBException& e) {
    m_hrLastError = e.m_hr;
    Destroy();
    return FALSE;
  }
}

BOOL CZEBLegacyStorageWrapper::OpenExisting(const char* name, CZEBStorageWrapper& parent, int readOnly) {
  if (!OpenChild(name, parent, ChildMode::Existing)) return FALSE;
  // Set only after success, so a failed open leaves the flag as it was.
  m_bReadOnly = readOnly;
  return TRUE;
}

BOOL CZEBLegacyStorageWrapper::Open(const char* name, CZEBStorageWrapper& parent, int readOnly) {
  if (!OpenChild(name, parent, ChildMode::OpenOrCreate)) return FALSE;
  m_bReadOnly = readOnly;
  return TRUE;
}

BOOL CZEBLegacyStorageWrapper::CreateNew(const char* name, CZEBStorageWrapper& parent, int keepExisting) {
  // A key about to be created must be writable, so the flag of an earlier use is cleared. Callers
  // that want a read-only result set the flag again afterwards, as OpenComponentStgNode does.
  m_bReadOnly = FALSE;
  if (keepExisting && OpenChild(name, parent, ChildMode::Existing)) return TRUE;
  return OpenChild(name, parent, ChildMode::Create);
}

BOOL CZEBLegacyStorageWrapper::OpenExisting(const char* name, IUnknown* parent, int readOnly) {
  // A temporary wrapper gives the raw parent the interface that the other overload needs; it holds
  // the parent only for the length of the call.
  CZEBStorageWrapper node;
  return node.Create(parent) && OpenExisting(name, node, readOnly);
}

BOOL CZEBLegacyStorageWrapper::Open(const char* name, IUnknown* parent, int readOnly) {
  CZEBStorageWrapper node;
  return node.Create(parent) && Open(name, node, readOnly);
}

BOOL CZEBLegacyStorageWrapper::CreateNew(const char* name, IUnknown* parent, int keepExisting) {
  m_bReadOnly = FALSE;
  CZEBStorageWrapper node;
  return node.Create(parent) && CreateNew(name, node, keepExisting);
}

// Tries three ways in turn: open the key under the independent name, rename a key of another
// version and open that, or create the key. For "KRV.Korvan", a key "KRV.Korvan.4" found in the
// parent is renamed to "KRV.Korvan" and keeps its contents.
BOOL CZEBLegacyStorageWrapper::OpenComponentStgNode(CZEBIndependendProgId& progId, CZEBStorageWrapper& parent,
                                                    int readOnly) {
  if (!progId.IsValid() || !parent.IsValid()) return FALSE;
  const char* name = progId.GetProgId().c_str();
  BOOL opened = OpenExisting(name, parent, readOnly);
  if (!opened) {
    // Older settings under a versioned name move to the independent one.
    try {
      CZEBStorageEnumWrapper elements;
      parent.CreateEnum(elements);
      elements.Reset();
      int isKey = 0;
      std::string element;
      while (elements.GetNextElement(isKey, element)) {
        // Elements that are not keys are passed over, even when their name would match.
        if (isKey && progId == element.c_str()) {
          if (!element.empty() && parent.RenameElement(element.c_str(), name)) opened = OpenExisting(name, parent, readOnly);
          // The search ends at the first match, whether or not the rename worked. Going on would
          // mean enumerating a parent whose elements have just been renamed.
          break;
        }
      }
    } catch (const CZEBException& e) {
      m_hrLastError = e.m_hr;  // a storage without an enumerator: make the key anew
    }
  }
  if (!opened && !CreateNew(name, parent, FALSE)) return FALSE;
  // Has to come last, because CreateNew clears the flag.
  m_bReadOnly = readOnly;
  return TRUE;
}

BOOL CZEBLegacyStorageWrapper::OpenComponentStgNode(const GUID* clsid, CZEBStorageWrapper& parent, int readOnly) {
  CZEBIndependendProgId progId(clsid);
  return OpenComponentStgNode(progId, parent, readOnly);
}

BOOL CZEBLegacyStorageWrapper::OpenComponentStgNode(const char* progIdOrClsid, CZEBStorageWrapper& parent,
                                                    int readOnly) {
  // A text in braces is a class identifier; anything else a ProgID.
  if (progIdOrClsid && progIdOrClsid[0] == '{') {
    // Text in braces that does not parse as a GUID is not rejected here; it falls through and is
    // tried as a ProgID.
    if (std::optional<GUID> clsid = platform::GuidFromString(progIdOrClsid))
      return OpenComponentStgNode(&*clsid, parent, readOnly);
  }
  CZEBIndependendProgId progId(progIdOrClsid);
  return OpenComponentStgNode(progId, parent, readOnly);
}

// The helper is asked of the structured storage, not of the node, so a node without that view has
// none. AppendNewXMLNode turns the null into E_NOINTERFACE, while the other users return FALSE.
platform::ComPtr<IZEBStorageXmlHelper> CZEBLegacyStorageWrapper::XmlHelper() const {
  platform::ComPtr<IZEBStorageXmlHelper> helper;
  if (IStorage* storage = m_stg.GetInterface()) helper = platform::ComPtr<IStorage>(storage).As<IZEBStorageXmlHelper>();
  return helper;
}

BOOL CZEBLegacyStorageWrapper::AppendNewXMLNode(const char* name, DIZEBStorage** out) {
  Node();  // raises E_UNEXPECTED when empty
  platform::ComPtr<IZEBStorageXmlHelper> helper = XmlHelper();
  if (!helper) ThrowZEBException(E_NOINTERFACE, nullptr, nullptr);
  // Only S_OK counts as appended; any other success code gives FALSE, and AppendNew then empties
  // its wrapper.
  return ZEBWrapper::Check(helper->AppendNewXMLNode(ZEBWrapper::CInBstr(name), out)) == S_OK;
}

BOOL CZEBLegacyStorageWrapper::AppendNew(const char* name, CZEBLegacyStorageWrapper& parent) {
  if (!parent.CZEBStorageWrapper::IsValid()) return FALSE;
  m_bReadOnly = FALSE;
  Destroy();
  try {
    // This wrapper serves as the out pointer, so the new node lands directly in it. It must be
    // empty at this point, hence the Destroy before, and the view can be attached only afterwards.
    if (!parent.AppendNewXMLNode(name, *this)) {
      Destroy();
      return FALSE;
    }
  } catch (const CZEBException& e) {
    m_hrLastError = e.m_hr;
    Destroy();
    return FALSE;
  }
  CreateLegacyObjects();
  return TRUE;
}

BOOL CZEBLegacyStorageWrapper::AppendNew(const char* name, IUnknown* parent) {
  m_bReadOnly = FALSE;
  CZEBLegacyStorageWrapper node;
  return node.Create(parent) && AppendNew(name, node);
}

BOOL CZEBLegacyStorageWrapper::GetChildXMLStorageNodes(IZEBXMLStorageNodeList** list) {
  platform::ComPtr<IZEBStorageXmlHelper> helper = XmlHelper();
  if (!m_pStorage || !helper) return FALSE;
  return helper->GetChildXMLStorageNodes(list) == S_OK;
}

// Success means that the removal did not raise. The exception's code is dropped here, so the last
// error does not tell why a removal failed.
BOOL CZEBLegacyStorageWrapper::DestroyElement(const char* name) {
  try {
    RemoveKey(name);
    return TRUE;
  } catch (const CZEBException&) {
    return FALSE;
  }
}

BOOL CZEBLegacyStorageWrapper::DestroyElement(CZEBStorageWrapper& child) {
  platform::ComPtr<IZEBStorageXmlHelper> helper = XmlHelper();
  if (!m_pStorage || !child.IsValid() || !helper) return FALSE;
  const HRESULT hr = helper->DestroyElement(child.GetUnknown());
  // The child is emptied whether or not the removal succeeded, so callers must not use it
  // afterwards. Destroy is virtual: a legacy child also lets go of its compound-file view.
  child.Destroy();
  return hr == S_OK;
}

BOOL CZEBLegacyStorageWrapper::RenameElement(const char* oldName, const char* newName) {
  try {
    if (CZEBStorageWrapper::RenameElement(oldName, newName)) return TRUE;
    // A refusal without an exception carries no code of its own, so one is supplied to keep the
    // last error meaningful after FALSE.
    m_hrLastError = E_INVALIDARG;
  } catch (const CZEBException& e) {
    m_hrLastError = e.m_hr;
  }
  return FALSE;
}

// ---- storage files ----

UINT CZEBLegacyStorageWrapper::GetTempFileNameEx(const char* prefix, char* out) {
  if (!out) return 0;
  *out = '\0';
  std::string path = Win32Ext::CreateTempFile(Win32Ext::GetTempFolder(), prefix, 0);
  if (path.empty()) path = Win32Ext::CreateTempFile(".", prefix, 0);  // no usable temporary folder
  if (path.empty()) return 0;
  if (path.size() >= kMaxPath) {
    // CreateTempFile has already made the file on disk; a path too long to hand back would
    // otherwise leave it behind with nobody knowing its name.
    unlink(path.c_str());
    return 0;
  }
  std::memcpy(out, path.c_str(), path.size() + 1);
  return 1;
}

BOOL CZEBLegacyStorageWrapper::CreateTempStorageFileName(std::string& name) {
  char buffer[kMaxPath];
  // On success an empty file of this name already exists, which reserves the name until the
  // storage is created there.
  if (!GetTempFileNameEx("zebStg", buffer)) return FALSE;
  name = buffer;
  return TRUE;
}

// Opens or creates through a handler that lives only for this call. The read-only flag takes its
// new value even when the call fails, while the wrapper itself is then empty.
BOOL CZEBLegacyStorageWrapper::CreateOrOpenStorageFile(const char* path, int create, int readOnly,
                                                       tagZEBStorageType type) {
  Destroy();
  m_bReadOnly = readOnly;
  BOOL result = FALSE;
  try {
    CZEBStorageHandlerWrapper handler;
    if (!handler.Create()) return FALSE;
    if (create) {
      std::string file;
      if (path) {
        file = path;
      } else if (!CreateTempStorageFileName(file)) {
        return FALSE;
      }
      result = handler.CreateFile(type, file.c_str(), *this);
    } else {
      // The negated result goes to OpenFile as its create argument, so a path that does not exist
      // leads to a new storage.
      const BOOL exists = path && Win32Ext::CFilePath(path).ExistFile();
      result = handler.OpenFile(type, path, !exists, readOnly, *this);
    }
  } catch (const CZEBException& e) {
    m_hrLastError = e.m_hr;
    Destroy();
    return FALSE;
  }
  if (result) {
    CreateLegacyObjects();
  } else {
    Destroy();
  }
  return result;
}

// ---- typed entries ----

BOOL CZEBLegacyStorageWrapper::WriteString(const char* name, const char* text) {
  if (m_bReadOnly) return FALSE;
  // The base method is named with its class because this method hides it; an unqualified call
  // would come back here. The comma expression supplies the TRUE, as the base call's result is not
  // used.
  return Catching(m_hrLastError, [&] { return CZEBStorageWrapper::WriteString(name, text), TRUE; });
}

BOOL CZEBLegacyStorageWrapper::WriteDword(const char* name, ULONG& value) {
  if (m_bReadOnly) return FALSE;
  return Catching(m_hrLastError, [&] { return WriteLong(name, value, FALSE, 0), TRUE; });
}

BOOL CZEBLegacyStorageWrapper::WriteFlag(const char* name, int flag) {
  if (m_bReadOnly) return FALSE;
  return Catching(m_hrLastError, [&] { return CZEBStorageWrapper::WriteFlag(name, flag), TRUE; });
}

BOOL CZEBLegacyStorageWrapper::Copy(IUnknown* source) {
  if (m_bReadOnly) return FALSE;
  return Catching(m_hrLastError, [&] { return CZEBStorageWrapper::Copy(source), TRUE; });
}

BOOL CZEBLegacyStorageWrapper::WritePath(const char* name, const char* path, const char* baseFolder) {
  if (m_bReadOnly) return FALSE;
  // The base's own BOOL is passed on here, so FALSE can also come without an exception, and the
  // last error is then unchanged.
  return Catching(m_hrLastError, [&] { return CZEBStorageWrapper::WritePath(name, path, baseFolder); });
}

BOOL CZEBLegacyStorageWrapper::ReadDword(const char* name, ULONG& value) {
  // Cleared first, so the caller finds 0 even when the read raises.
  value = 0;
  return Catching(m_hrLastError, [&] { return ReadLong(name, value, 0); });
}

BOOL CZEBLegacyStorageWrapper::WriteWideString(const char* name, const OLECHAR* text, UINT length) {
  DIZEBStorage* node = Node();
  ZEBWrapper::CInBstr key(name);
  // The explicit length means that text needs no terminator, which lets
  // WriteGlobalStreamBufferToString pass slices of one buffer. Null text or length 0 becomes a
  // real empty string, so a null Bstr below can only mean that the allocation failed.
  platform::Bstr value(length && text ? text : u"", length && text ? length : 0);
  if (!value.Get()) ThrowZEBException(E_OUTOFMEMORY, nullptr, nullptr);
  return ZEBWrapper::Check(node->WriteString(key, value)) == S_OK;
}

BOOL CZEBLegacyStorageWrapper::WriteRect(const char* name, const RECT& rect) {
  if (m_bReadOnly) return FALSE;
  WriteString(name, platform::Format("%d,%d,%d,%d", rect.left, rect.top, rect.right, rect.bottom).c_str());
  return TRUE;
}

BOOL CZEBLegacyStorageWrapper::ReadRect(const char* name, RECT& rect) {
  std::string text;
  ReadString(name, text, nullptr);
  CStrSep pieces(text.c_str(), ",");
  LONG* fields[] = {&rect.left, &rect.top, &rect.right, &rect.bottom};
  std::string piece;
  // Fields are filled one at a time, so a FALSE can leave the rectangle partly changed: "10,20"
  // sets left and top, then fails on the missing third piece. Callers with defaults to protect
  // should read into a copy.
  for (LONG* field : fields) {
    LONG value = 0;
    if (!pieces.GetNext(piece, false) || !StrVal(piece.c_str(), &value, NumTypeDetect)) return FALSE;
    *field = value;
  }
  return TRUE;
}

BOOL CZEBLegacyStorageWrapper::WriteGuid(const char* name, const GUID& guid) {
  if (m_bReadOnly) return FALSE;
  const std::string text = platform::GuidToString(guid);
  if (text.empty()) return FALSE;
  WriteString(name, text.c_str());
  return TRUE;
}

BOOL CZEBLegacyStorageWrapper::ReadGuid(const char* name, GUID& guid) {
  std::string text;
  ReadString(name, text, "");
  const std::u16string wide = platform::Utf8ToUtf16(text);
  return SUCCEEDED(CLSIDFromString(wide.c_str(), &guid));
}

BOOL CZEBLegacyStorageWrapper::WriteDateTime(const char* name, double date) {
  if (m_bReadOnly) return FALSE;
  WriteString(name, COleDateTimeMS(date).Format(kDateFormat).c_str());
  return TRUE;
}

BOOL CZEBLegacyStorageWrapper::ReadDateTime(const char* name, double& date) {
  std::string text;
  ReadString(name, text, "");
  date = AnalyseDateString(text.c_str());
  // 0 stands for "no date", so an entry that evaluates to exactly 0, such as a span of zero
  // length, is reported like a missing one.
  return date != 0;
}

double CZEBLegacyStorageWrapper::AnalyseDateString(const char* text) {
  if (!text) return 0;
  std::vector<LONG> numbers;
  CStrSep pieces(text, "./ :");
  std::string piece;
  while (pieces.GetNext(piece, false)) {
    piece = std::string(platform::Trim(piece));
    // Empty pieces are skipped, so doubled separators or extra blanks do not shift the positions
    // on which the count and the indexes below rely.
    if (piece.empty()) continue;
    numbers.push_back(StrVal(piece.c_str(), NumTypeDecimal));
  }
  // "05.03.24 14:07:09:250" gives 5, 3, 24, 14, 7, 9, 250. The year 24 becomes 2024, and the
  // result is 5 March 2024, 14:07:09; the seventh number serves only to recognise the form.
  if (numbers.size() == 7) {
    LONG year = numbers[2];
    // Two-digit years pivot at 50: 50 becomes 2050 and 51 becomes 1951. Years from 100 on are
    // taken as written.
    if (year < 100) year += year <= 50 ? 2000 : 1900;
    COleDateTimeMS date;
    date.SetDateTime(year, numbers[1], numbers[0], numbers[3], numbers[4], numbers[5]);
    return date.GetStatus() == COleDateTimeMS::valid ? static_cast<double>(date) : 0;
  }
  // "01:30:00:000" is one and a half hours, which is 0.0625 as a span in days.
  if (numbers.size() == 4) return COleDateTimeMSSpan(0, numbers[0], numbers[1], numbers[2], numbers[3], 0, 0);
  return 0;
}

BOOL CZEBLegacyStorageWrapper::WriteGlobalStreamBufferToString(const char* name, IStream* memoryStream) {
  if (!memoryStream) {
    m_hrLastError = E_INVALIDARG;
    return FALSE;
  }
  HGLOBAL block = nullptr;
  // This works only for a stream that lies on a global memory block. The block still belongs to
  // the stream, so it is locked and unlocked here but not freed.
  if (FAILED(GetHGlobalFromStream(memoryStream, &block)) || !block) return FALSE;
  const SIZE_T size = GlobalSize(block);
  if (size == 0) return FALSE;
  BOOL result = FALSE;
  auto* bytes = static_cast<BYTE*>(GlobalLock(block));
  if (!bytes) return FALSE;
  try {
    // Only an XML storage gets the text split into line entries; for other types the whole block
    // is stored unchanged.
    if (GetType() != ZEBStorageXml) {
      WriteBinary(name, static_cast<ULONG>(size), bytes);
      result = FALSE;  // the text went as one binary entry, not as lines
    } else {
      CZEBLegacyStorageWrapper lines;
      if (lines.Open(name, *this, FALSE)) {
        // Wide text; each line ends at a null character, a line feed or the end of the block,
        // and every other control character in it becomes '?'.
        auto* text = reinterpret_cast<OLECHAR*>(bytes);
        // Counts two-byte characters; an odd last byte is ignored.
        const size_t count = size / 2;
        size_t start = 0;
        // For the six characters "ab", line feed, "cd", null, Line_1 is "ab" from 0 to 2, the
        // start moves to 3, Line_2 is "cd" from 3 to 5, and start 6 ends the loop. Numbering
        // begins at 1.
        for (int line = 1; start < count; ++line) {
          size_t end = start;
          while (end < count && text[end] != 0 && text[end] != u'\n') {
            // The replacement is made in the locked block itself, so the stream's own contents
            // change too. A carriage return before a line feed is also replaced, so it shows up as
            // "?" at the end of the stored line.
            if (text[end] < 0x20) text[end] = u'?';
            ++end;
          }
          result = lines.WriteWideString(platform::Format("Line_%d", line).c_str(), text + start,
                                         static_cast<UINT>(end - start));
          if (!result) break;
          start = end + 1;
        }
      }
    }
  } catch (const CZEBException& e) {
    m_hrLastError = e.m_hr;
  } catch (const std::bad_alloc&) {
    m_hrLastError = E_UNEXPECTED;
  }
  // Both handlers above fall through to this point so that the lock is released; a return inside
  // the try block would skip it.
  GlobalUnlock(block);
  return result;
}

BOOL CZEBLegacyStorageWrapper::OpenArchiveStream(const char* name, bool store, CZEBLegacyStorageStreamFile& file) {
  IStorage* storage = m_stg.GetInterface();
  if (!m_pStorage || !storage) return FALSE;
  // Structured storage requires exclusive sharing for its streams, so a stream that is still open
  // elsewhere cannot be opened here a second time.
  if (!store) return file.OpenStream(storage, name, STGM_READ | STGM_SHARE_EXCLUSIVE);
  // When storing, an existing stream is reused, and one is created only if that open fails.
  return file.OpenStream(storage, name, STGM_READWRITE | STGM_SHARE_EXCLUSIVE) ||
         file.CreateStream(storage, name, STGM_READWRITE | STGM_SHARE_EXCLUSIVE | STGM_CREATE);
}

BOOL CZEBLegacyStorageWrapper::WriteObject(const char* name, CObject* object) {
  if (m_bReadOnly) return FALSE;
  CZEBLegacyStorageStreamFile file;
  if (!OpenArchiveStream(name, true, file)) return FALSE;
  // The file is declared before the archive and so outlives it, which the archive needs because it
  // writes through the file. The other three archive methods keep the same order.
  CArchive archive(&file, CArchive::store, 4096);
  archive.WriteObject(object);
  // Closing writes out what is still in the archive's buffer, so it has to happen while the stream
  // is open.
  archive.Close();
  return TRUE;
}

BOOL CZEBLegacyStorageWrapper::ReadObject(const char* name, CObject** object, const CRuntimeClass* cls) {
  if (!object) return FALSE;
  CZEBLegacyStorageStreamFile file;
  if (!OpenArchiveStream(name, false, file)) return FALSE;
  CArchive archive(&file, CArchive::load, 4096);
  *object = archive.ReadObject(cls);
  archive.Close();
  // A stored null object reads back as null and gives FALSE, like a stream that cannot be opened;
  // in the latter case *object is not touched. An object that was read belongs to the caller.
  return *object != nullptr;
}

BOOL CZEBLegacyStorageWrapper::WriteSerializedObject(const char* name, CObject& object) {
  if (m_bReadOnly) return FALSE;
  CZEBLegacyStorageStreamFile file;
  if (!OpenArchiveStream(name, true, file)) return FALSE;
  CArchive archive(&file, CArchive::store, 4096);
  // Only the object's own data is written, without its class. The stream must therefore be read by
  // ReadSerializedObject into an object of the same class, not by ReadObject, which expects the
  // class information that WriteObject stores.
  object.Serialize(archive);
  archive.Close();
  return TRUE;
}

BOOL CZEBLegacyStorageWrapper::ReadSerializedObject(const char* name, CObject& object) {
  CZEBLegacyStorageStreamFile file;
  if (!OpenArchiveStream(name, false, file)) return FALSE;
  CArchive archive(&file, CArchive::load, 4096);
  object.Serialize(archive);
  archive.Close();
  return TRUE;
}
