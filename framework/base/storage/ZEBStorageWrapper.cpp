/*
 * Gives callers UTF-8 strings, references and BOOL results over the COM interfaces of storage
 * nodes and their enumerators, and turns a node's change events into overridable hooks. Calls on a
 * node go through Node() or NodeExt(), which raise for an empty wrapper, and then through Check,
 * so a FALSE result normally stands for a success code other than S_OK. Enumerated and composite
 * settings are built on ReadString and WriteString and stored as plain text. The event class must
 * disconnect while it still holds the node, which fixes the order inside its Destroy.
 */
#include "framework/base/storage/ZEBStorageWrapper.h"

#include <cstring>

#include "framework/base/comext/ZEBWrapperSupport.h"
#include "framework/base/storage/Win32ExtStorage.h"
#include "framework/base/system/FontText.h"
#include "framework/base/system/NumberParsing.h"
#include "framework/base/system/StrSep.h"
#include "platform/core/Text.h"

using ZEBWrapper::Check;
using ZEBWrapper::AddRefed;
using ZEBWrapper::CInBstr;
using ZEBWrapper::ReleaseAndClear;

namespace {

// The next comma-separated piece of a composite value (empty pieces count).
bool NextPiece(CStrSep& pieces, std::string& piece) { return pieces.GetNext(piece, false); }

// Joins with commas and no blanks, so {255, 128, 0} becomes "255,128,0". Testing for empty text is
// enough to spot the first value, since a converted number is never empty.
std::string Joined(std::initializer_list<LONG> values) {
  std::string text;
  for (LONG v : values) {
    if (!text.empty()) text += ',';
    text += std::to_string(v);
  }
  return text;
}

}  // namespace

// ---------------------------------------------------------------------------------------------
// CZEBStorageWrapper

CZEBStorageWrapper::CZEBStorageWrapper(const CZEBStorageWrapper& other)
    : m_pStorage(AddRefed(other.m_pStorage)), m_pStorageExt(AddRefed(other.m_pStorageExt)) {}

CZEBStorageWrapper& CZEBStorageWrapper::operator=(const CZEBStorageWrapper& other) {
  if (this != &other) {
    // The new references come first because both wrappers may hold the same node. Destroy then
    // also lets a derived class end its event connection while the old node is still held.
    DIZEBStorage* storage = AddRefed(other.m_pStorage);
    IZEBStorage* ext = AddRefed(other.m_pStorageExt);
    Destroy();
    m_pStorage = storage;
    m_pStorageExt = ext;
  }
  return *this;
}

// The call is qualified because a base destructor can no longer reach a derived Destroy. A derived
// class that has more to undo must do it in its own destructor.
CZEBStorageWrapper::~CZEBStorageWrapper() { CZEBStorageWrapper::Destroy(); }

void CZEBStorageWrapper::Destroy() {
  ReleaseAndClear(m_pStorage);
  ReleaseAndClear(m_pStorageExt);
}

// The new interface is queried before the old node is released, so a null or unsuitable object
// leaves the wrapper as it was. It also makes passing in the node already held harmless to its
// lifetime.
BOOL CZEBStorageWrapper::Create(IUnknown* object) {
  if (!object) return FALSE;
  DIZEBStorage* node = nullptr;
  if (FAILED(object->QueryInterface(IID_DIZEBStorage, reinterpret_cast<void**>(&node))) || !node) return FALSE;
  Destroy();
  m_pStorage = node;
  return TRUE;
}

// Empties the wrapper as soon as the conversion happens, so the callee can overwrite the slot
// without losing a reference. A wrapper must therefore not be the output slot of its own call:
// with node.OpenKey(name, TRUE, node) the argument is converted before the body runs, and Node()
// finds nothing.
CZEBStorageWrapper::operator DIZEBStorage**() {
  Destroy();
  return &m_pStorage;
}

DIZEBStorage* CZEBStorageWrapper::Node() const { return ZEBWrapper::Held(m_pStorage); }

IZEBStorage* CZEBStorageWrapper::NodeExt() {
  // Checked first so that an empty wrapper raises even before the cached pointer is looked at.
  DIZEBStorage* node = Node();
  // Asked for once and kept until Destroy. A node without this interface raises here, so the
  // methods built on NodeExt() do not report such a node as FALSE.
  if (!m_pStorageExt) Check(node->QueryInterface(IID_IZEBStorage, reinterpret_cast<void**>(&m_pStorageExt)));
  return m_pStorageExt;
}

void CZEBStorageWrapper::GetName(std::string& name) {
  platform::Bstr text;
  // Check raises before the assignment below, so a failed call leaves the caller's string
  // untouched.
  Check(Node()->GetName(&text));
  name = text.Utf8();
}

BOOL CZEBStorageWrapper::IsReadOnly() {
  LONG readOnly = FALSE;
  Check(Node()->IsReadOnly(&readOnly));
  return readOnly;
}

tagZEBStorageType CZEBStorageWrapper::GetType() {
  LONG type = 0;
  Check(Node()->GetType(&type));
  return static_cast<tagZEBStorageType>(type);
}

void CZEBStorageWrapper::GetPath(std::string& path) {
  platform::Bstr text;
  // With a success code other than S_OK the path keeps its old content, and the void result does
  // not tell the caller. Clear the string beforehand where that matters.
  if (Check(Node()->GetPath(&text)) == S_OK) path = text.Utf8();
}

BOOL CZEBStorageWrapper::OpenKey(const char* name, int create, DIZEBStorage** key) {
  return Check(Node()->OpenKey(CInBstr(name), create, key)) == S_OK;
}

BOOL CZEBStorageWrapper::RemoveKey(const char* name) { return Check(Node()->RemoveKey(CInBstr(name))) == S_OK; }

BOOL CZEBStorageWrapper::ExistEntry(const char* name) {
  LONG exists = FALSE;
  Check(Node()->ExistEntry(CInBstr(name), &exists));
  return exists;
}

BOOL CZEBStorageWrapper::RemoveEntry(const char* name) { return Check(Node()->RemoveEntry(CInBstr(name))) == S_OK; }

BOOL CZEBStorageWrapper::WriteLong(const char* name, ULONG value, int hexadecimal, ULONG digits) {
  // The interface takes signed numbers, so the value is passed by its bit pattern: 4294967295
  // travels as -1, and the cast in ReadLong turns -1 back into 4294967295.
  return Check(Node()->WriteLong(CInBstr(name), static_cast<LONG>(value), hexadecimal, static_cast<LONG>(digits))) ==
         S_OK;
}

BOOL CZEBStorageWrapper::ReadLong(const char* name, ULONG& value, ULONG defaultValue) {
  LONG read = static_cast<LONG>(defaultValue);
  const HRESULT hr = Check(Node()->ReadLong(CInBstr(name), static_cast<LONG>(defaultValue), &read));
  // The node's output counts only with S_OK; any other success code gives the default and FALSE.
  // When Check raises, value has not been touched.
  value = hr == S_OK ? static_cast<ULONG>(read) : defaultValue;
  return hr == S_OK;
}

// For callers who need just a number: a default coming back may mean that nothing was read or that
// the same number was stored. Failures still raise through the other overload.
ULONG CZEBStorageWrapper::ReadLong(const char* name, ULONG defaultValue) {
  ULONG value = defaultValue;
  ReadLong(name, value, defaultValue);
  return value;
}

BOOL CZEBStorageWrapper::WriteInt64(const char* name, ULONGLONG value, int hexadecimal, ULONG digits) {
  return Check(Node()->WriteInt64(CInBstr(name), static_cast<LONGLONG>(value), hexadecimal,
                                  static_cast<LONG>(digits))) == S_OK;
}

BOOL CZEBStorageWrapper::ReadInt64(const char* name, ULONGLONG& value, ULONGLONG defaultValue) {
  // Same scheme as ReadLong with 64 bits: the default goes in signed, and the cast back restores
  // values above the signed range.
  LONGLONG read = static_cast<LONGLONG>(defaultValue);
  const HRESULT hr = Check(Node()->ReadInt64(CInBstr(name), static_cast<LONGLONG>(defaultValue), &read));
  value = hr == S_OK ? static_cast<ULONGLONG>(read) : defaultValue;
  return hr == S_OK;
}

ULONGLONG CZEBStorageWrapper::ReadInt64(const char* name, ULONGLONG defaultValue) {
  ULONGLONG value = defaultValue;
  ReadInt64(name, value, defaultValue);
  return value;
}

BOOL CZEBStorageWrapper::WriteDouble(const char* name, double value) {
  return Check(Node()->WriteDouble(CInBstr(name), value)) == S_OK;
}

BOOL CZEBStorageWrapper::ReadDouble(const char* name, double& value, double defaultValue) {
  double read = defaultValue;
  const HRESULT hr = Check(Node()->ReadDouble(CInBstr(name), defaultValue, &read));
  // The default is used instead of read, in case the node wrote to it without answering S_OK.
  value = hr == S_OK ? read : defaultValue;
  return hr == S_OK;
}

double CZEBStorageWrapper::ReadDouble(const char* name, double defaultValue) {
  double value = defaultValue;
  ReadDouble(name, value, defaultValue);
  return value;
}

BOOL CZEBStorageWrapper::WriteString(const char* name, const char* text) {
  return Check(Node()->WriteString(CInBstr(name), CInBstr(text))) == S_OK;
}

namespace {

// What ReadString and ReadStringExt make of the node's answer.
BOOL TakeReadString(HRESULT hr, const platform::Bstr& read, std::string& text, const char* defaultText) {
  // A default text turns a missing answer into TRUE, unlike the numeric reads, which return FALSE
  // along with the default. With S_FALSE and default "x" the result is "x" and TRUE; with a null
  // default the text is cleared and the result is FALSE. The enumerated and composite reads pass
  // null so that they can tell the two cases apart.
  if (hr == S_OK) {
    text = read.Utf8();
    return TRUE;
  }
  if (defaultText) {
    text = defaultText;
    return TRUE;
  }
  text.clear();
  return FALSE;
}

}  // namespace

BOOL CZEBStorageWrapper::ReadString(const char* name, std::string& text, const char* defaultText) {
  platform::Bstr read;
  const HRESULT hr = Check(Node()->ReadString(CInBstr(name), &read));
  return TakeReadString(hr, read, text, defaultText);
}

BOOL CZEBStorageWrapper::ReadStringExt(const char* name, ULONG maxLength, std::string& text, const char* defaultText) {
  platform::Bstr read;
  // The limit is handed to the node and not enforced again here; the answer follows the same
  // default rules as ReadString.
  const HRESULT hr = Check(Node()->ReadStringExt(CInBstr(name), static_cast<LONG>(maxLength), &read));
  return TakeReadString(hr, read, text, defaultText);
}

BOOL CZEBStorageWrapper::WriteFlag(const char* name, int flag) {
  return Check(Node()->WriteFlag(CInBstr(name), flag, 0)) == S_OK;
}

BOOL CZEBStorageWrapper::ReadFlag(const char* name, int& flag, int defaultValue) {
  LONG read = defaultValue;
  const HRESULT hr = Check(Node()->ReadFlag(CInBstr(name), defaultValue, &read));
  // As with the numbers, the default replaces whatever the node wrote unless it answered S_OK.
  flag = hr == S_OK ? read : defaultValue;
  return hr == S_OK;
}

int CZEBStorageWrapper::ReadFlag(const char* name, int defaultValue) {
  int flag = defaultValue;
  ReadFlag(name, flag, defaultValue);
  return flag;
}

// Passing a CZEBStorageEnumWrapper uses its slot conversion, which drops its previous enumerator
// before this call starts.
void CZEBStorageWrapper::CreateEnum(DIZEBStorageEnum** enumerator) { Check(Node()->CreateEnum(enumerator)); }

BOOL CZEBStorageWrapper::GetValid() {
  // Starts as FALSE so that a node which succeeds without writing an answer counts as not valid.
  // The other state queries preset their result the same way.
  LONG valid = FALSE;
  Check(Node()->GetValid(&valid));
  return valid;
}

BOOL CZEBStorageWrapper::GetFileModified() {
  LONG modified = FALSE;
  Check(Node()->GetFileModified(&modified));
  return modified;
}

BOOL CZEBStorageWrapper::GetNodeModified() {
  LONG modified = FALSE;
  Check(Node()->GetNodeModified(&modified));
  return modified;
}

BOOL CZEBStorageWrapper::GetSaveOnWrite() {
  LONG saveOnWrite = FALSE;
  Check(Node()->GetSaveOnWrite(&saveOnWrite));
  return saveOnWrite;
}

void CZEBStorageWrapper::SetSaveOnWrite(int saveOnWrite) { Check(Node()->SetSaveOnWrite(saveOnWrite)); }

void CZEBStorageWrapper::Save() { Check(Node()->Save()); }

BOOL CZEBStorageWrapper::RenameElement(const char* oldName, const char* newName) {
  return Check(Node()->RenameElement(CInBstr(oldName), CInBstr(newName))) == S_OK;
}

BOOL CZEBStorageWrapper::Copy(IUnknown* source) {
  // Fetched first, so an empty wrapper raises before the source is queried.
  DIZEBStorage* node = Node();
  // The node takes the other node by its storage interface; a null source is the node's to refuse.
  platform::ComPtr<DIZEBStorage> other;
  // A source that is not a storage node raises here instead of returning FALSE. The ComPtr gives
  // the queried reference back on every way out, exceptions included.
  if (source) Check(source->QueryInterface(IID_DIZEBStorage, reinterpret_cast<void**>(&other)));
  return Check(node->Copy(other.Get())) == S_OK;
}

void CZEBStorageWrapper::GetFolder(std::string& folder) {
  platform::Bstr text;
  Check(Node()->GetFolder(&text));
  folder = text.Utf8();
}

BOOL CZEBStorageWrapper::WritePath(const char* name, const char* path, const char* baseFolder) {
  DIZEBStorage* node = Node();
  platform::Variant base = ZEBWrapper::TextVariant(baseFolder, true);
  return Check(node->WritePath(CInBstr(name), CInBstr(path), base)) == S_OK;
}

BOOL CZEBStorageWrapper::ReadPath(const char* name, std::string& path, const char* baseFolder) {
  DIZEBStorage* node = Node();
  platform::Variant base = ZEBWrapper::TextVariant(baseFolder, true);
  platform::Bstr read;
  // On FALSE the path keeps its previous content; ReadString clears its text in that case.
  // ReadText and ReadInnerXML leave their output alone in the same way.
  if (Check(node->ReadPath(CInBstr(name), base, &read)) != S_OK) return FALSE;
  path = read.Utf8();
  return TRUE;
}

BOOL CZEBStorageWrapper::WriteText(const char* name, const char* text) {
  return Check(Node()->WriteText(CInBstr(name), CInBstr(text))) == S_OK;
}

BOOL CZEBStorageWrapper::ReadText(const char* name, std::string& text) {
  platform::Bstr read;
  if (Check(Node()->ReadText(CInBstr(name), &read)) != S_OK) return FALSE;
  text = read.Utf8();
  return TRUE;
}

BOOL CZEBStorageWrapper::RemoveText(const char* name) { return Check(Node()->RemoveText(CInBstr(name))) == S_OK; }

BOOL CZEBStorageWrapper::GetParent(DIZEBStorage** parent) { return Check(Node()->GetParent(parent)) == S_OK; }

BOOL CZEBStorageWrapper::GetRoot(DIZEBStorage** root) { return Check(Node()->GetRoot(root)) == S_OK; }

BOOL CZEBStorageWrapper::CanBinary() {
  LONG can = FALSE;
  Check(NodeExt()->CanBinary(&can));
  return can;
}

BOOL CZEBStorageWrapper::WriteBinary(const char* name, ULONG size, const BYTE* data) {
  // The size crosses the interface as a LONG, so it must not exceed 2147483647; a larger one would
  // arrive as a negative number.
  return Check(NodeExt()->WriteBinary(CInBstr(name), static_cast<LONG>(size), data)) == S_OK;
}

ULONG CZEBStorageWrapper::ReadBinary(const char* name, ULONG size, BYTE* buffer) {
  LONG count = 0;
  // Zero stands for a success code other than S_OK, for a negative count and for an entry with no
  // bytes, so the result alone does not tell these apart. Failures raise.
  if (Check(NodeExt()->ReadBinary(CInBstr(name), static_cast<LONG>(size), buffer, &count)) != S_OK || count < 0)
    return 0;
  return static_cast<ULONG>(count);
}

ULONG CZEBStorageWrapper::GetBinarySize(const char* name) {
  LONG size = 0;
  // Follows ReadBinary: a negative size is reported as 0, so the cast below cannot turn it into a
  // huge allocation size.
  if (Check(NodeExt()->GetBinarySize(CInBstr(name), &size)) != S_OK || size < 0) return 0;
  return static_cast<ULONG>(size);
}

BOOL CZEBStorageWrapper::CanInnerXML() {
  LONG can = FALSE;
  Check(NodeExt()->CanInnerXML(&can));
  return can;
}

BOOL CZEBStorageWrapper::WriteInnerXML(const char* name, const char* xml) {
  return Check(NodeExt()->WriteInnerXML(CInBstr(name), CInBstr(xml))) == S_OK;
}

BOOL CZEBStorageWrapper::ReadInnerXML(const char* name, std::string& xml) {
  platform::Bstr read;
  if (Check(NodeExt()->ReadInnerXML(CInBstr(name), &read)) != S_OK) return FALSE;
  xml = read.Utf8();
  return TRUE;
}

BOOL CZEBStorageWrapper::SetReadOnly(int readOnly) {
  // Preset to the requested state, normalized to TRUE or FALSE, and then left to the node to
  // overwrite. The return value is thus the resulting state and not a success flag:
  // SetReadOnly(FALSE) returns FALSE when the node became writable.
  LONG state = readOnly ? TRUE : FALSE;
  Check(NodeExt()->SetReadOnly(readOnly, &state));
  return state;
}

BOOL CZEBStorageWrapper::OpenKeyExt(const char* name, int create, int literalName, DIZEBStorage** key) {
  return Check(NodeExt()->OpenKeyExt(CInBstr(name), create, literalName, key)) == S_OK;
}

BOOL CZEBStorageWrapper::ReadSectionList(const char* name, DIZEBSectionList** list) {
  return Check(NodeExt()->ReadSectionList(CInBstr(name), list)) == S_OK;
}

LONG CZEBStorageWrapper::GetID() {
  LONG id = 0;
  Check(NodeExt()->GetID(&id));
  return id;
}

BOOL CZEBStorageWrapper::IsFileWritable() {
  platform::ComPtr<IZEBStorageWritable> writable;
  // The query bypasses Check on purpose of the result: a node without this interface cannot be
  // asked, and counts as writable instead of raising. An empty wrapper still raises in Node().
  if (FAILED(Node()->QueryInterface(IID_IZEBStorageWritable, reinterpret_cast<void**>(&writable))) || !writable)
    return TRUE;
  // A node that offers the question but cannot answer it is not taken as writable.
  LONG canWrite = FALSE;
  if (FAILED(writable->IsFileWritable(&canWrite))) return FALSE;
  return canWrite;
}

// ---- enumerated settings ----

int CZEBStorageWrapper::String2Enum(const char* text, const char* const table[]) {
  // Returns the index of the first match, or -1 for none, so of two equal entries the lower index
  // wins. The table must end with a null pointer, since the loop has no other bound. With {"Off",
  // "On", nullptr} the text "ON" gives 1 and "One" gives -1.
  if (!text || !table) return -1;
  // Both sides are cut to 32 bytes before comparing, so table entries must differ within their
  // first 32 bytes; otherwise the later one can never be found.
  constexpr size_t kCompared = 32;
  const std::string_view wanted = std::string_view(text).substr(0, kCompared);
  for (int i = 0; table[i]; ++i) {
    if (platform::EqualsNoCase(wanted, std::string_view(table[i]).substr(0, kCompared))) return i;
  }
  return -1;
}

BOOL CZEBStorageWrapper::WriteEnum(const char* name, const char* const table[], int index) {
  if (index < 0 || !table) return FALSE;
  // Walks up to the index instead of testing table[index] directly, because the index may lie
  // beyond the terminator. With {"Off", "On", nullptr} and index 5 the loop stops at entry 2 and
  // never reads further.
  for (int i = 0; i <= index; ++i) {
    if (!table[i]) return FALSE;
  }
  WriteString(name, table[index]);
  return TRUE;
}

BOOL CZEBStorageWrapper::ReadEnum(const char* name, const char* const table[], int defaultValue, int* value) {
  // Set before anything can return, so each FALSE below leaves the default in place. The pointer
  // may be null when the caller only wants to know whether a known name is stored.
  if (value) *value = defaultValue;
  std::string text;
  // With a null default ReadString reports a missing entry as FALSE; an entry stored with empty
  // text is treated the same.
  if (!ReadString(name, text, nullptr) || text.empty()) return FALSE;
  const int index = String2Enum(text.c_str(), table);
  if (index < 0) return FALSE;
  if (value) *value = index;
  return TRUE;
}

int CZEBStorageWrapper::ReadEnum(const char* name, const char* const table[], int defaultValue) {
  int value = defaultValue;
  // The result is dropped because value already holds the default in the cases that return FALSE.
  ReadEnum(name, table, defaultValue, &value);
  return value;
}

// ---- composite settings ----

BOOL CZEBStorageWrapper::WriteWindowPlacement(const char* name, const WINDOWPLACEMENT& placement) {
  // The text has top before left, unlike the member order of RECT, and ReadWindowPlacement relies
  // on it. Show command 1 with left 10, top 20, right 810 and bottom 620 is stored as
  // "1,20,10,620,810". The flags and the minimized and maximized positions are not stored.
  const RECT& rc = placement.rcNormalPosition;
  return WriteString(name,
                     Joined({static_cast<LONG>(placement.showCmd), rc.top, rc.left, rc.bottom, rc.right}).c_str());
}

BOOL CZEBStorageWrapper::ReadWindowPlacement(const char* name, WINDOWPLACEMENT& placement) {
  std::string text;
  // Nothing in the placement has changed yet at this point; a FALSE from the loop below may leave
  // it partly filled.
  if (!ReadString(name, text, nullptr)) return FALSE;
  // Show command, then the normal rectangle's top, left, bottom and right; each field is
  // assigned as soon as its piece converts.
  CStrSep pieces(text.c_str(), ",");
  RECT& rc = placement.rcNormalPosition;
  std::string piece;
  for (int field = 0; field < 5; ++field) {
    LONG value = 0;
    // Empty pieces are not skipped, so a gap in the text cannot shift later numbers into the wrong
    // field. If the third piece does not convert, the show command and top are already replaced;
    // callers who need all or nothing should read into a copy. Pieces after the fifth are ignored.
    if (!NextPiece(pieces, piece) || !StrVal(piece.c_str(), &value, NumTypeDetect)) return FALSE;
    switch (field) {
      case 0: placement.showCmd = static_cast<UINT>(value); break;
      case 1: rc.top = value; break;
      case 2: rc.left = value; break;
      case 3: rc.bottom = value; break;
      default: rc.right = value; break;
    }
  }
  return TRUE;
}

BOOL CZEBStorageWrapper::WriteColor(const char* name, ULONG color) {
  // Stored in decimal as red, green, blue. A COLORREF keeps red in its lowest byte, so 0x000080FF
  // is written as "255,128,0".
  return WriteString(name, Joined({GetRValue(color), GetGValue(color), GetBValue(color)}).c_str());
}

BOOL CZEBStorageWrapper::ReadColor(const char* name, ULONG& color) {
  std::string text;
  if (!ReadString(name, text, nullptr)) return FALSE;
  CStrSep pieces(text.c_str(), ",");
  // The parts are gathered here first, so color changes only after all three have converted.
  LONG parts[3] = {};
  std::string piece;
  for (LONG& part : parts) {
    if (!NextPiece(pieces, piece)) return FALSE;
    // Blanks around a number are removed before converting, which lets hand-written text such as
    // "255, 128, 0" be read.
    const std::string trimmed(platform::Trim(piece));
    if (!StrVal(trimmed.c_str(), &part, NumTypeDetect)) return FALSE;
  }
  // The casts keep only the low eight bits and do not clamp: 300 becomes 44 and -1 becomes 255.
  color = RGB(static_cast<BYTE>(parts[0]), static_cast<BYTE>(parts[1]), static_cast<BYTE>(parts[2]));
  return TRUE;
}

BOOL CZEBStorageWrapper::WriteFont(const char* name, const LOGFONT& font) {
  // FormatFontText and ParseFontText share the text format, so a change to one must be matched in
  // the other for stored fonts to stay readable.
  return WriteString(name, FormatFontText(font).c_str());
}

BOOL CZEBStorageWrapper::ReadFont(const char* name, LOGFONT& font) {
  std::string text;
  if (!ReadString(name, text, nullptr)) return FALSE;
  return ParseFontText(text.c_str(), font, false);
}

BOOL CZEBStorageWrapper::AttachTo(Win32Ext::CStorage& target) {
  // Uses the pointer directly instead of Node(), so an empty wrapper yields FALSE and not an
  // exception. A node that offers no IStorage is answered the same way.
  if (!m_pStorage) return FALSE;
  IStorage* storage = nullptr;
  if (FAILED(m_pStorage->QueryInterface(IID_IStorage, reinterpret_cast<void**>(&storage))) || !storage) return FALSE;
  // No Release follows, since the reference gained by the query now belongs to target. The wrapper
  // keeps its own reference to the node.
  return target.Attach(storage);  // adopts the reference
}

// ---------------------------------------------------------------------------------------------
// CZEBStorageEnumWrapper

CZEBStorageEnumWrapper::CZEBStorageEnumWrapper(const CZEBStorageEnumWrapper& other)
    : m_pEnum(AddRefed(other.m_pEnum)), m_pEnumExt(AddRefed(other.m_pEnumExt)) {}

CZEBStorageEnumWrapper& CZEBStorageEnumWrapper::operator=(const CZEBStorageEnumWrapper& other) {
  if (this != &other) {
    // Only the pointers are copied, so both wrappers then walk the same enumerator: a GetNextKey
    // on one also moves the position of the other.
    DIZEBStorageEnum* enumerator = AddRefed(other.m_pEnum);
    IZEBStorageEnum* ext = AddRefed(other.m_pEnumExt);
    Destroy();
    m_pEnum = enumerator;
    m_pEnumExt = ext;
  }
  return *this;
}

CZEBStorageEnumWrapper::~CZEBStorageEnumWrapper() { Destroy(); }

void CZEBStorageEnumWrapper::Destroy() {
  // Both pointers must go together; an extended pointer left behind would make GetNextElement
  // continue on the previous enumerator.
  ReleaseAndClear(m_pEnum);
  ReleaseAndClear(m_pEnumExt);
}

CZEBStorageEnumWrapper::operator DIZEBStorageEnum**() {
  // Clears the cached extended interface as well, so it is queried afresh from whatever enumerator
  // the callee stores.
  Destroy();
  return &m_pEnum;
}

DIZEBStorageEnum* CZEBStorageEnumWrapper::Enumerator() const { return ZEBWrapper::Held(m_pEnum); }

void CZEBStorageEnumWrapper::GetName(std::string& name) {
  platform::Bstr text;
  Check(Enumerator()->GetName(&text));
  name = text.Utf8();
}

void CZEBStorageEnumWrapper::Reset() { Check(Enumerator()->Reset()); }

BOOL CZEBStorageEnumWrapper::GetNextKey(std::string& name) {
  platform::Bstr text;
  // FALSE ends a loop over the keys and leaves name at the last key delivered. An actual failure
  // raises, so it cannot be mistaken for the end.
  if (Check(Enumerator()->GetNextKey(&text)) != S_OK) return FALSE;
  name = text.Utf8();
  return TRUE;
}

BOOL CZEBStorageEnumWrapper::GetNextEntry(std::string& name) {
  platform::Bstr text;
  if (Check(Enumerator()->GetNextEntry(&text)) != S_OK) return FALSE;
  name = text.Utf8();
  return TRUE;
}

BOOL CZEBStorageEnumWrapper::CanEnumKeys() {
  LONG can = FALSE;
  Check(Enumerator()->CanEnumKeys(&can));
  return can;
}

BOOL CZEBStorageEnumWrapper::GetNextElement(int& isKey, std::string& name) {
  DIZEBStorageEnum* enumerator = Enumerator();
  // Queried at the first call and kept for the rest of the walk. Enumerator() above has already
  // raised if the wrapper is empty.
  if (!m_pEnumExt)
    Check(enumerator->QueryInterface(IID_IZEBStorageEnum, reinterpret_cast<void**>(&m_pEnumExt)));
  LONG key = 0;
  platform::Bstr text;
  if (Check(m_pEnumExt->GetNextElement(&key, &text)) != S_OK) return FALSE;
  // Both outputs are written only for S_OK, so at the end they still describe the previous
  // element.
  isKey = key;
  name = text.Utf8();
  return TRUE;
}

// ---------------------------------------------------------------------------------------------
// CZEBStorageWrapperWithEvents

KRV_DISPATCH_TABLE(CZEBStorageWrapperWithEvents) {
  // Built once, on first use, and shared by all sinks of this class. Invoke finds handlers here,
  // so a new event needs an entry as well as a method; without one it is silently accepted and
  // dropped.
  static const platform::DispatchTable table{
      platform::DispMethod("EntryWritten", DISPID_EntryWritten, &CZEBStorageWrapperWithEvents::OnEntryWritten),
      platform::DispMethod("EntryRemoved", DISPID_EntryRemoved, &CZEBStorageWrapperWithEvents::OnEntryRemoved),
      platform::DispMethod("KeyRemoved", DISPID_KeyRemoved, &CZEBStorageWrapperWithEvents::OnKeyRemoved)};
  return table;
}

CZEBStorageWrapperWithEvents& CZEBStorageWrapperWithEvents::operator=(const CZEBStorageWrapperWithEvents& other) {
  // The connection itself is not copied: after assignment this object must call AdviseEvents to
  // hear from the new node. Assigning an object to itself returns before Destroy and keeps its
  // connection.
  CZEBStorageWrapper::operator=(other);  // ends this object's connection through Destroy
  return *this;
}

// The connection has to end here, because the base destructor runs only the base Destroy and the
// node would keep a pointer to a destroyed sink.
CZEBStorageWrapperWithEvents::~CZEBStorageWrapperWithEvents() { CZEBStorageWrapperWithEvents::Destroy(); }

void CZEBStorageWrapperWithEvents::Destroy() {
  // Must come before the base Destroy, which clears the node pointer that Unadvise needs.
  UnadviseEvents();
  CZEBStorageWrapper::Destroy();
}

BOOL CZEBStorageWrapperWithEvents::AdviseEvents() {
  // FALSE also covers a sink that is already connected, so it does not prove that no events will
  // arrive. Refusing a second connection keeps the one cookie from being overwritten.
  if (m_bAdvised || !m_pStorage) return FALSE;
  DWORD cookie = 0;
  if (FAILED(platform::Advise(m_pStorage, static_cast<IDispatch*>(this), DIID__DZEBStorageEvents, &cookie)))
    return FALSE;
  // Recorded only after success, so m_bAdvised and a usable cookie belong together.
  m_dwCookie = cookie;
  m_bAdvised = TRUE;
  return TRUE;
}

void CZEBStorageWrapperWithEvents::UnadviseEvents() {
  if (!m_bAdvised) return;
  // Unadvise gets a copy of the cookie. The members are reset afterwards whatever it returns, so
  // calling this again does nothing.
  DWORD cookie = m_dwCookie;
  if (m_pStorage) platform::Unadvise(m_pStorage, DIID__DZEBStorageEvents, &cookie);
  m_dwCookie = 0;
  m_bAdvised = FALSE;
}

HRESULT CZEBStorageWrapperWithEvents::OnEntryWritten(BSTR name) {
  // The converted name is a temporary that lives until the hook returns; an override that needs it
  // longer must copy it. The other two handlers work the same way.
  _OnEntryWritten(platform::BstrToUtf8(name).c_str());
  return S_OK;
}

HRESULT CZEBStorageWrapperWithEvents::OnEntryRemoved(BSTR name) {
  _OnEntryRemoved(platform::BstrToUtf8(name).c_str());
  return S_OK;
}

HRESULT CZEBStorageWrapperWithEvents::OnKeyRemoved(BSTR name) {
  _OnKeyRemoved(platform::BstrToUtf8(name).c_str());
  return S_OK;
}

HRESULT CZEBStorageWrapperWithEvents::QueryInterface(REFIID iid, void** object) {
  if (!object) return E_POINTER;
  // A dispinterface is called through IDispatch, so one pointer serves all three ids. No reference
  // is counted here: the sink's owner decides its lifetime, and Destroy must end the connection
  // before the object goes.
  if (iid == IID_IUnknown || iid == IID_IDispatch || iid == DIID__DZEBStorageEvents) {
    *object = static_cast<IDispatch*>(this);
    return S_OK;
  }
  *object = nullptr;
  return E_NOINTERFACE;
}

HRESULT CZEBStorageWrapperWithEvents::GetIDsOfNames(REFIID iid, LPOLESTR* names, UINT count, LCID, DISPID* ids) {
  // The locale is ignored, so event names are looked up the same way in every language.
  return platform::DispatchTableOf<CZEBStorageWrapperWithEvents>().GetIDsOfNames(iid, names, count, ids);
}

HRESULT CZEBStorageWrapperWithEvents::Invoke(DISPID id, REFIID iid, LCID, WORD flags, DISPPARAMS* params,
                                             VARIANT* result, EXCEPINFO* excepInfo, UINT* argErr) {
  const platform::DispatchTable& table = platform::DispatchTableOf<CZEBStorageWrapperWithEvents>();
  // Checked before the table's own Invoke, so that an unlisted id returns success to the node
  // instead of whatever the table would answer. Listed events go on to the matching On method and
  // from there to its hook.
  if (!table.Find(id, flags)) return S_OK;  // events this sink does not handle
  return table.Invoke(this, id, iid, flags, params, result, excepInfo, argErr);
}
