// An XML storage text loaded as a data set: its print-format block restored, every series
// opened by its name and every point of it read, with and without time X values and
// absolute-time mode (chosen by the first byte). The utility library with the XML backing is
// registered once in a private registry beside the fuzzer's build folder.
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <fstream>
#include <string>
#include <vector>

#include "framework/base/comext/ZEBException.h"
#include "framework/charts/XMLDataSet.h"
#include "tests/support/ComponentRegistry.h"

namespace {

// Reading stops after this many points of one series (a sound series has far fewer here).
constexpr size_t kMaxPoints = 200000;

std::string UtilitiesLibrary() {
  char self[4096];
  const ssize_t n = readlink("/proc/self/exe", self, sizeof self - 1);
  std::string path(self, n > 0 ? static_cast<size_t>(n) : 0);
  path = path.substr(0, path.rfind('/'));      // build-fuzz/fuzz
  return path.substr(0, path.rfind('/')) + "/bin/krvutils.so";
}

struct Setup {
  ComponentRegistry registry;
  TempDir files;
  std::string path;
  Setup() : path(files.File("set.xml")) {
    if (!registry.Register(UtilitiesLibrary())) abort();
  }
};

void ReadEverySeries(CZEBLegacyStorageWrapper& file, int timeX, int absoluteTime) {
  CXMLDataSet set;
  if (set.GetRootNode().OpenProxyNode(file.GetUnknown()) != S_OK) return;
  set.SetAbsoluteTimeMode(absoluteTime);
  set.RestorePrintFmtArray(file.GetUnknown(), absoluteTime);

  std::vector<std::string> names;
  CXMLKeyNodeList children;
  if (children.CreateChildListFromParent(set.GetRootNode(), nullptr)) {
    while (CXMLKeyNode* child = children.GetNextNode()) {
      names.emplace_back(CXMLValueNode(child, CCurrentXMLDataSet::m_szDataSeriesName, TRUE).GetString());
      delete child;
    }
  }
  for (const std::string& name : names) {
    if (set.OpenExistingXMLDataSet(name.c_str(), timeX) != S_OK) continue;
    CReadDataEnumeration points(set.GetPrintFormats());
    if (set.CreateListOfExistingDataPoints(points)) {
      (void)points.GetMaxDataPoints();
      CDataPoint point;
      LONG available = 0;
      for (size_t n = 0; n < kMaxPoints && points.GetNextDataPoint(point, available); ++n) {
        (void)point.GetXVal();
        (void)point.GetYVal();
      }
    }
    set.ReleaseCurrentXMLDataSet();
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static Setup setup;
  if (size < 1) return 0;
  const uint8_t mode = data[0];
  std::ofstream(setup.path, std::ios::binary | std::ios::trunc).write(reinterpret_cast<const char*>(data + 1),
                                                                      static_cast<std::streamsize>(size - 1));
  CZEBLegacyStorageWrapper file;
  if (!file.CreateOrOpenStorageFile(setup.path.c_str(), FALSE, FALSE, ZEBStorageXml)) return 0;
  try {
    file.SetSaveOnWrite(FALSE);
  } catch (const CZEBException&) {
    return 0;
  }
  ReadEverySeries(file, mode & 1, (mode >> 1) & 1);
  return 0;
}
