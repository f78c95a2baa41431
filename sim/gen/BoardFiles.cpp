#include "sim/gen/BoardFiles.h"

#include <cstdio>
#include <filesystem>
#include <fstream>

#include "sim/DriverImage.h"
#include "sim/gen/DemoImage.h"

namespace sim::gen {

namespace {

std::string Hex(uint64_t v, int digits = 0) {
  char buf[24];
  snprintf(buf, sizeof buf, "0x%0*llX", digits, static_cast<unsigned long long>(v));
  return buf;
}

bool WriteFile(const std::filesystem::path& path, const std::string& text, std::string* error) {
  std::error_code ec;
  std::filesystem::create_directories(path.parent_path(), ec);
  std::ofstream f(path, std::ios::binary | std::ios::trunc);
  f << text;
  if (!f.flush()) return *error = "cannot write " + path.string(), false;
  return true;
}

}  // namespace

BoardFiles::BoardFiles(const Board& board, std::string name) : board_(board), name_(std::move(name)) {}

std::string BoardFiles::Mcu() const { return board_.ini.Get("target", "mcu", "CMSIM"); }

std::string BoardFiles::ImageName() const {
  return board_.driver.image.empty() ? "flashdrv-" + name_ + ".bin" : board_.driver.image;
}

std::string BoardFiles::Cfg() const {
  const std::string mcu = Mcu();
  return "; Target configuration of the simulated board " + name_ + ", generated from its board file.\n"
         "[Main]\nSignature=ZEB_TARGBASE_2.0\nMCUs=" + mcu + "\n\n"
         "[" + mcu + "]\nFamily=ARM\nType=" + mcu + "\n\n"
         "[" + mcu + ".Core]\nEnabled=1\nTargIntf=KRV.ArmjtagIntf\n\n"
         "[" + mcu + ".Core.ArmjtagIntf]\nPortType=ZAN\nDpType=Jtag\nConnOption=Default\n"
         "MaxJtagClk=" + board_.ini.Get("target", "max_jtag_khz", "10000") + "\n"
         "ZanDllPath=zan_api.so\nZanHost=\nZanTryStartSrv=1\nZanSrvPath=servers/LOMA/LOMA\nZanStopSrv=1\n"
         "ZanSrvSel=-1\nZanPortType=3\nZanPortSel=0\n";
}

std::string BoardFiles::KrvIni(const std::string& out) const {
  return "; Framework settings for the generated files in " + out + ".\n"
         "[Korvan]\nDrvLib=" + out + "/FlashDrv_KRV.dat\n\n"
         "[Targbase]\nTypesStgPath=" + out + "/Types_KRV.dat\n";
}

std::string BoardFiles::TypesDescription() const {
  const std::string mcu = Mcu();
  std::string sectors;
  uint32_t at = board_.flashBase;
  for (size_t i = 0; i < board_.sectors.size(); ++i) {
    const auto& [count, size] = board_.sectors[i];
    sectors += "Sector" + std::to_string(i) + " = str:" + Hex(at, 8) + "," + Hex(size) + "," + std::to_string(count) + "\n";
    at += count * size;
  }
  return "; krvdatgen description of Types_KRV.dat for the simulated board " + name_ + ", generated from its board file.\n"
         "[/]\nSignature = str:ZEB_TYPES_1.0\nVersion = str:2.5.0\n\n"
         "[Protocols]\n\n[Protocols/JTAG]\nTargIntf = str:KRV.ArmjtagIntf\n\n"
         "[Types]\n\n[Types/ARM]\nDescription = str:ARM\n\n"
         "[Types/ARM/" + mcu + "]\nMasters = str:Core\nMemDevs = str:FLASH\n"
         "IntClock = int:" + board_.ini.Get("target", "int_clock_khz", "8000") + "\n"
         "ExtClock = int:" + board_.ini.Get("target", "ext_clock_khz", "8000") + "\n\n"
         "[Types/ARM/" + mcu + "/Core]\nFamily = str:CORTEX\nType = str:" + board_.coreType + "\n\n"
         "[Types/ARM/" + mcu + "/FLASH]\nDescription = str:On-chip flash\nMapVars = int:1\n"
         "Range0Size = int:" + Hex(board_.flashSize) + "\nRange0Start0 = int:" + Hex(board_.flashBase, 8) + "\n"
         "Handler = str:Korvan\n" + sectors + "\n"
         "[Cores]\n\n[Cores/CORTEX]\nWordSize = int:32\n\n[Cores/CORTEX/" + board_.coreType + "]\n";
}

std::string BoardFiles::DriverLibDescription(const std::string& image) const {
  const DriverSetup& d = board_.driver;
  return "; krvdatgen description of FlashDrv_KRV.dat for the simulated board " + name_ + ", generated from its board file.\n"
         "[/]\nSignature = str:ZEB_FLASHLIB_1.0\nVersion = str:1.0\n\n"
         "[Intern]\n\n[Intern/" + Mcu() + "]\n\n[Intern/" + Mcu() + "/FLASH]\n\n"
         "[Intern/" + Mcu() + "/FLASH/Def]\nTitle = str:Simulated flash driver (" + name_ + ")\n"
         "Version = str:" + std::to_string(DriverImage::kVersion) + ".0\nCRCCap = int:1\n"
         "DrvStart = int:" + Hex(board_.ramBase, 8) + "\nTrBufStart = int:" + Hex(d.trbufStart, 8) + "\n"
         "TrBufSize = int:" + Hex(d.trbufSize) + "\nSecList = seclist:" + Hex(board_.ramBase, 8) + ":" + image + "\n";
}

bool BoardFiles::WriteAll(const std::string& boardPath, const std::string& out, std::string* error) const {
  namespace fs = std::filesystem;
  const fs::path root = fs::absolute(out).lexically_normal();
  std::error_code ec;
  fs::create_directories(root / "sim", ec);
  if (!fs::equivalent(boardPath, root / "sim" / (name_ + ".ini"), ec))
    fs::copy_file(boardPath, root / "sim" / (name_ + ".ini"), fs::copy_options::overwrite_existing, ec);
  if (ec) return *error = "cannot copy " + boardPath + ": " + ec.message(), false;
  const std::string image = ImageName();
  if (!DriverImage::Build().Save((root / "sim" / image).string(), error)) return false;
  std::string rootText = root.string();
  if (rootText.size() > 1 && rootText.back() == '/') rootText.pop_back();
  return WriteFile(root / "Targets" / (name_ + ".cfg"), Cfg(), error) &&
         WriteFile(root / "krv.ini", KrvIni(rootText), error) &&
         WriteFile(root / "examples" / (name_ + "-demo.hex"), DemoImage::IntelHex(DemoImage::Build(board_)), error) &&
         WriteFile(root / "gen" / (name_ + "-types.txt"), TypesDescription(), error) &&
         WriteFile(root / "gen" / (name_ + "-flashdrv.txt"), DriverLibDescription("../sim/" + image), error);
}

}  // namespace sim::gen
