// The database's files: where the types storage is found and how it is checked, configurations
// loaded strictly and leniently (log lines end in CR LF, so texts are matched up to a line end), the description lines, and the catalogue listings over a types
// storage written as a data file. krvutils (storage handler, utilities root) is registered in a
// test registry.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "components/targbase/InfoStgChain.h"
#include "components/targbase/TargbaseConfig.h"
#include "components/utils/tests/HandlerFixture.h"
#include "framework/header/ZEBDiagHelper.h"
#include "sim/gen/DatWriter.h"

using sim::dat::Node;

namespace {

// The tests store Path under this key in HKEY_LOCAL_MACHINE and ZebIni under it in
// HKEY_CURRENT_USER, so it has to match the key that FindTypesStorage reads.
constexpr const char* kKey = "Software\\Quendra\\Korvan4\\4.5";

// Records the controllers the loader asks for instead of building them, so a test can check which
// names got through and with which lenient flag.
class TestDb : public CTargbaseConfig {
 public:
  explicit TestDb(CZEBDiagHelper& diag) : CTargbaseConfig(diag) {}
  std::vector<std::string> mcus;
  std::vector<bool> lenientFlags;

 protected:
  // Answers from the names recorded so far, so a test that loads a second configuration clears
  // mcus first; otherwise the earlier names would still count as present.
  bool HasMcu(const std::string& name) override { return std::find(mcus.begin(), mcus.end(), name) != mcus.end(); }
  // Reports success for every name, so a load that fails in these tests fails on the loader's own
  // checks.
  bool CreateMcu(CZEBStorageWrapper&, const std::string& name, const std::string&, const std::string&,
                 bool lenient) override {
    mcus.push_back(name);
    lenientFlags.push_back(lenient);
    return true;
  }
};

// Turns a listing into comparable strings: Add(0, "ARM", "Arm family") gives "0:ARM=Arm family",
// and an empty text drops the "=". The tests reuse one lister, so the expected rows also depend on
// each listing calling Clear first.
struct Lister : IInfoLister {
  std::vector<std::string> rows;
  void Clear() override { rows.clear(); }
  void Add(int position, const std::string& name, const std::string& text) override {
    rows.push_back(std::to_string(position) + ":" + name + (text.empty() ? "" : "=" + text));
  }
};

// Only the signature and version vary, for the storage checks. The tree below is fixed, and the
// catalogue test depends on its exact entries and on their order.
std::string Types(const std::string& signature = "ZEB_TYPES_1.0", const std::string& version = "2.5.0") {
  // One selectable parameter value: the description becomes the row's name and the value its text,
  // as in "0:Slow=1".
  auto value = [](const char* n, const char* d, const char* v) {
    return Node::Key(n, {Node::String("Description", d), Node::String("Value", v)});
  };
  // Several entries exist for one rule each: SHOWN is hidden but states BaseType 0, NEEDS requires
  // an unregistered protocol, the Speed values skip number 2, and Silent has neither a description
  // nor a key for its parameter X.
  return sim::dat::File({
      Node::String("Signature", signature),
      Node::String("Version", version),
      Node::Key("Protocols", {}),
      Node::Key("Types",
                {
                    Node::Key("ARM", {Node::String("Description", "Arm family"),
                                      Node::Key("CMSIM", {Node::String("Steps", "A0,B1")}),
                                      Node::Key("BASE", {Node::Long("BaseType", 1)}),
                                      Node::Key("HID", {Node::Long("Hidden", 1)}),
                                      Node::Key("SHOWN", {Node::Long("Hidden", 1), Node::Long("BaseType", 0)}),
                                      Node::Key("registers", {})}),
                    Node::Key("NEEDS", {Node::String("Required", "KRV.NotThere")}),
                    Node::Key("HIDDEN", {Node::Long("Hidden", 1)}),
                }),
      Node::Key("Handler",
                {
                    Node::Key("Korvan", {Node::String("Description", "Flash programming"),
                                         Node::String("Param0", "Speed"),
                                         Node::Key("Speed", {Node::String("Description", "Clock speed"),
                                                             value("Speed0", "Slow", "1"), value("Speed1", "Fast", "2"),
                                                             value("Speed3", "Lost", "4"),
                                                             Node::Key("ARM", {value("Speed0", "Arm", "7")})})}),
                    Node::Key("Silent", {Node::String("Param0", "X")}),
                }),
  });
}

class TargbaseConfigTest : public HandlerFixture {
 protected:
  // Path points to an empty folder, so no types storage can be found there until a test writes
  // one.
  void SetUp() override {
    HandlerFixture::SetUp();
    install_ = dir_ + "/install";
    std::filesystem::create_directories(install_);
    SetString(HKEY_LOCAL_MACHINE, kKey, "Path", install_);
    log_ = dir_ + "/log.txt";
    diag_.OpenDiagLog(log_.c_str(), 100);
  }
  // Takes the log away from the file before reading it. A test that wants to see later messages
  // must call OpenDiagLog with the path again.
  std::string Log() {
    diag_.OpenDiagLog(nullptr, 100);
    return ReadAll(log_);
  }
  // The search resumes one character after each hit, so overlapping matches count too: "aa" occurs
  // twice in "aaa".
  static size_t Count(const std::string& text, const std::string& what) {
    size_t n = 0;
    for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) ++n;
    return n;
  }
  // Every call overwrites the same t.cfg, so only the latest text exists. The temporary stream
  // closes at the end of its statement, which puts the whole text on disk before the path is
  // returned.
  std::string WriteCfg(const std::string& text) {
    const std::string path = dir_ + "/t.cfg";
    std::ofstream(path) << text;
    return path;
  }

  std::string install_, log_;
  // Must stay declared before db_, which is constructed with a reference to it; members are built
  // in declaration order and destroyed in reverse.
  CZEBDiagHelper diag_{nullptr, "KRVTargbase", nullptr};
  TestDb db_{diag_};
};

TEST_F(TargbaseConfigTest, TypesStorageIsFoundAndChecked) {
  EXPECT_EQ(db_.OpenTypesStorage(), E_FAIL);  // nowhere
  EXPECT_NE(Log().find("Missing Types.dat file !"), std::string::npos);

  // As plain text "2.10.0" sorts before "2.5.0", because '1' is less than '5'. Accepting it shows
  // that the version parts are compared as numbers.
  std::ofstream(install_ + "/Types_KRV.dat", std::ios::binary) << Types("ZEB_TYPES_1.0", "2.10.0");
  std::string path;
  EXPECT_TRUE(CTargbaseConfig::FindTypesStorage(path));
  EXPECT_EQ(path, install_ + "/Types_KRV.dat");
  EXPECT_EQ(db_.OpenTypesStorage(), S_OK);  // 2.10.0 is later than 2.5.0
  EXPECT_TRUE(db_.GetProtocols().IsValid());

  // krv.ini's TypesStgPath comes first.
  const std::string named = dir_ + "/named.dat";
  std::ofstream(dir_ + "/krv.ini") << "[Targbase]\nTypesStgPath=" << named << "\n";
  SetString(HKEY_CURRENT_USER, kKey, "ZebIni", dir_ + "/krv.ini");
  EXPECT_TRUE(CTargbaseConfig::FindTypesStorage(path));
  EXPECT_EQ(path, install_ + "/Types_KRV.dat");  // the named file does not exist yet
  // 2.5.0 is the lowest version accepted and 2.4.9 lies just below it. The valid Types_KRV.dat is
  // still in the install folder, so the E_FAIL rows also show that a named file which exists but
  // is faulty is not passed over in favour of that one.
  const struct {
    std::string bytes;
    HRESULT result;
    const char* message;
  } cases[] = {
      {Types("ZEB_TYPES_1.0", "2.5.0"), S_OK, "Using TypesInfo "},
      {Types("ZEB_TYPES_1.0", "2.4.9"), E_FAIL, "version 2.4.9 found"},
      {Types("ZEB_TYPES_1.1"), E_FAIL, "Invalid types info file"},
      {"not a data file", E_FAIL, "Can't open types info file"},
  };
  for (const auto& c : cases) {
    std::ofstream(named, std::ios::binary | std::ios::trunc) << c.bytes;
    // Needed on each pass, because Log() at the end of the previous one detached the file.
    diag_.OpenDiagLog(log_.c_str(), 100);
    EXPECT_EQ(db_.OpenTypesStorage(), c.result) << c.message;
    EXPECT_NE(Log().find(c.message), std::string::npos) << c.message;
  }
  EXPECT_TRUE(CTargbaseConfig::FindTypesStorage(path));
  EXPECT_EQ(path, named);
}

TEST_F(TargbaseConfigTest, ConfigurationsLoadStrictlyOrLeniently) {
  // The signature is accepted in lower case and with the 1.0 version, and the blanks around the
  // names in " A , B" are trimmed.
  EXPECT_EQ(db_.LoadConfiguration(WriteCfg("[Main]\nSignature=zeb_targbase_1.0\nMCUs= A , B\n[A]\nFamily=ARM\nType=X\n"
                                           "[B]\nFamily=ARM\nType=Y\n").c_str(), false), S_OK);
  EXPECT_EQ(db_.mcus, (std::vector<std::string>{"A", "B"}));

  db_.mcus.clear();
  // A repeated name does not fail even a strict load: it is logged once and the controller is
  // created once.
  EXPECT_EQ(db_.LoadConfiguration(WriteCfg("[Main]\nSignature=ZEB_TARGBASE_2.0\nMCUs=A,A\n[A]\nFamily=F\nType=T\n").c_str(),
                                  false), S_OK);
  EXPECT_EQ(db_.mcus, std::vector<std::string>{"A"});
  EXPECT_EQ(Count(Log(), "MCU name 'A' is not unique !"), 1u);

  // A lacks its Type while B is complete, so the same file separates the two modes.
  const std::string noType = WriteCfg("[Main]\nSignature=ZEB_TARGBASE_2.0\nMCUs=A,B\n[A]\nFamily=F\n[B]\nFamily=F\nType=T\n");
  db_.mcus.clear();
  diag_.OpenDiagLog(log_.c_str(), 100);
  EXPECT_EQ(db_.LoadConfiguration(noType.c_str(), false), E_FAIL);
  // The strict load creates nothing here, not even the complete B.
  EXPECT_TRUE(db_.mcus.empty());
  EXPECT_NE(Log().find("MCU 'A': Invalid 'Type' entry !"), std::string::npos);
  // The lenient load leaves A out, still returns S_OK, and passes its flag on to CreateMcu.
  EXPECT_EQ(db_.LoadConfiguration(noType.c_str(), true), S_OK);
  EXPECT_EQ(db_.mcus, std::vector<std::string>{"B"});
  EXPECT_EQ(db_.lenientFlags.back(), true);

  diag_.OpenDiagLog(log_.c_str(), 100);
  EXPECT_EQ(db_.LoadConfiguration(WriteCfg("[Main]\nSignature=ZEB_OTHER\n").c_str(), false), E_FAIL);
  EXPECT_EQ(db_.LoadConfiguration((dir_ + "/missing.cfg").c_str(), false), E_FAIL);
  const std::string log = Log();
  EXPECT_NE(log.find("Invalid target info file"), std::string::npos);
  EXPECT_NE(log.find("Can't open target info file"), std::string::npos);
}

TEST_F(TargbaseConfigTest, DescriptionLines) {
  std::string text;
  EXPECT_EQ(db_.ReadDescription(true, text), E_FAIL);  // nothing loaded
  std::string cfg = "[Main]\nSignature=ZEB_TARGBASE_2.0\nDescription=L0\n";
  // Writes 41 lines, L0 to L40, which is more than the reader returns.
  for (int n = 1; n <= 40; ++n) cfg += "Description" + std::to_string(n) + "=L" + std::to_string(n) + "\n";
  ASSERT_EQ(db_.LoadConfiguration(WriteCfg(cfg).c_str(), false), S_OK);
  EXPECT_EQ(db_.ReadDescription(false, text), S_OK);
  EXPECT_EQ(text, "L0");
  EXPECT_EQ(db_.ReadDescription(true, text), S_OK);
  // Reading ends at Description31: L0 to L31 are 32 lines, joined by 31 line breaks.
  EXPECT_EQ(Count(text, "\r\n"), 31u);
  EXPECT_EQ(text.substr(text.size() - 5), "\r\nL31");

  ASSERT_EQ(db_.CreateEmptyConfiguration((dir_ + "/new.cfg").c_str()), true);
  // A loaded configuration without a description gives S_FALSE, unlike the E_FAIL above when
  // nothing is loaded.
  EXPECT_EQ(db_.ReadDescription(true, text), S_FALSE);
  db_.WriteDescription("a\r\nb\r\nc\r\nd");
  // The first call filled Description to Description3 with a to d. This shorter text overwrites
  // the first two and removes Description2; Description3=d stays in the file, but reading stops at
  // the gap and returns only x and y.
  db_.WriteDescription("x\r\ny");
  EXPECT_EQ(db_.ReadDescription(true, text), S_OK);
  EXPECT_EQ(text, "x\r\ny");
  const std::string file = ReadAll(dir_ + "/new.cfg");
  EXPECT_EQ(file.find("Description2="), std::string::npos) << file;
  EXPECT_NE(file.find("Description3=d"), std::string::npos) << file;
}

TEST_F(TargbaseConfigTest, CatalogueListings) {
  std::ofstream(install_ + "/Types_KRV.dat", std::ios::binary) << Types();
  ASSERT_EQ(db_.OpenTypesStorage(), S_OK);
  Lister l;
  using Rows = std::vector<std::string>;
  EXPECT_TRUE(db_.ListFamilies(l));
  EXPECT_EQ(l.rows, (Rows{"0:ARM=Arm family"}));  // NEEDS lacks its protocol, HIDDEN is hidden
  // Without the protocol check NEEDS appears, with its own name as text because it has no
  // description. HIDDEN stays out.
  db_.SetCheckFamilyRequired(false);
  db_.ListFamilies(l);
  EXPECT_EQ(l.rows, (Rows{"0:ARM=Arm family", "1:NEEDS=NEEDS"}));

  // BASE is left out as a base type and HID as hidden, while SHOWN is listed because its BaseType
  // is given as 0.
  db_.ListTypes("ARM", nullptr, l);
  EXPECT_EQ(l.rows, (Rows{"0:CMSIM", "1:SHOWN"}));
  // Naming a base type brings it into the list, and the name matches regardless of case. Positions
  // are counted over the rows actually listed.
  db_.ListTypes("ARM", "base", l);
  EXPECT_EQ(l.rows, (Rows{"0:CMSIM", "1:BASE", "2:SHOWN"}));

  EXPECT_TRUE(db_.ListSteps("ARM", "CMSIM", l));
  // The position is no row index here: both named steps carry 0 and the closing "(other)" carries
  // 1.
  EXPECT_EQ(l.rows, (Rows{"0:A0", "0:B1", "1:(other)"}));
  // BASE has no Steps entry, so there is nothing to list.
  EXPECT_FALSE(db_.ListSteps("ARM", "BASE", l));

  EXPECT_TRUE(db_.ListHandlers(l));
  // Silent is missing because it has no description.
  EXPECT_EQ(l.rows, (Rows{"0:Korvan=Flash programming"}));
  std::string name, description;
  // Index 0 selects Param0, whose text "Speed" names the key that holds the description and the
  // values Speed0, Speed1 and so on.
  EXPECT_TRUE(db_.GetHandlerParam("Korvan", nullptr, nullptr, 0, name, description, l));
  EXPECT_EQ(name + "/" + description, "Speed/Clock speed");
  EXPECT_EQ(l.rows, (Rows{"0:Slow=1", "1:Fast=2"}));  // the list ends at the first gap
  // The values under the family's key replace the general ones rather than adding to them.
  EXPECT_TRUE(db_.GetHandlerParam("Korvan", "ARM", "CMSIM", 0, name, description, l));
  EXPECT_EQ(l.rows, (Rows{"0:Arm=7"}));
  // Korvan has no Param1; Silent, below, has a Param0 but no key X to go with it.
  EXPECT_FALSE(db_.GetHandlerParam("Korvan", nullptr, nullptr, 1, name, description, l));
  EXPECT_FALSE(db_.GetHandlerParam("Silent", nullptr, nullptr, 0, name, description, l));

  CInfoStgChain chain;
  EXPECT_TRUE(db_.OpenTypeDescription("Types.ARM.CMSIM", chain));
  EXPECT_FALSE(db_.OpenTypeDescription("Types.ARM.NONE", chain));
  // An empty list requires nothing and so counts as installed; otherwise one unregistered name is
  // enough to fail the whole list.
  EXPECT_TRUE(CTargbaseConfig::IsProtocolListInstalled(""));
  EXPECT_TRUE(CTargbaseConfig::IsProtocolListInstalled("KRV.StorageHandler"));
  EXPECT_FALSE(CTargbaseConfig::IsProtocolListInstalled("KRV.StorageHandler,KRV.NotThere"));
}

}  // namespace
