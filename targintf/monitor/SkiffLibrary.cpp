/*
 * Fetches a named image's section list from a library file and sorts its sections into the loader
 * and monitor lists. SetPathIfExists has to take a path before ReadImage can open the file;
 * MakeImageName builds the key that ReadImage looks up, and SetImage copies the section bytes out
 * of the wrapper ReadImage filled. A CZEBException on the way ends as FALSE in both ReadImage and
 * SetImage.
 */
#include "targintf/monitor/SkiffLibrary.h"

#include <vector>

#include "framework/base/comext/ZEBUtilitiesWrapper.h"
#include "framework/base/storage/ZEBStorageHandlerWrapper.h"
#include "framework/base/storage/ZEBStorageWrapper.h"
#include "framework/base/system/FilePath.h"
#include "framework/header/ZEBSectionWrappers.h"

BOOL CSkiffLibrary::SetPathIfExists(const std::string& path) {
  if (path.empty() || !Win32Ext::CFilePath(path.c_str()).ExistFile()) return FALSE;
  m_strPath = path;
  return TRUE;
}

BOOL CSkiffLibrary::ReadImage(const std::string& imageName, CZEBSectionListWrapper* code) {
  try {
    CZEBStorageHandlerWrapper handler;
    if (!handler.Create()) return FALSE;
    CZEBStorageWrapper root;
    if (!handler.OpenFile(ZEBStorageDataFile, m_strPath.c_str(), 0, 1, root) || !root.IsValid()) return FALSE;
    // Image names hold full stops: the key is one level, named literally.
    CZEBStorageWrapper image;
    if (!root.OpenKeyExt(imageName.c_str(), 0, 1, image) || !image.IsValid()) return FALSE;
    if (!code) return TRUE;
    // Reached only once the image's key is open, so an earlier failure leaves the caller's list as
    // it was.
    code->Destroy();
    return image.ReadSectionList("Code", *code) && code->GetSectionCount() > 0;
  } catch (const CZEBException&) {
    return FALSE;
  }
}

// An unlisted architecture gets no prefix. Port type 6 is tested first and wins over the K-line
// case: (3, "X", 6, TRUE, 1) gives "Zircel.X.LOMA", with another port type "Zircel.X.K".
std::string CSkiffLibrary::MakeImageName(DWORD archType, const std::string& controllerImage, LONG portType,
                                         BOOL kLineProt, LONG monType) {
  std::string name;
  switch (archType) {
    case 1:
    case 2:
      name = "Ostrelx.";
      break;
    case 3:
      name = "Zircel.";
      break;
    case 4:
      name = "PowerPc.";
      break;
    case 5:
      name = "CortexM.";
      break;
    default:
      break;
  }
  name += controllerImage;
  if (portType == 6)
    name += ".LOMA";
  else if (kLineProt && monType == 1)
    name += ".K";
  else
    name += ".Def";
  return name;
}

BOOL CSkiffTargMon::SetImage(CZEBSectionListWrapper& code, ULONG loaderStart) {
  Clear();
  BOOL loaderFound = loaderStart == 0xFFFFFFFF;
  CZEBSectionWrapper section;
  try {
    for (BOOL more = code.GetFirstSection(section, FALSE); more; more = code.GetNextSection(section, FALSE)) {
      const LONG size = section.GetSize();
      if (size <= 0) return FALSE;
      std::vector<BYTE> bytes(static_cast<size_t>(size));
      DWORD done = 0;
      if (!section.GetDataByOffset(0, static_cast<DWORD>(size), bytes.data(), &done) ||
          done != static_cast<DWORD>(size))
        return FALSE;
      const DWORD start = section.GetStartAddr();
      // Once loaderFound is set, a further section with the same start address goes to the monitor
      // list.
      const bool loader = !loaderFound && start == loaderStart;
      SectionList::CSectionList& list = loader ? LoaderList() : MonitorList();
      if (list.AddSection(start, static_cast<ULONG>(size), bytes.data(), SectionList::ADD_SEPARATE) !=
          SectionList::ERR_NONE)
        return FALSE;
      if (loader) loaderFound = TRUE;
    }
  } catch (const CZEBException&) {
    return FALSE;
  }
  return loaderFound;
}
