// The storage nodes of data set trees over the XML backing: lazy keys, the modified flag, append
// mode, removal of one's own key, the proxy's sink and child lists.
#include <gtest/gtest.h>

#include <string>

#include "framework/charts/XMLStorageNodes.h"
#include "framework/charts/tests/XMLDataSetFixtures.h"
#include "tests/support/ChartHostFakes.h"

namespace {

// The search resumes one character after each hit, so overlapping matches count as well: "aa" is
// found twice in "aaa".
size_t Count(const std::string& text, const std::string& what) {
  size_t n = 0;
  for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) ++n;
  return n;
}

}  // namespace

class XMLStorageNodes : public XmlStorageTest {};

TEST_F(XMLStorageNodes, FirstWriteCreatesTheKeysAndMarksTheRoot) {
  CXMLNotifyStorageBaseNode root;
  ASSERT_TRUE(root.Create(file_.GetUnknown()));
  CXMLKeyNode outer(&root, "Outer", FALSE, FALSE);
  CXMLKeyNode inner(&outer, "Inner", FALSE, FALSE);
  EXPECT_EQ(Saved().find("Outer"), std::string::npos);  // nothing until first use
  EXPECT_FALSE(root.GetModified());

  CXMLValueNode name(&inner, "Name", FALSE);
  // This one assignment has to bring both keys into being, since neither Outer nor Inner is in the
  // saved text yet.
  name = "abc";
  CXMLValueNode count(&inner, "Count", FALSE);
  count = ULONG(7);
  CXMLValueNode flag(&inner, "On", FALSE);
  flag.SetFlag(TRUE);
  EXPECT_TRUE(root.GetModified());
  EXPECT_STREQ(name.GetString(), "abc");
  EXPECT_EQ(count.GetLong(), 7);
  EXPECT_TRUE(flag.GetFlag());
  const std::string text = Saved();
  // Matching one unbroken fragment checks the nesting, the type attributes and the order of the
  // entries together. The flag is expected as the text 1.
  EXPECT_NE(text.find("<Outer type=\"key\"><Inner type=\"key\"><Name type=\"string\">abc</Name>"
                      "<Count type=\"int\">7</Count><On type=\"flag\">1</On>"),
            std::string::npos)
      << text;

  // Missing entries read empty, or their default.
  CXMLValueNode missing(&inner, "Missing", TRUE);
  EXPECT_STREQ(missing.GetString(), "");
  // A default of -3 tells a returned default apart from a plain zero.
  EXPECT_EQ(missing.ReadLong(-3), -3);
  EXPECT_TRUE(missing.ReadFlag(TRUE));
}

TEST_F(XMLStorageNodes, OpenOnlyNeverCreates) {
  CXMLNotifyStorageBaseNode root;
  ASSERT_TRUE(root.Create(file_.GetUnknown()));
  CXMLKeyNode key(&root, "Absent", TRUE, TRUE);
  CXMLValueNode entry(&key, "Value", FALSE);
  // The write finds no key and must leave no trace: the key stays invalid, reads stay empty and
  // the root stays unmodified.
  entry = "x";
  EXPECT_FALSE(key.IsNodeValid());
  EXPECT_STREQ(entry.GetString(), "");
  EXPECT_FALSE(entry.GetFlag());
  EXPECT_FALSE(root.GetModified());
  EXPECT_EQ(Saved().find("Absent"), std::string::npos);
}

TEST_F(XMLStorageNodes, AppendModeMakesSiblingsAndRemovesOnlyItsOwn) {
  CXMLNotifyStorageBaseNode root;
  ASSERT_TRUE(root.Create(file_.GetUnknown()));
  {
    // The inner scope destroys the three keys before the text is read again below, so the last
    // checks cover what remains after them.
    CXMLKeyNode first(&root, "Item", FALSE, TRUE);
    CXMLKeyNode second(&root, "Item", FALSE, TRUE);
    CXMLKeyNode third(&root, "Item", FALSE, TRUE);
    CXMLValueNode(&first, "N", FALSE) = "1";
    CXMLValueNode(&second, "N", FALSE) = "2";
    CXMLValueNode(&second, "M", FALSE) = "2b";  // the same element again
    CXMLValueNode(&third, "N", FALSE) = "3";
    // Four writes went through three keys. A fourth element would mean that the second write
    // through the same key had appended again.
    EXPECT_EQ(Count(Saved(), "<Item type=\"key\">"), 3u);
    second.RemoveOwnKeyNode();
    // A removed key is not made again by a later write.
    CXMLValueNode(&second, "N", FALSE) = "again";
  }
  const std::string text = Saved();
  // Item 1 must stand directly before item 3, which fails if the second is still there or if a
  // neighbour was removed in its place.
  EXPECT_NE(text.find("<Item type=\"key\"><N type=\"string\">1</N></Item><Item type=\"key\"><N type=\"string\">3</N>"),
            std::string::npos)
      << text;
  EXPECT_EQ(text.find("again"), std::string::npos);
}

TEST_F(XMLStorageNodes, ProxyKeepsTheFlagForItsSink) {
  platform::ComPtr<fakes::CFakeDataObjectCollection> sink;
  ASSERT_EQ(platform::CreateInstance(&sink), S_OK);
  CXMLProxyNode proxy;
  // A refused null leaves the proxy usable: the same object opens on the next line.
  EXPECT_EQ(proxy.OpenProxyNode(nullptr), E_FAIL);
  ASSERT_EQ(proxy.OpenProxyNode(file_.GetUnknown()), S_OK);
  proxy.SetModifiedSink(static_cast<IZEBDataObjectCollectionClient*>(sink.Get()));
  proxy.NotifyModifiedSink();
  EXPECT_EQ(sink->modified, 0);  // nothing changed yet

  CXMLKeyNode key(&proxy, "K", FALSE, FALSE);
  CXMLValueNode(&key, "E", FALSE) = "v";
  // The flag set by the write has to outlive this call, or the sink would miss the change.
  proxy.SetModified(FALSE);  // ignored
  EXPECT_TRUE(proxy.GetModified());
  proxy.NotifyModifiedSink();
  // Notifying reaches the sink but keeps the flag. Detaching the sink below reports once more,
  // which makes 2, and after that the flag is clear.
  EXPECT_EQ(sink->modified, 1);
  EXPECT_TRUE(proxy.GetModified());
  proxy.SetModifiedSink(nullptr);
  EXPECT_EQ(sink->modified, 2);
  EXPECT_FALSE(proxy.GetModified());
}

TEST_F(XMLStorageNodes, ChildListsCountAndFilter) {
  CXMLNotifyStorageBaseNode root;
  ASSERT_TRUE(root.Create(file_.GetUnknown()));
  CXMLKeyNodeList list;
  EXPECT_FALSE(list.CreateChildListFromParent(root, nullptr));  // no children
  // Append mode makes the second "A" a sibling of the first instead of opening it again.
  for (const char* name : {"A", "B", "A"}) {
    CXMLKeyNode key(&root, name, FALSE, TRUE);
    CXMLValueNode(&key, "Tag", FALSE) = name;
  }
  file_.WriteString("E", "an entry, not a key");
  // Children exist, but none is named C, so the list reports FALSE as it did for the empty root.
  EXPECT_FALSE(list.CreateChildListFromParent(root, "C"));
  ASSERT_TRUE(list.CreateChildListFromParent(root, "A"));
  // The member count takes in the children that the filter passes over: A, B, A and the entry E
  // make 4, of which 2 match.
  EXPECT_EQ(list.GetListMemberCount(), 4);
  EXPECT_EQ(list.GetMatchingCount(), 2);
  int seen = 0;
  // The caller owns each node it gets and must delete it; null ends the walk.
  while (CXMLKeyNode* node = list.GetNextNode()) {
    EXPECT_EQ(node->GetKeyName(), "A");
    EXPECT_STREQ(CXMLValueNode(node, "Tag", TRUE).GetString(), "A");
    delete node;
    ++seen;
  }
  EXPECT_EQ(seen, 2);
  // After the reset the walk starts over and hands out a node that again needs its own delete.
  list.ResetIterator();
  CXMLKeyNode* again = list.GetNextNode();
  ASSERT_NE(again, nullptr);
  delete again;
}
