/*
 * Wraps the utility COM objects in C++ classes that take and return plain strings and integers in
 * place of BSTR, VARIANT and LONG out-parameters. CZEBUtilitiesWrapper holds the root object,
 * which creates, stores and finds objects by name. The other wrappers make their calls through
 * Disp or Direct and hand the HRESULT to Check, while the root's object calls answer 0 for a
 * failure. The CZEBInstInfoWrapper and CZEBStdioFileWrapper classes hold a second interface
 * pointer beside the one of their base class, so assignment and Destroy must treat both as a pair.
 */
#include "framework/base/comext/ZEBUtilitiesWrapper.h"

#include "platform/com/Runtime.h"

using ZEBWrapper::AddRefed;
using ZEBWrapper::Check;
using ZEBWrapper::CInBstr;
using ZEBWrapper::ReleaseAndClear;

// ---------------------------------------------------------------------------------------------
// CZEBUtilitiesWrapper

CZEBUtilitiesWrapper& CZEBUtilitiesWrapper::operator=(const CZEBUtilitiesWrapper& other) {
  if (this != &other) {
    // The new reference is taken before the old object is given up, so nothing that Destroy sets
    // off can end the life of the object being taken over.
    DIZEBUtilities* held = AddRefed(other.m_pUtilities);
    Destroy();
    m_pUtilities = held;
  }
  return *this;
}

int CZEBUtilitiesWrapper::Create(const char* progId) {
  // The object held so far is given up first, so a failed Create does not keep it. A null or empty
  // progId selects kProgId.
  Destroy();
  const std::u16string text = platform::Utf8ToUtf16(progId && *progId ? progId : kProgId);
  CLSID clsid{};
  if (CLSIDFromProgID(text.c_str(), &clsid) != S_OK) return 0;
  DIZEBUtilities* created = nullptr;
  if (CoCreateInstance(clsid, nullptr, CLSCTX_INPROC_SERVER, IID_DIZEBUtilities,
                       reinterpret_cast<void**>(&created)) != S_OK) {
    // Success codes other than S_OK count as failure here too, and such a call may still have
    // delivered a pointer that has to be released.
    if (created) created->Release();
    return 0;
  }
  m_pUtilities = created;
  return 1;
}

// The caller needs its own reference to object, because Destroy runs before the query.
int CZEBUtilitiesWrapper::Create(IUnknown* object) {
  Destroy();
  if (!object) return 0;
  DIZEBUtilities* queried = nullptr;
  if (object->QueryInterface(IID_DIZEBUtilities, reinterpret_cast<void**>(&queried)) != S_OK) {
    if (queried) queried->Release();
    return 0;
  }
  m_pUtilities = queried;
  return 1;
}

void CZEBUtilitiesWrapper::GetVersion(std::string& text) {
  platform::Bstr version;
  Check(ZEBWrapper::Held(m_pUtilities)->GetVersion(&version));
  // Reached only when Check has returned, so an exception leaves text as it was.
  text = version.Utf8();
}

// Returns 1 only for S_OK. A missing root object, any other code and a CZEBException raised while
// the arguments are built all give 0, so the caller cannot tell them apart.
int CZEBUtilitiesWrapper::CreateObject(IUnknown** object, const char* className, const char* name) {
  if (!m_pUtilities) return 0;
  try {
    platform::Variant classVariant = ZEBWrapper::TextVariant(className, false);
    return m_pUtilities->CreateObject(classVariant, CInBstr(name), object) == S_OK;
  } catch (const CZEBException&) {
    return 0;  // a text that could not be allocated
  }
}

// The name comes before the class here, the reverse of CreateObject. Both are const char*, so
// swapped arguments would still compile.
int CZEBUtilitiesWrapper::GetObject(IUnknown** object, const char* name, const char* className) {
  if (!m_pUtilities) return 0;
  try {
    platform::Variant classVariant = ZEBWrapper::TextVariant(className, false);
    return m_pUtilities->GetObject(CInBstr(name), classVariant, object) == S_OK;
  } catch (const CZEBException&) {
    return 0;
  }
}

int CZEBUtilitiesWrapper::StoreObject(const char* name, IUnknown* object) {
  if (!m_pUtilities) return 0;
  try {
    return m_pUtilities->StoreObject(CInBstr(name), object) == S_OK;
  } catch (const CZEBException&) {
    return 0;
  }
}

// Drops the result and swallows CZEBException, so the caller does not learn whether anything was
// removed.
void CZEBUtilitiesWrapper::RemoveObject(const char* name) {
  if (!m_pUtilities) return;
  try {
    m_pUtilities->RemoveObject(CInBstr(name));
  } catch (const CZEBException&) {
  }
}

// The root wrapper lives only for this call, and the new object's reference passes to the caller.
// object starts as null so that the failure branch can tell whether there is something to release,
// even when Create failed and CreateObject did not run.
IUnknown* ZEBWrapper::CreateUtilityObject(const char* className) {
  CZEBUtilitiesWrapper root;
  IUnknown* object = nullptr;
  if (!root.Create() || !root.CreateObject(&object, className, nullptr)) {
    if (object) object->Release();
    return nullptr;
  }
  return object;
}

// ---------------------------------------------------------------------------------------------
// CZEBInstInfoWrapper

CZEBInstInfoWrapper& CZEBInstInfoWrapper::operator=(const CZEBInstInfoWrapper& other) {
  if (this != &other) {
    // The second pointer is referenced before the base class changes its own, and only then
    // replaces the old one. Copying just the base part would leave Direct answering from the
    // previous object.
    IZEBInstInfo* direct = AddRefed(other.m_pInstInfo);
    CZEBUtilityWrapperT::operator=(other);
    ReleaseAndClear(m_pInstInfo);
    m_pInstInfo = direct;
  }
  return *this;
}

void CZEBInstInfoWrapper::Destroy() {
  // Direct queries only while m_pInstInfo is null, so a pointer left here would outlive a later
  // attach and serve the wrong object.
  ReleaseAndClear(m_pInstInfo);
  CZEBUtilityWrapperT::Destroy();
}

// Only looks the ProgID up and creates nothing, so 1 does not promise that Create will succeed.
int CZEBInstInfoWrapper::IsAvailable() {
  CLSID clsid{};
  return CLSIDFromProgID(platform::Utf8ToUtf16(CZEBUtilitiesWrapper::kProgId).c_str(), &clsid) == S_OK;
}

namespace {

// Calls a text getter and always assigns what came back (a null text as empty).
template <class I>
HRESULT GetText(I* object, HRESULT (I::*get)(BSTR*), std::string& text) {
  platform::Bstr value;
  const HRESULT hr = Check((object->*get)(&value));
  // Any result that Check lets through overwrites text, also a success code other than S_OK;
  // CZEBFilePathWrapper::Get differs in this.
  text = value.Utf8();
  return hr;
}

}  // namespace

void CZEBInstInfoWrapper::GetProduct(std::string& text) { GetText(Disp(), &DIZEBInstInfo::GetProduct, text); }

void CZEBInstInfoWrapper::GetRelease(std::string& text) { GetText(Disp(), &DIZEBInstInfo::GetRelease, text); }

LONG CZEBInstInfoWrapper::GetBuild() {
  LONG build = 0;
  Check(Disp()->GetBuild(&build));
  return build;
}

void CZEBInstInfoWrapper::GetUpdate(std::string& text) { GetText(Disp(), &DIZEBInstInfo::GetUpdate, text); }

void CZEBInstInfoWrapper::GetProductVersion(std::string& text) {
  GetText(Disp(), &DIZEBInstInfo::GetProductVersion, text);
}

// The numeric and the named form call the same COM method and differ only in the type of the
// variant, LONG or text. path is overwritten even when the result is 0, which means a success code
// other than S_OK.
int CZEBInstInfoWrapper::GetPath(UINT id, std::string& path) {
  DIZEBInstInfo* info = Disp();
  platform::Variant which(static_cast<LONG>(id));
  platform::Bstr value;
  const HRESULT hr = Check(info->GetPath(which, &value));
  path = value.Utf8();
  return hr == S_OK;
}

int CZEBInstInfoWrapper::GetPath(const char* name, std::string& path) {
  DIZEBInstInfo* info = Disp();
  platform::Variant which = ZEBWrapper::TextVariant(name, false);
  platform::Bstr value;
  const HRESULT hr = Check(info->GetPath(which, &value));
  path = value.Utf8();
  return hr == S_OK;
}

int CZEBInstInfoWrapper::GetUserOrAppDataPath(std::string& path) {
  // The second look-up runs only when the first returns 0; an exception from the first ends the
  // method without trying it.
  if (GetUserDataPath(path)) return 1;
  return GetAppDataPath(path);
}

int CZEBInstInfoWrapper::CheckCompReg(const char* progId) {
  DIZEBInstInfo* info = Disp();
  LONG registered = 0;
  Check(info->CheckCompReg(CInBstr(progId), &registered));
  return registered;
}

int CZEBInstInfoWrapper::CheckUserData() {
  LONG known = 0;
  Check(Disp()->CheckUserData(&known));
  return known;
}

// Runs Direct for its side effect: the interface is queried and kept now, so a failure to get it
// shows here and not in a later call.
void CZEBInstInfoWrapper::PrepareInstInfoAccess() { Direct(); }

IZEBInstInfo* CZEBInstInfoWrapper::Direct() {
  DIZEBInstInfo* info = Disp();
  if (!m_pInstInfo) {
    const HRESULT hr = info->QueryInterface(IID_IZEBInstInfo, reinterpret_cast<void**>(&m_pInstInfo));
    // The pointer is reset so that the next call queries again. No object is passed on, so for
    // E_NOINTERFACE (0x80004002, not FACILITY_ITF) the exception carries the system text.
    if (FAILED(hr)) {
      m_pInstInfo = nullptr;
      ThrowZEBException(hr, nullptr, nullptr);
    }
  }
  return m_pInstInfo;
}

// The result 1 says only that the call passed Check. path is not cleared beforehand, so it is no
// proof that a path was delivered.
int CZEBInstInfoWrapper::GetDefUserDataPath(int scope, std::string& path) {
  IZEBInstInfo* direct = Direct();
  platform::Bstr value;
  Check(direct->GetDefUserDataPath(scope, &value));
  ZEBWrapper::AssignIfNotNull(value, path);
  return 1;
}

int CZEBInstInfoWrapper::GetDefAppDataPath(std::string& path) {
  platform::Bstr value;
  Check(Direct()->GetDefAppDataPath(&value));
  ZEBWrapper::AssignIfNotNull(value, path);
  return 1;
}

int CZEBInstInfoWrapper::GetDefVokDataPath(std::string& path) {
  platform::Bstr value;
  Check(Direct()->GetDefVokDataPath(&value));
  ZEBWrapper::AssignIfNotNull(value, path);
  return 1;
}

namespace {

// One body for the three entry getters; the member pointer selects the interface method. Callers
// evaluate Direct() as an argument, so a failed query throws before anything is called.
int GetRegEntry(IZEBInstInfo* direct, HRESULT (IZEBInstInfo::*get)(LONG, BSTR*), int scope, std::string& path) {
  platform::Bstr value;
  Check((direct->*get)(scope, &value));
  ZEBWrapper::AssignIfNotNull(value, path);
  return 1;
}

int SetRegEntry(IZEBInstInfo* direct, HRESULT (IZEBInstInfo::*set)(LONG, BSTR), int scope, const char* path) {
  // The temporary string lives until the end of the full expression, which covers the call. A
  // success code other than S_OK gives 0.
  return Check((direct->*set)(scope, CInBstr(path))) == S_OK;
}

}  // namespace

int CZEBInstInfoWrapper::GetUserDataRegEntry(int scope, std::string& path) {
  return GetRegEntry(Direct(), &IZEBInstInfo::GetUserDataRegEntry, scope, path);
}

int CZEBInstInfoWrapper::GetAppDataRegEntry(int scope, std::string& path) {
  return GetRegEntry(Direct(), &IZEBInstInfo::GetAppDataRegEntry, scope, path);
}

int CZEBInstInfoWrapper::GetVokDataRegEntry(int scope, std::string& path) {
  return GetRegEntry(Direct(), &IZEBInstInfo::GetVokDataRegEntry, scope, path);
}

int CZEBInstInfoWrapper::SetUserDataRegEntry(int scope, const char* path) {
  return SetRegEntry(Direct(), &IZEBInstInfo::SetUserDataRegEntry, scope, path);
}

int CZEBInstInfoWrapper::SetAppDataRegEntry(int scope, const char* path) {
  return SetRegEntry(Direct(), &IZEBInstInfo::SetAppDataRegEntry, scope, path);
}

int CZEBInstInfoWrapper::SetVokDataRegEntry(int scope, const char* path) {
  return SetRegEntry(Direct(), &IZEBInstInfo::SetVokDataRegEntry, scope, path);
}

// folder holds either a flag or a path. It is passed by value as a plain VARIANT, so the caller's
// variant keeps the ownership and must outlive the call. The result is the number the object
// wrote, or 0 if it wrote none.
int CZEBInstInfoWrapper::CreateData(HRESULT (IZEBInstInfo::*create)(VARIANT, LONG*), const VARIANT& folder) {
  LONG done = 0;
  Check((Direct()->*create)(folder, &done));
  return done;
}

int CZEBInstInfoWrapper::CreateUserData(int flag) {
  return CreateData(&IZEBInstInfo::CreateUserData, platform::Variant(flag != 0));
}

int CZEBInstInfoWrapper::CreateUserData(const char* path) {
  // A null path means the flag form with 1. A literal 0 picks the int overload instead and passes
  // false.
  if (!path) return CreateUserData(1);
  return CreateData(&IZEBInstInfo::CreateUserData, ZEBWrapper::TextVariant(path, false));
}

int CZEBInstInfoWrapper::CreateAppData(const char* path) {
  return CreateData(&IZEBInstInfo::CreateAppData, ZEBWrapper::TextVariant(path, true));
}

int CZEBInstInfoWrapper::CreateVokData(const char* path) {
  return CreateData(&IZEBInstInfo::CreateVokData, ZEBWrapper::TextVariant(path, true));
}

// ---------------------------------------------------------------------------------------------
// CZEBStdioFileWrapper

CZEBStdioFileWrapper& CZEBStdioFileWrapper::operator=(const CZEBStdioFileWrapper& other) {
  if (this != &other) {
    IZEBStdioFile* direct = AddRefed(other.m_pFile);
    CZEBUtilityWrapperT::operator=(other);
    ReleaseAndClear(m_pFile);
    m_pFile = direct;
  }
  return *this;
}

void CZEBStdioFileWrapper::Destroy() {
  ReleaseAndClear(m_pFile);
  CZEBUtilityWrapperT::Destroy();
}

// object must not be null, and m_pFile must be empty on entry because the query writes over it
// without a release.
bool CZEBStdioFileWrapper::AttachFurther(IUnknown* object) {
  if (FAILED(object->QueryInterface(IID_IZEBStdioFile, reinterpret_cast<void**>(&m_pFile)))) {
    m_pFile = nullptr;
    return false;
  }
  return true;
}

int CZEBStdioFileWrapper::IsOpen() {
  LONG open = 0;
  Check(Disp()->IsOpen(&open));
  return open;
}

int CZEBStdioFileWrapper::Open(const char* path, int mode) {
  DIZEBStdioFile* file = Disp();
  LONG result = 0;
  // The mode goes through unchanged, and the result is the object's own answer, separate from the
  // HRESULT that Check sees.
  Check(file->Open(CInBstr(path), mode, &result));
  return result;
}

int CZEBStdioFileWrapper::Create(const char* path, int mode) {
  DIZEBStdioFile* file = Disp();
  LONG result = 0;
  Check(file->Create(CInBstr(path), mode, &result));
  return result;
}

void CZEBStdioFileWrapper::Close() { Check(Disp()->Close()); }

int CZEBStdioFileWrapper::GetReadOnly() {
  LONG readOnly = 0;
  Check(Disp()->GetReadOnly(&readOnly));
  return readOnly;
}

void CZEBStdioFileWrapper::GetPath(std::string& path) { GetText(Disp(), &DIZEBStdioFile::GetPath, path); }

void CZEBStdioFileWrapper::SetLength(ULONG length) { Check(Disp()->SetLength(static_cast<LONG>(length))); }

// The interface carries lengths as LONG, and the casts here and in SetLength undo each other:
// 3000000000 travels as -1294967296 and comes back as 3000000000.
ULONG CZEBStdioFileWrapper::GetLength() {
  LONG length = 0;
  Check(Disp()->GetLength(&length));
  return static_cast<ULONG>(length);
}

int CZEBStdioFileWrapper::ReadString(std::string& line) {
  platform::Bstr text;
  LONG ok = 0;
  Check(Disp()->ReadString(&text, &ok));
  // line keeps its old content when nothing was read. Loops must test the return value, since an
  // empty line is no sign of the end.
  if (ok) line = text.Utf8();
  return ok;
}

void CZEBStdioFileWrapper::WriteString(const char* text) {
  DIZEBStdioFile* file = Disp();
  Check(file->WriteString(CInBstr(text)));
}

void CZEBStdioFileWrapper::Flush() { Check(Disp()->Flush()); }

int CZEBStdioFileWrapper::OpenExt(const char* path, ULONG flags) {
  IZEBStdioFile* file = Direct();
  LONG result = 0;
  Check(file->OpenExt(CInBstr(path), flags, &result));
  return result;
}

// buffer must have room for count bytes. The result is the number the object reports as read, so
// use that and not count.
ULONG CZEBStdioFileWrapper::Read(ULONG count, BYTE* buffer) {
  ULONG read = 0;
  Check(Direct()->Read(count, buffer, &read));
  return read;
}

void CZEBStdioFileWrapper::Write(ULONG count, const BYTE* buffer) { Check(Direct()->Write(count, buffer)); }

ULONG CZEBStdioFileWrapper::GetPosition() {
  ULONG position = 0;
  Check(Direct()->GetPosition(&position));
  return position;
}

// offset is signed, so it can point backwards; the result is the position the object reports after
// the move.
ULONG CZEBStdioFileWrapper::Seek(LONG offset, ULONG origin) {
  ULONG position = 0;
  Check(Direct()->Seek(offset, origin, &position));
  return position;
}

// ---------------------------------------------------------------------------------------------
// CZEBFilePathWrapper

void CZEBFilePathWrapper::Get(HRESULT (DIZEBFilePath::*get)(BSTR*), std::string& text) {
  platform::Bstr value;
  // Only S_OK assigns; with another success code text keeps its old value.
  if (Check((Disp()->*get)(&value)) == S_OK) text = value.Utf8();
}

void CZEBFilePathWrapper::Set(HRESULT (DIZEBFilePath::*set)(BSTR), const char* text) {
  DIZEBFilePath* path = Disp();
  Check((path->*set)(CInBstr(text)));
}

int CZEBFilePathWrapper::Test(HRESULT (DIZEBFilePath::*test)(LONG*)) {
  LONG result = 0;
  Check((Disp()->*test)(&result));
  return result;
}

void CZEBFilePathWrapper::DirUp() { Check(Disp()->DirUp()); }

// Not a property, but it takes one string like the setters, so Set can make the call.
void CZEBFilePathWrapper::DirDown(const char* name) { Set(&DIZEBFilePath::DirDown, name); }

int CZEBFilePathWrapper::AddRelPath(const char* path) {
  DIZEBFilePath* filePath = Disp();
  LONG result = 0;
  Check(filePath->AddRelPath(CInBstr(path), &result));
  return result;
}

int CZEBFilePathWrapper::ResolvePath(const char* path, IUnknown* object) {
  DIZEBFilePath* filePath = Disp();
  LONG result = 0;
  Check(filePath->ResolvePath(CInBstr(path), object, &result));
  return result;
}

// ---------------------------------------------------------------------------------------------
// CZEBStringTableWrapper

UINT CZEBStringTableWrapper::GetSize() {
  ULONG size = 0;
  Check(Disp()->GetSize(&size));
  return size;
}

void CZEBStringTableWrapper::Clear() { Check(Disp()->Clear()); }

// Shared by the index and the key look-up. A result of 0 leaves text untouched.
int CZEBStringTableWrapper::GetStringAt(const VARIANT& key, std::string& text) {
  platform::Bstr value;
  if (Check(Disp()->GetString(key, &value)) != S_OK) return 0;
  text = value.Utf8();
  return 1;
}

// The index travels as a LONG variant and a key as text, so index 3 and key "3" reach the table as
// different variants.
int CZEBStringTableWrapper::GetString(UINT index, std::string& text) {
  return GetStringAt(platform::Variant(static_cast<LONG>(index)), text);
}

int CZEBStringTableWrapper::GetString(const char* key, std::string& text) {
  return GetStringAt(ZEBWrapper::TextVariant(key, false), text);
}

// The text comes first and the key second, while SetString takes the key first; both are const
// char*, so the compiler does not catch a mix-up.
void CZEBStringTableWrapper::AddString(const char* text, const char* key) {
  DIZEBStringTable* table = Disp();
  platform::Variant keyVariant = ZEBWrapper::TextVariant(key, true);
  Check(table->AddString(CInBstr(text), keyVariant));
}

void CZEBStringTableWrapper::RemoveStringAt(const VARIANT& key) { Check(Disp()->RemoveString(key)); }

void CZEBStringTableWrapper::RemoveString(UINT index) { RemoveStringAt(platform::Variant(static_cast<LONG>(index))); }

void CZEBStringTableWrapper::RemoveString(const char* key) { RemoveStringAt(ZEBWrapper::TextVariant(key, false)); }

// key stays owned by the caller, whose temporary variant lives until this call has returned.
void CZEBStringTableWrapper::SetStringAt(const VARIANT& key, const char* text) {
  DIZEBStringTable* table = Disp();
  Check(table->SetString(key, CInBstr(text)));
}

void CZEBStringTableWrapper::SetString(UINT index, const char* text) {
  SetStringAt(platform::Variant(static_cast<LONG>(index)), text);
}

void CZEBStringTableWrapper::SetString(const char* key, const char* text) {
  SetStringAt(ZEBWrapper::TextVariant(key, false), text);
}
