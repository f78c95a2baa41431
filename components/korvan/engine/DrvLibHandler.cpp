/*
 * Finds flash driver entries in a keyed storage file by path, reads the image and strings of one,
 * or lists those below a key. Open has to succeed first, because the entry and listing calls go
 * through m_root. OpenEntry then sets m_entry, which ReadImage and ReadEntryString work on; the
 * listings leave it alone. Storage exceptions raised while reading are caught in the public
 * methods and become false, so the private helpers let them pass.
 */
#include "components/korvan/engine/DrvLibHandler.h"

#include <strings.h>

#include <vector>

#include "framework/base/comext/ZEBException.h"
#include "framework/base/storage/ZEBStorageHandlerWrapper.h"
#include "framework/header/ZEBSectionWrappers.h"
#include "framework/seclist/SectionList.h"
#include "platform/com/ComPtr.h"
#include "platform/core/Text.h"

namespace {

// A null on either side is no match, not even with another null, so optional names can be passed
// unchecked.
bool Same(const char* a, const char* b) { return a && b && strcasecmp(a, b) == 0; }

// The architecture keys that serve one controller family; keys not listed serve every family.
struct ArchFamily {
  const char* arch;
  const char* family;
};
constexpr ArchFamily kArchFamilies[] = {
    {"Ostrelx", "QZV-Ostrelx"}, {"OstrelTV", "QZV-Ostrelx"}, {"OstrelV2", "OstrelS-V2"},
    {"Zircel", "Zircel"},       {"ARM", "ARM"},              {"XScale", "ARM"},
    {"PPC", "PowerPC"},         {"CORTEX", "ARM"},           {"SuperH", "SuperH"},
};

// Filters a listing by controller family. An architecture found in the table serves only its own
// family: "XScale" passes for "ARM" and fails for "Zircel". One that is not in the table passes
// for any family, so a new key in the library shows up without a change here.
bool ArchServes(const std::string& arch, const char* family) {
  if (!family || !*family) return true;
  for (const ArchFamily& a : kArchFamilies)
    if (Same(a.arch, arch.c_str())) return Same(a.family, family);
  return true;
}

// The names of the child keys of a node, in storage order.
std::vector<std::string> ChildKeys(CZEBStorageWrapper& node) {
  // The names are gathered before a caller opens any child, so no enumeration is still running
  // while the children are read.
  std::vector<std::string> names;
  CZEBStorageEnumWrapper keys;
  node.CreateEnum(keys);
  keys.Reset();
  for (std::string name; keys.GetNextKey(name);) names.push_back(name);
  return names;
}

// Copies the sections of a section list object, with their bytes.
bool CopySections(DIZEBSectionList* source, SectionList::CSectionList& list) {
  CZEBSectionListWrapper sections;
  if (!sections.Attach(source)) return false;
  CZEBSectionWrapper section;
  for (BOOL more = sections.GetFirstSection(section, FALSE); more; more = sections.GetNextSection(section, FALSE)) {
    const LONG size = section.GetSize();
    // An empty section fails the whole copy instead of being skipped. The test also keeps a
    // negative size from turning into a huge vector length.
    if (size <= 0) return false;
    std::vector<BYTE> bytes(static_cast<size_t>(size));
    DWORD done = 0;
    // A short read counts as a failure, so a truncated image never passes as complete.
    if (!section.GetDataByOffset(0, static_cast<DWORD>(size), bytes.data(), &done) || done != static_cast<DWORD>(size))
      return false;
    if (list.AddSection(section.GetStartAddr(), static_cast<ULONG>(size), bytes.data(), SectionList::ADD_SEPARATE) !=
        SectionList::ERR_NONE)
      return false;
  }
  // No sections at all is a failure too, which makes ReadImage go on to its next name. After a
  // failure the list may hold part of the image; the caller empties it.
  return list.GetSectionCount() > 0;
}

}  // namespace

bool CDrvLibHandler::Open(const char* path) {
  Close();
  if (!path || !*path) return false;
  try {
    CZEBStorageHandlerWrapper handler;
    CZEBStorageWrapper root;
    if (!handler.Create() || !handler.OpenFile(ZEBStorageDataFile, path, FALSE, TRUE, root) || !root.IsValid())
      return false;
    std::string signature;
    if (!root.ReadString("Signature", signature) || signature != kSignature) return false;
    std::string version;
    root.ReadString("Version", version);
    // Kept only after the signature matched, so IsOpen stays false for a foreign file.
    m_root = root;
    m_version = version;
    return true;
  } catch (const CZEBException&) {
    Close();
    return false;
  }
}

void CDrvLibHandler::Close() {
  m_version.clear();
  // The opened entry goes as well: ReadImage and ReadEntryString fail after Close until OpenEntry
  // has succeeded again.
  m_entry.Destroy();
  m_root.Destroy();
}

std::string CDrvLibHandler::FamilyKey(const char* extType) {
  // The table borrows ArchFamily: arch holds the external flash type, family the key it maps to.
  // The match ignores case, and an unlisted type is returned as given.
  static const ArchFamily kFamilies[] = {
      {"AM29FX", "Am29"}, {"I28FX", "I28"}, {"AT29CX", "At29"}, {"M58BWX", "m58"}, {"auto", "Auto"}};
  for (const ArchFamily& f : kFamilies)
    if (Same(f.arch, extType)) return f.family;
  return extType ? extType : "";
}

bool CDrvLibHandler::GetDefaultInternEntry(const char* mcuFamily, const char* mcuType, const char* device,
                                           std::string& path) {
  // The family decides before the type: with "OstrelS-V2" the type is ignored and device D gives
  // "Intern.Pemrelx.D.Def".
  const char* typeKey = Same(mcuFamily, "OstrelS-V2") ? "Pemrelx" : (mcuType ? mcuType : "");
  path = platform::Format("Intern.%s.%s.Def", typeKey, device ? device : "");
  return true;
}

bool CDrvLibHandler::GetDefaultExternEntry(const char* mcuFamily, const char* mcuType, const char* coreType,
                                           const char* extType, LONG busMode, std::string& path) {
  const char* arch = nullptr;
  const char* ram = nullptr;
  if (Same(mcuFamily, "QZV-Ostrelx")) {
    // Within this family the core type outranks the controller type. Core "OstrelV2" with flash
    // type "AM29FX" and bus mode 2 gives "Extern.Am29.Arch2.OstrelV2.PRAM", even when the
    // controller type is "OstrelTV".
    if (Same(coreType, "OstrelV2")) {
      arch = "OstrelV2";
      ram = "PRAM";
    } else {
      arch = Same(mcuType, "OstrelTV") ? "OstrelTV" : "Ostrelx";
      ram = "XRAM";
    }
  } else if (Same(mcuFamily, "OstrelS-V2")) {
    arch = "OstrelV2";
    ram = "PRAM";
  } else if (Same(mcuFamily, "Zircel")) {
    arch = "Zircel";
    ram = "IRAM";
  } else {
    // The path is left untouched here, so callers must look at the result before using it.
    return false;
  }
  path = platform::Format("Extern.%s.Arch%d.%s.%s", FamilyKey(extType).c_str(), busMode, arch, ram);
  return true;
}

bool CDrvLibHandler::OpenEntry(const char* path, std::string& version, std::string* title) {
  // Dropped before any check, so a failed open cannot leave the previous entry behind for
  // ReadImage.
  m_entry.Destroy();
  if (!m_root.IsValid() || !path || !*path) return false;
  try {
    CZEBStorageWrapper entry;
    if (!m_root.OpenKey(path, FALSE, entry) || !entry.IsValid()) return false;
    std::string alias;
    // The target replaces the entry completely: version, title and later the image come from it.
    // An Alias in the target itself is not looked at, so a circle of aliases cannot loop.
    if (entry.ReadString("Alias", alias) && !alias.empty()) {
      CZEBStorageWrapper target;
      if (!m_root.OpenKey(alias.c_str(), FALSE, target) || !target.IsValid()) return false;
      entry = target;
    }
    version.clear();
    entry.ReadString("Version", version);
    if (title) {
      title->clear();
      entry.ReadString("Title", *title);
    }
    // Stored last, once the reads are through without an exception. A missing Version or Title
    // does not fail the call; the text is then empty.
    m_entry = entry;
    return true;
  } catch (const CZEBException&) {
    m_entry.Destroy();
    return false;
  }
}

bool CDrvLibHandler::ReadImage(SectionList::CSectionList& list) {
  list.RemoveSections(FALSE);
  if (!m_entry.IsValid()) return false;
  for (const char* name : {"SecList", ""}) {
    try {
      platform::ComPtr<DIZEBSectionList> sections;
      if (!m_entry.ReadSectionList(name, &sections) || !sections) continue;
      if (CopySections(sections.Get(), list)) return true;
      // Removes what a failed copy left, so sections of the two sources never mix.
      list.RemoveSections(FALSE);
    } catch (const CZEBException&) {
      // An exception under the first name does not end the search; the second is still tried.
      list.RemoveSections(FALSE);
    }
  }
  return false;
}

bool CDrvLibHandler::ReadEntryString(const char* name, std::string& text) {
  if (!m_entry.IsValid() || !name) return false;
  try {
    return m_entry.ReadString(name, text) != FALSE;
  } catch (const CZEBException&) {
    return false;
  }
}

// Goes through OpenEntry and therefore drops the entry opened before. Call OpenEntry again before
// ReadImage.
bool CDrvLibHandler::GetEntryTitle(const char* path, std::string& title) {
  std::string version;
  const bool found = OpenEntry(path, version, &title);
  m_entry.Destroy();
  return found;
}

void CDrvLibHandler::ReadInfo(CZEBStorageWrapper& entry, DrvLibEntryInfo& info) {
  entry.ReadString("Version", info.version);
  // The last argument is the fallback, the same 0xFFFFFFFF that DrvLibEntryInfo starts with, so a
  // missing number can be told from 0.
  entry.ReadLong("DrvStart", info.drvStart, 0xFFFFFFFFu);
  entry.ReadLong("TrBufStart", info.trBufStart, 0xFFFFFFFFu);
  entry.ReadLong("TrBufSize", info.trBufSize, 0xFFFFFFFFu);
  int flag = 0;
  entry.ReadFlag("CRCCap", flag, 0);
  info.crcCap = flag ? TRUE : FALSE;
  entry.ReadString("Note", info.note);
}

bool CDrvLibHandler::ListKey(CDrvLibLister& lister, CZEBStorageWrapper& key, const std::string& prefix) {
  for (const std::string& name : ChildKeys(key)) {
    CZEBStorageWrapper entry;
    if (!key.OpenKey(name.c_str(), FALSE, entry) || !entry.IsValid()) continue;
    std::string title;
    // A child without a Title is no entry and is passed over.
    if (!entry.ReadString("Title", title)) continue;
    DrvLibEntryInfo info;
    // Alias is not followed here: the listed values are the child's own, while OpenEntry reads the
    // target's.
    ReadInfo(entry, info);
    const std::string path = prefix + "." + name;
    lister.AddDriver(title.c_str(), path.c_str(), info);
  }
  return true;
}

bool CDrvLibHandler::ListInternEntries(CDrvLibLister& lister, const char* mcuFamily, const char* mcuType,
                                       const char* device) {
  std::string path;
  GetDefaultInternEntry(mcuFamily, mcuType, device, path);
  // Cuts the last part of the default path, "Intern.T.D.Def" to "Intern.T.D", so the listing uses
  // the same type key as the default entry.
  return ListInternEntriesOf(lister, path.substr(0, path.rfind('.')).c_str());
}

bool CDrvLibHandler::ListInternEntriesOf(CDrvLibLister& lister, const char* path) {
  if (!m_root.IsValid() || !path) return false;
  try {
    CZEBStorageWrapper device;
    // A device without a key is an empty listing, not an error.
    if (!m_root.OpenKey(path, FALSE, device) || !device.IsValid()) return true;
    return ListKey(lister, device, path);
  } catch (const CZEBException&) {
    return false;
  }
}

bool CDrvLibHandler::ListExternEntries(CDrvLibLister& lister, LONG busMode, const char* extType,
                                       const char* mcuFamily) {
  if (!m_root.IsValid()) return false;
  const std::string prefix = platform::Format("Extern.%s.Arch%d", FamilyKey(extType).c_str(), busMode);
  try {
    CZEBStorageWrapper archKey;
    if (!m_root.OpenKey(prefix.c_str(), FALSE, archKey) || !archKey.IsValid()) return true;
    for (const std::string& arch : ChildKeys(archKey)) {
      // Works on the architecture level of the path; the entries lie one level deeper and get
      // paths such as "Extern.Am29.Arch2.ARM.<entry>".
      if (!ArchServes(arch, mcuFamily)) continue;
      CZEBStorageWrapper key;
      if (!archKey.OpenKey(arch.c_str(), FALSE, key) || !key.IsValid()) continue;
      if (!ListKey(lister, key, prefix + "." + arch)) return false;
    }
    return true;
  } catch (const CZEBException&) {
    return false;
  }
}
