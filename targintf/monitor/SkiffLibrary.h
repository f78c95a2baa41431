// The monitor library and the monitor image.
//
// CSkiffLibrary holds the path of the monitor library file "skiffif_KRV.dat" (a read-only binary
// data storage with one key per image, each with its section list "Code") and reads one image.
// CSkiffTargMon is the monitor image the ports download: the loader list (its first section is
// the bootstrap loader program) and the monitor list (the monitor program's sections in order).
//
//   CSkiffLibrary library;
//   library.SetPathIfExists(folder + "/skiffif_KRV.dat");
//   CZEBSectionListWrapper code;
//   if (library.ReadImage("Ostrelx.SKIFF-OSTRELX.Def", &code)) mon.SetImage(code, loaderStart);
#pragma once

#include <string>

#include "components/targintf/monext/MonExt.h"
#include "platform/core/Types.h"

class CZEBSectionListWrapper;

class CSkiffLibrary {
 public:
  // TRUE, with the path taken, when a file exists there; else the path stays.
  BOOL SetPathIfExists(const std::string& path);
  const std::string& GetPath() const { return m_strPath; }
  // The image's "Code" into the wrapper (whose list is released first); with a null wrapper only
  // whether the library holds the image. The file is open only during the call; FALSE for every
  // failure.
  BOOL ReadImage(const std::string& imageName, CZEBSectionListWrapper* code);
  // The key of an image: the family prefix by architecture ("Ostrelx." for 1 and 2, "Zircel.",
  // "PowerPc.", "CortexM."), the controller's image name, and ".LOMA" for port type 6, else ".K"
  // for a K-line with the serial loader (monitor type 1), else ".Def".
  static std::string MakeImageName(DWORD archType, const std::string& controllerImage, LONG portType, BOOL kLineProt,
                                   LONG monType);

 private:
  std::string m_strPath;
};

class CSkiffTargMon : public CZEBTargMon {
 public:
  SectionList::CSectionList& LoaderList() { return FamilyList(); }
  SectionList::CSectionList& MonitorList() { return Image(); }
  // Splits an image: the section that starts at loaderStart is the loader, every other section,
  // in list order, the monitor (all of them when loaderStart is all ones). FALSE when a section
  // does not copy or a loader address is given and no section starts there.
  BOOL SetImage(CZEBSectionListWrapper& code, ULONG loaderStart);
};
