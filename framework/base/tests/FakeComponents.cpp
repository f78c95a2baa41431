// The bodies of the fake components, the fake utilities root object and its utility objects.
#include "framework/base/tests/FakeComponents.h"

namespace fakes {

// Supplies the in-memory fakes that wrapper tests talk to, driven by public fields that a test
// sets beforehand and reads afterwards. The component records operations by name, answers one
// preset result and fires events to its connected sinks. The utilities root creates the other
// fakes by class name and can keep them under a name, so later requests for that name reach the
// same object and its state. Texts leave through GiveText as BSTRs that the caller must free, and
// S_FALSE commonly reports "no" or "not found", so a plain SUCCEEDED check cannot tell it from
// S_OK.
ULONG RefCount(IUnknown* object) {
  object->AddRef();
  return object->Release();
}

HRESULT GiveText(const std::string& text, BSTR* out) {
  if (!out) return E_POINTER;
  return platform::Bstr(text).CopyTo(out);
}

// The call is recorded before the arguments are checked, so a rejected call shows up in calls too.
// description is optional, but a null name gives E_POINTER even when result is a failure.
HRESULT CFakeComponent::GetName(BSTR* description, BSTR* name) {
  calls.push_back("GetName");
  if (!name) return E_POINTER;
  if (FAILED(result)) return result;
  if (description) GiveText("A component for tests", description);
  GiveText("Fake", name);
  return result;
}

// info is cleared whatever result says, as no version object is ever handed out. GiveText's own
// answer is dropped, so a null text does not change the returned code.
HRESULT CFakeComponent::GetVersion(IZEBVersionInfo** info, BSTR* text) {
  calls.push_back("GetVersion");
  if (info) *info = nullptr;
  if (SUCCEEDED(result)) GiveText("Fake V4.5", text);
  return result;
}

HRESULT CFakeComponent::ShowAbout(HWND) { return Call("ShowAbout"); }

HRESULT CFakeComponent::SetLogLevel(ULONG level, IZEBLogSink*) {
  logLevel = level;
  return Call("SetLogLevel");
}

HRESULT CFakeComponent::SetErrorInfoSink(IZEBErrorInfoSink*) { return Call("SetErrorInfoSink"); }

// The value is filled before Call records the name, and a failing result leaves changed untouched.
HRESULT CFakeComponent::ShowSetup(HWND, LONG* changed) {
  if (changed && SUCCEEDED(result)) *changed = 1;
  return Call("ShowSetup");
}

// Answers ten times the id, so ids 3 and 7 give 30 and 70 and a test can tell whether values came
// back in the right order. With a failing result the loop never starts and values stays as it was.
HRESULT CFakeComponent::QueryCapabilities(ULONG count, ULONG* ids, ULONG* values) {
  for (ULONG i = 0; i < count && SUCCEEDED(result); ++i) values[i] = ids[i] * 10;
  return Call("QueryCapabilities");
}

HRESULT CFakeComponent::Init(VARIANT setup1, VARIANT setup2, IUnknown* host) {
  // Both sources are turned into text at once, because the caller may clear its VARIANTs after the
  // call. They are recorded even when result makes Init fail.
  setup[0] = Describe(setup1);
  setup[1] = Describe(setup2);
  // Kept as a plain pointer without a reference, so it is good for comparing identity but must not
  // be used once the caller has let go of the host.
  initHost = host;
  // Sinks hear OnInit only on success, and before "Init" enters calls, so a handler that looks at
  // calls does not find it yet.
  if (SUCCEEDED(result)) events.Fire([](_IZEBComponentEvents* sink) { return sink->OnInit(); });
  return Call("Init");
}

HRESULT CFakeComponent::Cleanup() {
  // Unlike OnInit, this event goes out even when result is a failure. The command sequence and
  // test events below behave the same way.
  events.Fire([](_IZEBComponentEvents* sink) { return sink->OnCleanup(); });
  return Call("Cleanup");
}

HRESULT CFakeComponent::IsInitialized() { return Call("IsInitialized"); }

HRESULT CFakeComponent::RestoreSettings() { return Call("RestoreSettings"); }

HRESULT CFakeComponent::StoreSettings() { return Call("StoreSettings"); }

HRESULT CFakeComponent::BeginCmdSequence() {
  events.Fire([](_IZEBComponentEvents* sink) { return sink->OnBeginCmdSequence(); });
  return Call("BeginCmdSequence");
}

HRESULT CFakeComponent::EndCmdSequence() {
  events.Fire([](_IZEBComponentEvents* sink) { return sink->OnEndCmdSequence(); });
  return Call("EndCmdSequence");
}

HRESULT CFakeComponent::ShowDiagSetup(HWND) { return Call("ShowDiagSetup"); }

HRESULT CFakeComponent::Test_IZEBComponent() {
  events.Fire([](_IZEBComponentEvents* sink) { return sink->OnTestZEBComponent(); });
  return Call("Test_IZEBComponent");
}

std::string CFakeComponent::Describe(const VARIANT& v) {
  if (v.vt == VT_EMPTY) return "empty";
  if (v.vt == VT_BSTR) return "text:" + platform::BstrToUtf8(v.bstrVal);
  // The number is the address held in byref, printed in decimal. It is where the caller keeps its
  // interface pointer, not the interface pointer itself, so a test must compare it with that
  // address.
  if (v.vt == (VT_UNKNOWN | VT_BYREF)) return "object:" + std::to_string(reinterpret_cast<uintptr_t>(v.byref));
  return "other:" + std::to_string(v.vt);
}

// Shared tail of the component's operations: it records the name and returns result. Operations
// that fire events or fill values do so first, so calls lists them in order of completion.
HRESULT CFakeComponent::Call(const char* name) {
  calls.push_back(name);
  return result;
}

HRESULT CFakeInstInfo::GetProduct(BSTR* text) { return GiveText("Korvan", text); }

HRESULT CFakeInstInfo::GetRelease(BSTR* text) { return GiveText("4.5", text); }

HRESULT CFakeInstInfo::GetBuild(LONG* build) {
  *build = 1203;
  return S_OK;
}

HRESULT CFakeInstInfo::GetUpdate(BSTR* text) {
  *text = nullptr;
  return S_FALSE;
}

// Numbers and names share one map: VT_I4 2 looks up "#2", while a VT_BSTR is looked up as its own
// text, with case significant. Other variant types give E_INVALIDARG. A missing key gives S_FALSE
// and leaves the caller's BSTR unset.
HRESULT CFakeInstInfo::GetPath(VARIANT path, BSTR* result) {
  std::string key;
  if (path.vt == VT_I4) {
    key = "#" + std::to_string(path.lVal);
  } else if (path.vt == VT_BSTR) {
    key = platform::BstrToUtf8(path.bstrVal);
  } else {
    return E_INVALIDARG;
  }
  auto found = paths.find(key);
  if (found == paths.end()) return S_FALSE;
  return GiveText(found->second, result);
}

// Compares the whole ProgID, case included, and stores 1 or 0 rather than VARIANT_TRUE. Nothing is
// looked up in the registry.
HRESULT CFakeInstInfo::CheckCompReg(BSTR progId, LONG* registered) {
  *registered = platform::BstrToUtf8(progId) == "KRV.Korvan.4.5";
  return *registered ? S_OK : S_FALSE;
}

HRESULT CFakeInstInfo::GetProductVersion(BSTR* text) { return GiveText("4.5", text); }

// Reads the same "#2" entry that GetPath serves for number 2, so adding that path makes both
// methods report success.
HRESULT CFakeInstInfo::CheckUserData(LONG* known) {
  *known = paths.count("#2") != 0;
  return *known ? S_OK : S_FALSE;
}

HRESULT CFakeInstInfo::GetDefUserDataPath(LONG personal, BSTR* path) {
  return GiveText(personal ? "/home/user/Quendra/Korvan" : "/srv/Quendra/Korvan", path);
}

HRESULT CFakeInstInfo::GetDefAppDataPath(BSTR* path) { return GiveText("/srv/Quendra/Korvan", path); }

HRESULT CFakeInstInfo::GetDefVokDataPath(BSTR* path) { return GiveText("/srv/Quendra", path); }

HRESULT CFakeInstInfo::GetUserDataRegEntry(LONG currentUser, BSTR* path) {
  return GetEntry("UserData", currentUser, path);
}

HRESULT CFakeInstInfo::SetUserDataRegEntry(LONG currentUser, BSTR path) {
  return SetEntry("UserData", currentUser, path);
}

HRESULT CFakeInstInfo::GetAppDataRegEntry(LONG currentUser, BSTR* path) {
  return GetEntry("AppData", currentUser, path);
}

HRESULT CFakeInstInfo::SetAppDataRegEntry(LONG currentUser, BSTR path) {
  return SetEntry("AppData", currentUser, path);
}

HRESULT CFakeInstInfo::GetVokDataRegEntry(LONG currentUser, BSTR* path) {
  return GetEntry("VokData", currentUser, path);
}

HRESULT CFakeInstInfo::SetVokDataRegEntry(LONG currentUser, BSTR path) {
  return SetEntry("VokData", currentUser, path);
}

HRESULT CFakeInstInfo::CreateUserData(VARIANT folder, LONG* created) { return Made("UserData", folder, created); }

HRESULT CFakeInstInfo::CreateAppData(VARIANT folder, LONG* created) { return Made("AppData", folder, created); }

HRESULT CFakeInstInfo::CreateVokData(VARIANT folder, LONG* created) { return Made("VokData", folder, created); }

// The scope is part of the key as a decimal number, so scope 1 with "UserData" reads "1:UserData",
// and scopes 1 and -1 are different entries. A test can seed a "0:" entry directly in entries and
// read it here, although SetEntry refuses to write one.
HRESULT CFakeInstInfo::GetEntry(const char* name, LONG scope, BSTR* path) {
  auto found = entries.find(std::to_string(scope) + ":" + name);
  if (found == entries.end()) return S_FALSE;
  return GiveText(found->second, path);
}

HRESULT CFakeInstInfo::SetEntry(const char* name, LONG scope, BSTR path) {
  if (scope == 0) return S_FALSE;  // the machine's key is not writable here
  entries[std::to_string(scope) + ":" + name] = platform::BstrToUtf8(path);
  return S_OK;
}

// Records how the folder argument arrived and creates nothing on disk. A VT_BSTR "/x" for user
// data becomes "UserData:text:/x", and types without a case of their own become "other".
HRESULT CFakeInstInfo::Made(const char* kind, const VARIANT& folder, LONG* created) {
  std::string how = "other";
  if (folder.vt == VT_EMPTY) how = "empty";
  if (folder.vt == VT_BSTR) how = "text:" + platform::BstrToUtf8(folder.bstrVal);
  // Only VARIANT_TRUE, which is -1, counts as true. A caller that passes 1 in boolVal is recorded
  // as "false", which exposes a wrongly converted bool.
  if (folder.vt == VT_BOOL) how = folder.boolVal == VARIANT_TRUE ? "true" : "false";
  made.push_back(std::string(kind) + ":" + how);
  *created = 1;
  return S_OK;
}

// There is no separate open flag: a file counts as open while path holds text, which is why Close
// just clears path.
HRESULT CFakeStdioFile::IsOpen(LONG* open) {
  *open = !path.empty();
  return *open ? S_OK : S_FALSE;
}

// Starts line reading again from the first line but keeps lines, so a test can fill them before
// the wrapper opens the file. The byte content used by Read and Write is separate and stays
// untouched.
HRESULT CFakeStdioFile::Open(BSTR file, LONG readOnlyFlag, LONG* result) {
  path = platform::BstrToUtf8(file);
  readOnly = readOnlyFlag;
  next = 0;
  *result = 1;
  return S_OK;
}

HRESULT CFakeStdioFile::Create(BSTR file, LONG, LONG* result) {
  path = platform::BstrToUtf8(file);
  lines.clear();
  *result = 1;
  return S_OK;
}

// Leaves lines and bytes in place, so a test can still inspect what was written after the wrapper
// has closed the file.
HRESULT CFakeStdioFile::Close() {
  path.clear();
  return S_OK;
}

HRESULT CFakeStdioFile::GetReadOnly(LONG* flag) {
  *flag = readOnly;
  return readOnly ? S_OK : S_FALSE;
}

HRESULT CFakeStdioFile::GetPath(BSTR* file) { return GiveText(path, file); }

// Growing adds zero bytes and shrinking drops the tail. position is not moved, so it may end up
// beyond the content, where Read finds nothing.
HRESULT CFakeStdioFile::SetLength(LONG length) {
  bytes.resize(static_cast<size_t>(length));
  return S_OK;
}

HRESULT CFakeStdioFile::GetLength(LONG* length) {
  *length = static_cast<LONG>(bytes.size());
  return S_OK;
}

// The end of the lines is reported through ok, not through the return code: after the last line
// the caller gets ok 0, an empty text and S_OK. next advances only when a line was handed out.
HRESULT CFakeStdioFile::ReadString(BSTR* line, LONG* ok) {
  *ok = next < lines.size();
  return GiveText(*ok ? lines[next++] : std::string(), line);
}

HRESULT CFakeStdioFile::WriteString(BSTR text) {
  lines.push_back(platform::BstrToUtf8(text));
  return S_OK;
}

HRESULT CFakeStdioFile::Flush() { return E_ACCESSDENIED; }

HRESULT CFakeStdioFile::OpenExt(BSTR file, ULONG flags, LONG* result) {
  path = platform::BstrToUtf8(file);
  openFlags = flags;
  *result = 1;
  return S_OK;
}

// Copies up to count bytes and moves position along. With 3 bytes left and a count of 4, read
// becomes 3 and the answer is still S_OK, so callers must look at read to notice the end.
HRESULT CFakeStdioFile::Read(ULONG count, BYTE* buffer, ULONG* read) {
  *read = 0;
  while (*read < count && position < bytes.size()) buffer[(*read)++] = bytes[position++];
  return S_OK;
}

// Appends at the end whatever position is, and does not move it.
HRESULT CFakeStdioFile::Write(ULONG count, const BYTE* buffer) {
  bytes.insert(bytes.end(), buffer, buffer + count);
  return S_OK;
}

HRESULT CFakeStdioFile::GetPosition(ULONG* where) {
  *where = position;
  return S_OK;
}

// Origin 0 counts from the start, 1 from the current position and other values from the end. With
// 10 bytes, origin 2 and offset -3 lead to position 7. The base is signed so that negative offsets
// work.
HRESULT CFakeStdioFile::Seek(LONG offset, ULONG origin, ULONG* where) {
  const LONG base = origin == 0 ? 0 : origin == 1 ? static_cast<LONG>(position) : static_cast<LONG>(bytes.size());
  position = static_cast<ULONG>(base + offset);
  *where = position;
  return S_OK;
}

HRESULT CFakeFilePath::GetPath(BSTR* out) { return Get("Path", out); }

HRESULT CFakeFilePath::SetPath(BSTR text) { return Set("Path", text); }

// Looks just at the "Path" text. Before a path is set that text is empty, so this answers S_FALSE
// and IsRelPath answers S_OK.
HRESULT CFakeFilePath::IsFullPath(LONG* result) { return Test(parts["Path"].starts_with("/"), result); }

HRESULT CFakeFilePath::IsRelPath(LONG* result) { return Test(!parts["Path"].starts_with("/"), result); }

HRESULT CFakeFilePath::GetHost(BSTR* out) { return Get("Host", out); }

HRESULT CFakeFilePath::SetHost(BSTR text) { return Set("Host", text); }

HRESULT CFakeFilePath::GetDrive(BSTR* out) { return Get("Drive", out); }

HRESULT CFakeFilePath::SetDrive(BSTR text) { return Set("Drive", text); }

HRESULT CFakeFilePath::GetDir(BSTR* out) { return Get("Dir", out); }

HRESULT CFakeFilePath::SetDir(BSTR text) { return Set("Dir", text); }

HRESULT CFakeFilePath::GetFile(BSTR* out) { return Get("File", out); }

HRESULT CFakeFilePath::SetFile(BSTR text) { return Set("File", text); }

HRESULT CFakeFilePath::GetExt(BSTR* out) { return Get("Ext", out); }

HRESULT CFakeFilePath::SetExt(BSTR text) { return Set("Ext", text); }

HRESULT CFakeFilePath::GetFolder(BSTR* out) { return Get("Folder", out); }

HRESULT CFakeFilePath::SetFolder(BSTR text) { return Set("Folder", text); }

HRESULT CFakeFilePath::GetFileName(BSTR* out) { return Get("FileName", out); }

HRESULT CFakeFilePath::SetFileName(BSTR text) { return Set("FileName", text); }

// Answers no for any path, without touching the file system.
HRESULT CFakeFilePath::ExistFile(LONG* result) { return Test(false, result); }

HRESULT CFakeFilePath::DirUp() {
  calls.push_back("DirUp");
  return S_OK;
}

HRESULT CFakeFilePath::DirDown(BSTR name) {
  calls.push_back("DirDown:" + platform::BstrToUtf8(name));
  return S_OK;
}

// Records the request but leaves parts as they are. The answer depends on length alone: 260 UTF-16
// units pass and 261 give S_FALSE. A null BSTR has length 0 and passes.
HRESULT CFakeFilePath::AddRelPath(BSTR path, LONG* result) {
  calls.push_back("AddRelPath:" + platform::BstrToUtf8(path));
  return Test(SysStringLen(path) <= 260, result);
}

// Has its own part, not derived from "Folder". No setter writes it, so a test puts the text into
// parts directly.
HRESULT CFakeFilePath::GetFolderNoSlash(BSTR* out) { return Get("FolderNoSlash", out); }

// Succeeds exactly when a source object is passed, which lets a test check that the wrapper
// forwards it.
HRESULT CFakeFilePath::ResolvePath(BSTR path, IUnknown* source, LONG* result) {
  calls.push_back("ResolvePath:" + platform::BstrToUtf8(path));
  return Test(source != nullptr, result);
}

// Parts are independent texts: setting "Path" does not split it into drive, folder or file.
// Looking up a part that was never set adds it as empty.
HRESULT CFakeFilePath::Get(const char* part, BSTR* out) {
  const std::string& text = parts[part];
  HRESULT hr = GiveText(text, out);
  return FAILED(hr) ? hr : text.empty() ? S_FALSE : S_OK;
}

HRESULT CFakeFilePath::Set(const char* part, BSTR text) {
  parts[part] = platform::BstrToUtf8(text);
  return S_OK;
}

HRESULT CFakeFilePath::Test(bool value, LONG* result) {
  *result = value;
  return value ? S_OK : S_FALSE;
}

HRESULT CFakeStringTable::GetSize(ULONG* size) {
  *size = static_cast<ULONG>(entries.size());
  return S_OK;
}

HRESULT CFakeStringTable::Clear() {
  entries.clear();
  return S_OK;
}

HRESULT CFakeStringTable::GetString(VARIANT key, BSTR* text) {
  auto entry = Find(key);
  if (entry == entries.end()) return S_FALSE;
  return GiveText(entry->second, text);
}

// The key must be a text or VT_EMPTY, so a number is refused here although lookups accept one.
// Duplicate keys are stored as well, and a lookup by key then finds the first.
HRESULT CFakeStringTable::AddString(BSTR text, VARIANT key) {
  if (key.vt != VT_EMPTY && key.vt != VT_BSTR) return E_INVALIDARG;
  entries.emplace_back(key.vt == VT_BSTR ? platform::BstrToUtf8(key.bstrVal) : "", platform::BstrToUtf8(text));
  return S_OK;
}

HRESULT CFakeStringTable::RemoveString(VARIANT key) {
  auto entry = Find(key);
  if (entry == entries.end()) return S_FALSE;
  // Later entries move down one position, so after removing position 0 the text formerly at 1 is
  // found at 0.
  entries.erase(entry);
  return S_OK;
}

HRESULT CFakeStringTable::SetString(VARIANT key, BSTR text) {
  auto entry = Find(key);
  if (entry == entries.end()) return S_FALSE;
  entry->second = platform::BstrToUtf8(text);
  return S_OK;
}

// Returns the end iterator for an unknown key, a position outside 0 to size - 1 or an unsupported
// variant type, and callers must test for it before using the entry. Adding or erasing entries
// invalidates the iterator.
std::vector<std::pair<std::string, std::string>>::iterator CFakeStringTable::Find(const VARIANT& key) {
  if (key.vt == VT_BSTR) {
    const std::string wanted = platform::BstrToUtf8(key.bstrVal);
    for (auto it = entries.begin(); it != entries.end(); ++it) {
      if (platform::EqualsNoCase(it->first, wanted)) return it;
    }
    return entries.end();
  }
  if (key.vt == VT_I4 && key.lVal >= 0 && static_cast<size_t>(key.lVal) < entries.size())
    return entries.begin() + key.lVal;
  return entries.end();
}

HRESULT CFakeUtilities::GetVersion(BSTR* text) { return GiveText("Fake Utilities V2.6.13", text); }

// Creates the object and passes it on as IUnknown. GetUnknown picks one identity pointer, as a
// class with several interface bases has no single conversion to IUnknown.
template <class T>
void CFakeUtilities::Make(platform::ComPtr<IUnknown>& made) {
  platform::ComPtr<T> object;
  if (SUCCEEDED(platform::CreateInstance(&object))) made = object->GetUnknown();
}

HRESULT CFakeUtilities::CreateObject(VARIANT className, BSTR name, IUnknown** object) {
  if (!object) return E_POINTER;
  *object = nullptr;
  if (className.vt != VT_BSTR) return E_FAIL;
  const std::string key = platform::BstrToUtf8(name);
  // An existing name wins over the class: if "a" holds a string table, asking for a "ZEB.FilePath"
  // named "a" returns that string table. The caller gets its own reference.
  if (!key.empty() && named_.count(key)) return named_[key].CopyTo(object);
  const std::string cls = platform::BstrToUtf8(className.bstrVal);
  platform::ComPtr<IUnknown> made;
  if (cls == "ZEB.InstInfo") {
    Make<CFakeInstInfo>(made);
  } else if (cls == "ZEB.StdioFile") {
    Make<CFakeStdioFile>(made);
  } else if (cls == "ZEB.FilePath") {
    Make<CFakeFilePath>(made);
  } else if (cls == "ZEB.StringTable") {
    Make<CFakeStringTable>(made);
  } else if (FAILED(platform::CreateInstanceByProgId(cls, &made))) {
    return E_FAIL;  // neither one of its own classes nor a registered ProgID
  }
  // The map must take its reference before Detach empties made. An object without a name is not
  // kept, and the caller then holds the sole reference given out here.
  if (!key.empty()) named_[key] = made;
  *object = made.Detach();
  return S_OK;
}

HRESULT CFakeUtilities::GetObject(BSTR name, VARIANT, IUnknown** object) {
  if (!object) return E_POINTER;
  *object = nullptr;
  // Uses find rather than the index operator, which would insert an empty entry and make a later
  // StoreObject under that name fail.
  auto found = named_.find(platform::BstrToUtf8(name));
  if (found == named_.end()) return E_FAIL;
  return found->second.CopyTo(object);
}

HRESULT CFakeUtilities::StoreObject(BSTR name, IUnknown* object) {
  if (!object) return E_POINTER;
  const std::string key = platform::BstrToUtf8(name);
  // A name in use is refused rather than replaced, so RemoveObject has to come first.
  if (key.empty() || named_.count(key)) return E_FAIL;
  named_[key] = object;
  return S_OK;
}

HRESULT CFakeUtilities::RemoveObject(BSTR name) { return named_.erase(platform::BstrToUtf8(name)) ? S_OK : E_FAIL; }

}  // namespace fakes
