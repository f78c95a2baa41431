// Finds the resources of a module in the "krv_resources" section of its file, keeps them for the
// life of the process, and answers the resource calls from them.
#include <elf.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstring>
#include <map>
#include <memory>
#include <mutex>
#include <vector>

#include "platform/core/HResult.h"
#include "platform/core/LittleEndian.h"
#include "platform/core/Text.h"
#include "platform/resources/ResourceBlob.h"
#include "platform/resources/Resources.h"

// What an HRSRC points to. Each block is allocated by itself, so its address stays the same while
// the list of entries grows.
struct ResourceInfoBlock {
  platform::ResourceEntry entry;
};

namespace {

constexpr char kSection[] = "krv_resources";
constexpr WORD kStringType = 6;
constexpr WORD kVersionType = 16;

// The resources of one module file as it was when first asked.
struct ModuleTable {
  std::vector<uint64_t> storage;  // the section's bytes, 8-byte aligned
  // The entries' data pointers lead into storage, so storage must not change once it has been
  // parsed.
  std::vector<std::unique_ptr<ResourceInfoBlock>> entries;
};

// Reads exactly size bytes or fails. pread may return fewer bytes than asked, so it repeats from
// where it stopped; the end of the file counts as failure.
bool ReadAt(int fd, uint64_t offset, void* out, size_t size) {
  size_t done = 0;
  while (done < size) {
    const ssize_t n = pread(fd, static_cast<char*>(out) + done, size - done, static_cast<off_t>(offset + done));
    if (n <= 0) return false;
    done += static_cast<size_t>(n);
  }
  return true;
}

// Reads the named section of a 64-bit little-endian ELF file into storage (empty when absent).
// Every offset and size comes from the file and is checked against it.
bool ReadElfSection(const std::string& path, std::vector<uint64_t>& storage, size_t& size) {
  storage.clear();
  size = 0;
  const int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return false;
  struct stat st {};
  Elf64_Ehdr eh{};
  // The order matters: the header's fields are looked at only after it was read in full. The last
  // test makes e_shstrndx a valid index into the section list used below.
  bool ok = fstat(fd, &st) == 0 && ReadAt(fd, 0, &eh, sizeof eh) && std::memcmp(eh.e_ident, ELFMAG, SELFMAG) == 0 &&
            eh.e_ident[EI_CLASS] == ELFCLASS64 && eh.e_ident[EI_DATA] == ELFDATA2LSB &&
            eh.e_shentsize == sizeof(Elf64_Shdr) && eh.e_shstrndx < eh.e_shnum;
  const auto fileSize = static_cast<uint64_t>(st.st_size);
  std::vector<Elf64_Shdr> sections;
  if (ok) {
    // Dividing the space left avoids a product that could overflow. With 64-byte headers, 128
    // bytes after e_shoff allow at most two sections.
    ok = eh.e_shoff <= fileSize && eh.e_shnum <= (fileSize - eh.e_shoff) / sizeof(Elf64_Shdr);
    if (ok) {
      sections.resize(eh.e_shnum);
      ok = ReadAt(fd, eh.e_shoff, sections.data(), sections.size() * sizeof(Elf64_Shdr));
    }
  }
  std::string names;
  if (ok) {
    const Elf64_Shdr& strtab = sections[eh.e_shstrndx];
    // Comparing with the space left, not with a sum, keeps huge values from wrapping around. The
    // name table must also be under 16 MiB, which limits the allocation.
    ok = strtab.sh_offset <= fileSize && strtab.sh_size <= fileSize - strtab.sh_offset && strtab.sh_size < (1u << 24);
    if (ok) {
      names.resize(strtab.sh_size);
      ok = ReadAt(fd, strtab.sh_offset, names.data(), names.size());
    }
  }
  if (ok) {
    for (const Elf64_Shdr& s : sections) {
      // The offset is checked before the name is read; the string's own null stops the comparison
      // at the end of the table.
      if (s.sh_name >= names.size() || std::strcmp(names.c_str() + s.sh_name, kSection) != 0) continue;
      // A SHT_NOBITS section takes no space in the file, so there would be nothing to read.
      if (s.sh_type == SHT_NOBITS || s.sh_offset > fileSize || s.sh_size > fileSize - s.sh_offset) {
        ok = false;
        break;
      }
      size = static_cast<size_t>(s.sh_size);
      // Rounds up to whole 8-byte words: 13 bytes need (13 + 7) / 8 = 2 words. size keeps the
      // exact byte count.
      storage.assign((size + 7) / 8, 0);
      ok = ReadAt(fd, s.sh_offset, storage.data(), size);
      break;
    }
  }
  close(fd);
  // True with size 0 when the file is well formed but has no such section.
  return ok;
}

// Guards the three containers below.
std::mutex g_mutex;
// Tables by file, never freed: resource data handed out stays valid. A file replaced on disk
// gets a new table; the old one stays for the pointers already given out.
std::map<std::string, std::unique_ptr<ModuleTable>> g_tables;
std::vector<std::unique_ptr<ModuleTable>> g_replaced;
// Inode and modification time of the file each table was read from, used to notice a changed file.
std::map<std::string, std::pair<ino_t, timespec>> g_identity;

// Returns the cached table while the file is unchanged, else reads it again. Null means that the
// path is empty or stat failed. The lock is held while reading, so two threads asking for the same
// file do not both build a table.
const ModuleTable* TableForFile(const std::string& path) {
  struct stat st {};
  if (path.empty() || stat(path.c_str(), &st) != 0) return nullptr;
  std::lock_guard<std::mutex> guard(g_mutex);
  auto it = g_tables.find(path);
  if (it != g_tables.end()) {
    const auto& id = g_identity[path];
    // A file put in place by a rename normally has another inode; one rewritten in place has
    // another time.
    if (id.first == st.st_ino && id.second.tv_sec == st.st_mtim.tv_sec && id.second.tv_nsec == st.st_mtim.tv_nsec)
      return it->second.get();
    // Moved out before the erase, which would otherwise free the table and the data already handed
    // out.
    g_replaced.push_back(std::move(it->second));
    g_tables.erase(it);
  }
  auto table = std::make_unique<ModuleTable>();
  size_t size = 0;
  std::vector<platform::ResourceEntry> entries;
  // A file that cannot be read as ELF still gets a table, an empty one, which is kept until the
  // file changes.
  if (ReadElfSection(path, table->storage, size))
    platform::ParseResourceBlobs(reinterpret_cast<const BYTE*>(table->storage.data()), size, entries);
  for (auto& e : entries) table->entries.push_back(std::make_unique<ResourceInfoBlock>(ResourceInfoBlock{std::move(e)}));
  g_identity[path] = {st.st_ino, st.st_mtim};
  return (g_tables[path] = std::move(table)).get();
}

const ModuleTable* TableFor(HMODULE module) { return TableForFile(platform::ModulePath(module)); }

// A resource id or name as given by the caller: MAKEINTRESOURCE, "#123" or a name.
struct Key {
  // 0 means that the key is a name.
  WORD id = 0;
  std::string name;
};

// The integer test must come first: such an r is a small number in pointer form and must not be
// read as text. "#123" gives the same key as the integer 123.
Key KeyOf(LPCSTR r) {
  Key k;
  if (IS_INTRESOURCE(r)) {
    k.id = static_cast<WORD>(reinterpret_cast<ULONG_PTR>(r));
  } else if (r[0] == '#') {
    k.id = static_cast<WORD>(std::strtoul(r + 1, nullptr, 10));
  } else {
    k.name = r;
  }
  return k;
}

// A numeric key compares ids alone. A named key matches only entries without an id, ignoring case.
bool Matches(WORD id, const std::string& name, const Key& k) {
  return k.id ? id == k.id : (id == 0 && platform::EqualsNoCase(name, k.name));
}

// Returns the first entry that matches both keys. Remembering whether the type occurred at all
// lets the error tell a missing name from a missing type.
const ResourceInfoBlock* Find(const ModuleTable* table, const Key& name, const Key& type) {
  if (!table) {
    SetLastError(ERROR_RESOURCE_DATA_NOT_FOUND);
    return nullptr;
  }
  bool typeSeen = false;
  for (const auto& e : table->entries) {
    if (!Matches(e->entry.typeId, e->entry.typeName, type)) continue;
    typeSeen = true;
    if (Matches(e->entry.nameId, e->entry.name, name)) return e.get();
  }
  SetLastError(typeSeen ? ERROR_RESOURCE_NAME_NOT_FOUND : ERROR_RESOURCE_TYPE_NOT_FOUND);
  return nullptr;
}

// The text of string id from its block (16 counted UTF-16 strings), as UTF-8.
bool StringFromTable(const ModuleTable* table, UINT id, std::string& text) {
  if (id > 0xFFFF) return false;
  // Blocks are numbered from 1 and hold 16 ids each: id 100 is in block 100 / 16 + 1 = 7, at index
  // 100 & 15 = 4.
  const ResourceInfoBlock* block = Find(table, Key{static_cast<WORD>((id >> 4) + 1), {}}, Key{kStringType, {}});
  if (!block) return false;
  const BYTE* p = block->entry.data;
  size_t left = block->entry.size;
  // Strings differ in length, so the ones before the wanted index have to be stepped over. Each
  // length is checked against the bytes left before it is used.
  for (UINT i = 0; i <= (id & 15); ++i) {
    if (left < 2) return false;
    const size_t chars = platform::GetLE<WORD>(p);
    p += 2;
    left -= 2;
    if (chars * 2 > left) return false;
    if (i == (id & 15)) {
      if (chars == 0) return false;  // no string with this id in the block
      std::u16string wide(chars, u'\0');
      for (size_t c = 0; c < chars; ++c) wide[c] = static_cast<char16_t>(platform::GetLE<WORD>(p + 2 * c));
      text = platform::Utf16ToUtf8(wide);
      return true;
    }
    p += chars * 2;
    left -= chars * 2;
  }
  return false;
}

}  // namespace

HRSRC FindResource(HMODULE module, LPCSTR name, LPCSTR type) {
  if (!name || !type) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return nullptr;
  }
  return const_cast<HRSRC>(Find(TableFor(module), KeyOf(name), KeyOf(type)));
}

// The module is not needed, since the handle leads straight to the entry. The result points into
// the module's table, so the caller must not free it.
HGLOBAL LoadResource(HMODULE, HRSRC resource) {
  if (!resource) {
    SetLastError(ERROR_INVALID_HANDLE);
    return nullptr;
  }
  return const_cast<BYTE*>(resource->entry.data);
}

// LoadResource already returned the address of the bytes.
LPVOID LockResource(HGLOBAL data) { return data; }

DWORD SizeofResource(HMODULE, HRSRC resource) {
  if (!resource) {
    SetLastError(ERROR_INVALID_HANDLE);
    return 0;
  }
  return static_cast<DWORD>(resource->entry.size);
}

// There is nothing to release: the tables live as long as the process.
BOOL FreeResource(HGLOBAL) { return FALSE; }

// size counts the null, so at most size - 1 bytes of text are copied, and the result is the number
// copied without it. On failure the buffer holds an empty text, and the error replaces the finer
// one set by Find.
INT LoadString(HINSTANCE module, UINT id, LPSTR buffer, INT size) {
  if (!buffer || size <= 0) return 0;
  std::string text;
  if (!StringFromTable(TableFor(module), id, text)) {
    buffer[0] = '\0';
    SetLastError(ERROR_RESOURCE_NAME_NOT_FOUND);
    return 0;
  }
  const size_t n = platform::Utf8FitLength(text, static_cast<size_t>(size) - 1);
  std::memcpy(buffer, text.data(), n);
  buffer[n] = '\0';
  return static_cast<INT>(n);
}

DWORD GetFileVersionInfoSize(LPCSTR fileName, LPDWORD handle) {
  if (handle) *handle = 0;
  if (!fileName) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return 0;
  }
  const ResourceInfoBlock* r = Find(TableForFile(fileName), Key{1, {}}, Key{kVersionType, {}});
  if (!r) {
    // Replaces the error from Find, so that a missing file is told apart from a file without
    // version data.
    SetLastError(access(fileName, F_OK) == 0 ? ERROR_RESOURCE_TYPE_NOT_FOUND : ERROR_FILE_NOT_FOUND);
    return 0;
  }
  return static_cast<DWORD>(r->entry.size);
}

BOOL GetFileVersionInfo(LPCSTR fileName, DWORD, DWORD size, LPVOID data) {
  if (!fileName || !data) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  const ResourceInfoBlock* r = Find(TableForFile(fileName), Key{1, {}}, Key{kVersionType, {}});
  if (!r) return FALSE;
  // Copies no more than the caller's buffer takes; a smaller one gets the leading part and the
  // call still succeeds.
  std::memcpy(data, r->entry.data, size < r->entry.size ? size : r->entry.size);
  return TRUE;
}

BOOL VerQueryValue(LPCVOID block, LPCSTR subBlock, LPVOID* value, PUINT length) {
  if (!block || !subBlock || !value || !length) return FALSE;
  // The block's own header says how long it is; the caller's buffer holds at least that much
  // when it came from GetFileVersionInfo with the size GetFileVersionInfoSize gave.
  const auto* bytes = static_cast<const BYTE*>(block);
  const auto total = platform::GetLE<DWORD>(bytes + 8);
  const void* found = nullptr;
  UINT len = 0;
  if (!platform::QueryVersionValue(bytes, total, subBlock, &found, &len)) return FALSE;
  *value = const_cast<void*>(found);
  *length = len;
  return TRUE;
}

namespace platform {

bool LoadStringText(HMODULE module, UINT id, std::string& text) { return StringFromTable(TableFor(module), id, text); }

bool LoadDialogTemplate(HMODULE module, LPCSTR name, DialogTemplate& dialog) {
  if (!name) return false;
  // Type 5 is RT_DIALOG.
  const ResourceInfoBlock* r = Find(TableFor(module), KeyOf(name), Key{5, {}});
  // A missing resource and bytes that do not decode both give false and leave dialog unchanged.
  return r && DecodeDialogTemplate(r->entry.data, r->entry.size, dialog);
}

}  // namespace platform
