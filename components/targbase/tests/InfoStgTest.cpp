// The description chain and the two-layer storage node over real storages: a types storage
// written as a data file and a configuration in an ini file, both opened through krvutils's
// storage handler.
#include <gtest/gtest.h>

#include <fstream>

#include "components/targbase/InfoStg.h"
#include "components/targbase/InfoStgChain.h"
#include "components/utils/tests/HandlerFixture.h"
#include "framework/header/ZEBDiagHelper.h"
#include "sim/gen/DatWriter.h"

using platform::Bstr;
using platform::ComPtr;
using sim::dat::Node;

namespace {

class InfoStgTest : public HandlerFixture {
 protected:
  void SetUp() override {
    HandlerFixture::SetUp();
    const std::string types = dir_ + "/types.dat";
    std::ofstream(types, std::ios::binary) << sim::dat::File({Node::Key(
        "Types",
        {Node::Key("ARM",
                   {
                       Node::Key("Base1", {Node::Long("Clock", 8000), Node::String("Kind", "base"),
                                           Node::Key("Core", {Node::String("Family", "CORTEX")})}),
                       Node::Key("CMSIM", {Node::String("Base", "Types.ARM.Base1"), Node::String("Kind", "own")}),
                       Node::Key("Missing", {Node::String("Base", "Types.ARM.Nowhere"), Node::Long("Clock", 1)}),
                       Node::Key("Empty", {Node::String("Base", ""), Node::Long("Clock", 2)}),
                       Node::Key("Self", {Node::String("Base", "Types.ARM.Self")}),
                       Node::Key("LoopA", {Node::String("Base", "Types.ARM.LoopB"), Node::Long("A", 1)}),
                       Node::Key("LoopB", {Node::String("Base", "Types.ARM.LoopA"), Node::Long("B", 2)}),
                       Node::Key("Sub", {Node::Key("Core", {Node::String("Base", "Types.ARM.Base1.Core"),
                                                            Node::String("Type", "CORTEXM3")})}),
                   })})});
    types_ = OpenFile(ZEBStorageDataFile, types, 0, 1);
    ASSERT_TRUE(types_);
    std::ofstream(dir_ + "/t.cfg") << "[Main]\nSignature=ZEB_TARGBASE_2.0\n[M]\nKind=mine\n";
    config_ = OpenFile(ZEBStorageIni, dir_ + "/t.cfg", 0, 0);
    ASSERT_TRUE(config_);
  }

  static size_t Length(const CInfoStgChain& chain) {
    size_t n = 0;
    for (const CInfoStgChain* e = &chain; e && !e->IsEmpty(); e = e->GetNext()) ++n;
    return n;
  }
  static std::string String(CInfoStgChain& chain, const char* name) {
    std::string text;
    return chain.ReadString(name, text) ? text : "<missing>";
  }

  ComPtr<DIZEBStorage> types_, config_;
};

TEST_F(InfoStgTest, ChainsFollowTheirBases) {
  CInfoStgChain chain;
  ASSERT_TRUE(chain.OpenKey(types_.Get(), "Types.ARM.CMSIM", FALSE));
  EXPECT_EQ(Length(chain), 2u);
  EXPECT_EQ(String(chain, "Kind"), "own");  // the description before its base
  ULONG clock = 0;
  EXPECT_TRUE(chain.ReadLong("Clock", clock, 7));
  EXPECT_EQ(clock, 8000u);
  EXPECT_FALSE(chain.ReadLong("Nothing", clock, 7));
  EXPECT_EQ(clock, 7u);
  EXPECT_EQ(String(chain, "Nothing"), "<missing>");

  // A sub-key of the base, reached through the chain, is attached with its own bases.
  CInfoStgChain core;
  ASSERT_TRUE(chain.OpenKeyInChain("Core", FALSE, core));
  EXPECT_EQ(String(core, "Family"), "CORTEX");
  EXPECT_FALSE(chain.OpenKeyInChain("Nowhere", FALSE, core));
  CInfoStgChain sub;
  ASSERT_TRUE(sub.OpenKey(types_.Get(), "Types.ARM.Sub.Core", FALSE));
  EXPECT_EQ(Length(sub), 2u);
  EXPECT_EQ(String(sub, "Family"), "CORTEX");
  EXPECT_EQ(String(sub, "Type"), "CORTEXM3");

  // A copy shares the nodes; clearing the original leaves it whole.
  CInfoStgChain copy;
  copy.CopyFrom(chain);
  chain.Clear();
  EXPECT_TRUE(chain.IsEmpty());
  EXPECT_EQ(Length(copy), 2u);
  EXPECT_EQ(String(copy, "Kind"), "own");
  ComPtr<DIZEBStorageEnum> e;
  copy.CreateEnum(&e);
  EXPECT_TRUE(e);
  chain.CreateEnum(&e);
  EXPECT_FALSE(e);
  EXPECT_FALSE(chain.OpenKey(types_.Get(), "Types.ARM.Nowhere", FALSE));
  EXPECT_FALSE(chain.Attach(nullptr));
}

TEST_F(InfoStgTest, BasesThatEndTheChain) {
  CZEBDiagHelper diag(nullptr, "KRVTargbase", nullptr);
  const std::string log = dir_ + "/log.txt";
  ASSERT_TRUE(diag.OpenDiagLog(log.c_str(), 10));
  const struct {
    const char* key;
    size_t length;
  } cases[] = {{"Types.ARM.Missing", 1}, {"Types.ARM.Empty", 1}, {"Types.ARM.Self", 1}, {"Types.ARM.LoopA", 2}};
  for (const auto& c : cases) {
    CInfoStgChain chain(&diag);
    ASSERT_TRUE(chain.OpenKey(types_.Get(), c.key, FALSE)) << c.key;
    EXPECT_EQ(Length(chain), c.length) << c.key;
  }
  CInfoStgChain loop(&diag);
  ASSERT_TRUE(loop.OpenKey(types_.Get(), "Types.ARM.LoopB", FALSE));
  ULONG a = 0;
  EXPECT_TRUE(loop.ReadLong("A", a, 0));  // LoopB, then LoopA, then the cycle ends
  EXPECT_EQ(a, 1u);
  diag.OpenDiagLog(nullptr, 0);
  const std::string lines = ReadAll(log);
  const std::string warning = "'Base' entry 'Types.ARM.Self' names a description of its own chain; ignored";
  EXPECT_NE(lines.find(warning), std::string::npos) << lines;
  EXPECT_NE(lines.find("'Types.ARM.LoopA'"), std::string::npos) << lines;
  EXPECT_EQ(lines.find("Types.ARM.Nowhere"), std::string::npos) << lines;  // a missing base is no warning
}

TEST_F(InfoStgTest, TwoLayersReadThroughAndWriteTheConfigurationOnly) {
  // The description is writable here, to show that nothing reaches it.
  std::ofstream(dir_ + "/d.ini") << "[Main]\nKind=described\nClock=5\n[Pins]\nCount=3\n";
  ComPtr<DIZEBStorage> description = OpenFile(ZEBStorageIni, dir_ + "/d.ini", 0, 0);
  ComPtr<DIZEBStorage> config = Key(config_.Get(), "M", 0);
  ASSERT_TRUE(description && config);
  ComPtr<DIZEBStorage> both = CreateInfoStg(config.Get(), description.Get());
  ASSERT_TRUE(both);
  EXPECT_FALSE(CreateInfoStg(nullptr, description.Get()));

  EXPECT_EQ(ReadString(both.Get(), "Kind"), "mine");
  EXPECT_EQ(ReadLong(both.Get(), "Clock"), 5);  // only the description has it
  LONG exists = 1;
  both->ExistEntry(Bstr("Clock").Get(), &exists);
  EXPECT_EQ(exists, 0);  // the configuration's answer
  EXPECT_EQ(ReadLong(both.Get(), "Nothing", S_FALSE), -77);

  EXPECT_EQ(both->WriteLong(Bstr("Clock").Get(), 9, 0, 0), S_OK);
  EXPECT_EQ(ReadLong(both.Get(), "Clock"), 9);
  EXPECT_EQ(ReadLong(description.Get(), "Clock"), 5);
  EXPECT_EQ(ReadLong(config.Get(), "Clock"), 9);
  EXPECT_EQ(both->RemoveEntry(Bstr("Kind").Get()), S_OK);
  EXPECT_EQ(ReadString(both.Get(), "Kind"), "described");
  EXPECT_EQ(ReadString(description.Get(), "Kind"), "described");

  // Created in the configuration: paired with the description's, all the way down.
  ComPtr<DIZEBStorage> pins;
  EXPECT_EQ(both->OpenKey(Bstr("Pins").Get(), 1, &pins), S_OK);
  ASSERT_TRUE(pins);
  ComPtr<IZEBStorage> ext;
  EXPECT_EQ(pins->QueryInterface(IID_PPV_ARGS(&ext)), E_NOINTERFACE);
  EXPECT_EQ(ReadLong(pins.Get(), "Count"), 3);
  EXPECT_EQ(pins->WriteLong(Bstr("Count").Get(), 4, 0, 0), S_OK);
  EXPECT_EQ(ReadLong(Key(description.Get(), "Pins", 0).Get(), "Count"), 3);
  EXPECT_EQ(ReadLong(Key(config.Get(), "Pins", 0).Get(), "Count"), 4);
  ComPtr<IDispatch> disp;
  EXPECT_EQ(both->QueryInterface(IID_PPV_ARGS(&disp)), S_OK);
}

// Keys of an ini file always open, so layers that can miss a key are data-file keys here.
TEST_F(InfoStgTest, OpenKeyTakesWhatEitherLayerHas) {
  ComPtr<DIZEBStorage> own = Key(Key(Key(types_.Get(), "Types", 0).Get(), "ARM", 0).Get(), "CMSIM", 0);
  ComPtr<DIZEBStorage> base = Key(Key(Key(types_.Get(), "Types", 0).Get(), "ARM", 0).Get(), "Base1", 0);
  ASSERT_TRUE(own && base);
  ComPtr<DIZEBStorage> both = CreateInfoStg(own.Get(), base.Get());
  // Only the description has it: its plain node.
  ComPtr<DIZEBStorage> core;
  EXPECT_EQ(both->OpenKey(Bstr("Core").Get(), 0, &core), S_OK);
  ASSERT_TRUE(core);
  EXPECT_TRUE(Ext(core.Get()));  // the handler's nodes have the extended interface; pairs do not
  EXPECT_EQ(ReadString(core.Get(), "Family"), "CORTEX");
  // Neither has it; and without a description the configuration answers alone.
  EXPECT_NE(both->OpenKey(Bstr("None").Get(), 0, &core), S_OK);
  EXPECT_FALSE(core);
  ComPtr<DIZEBStorage> alone = CreateInfoStg(own.Get(), nullptr);
  EXPECT_NE(alone->OpenKey(Bstr("Core").Get(), 0, &core), S_OK);
  EXPECT_FALSE(core);
  EXPECT_EQ(ReadString(alone.Get(), "Kind"), "own");
}

TEST_F(InfoStgTest, ContainerHoldsOneReferenceByName) {
  ComPtr<DIZEBStorage> node = CreateInfoStg(config_.Get(), nullptr);
  {
    CInfoStgCont cont;
    cont.Add(u"M", node.Get());
    EXPECT_EQ(cont.Find(u"M"), node.Get());
    EXPECT_EQ(cont.Find(u"m"), nullptr);  // names are case-sensitive
    EXPECT_EQ(node->AddRef(), 3u);
    node->Release();
    cont.ReleaseAll();
    EXPECT_EQ(cont.Find(u"M"), nullptr);
    cont.Add(u"M", node.Get());
  }  // the destructor releases
  EXPECT_EQ(node->AddRef(), 2u);
  node->Release();
}

}  // namespace
