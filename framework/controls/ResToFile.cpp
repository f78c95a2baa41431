/*
 * Turns one module resource into a file on disk or a memory stream. The constructors settle type,
 * name and calling module, and ClearObj then looks the resource up once and keeps its handle or,
 * for a string, its text. Both outputs go through Load and then Lock, which sets m_locked and
 * builds m_header, and they end with Unlock; the loaded resource stays for the next call until
 * Unload. For files, GenCheckFile first fixes m_completePath and decides through m_bUpdateNeeded
 * whether anything has to be written.
 */
#include "framework/controls/ResToFile.h"

#include <strings.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>

namespace {

constexpr DWORD kResFileHeaderSize = 14;
constexpr DWORD kResStringType = 6;

// Little-endian read. The top byte is widened before the shift because a value of 0x80 or more
// would not fit the signed int it is promoted to.
DWORD ResDword(const BYTE* p) { return p[0] | (p[1] << 8) | (p[2] << 16) | (static_cast<DWORD>(p[3]) << 24); }

void ResPutDword(BYTE* p, DWORD v) {
  for (int i = 0; i < 4; ++i) p[i] = static_cast<BYTE>(v >> (8 * i));
}

// The default extension of a numeric resource type; null for none.
const char* ResDefaultExtension(UINT type) {
  switch (type) {
    case 1: case 12: case 21: return "CUR";  // RT_CURSOR, RT_GROUP_CURSOR, RT_ANICURSOR
    case 2: return "BMP";
    case 3: case 14: case 22: return "ICO";  // RT_ICON, RT_GROUP_ICON, RT_ANIICON
    case 4: return "MNU";
    case 5: return "DLG";
    case 6: return "TXT";
    case 7: case 8: return "FNT";
    case 9: return "ACC";
    case 10: return "DAT";
    case 11: return "TBL";
    case 16: return "VER";
    case 23: return "HTM";
    // With null, AddDefExtension keeps the extension the path already has.
    default: return nullptr;
  }
}

bool ResEqualNoCase(const std::string& a, const char* b) { return strcasecmp(a.c_str(), b) == 0; }

}  // namespace

// The return address identifies the calling module only while the constructor is a real call;
// inlined, it would give the return address of the function around it. The other constructors
// depend on noinline in the same way.
__attribute__((noinline)) CResToFile::CResToFile(UINT typeId, UINT nameId)
    : m_typeId(typeId), m_nameId(nameId), m_callingModule(platform::ModuleFromAddress(__builtin_return_address(0))) {
  ClearObj();
}

__attribute__((noinline)) CResToFile::CResToFile(const char* typeName, UINT nameId)
    : m_nameId(nameId), m_callingModule(platform::ModuleFromAddress(__builtin_return_address(0))) {
  // A small integer may be passed in place of the pointer, so this test must come before the
  // argument is read as text.
  if (IS_INTRESOURCE(typeName)) {
    m_typeId = static_cast<UINT>(reinterpret_cast<ULONG_PTR>(typeName));
  } else {
    m_numericType = false;
    m_typeName = typeName;
  }
  ClearObj();
}

__attribute__((noinline)) CResToFile::CResToFile(const char* typeName, const char* name)
    : m_callingModule(platform::ModuleFromAddress(__builtin_return_address(0))) {
  if (IS_INTRESOURCE(typeName)) {
    m_typeId = static_cast<UINT>(reinterpret_cast<ULONG_PTR>(typeName));
  } else {
    m_numericType = false;
    m_typeName = typeName;
  }
  if (IS_INTRESOURCE(name)) {
    m_nameId = static_cast<UINT>(reinterpret_cast<ULONG_PTR>(name));
  } else {
    m_numericName = false;
    m_name = name;
  }
  ClearObj();
}

CResToFile::~CResToFile() { Unload(); }

void CResToFile::ClearObj() {
  Unload();
  m_module = nullptr;
  m_found = false;
  m_resource = nullptr;
  m_size = 0;
  m_string.clear();
  m_header.clear();
  m_moduleTime = 0;
  m_bUpdateNeeded = FALSE;
  const LPCSTR type = m_numericType ? MAKEINTRESOURCE(m_typeId) : m_typeName.c_str();
  // The resource chain: the calling module, then the program.
  for (HMODULE module : {m_callingModule, static_cast<HMODULE>(nullptr)}) {
    if (IsStringType()) {
      // String resources are stored in blocks of 16, numbered from 1: string 35 is in block 35 /
      // 16 + 1 = 3. A block can exist without the wanted string, so the text itself must load as
      // well before the module is accepted.
      if (FindResource(module, MAKEINTRESOURCE(m_nameId / 16 + 1), RT_STRING) == nullptr) continue;
      std::string text;
      if (!platform::LoadStringText(module, m_nameId, text)) continue;
      m_module = module;
      m_string = std::move(text);
      m_size = static_cast<DWORD>(m_string.size());
      m_found = true;
      break;
    }
    HRSRC found = FindResource(module, m_numericName ? MAKEINTRESOURCE(m_nameId) : m_name.c_str(), type);
    if (found == nullptr) continue;
    m_module = module;
    m_resource = found;
    m_size = SizeofResource(module, found);
    m_found = true;
    break;
  }
  if (m_found) GetLastMofified();
}

// When the path or the file status cannot be had, the time stays 0, and an existing target file
// then counts as current unless the copy is forced.
void CResToFile::GetLastMofified() {
  char path[1024] = {};
  if (GetModuleFileName(m_module, path, sizeof path) == 0) return;
  struct stat status {};
  if (stat(path, &status) == 0) m_moduleTime = static_cast<int64_t>(status.st_mtime);
}

BOOL CResToFile::Load(BOOL reload) {
  if (reload) {
    Unload();
  } else if (m_loaded != nullptr || m_stringLoaded) {
    return TRUE;
  }
  if (!m_found) return FALSE;
  if (IsStringType()) {
    // The text was already fetched by ClearObj, so loading a string only sets the flag that Lock
    // checks.
    m_stringLoaded = true;
    return TRUE;
  }
  m_loaded = LoadResource(m_module, m_resource);
  return m_loaded != nullptr;
}

BOOL CResToFile::Lock() {
  if (m_locked != nullptr) return TRUE;
  if (IsStringType()) {
    if (!m_stringLoaded) return FALSE;
    m_locked = reinterpret_cast<const BYTE*>(m_string.data());
  } else {
    if (m_loaded == nullptr) return FALSE;
    m_locked = static_cast<const BYTE*>(LockResource(m_loaded));
    if (m_locked == nullptr) return FALSE;
  }
  // Must follow the assignment of m_locked, because the header is computed from the locked bytes.
  CreateFileHeader();
  return TRUE;
}

void CResToFile::Unlock() {
  m_locked = nullptr;
  FreeFileHeader();
}

void CResToFile::Unload() {
  // The lock goes first, since m_locked points into the data that is released next.
  Unlock();
  if (m_loaded != nullptr) FreeResource(m_loaded);
  m_loaded = nullptr;
  m_stringLoaded = false;
}

void CResToFile::CreateFileHeader() {
  FreeFileHeader();
  if (!m_numericType || m_typeId != 2 || m_locked == nullptr) return;
  // The offset of the bits needs the information header's size, bit count and colour count.
  DWORD offset = kResFileHeaderSize;
  // Fields up to byte 35 are read below, so shorter data must not get there.
  if (m_size >= 40) {
    const DWORD info = ResDword(m_locked), bitCount = m_locked[14] | (m_locked[15] << 8),
                used = ResDword(m_locked + 32);
    // A colour count of 0 means the full palette for depths up to 8 bits. A 40-byte header with 8
    // bits and count 0 gives 256 colours, so the bits start at 14 + 40 + 1024 = 1078; with 24 bits
    // and count 0 they start at 54.
    const DWORD colours = used != 0 ? used : (bitCount <= 8 ? (1u << bitCount) : 0);
    offset += info + 4 * colours;
  }
  m_header.assign(kResFileHeaderSize, 0);
  m_header[0] = 'B';
  m_header[1] = 'M';
  ResPutDword(&m_header[2], m_size + kResFileHeaderSize);
  ResPutDword(&m_header[10], offset);
}

void CResToFile::AddDefExtension(const std::string& path) {
  std::string base = path, extension;
  const size_t slash = path.find_last_of("/\\");
  const size_t dot = path.rfind('.');
  // A dot in a folder name is no extension: in "/tmp/v1.2/logo" the last dot lies before the last
  // slash, so the whole path stays the base.
  if (dot != std::string::npos && (slash == std::string::npos || dot > slash)) {
    base = path.substr(0, dot);
    extension = path.substr(dot + 1);
  }
  if (m_numericType) {
    // The type's default replaces an extension given by the caller: "logo.png" becomes "logo.BMP"
    // for type 2.
    if (const char* def = ResDefaultExtension(m_typeId)) extension = def;
  } else if (ResEqualNoCase(m_typeName, "LPKFILE")) {
    extension = "LPK";
  } else if (ResEqualNoCase(m_typeName, "IMAGE")) {
    extension = "IMG";
  }
  m_completePath = extension.empty() ? base : base + "." + extension;
}

BOOL CResToFile::GenCheckFile(const std::string& path) {
  m_bUpdateNeeded = TRUE;
  AddDefExtension(path);
  struct stat status {};
  if (stat(m_completePath.c_str(), &status) == 0 && S_ISREG(status.st_mode)) {
    // Equal times count as current, so a copy made in the same second as the module file is kept.
    if (static_cast<int64_t>(status.st_mtime) >= m_moduleTime) m_bUpdateNeeded = FALSE;
    return TRUE;
  }
  // Creating the empty file shows that the path can be written before the resource is loaded;
  // m_bUpdateNeeded stays TRUE, so the caller goes on to fill it.
  FILE* file = std::fopen(m_completePath.c_str(), "wb");
  if (file == nullptr) return FALSE;
  std::fclose(file);
  return TRUE;
}

BOOL CResToFile::CopyToFile() {
  if (!Lock()) return FALSE;
  BOOL result = FALSE;
  if (FILE* file = std::fopen(m_completePath.c_str(), "wb")) {
    bool written = m_header.empty() || std::fwrite(m_header.data(), 1, m_header.size(), file) == m_header.size();
    written = written && (m_size == 0 || std::fwrite(m_locked, 1, m_size, file) == m_size);
    // Closing flushes buffered bytes and can fail on its own, so its result counts towards
    // success.
    result = std::fclose(file) == 0 && written;
  }
  Unlock();
  return result;
}

BOOL CResToFile::CopyResourceToFile(const char* folder, const char* fileName, BOOL force) {
  if (folder == nullptr || *folder == '\0' || !m_found) return FALSE;
  std::string path = folder;
  if (path.back() != '/' && path.back() != '\\') path += '/';
  if (fileName != nullptr) path += fileName;
  if (!GenCheckFile(path)) return FALSE;
  if (!m_bUpdateNeeded && !force) return TRUE;
  return Load(FALSE) && CopyToFile();
}

const char* CResToFile::CopyResourceToTmpFile(const char* fileName, BOOL force) {
  std::string folder;
  if (!GetTempFilePath(folder)) return nullptr;
  if (!CopyResourceToFile(folder.c_str(), fileName, force)) return nullptr;
  // The pointer belongs to m_completePath and holds only until the next copy call or the end of
  // this object.
  return m_completePath.c_str();
}

IStream* CResToFile::CreateResourceStream() {
  if (!Load(FALSE) || !Lock()) return nullptr;
  const SIZE_T total = m_header.size() + m_size;
  HGLOBAL block = GlobalAlloc(GMEM_MOVEABLE, total);
  IStream* stream = nullptr;
  if (block != nullptr) {
    auto* bytes = static_cast<BYTE*>(GlobalLock(block));
    if (!m_header.empty()) std::memcpy(bytes, m_header.data(), m_header.size());
    if (m_size != 0) std::memcpy(bytes + m_header.size(), m_locked, m_size);
    GlobalUnlock(block);
    // TRUE hands the block to the stream, which frees it on its last release. If creation fails
    // there is no new owner, so the block is freed here.
    if (FAILED(CreateStreamOnHGlobal(block, TRUE, &stream))) {
      GlobalFree(block);
      stream = nullptr;
    }
  }
  Unlock();
  return stream;
}

BOOL CResToFile::GetTempFilePath(std::string& path) {
  // The folder is checked without entering it: the current folder belongs to the whole process.
  std::string folder;
  if (const char* tmp = std::getenv("TMPDIR"); tmp != nullptr && *tmp != '\0') {
    folder = tmp;
  } else {
    std::error_code ec;
    folder = std::filesystem::temp_directory_path(ec).string();
    if (ec) return FALSE;
  }
  if (folder.size() > 518) return FALSE;
  struct stat status {};
  // For a folder, X_OK tests the right to enter it.
  if (stat(folder.c_str(), &status) != 0 || !S_ISDIR(status.st_mode) || access(folder.c_str(), X_OK) != 0) return FALSE;
  if (folder.back() != '/') folder += '/';
  // Assigned only after the checks, so a failed call leaves the caller's string as it was.
  path = folder;
  return TRUE;
}
