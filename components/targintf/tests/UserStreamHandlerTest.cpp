// The channel list and the target interface's stream interfaces over it: the family's access by
// index and the host's access to the selected channel.
#include <gtest/gtest.h>

#include <map>
#include <string>

#include "components/targintf/streams/TargIntfUserStream.h"
#include "components/targintf/tests/UserStreamTestSupport.h"

using platform::Bstr;
using platform::ComPtr;
using platform::Variant;

namespace {

// A target interface as far as its user streams go: a handler and a symbol service over a table.
class CoStreamTargIntf : public platform::ObjectRoot, public TargIntfUserStreamImpl<CoStreamTargIntf> {
 public:
  // As<>() in the tests finds just the interfaces listed here, so an interface taken off this map
  // leaves the matching ComPtr empty.
  BEGIN_COM_MAP(CoStreamTargIntf)
    COM_INTERFACE_ENTRY(ITargIntfUserStream)
    COM_INTERFACE_ENTRY(IZEBUserStream)
    COM_INTERFACE_ENTRY(IZEBUserStream2)
    COM_INTERFACE_ENTRY(IZEBTargetFileSystem)
  END_COM_MAP()

  CoUserStreamHandler* GetUserStreamHandler() { return handler.Get(); }
  // An unknown name gives FALSE and leaves *value alone. The table is asked for names: the text
  // "0x100" further down resolves although no such entry is ever put in.
  BOOL ResolveUserStreamSymbol(const char* text, DWORD* value) {
    auto found = symbols.find(text);
    if (found == symbols.end()) return FALSE;
    *value = found->second;
    return TRUE;
  }

  // May be null. The last test drops it, and GetUserStreamHandler then hands a null pointer to the
  // stream implementation.
  ComPtr<CoUserStreamHandler> handler;
  std::map<std::string, DWORD> symbols;
};

class HandlerTest : public UserStreamFixture {
 protected:
  // An index without a channel gives "(none)", so a failed lookup shows up as a text mismatch
  // instead of a null dereference.
  std::string NameOf(ULONG index) {
    auto channel = handler_->FindByIndex(index);
    return channel ? channel->GetChannelName() : "(none)";
  }
};

// The fixture's Init has already made channel 0, so the three channels created here take the
// indexes 1 to 3.
TEST_F(HandlerTest, NamesFindsAndRefusesDuplicates) {
  // An empty or null name is replaced by "Channel" and the new channel's index. The null one below
  // comes fourth, at index 3, and so becomes "Channel3", not "Channel2".
  EXPECT_TRUE(handler_->CreateChannel(""));
  EXPECT_TRUE(handler_->CreateChannel("Terminal"));
  EXPECT_TRUE(handler_->CreateChannel(nullptr));  // the named channel counts too
  EXPECT_EQ(NameOf(1), "Channel1");
  EXPECT_EQ(NameOf(2), "Terminal");
  EXPECT_EQ(NameOf(3), "Channel3");
  // Names are compared without regard to case, and a refused name adds nothing: the count stays at
  // 4.
  EXPECT_FALSE(handler_->CreateChannel("TERMINAL"));
  EXPECT_EQ(handler_->GetChannelCount(), 4u);

  ComPtr<IDispatch> item;
  EXPECT_EQ(handler_->Item(Variant("channel0"), &item), S_OK);
  ComPtr<DIZEBUserStreamChannel> first = item.As<DIZEBUserStreamChannel>();
  ASSERT_TRUE(first);
  Bstr name;
  first->get_Name(&name);
  EXPECT_EQ(name.Utf8(), "Channel0");
  EXPECT_EQ(handler_->Channel(Variant(2), &item), S_OK);
  // Four channels have the indexes 0 to 3, so 4 is the first one past the end. A miss is S_FALSE,
  // which SUCCEEDED() accepts, so callers must compare with S_OK.
  EXPECT_EQ(handler_->Item(Variant(4), &item), S_FALSE);
  EXPECT_EQ(handler_->Item(Variant("nothing"), &item), S_FALSE);
  EXPECT_EQ(handler_->Item(Variant("2"), &item), S_FALSE);  // a text is a name
  LONG count = 0;
  EXPECT_EQ(handler_->ChannelCount(&count), S_OK);
  EXPECT_EQ(count, 4);

  ComPtr<IUnknown> unknown;
  ASSERT_EQ(handler_->_NewEnum(&unknown), S_OK);
  ComPtr<IEnumVARIANT> e = unknown.As<IEnumVARIANT>();
  ASSERT_TRUE(e);
  std::vector<std::string> names;
  Variant v;
  ULONG fetched = 0;
  // The enumerator hands out one channel per call and ends the loop with an answer other than
  // S_OK. Each variant holds a reference, which VariantClear releases before the next fetch writes
  // over v.
  while (e->Next(1, &v, &fetched) == S_OK) {
    ComPtr<DIZEBUserStreamChannel> channel;
    ASSERT_EQ(v.pdispVal->QueryInterface(IID_PPV_ARGS(&channel)), S_OK);
    channel->get_Name(&name);
    names.push_back(name.Utf8());
    VariantClear(&v);
  }
  EXPECT_EQ(names, (std::vector<std::string>{"Channel0", "Channel1", "Terminal", "Channel3"}));

  // Through automation, by name.
  Variant result;
  std::vector<Variant> args;
  EXPECT_EQ(platform::InvokeByName(handler_.Get(), "Count", DISPATCH_PROPERTYGET, args, &result), S_OK);
  EXPECT_EQ(result.lVal, 4);
  args = {Variant("terminal")};
  EXPECT_EQ(platform::InvokeByName(handler_.Get(), "Item", DISPATCH_METHOD, args, &result), S_OK);
  EXPECT_EQ(result.vt, VT_DISPATCH);
}

TEST_F(HandlerTest, RemoveAllClearsEveryChannel) {
  handler_->CreateChannel("Second");
  // This reference keeps the channel object alive after the handler lets go of it, so that its
  // cleared state can be looked at: an empty name, and E_FAIL for a write.
  ComPtr<CoUserStreamChannel> second = handler_->FindByIndex(1);
  handler_->RemoveAll();
  EXPECT_EQ(handler_->GetChannelCount(), 0u);
  EXPECT_EQ(second->GetChannelName(), "");
  ULONG written = 0;
  BYTE b = 0;
  EXPECT_EQ(static_cast<IZEBUserStream*>(second.Get())->Write(1, &b, &written), E_FAIL);
  // Numbering starts again from the emptied list, so the next unnamed channel is "Channel0".
  EXPECT_TRUE(handler_->CreateChannel(""));
  EXPECT_EQ(NameOf(0), "Channel0");
}

class TargIntfStreamTest : public ::testing::Test {
 protected:
  // Init makes the first channel, so each test starts with channel 0 present but not yet opened by
  // the host.
  void SetUp() override {
    ASSERT_EQ(platform::CreateInstance(&targIntf_), S_OK);
    ASSERT_EQ(platform::CreateInstance(&targIntf_->handler), S_OK);
    ASSERT_TRUE(targIntf_->handler->Init(32, 4096, 4096));
    family_ = targIntf_.As<ITargIntfUserStream>();
    host_ = targIntf_.As<IZEBUserStream>();
  }
  ComPtr<CoStreamTargIntf> targIntf_;
  ComPtr<ITargIntfUserStream> family_;
  ComPtr<IZEBUserStream> host_;
};

TEST_F(TargIntfStreamTest, FamilyMovesBytesByChannelIndex) {
  EXPECT_EQ(family_->IsChannelOpen(0), S_FALSE);
  ASSERT_EQ(host_->Open(0), S_OK);
  EXPECT_EQ(family_->IsChannelOpen(0), S_OK);
  EXPECT_EQ(family_->IsChannelOpen(1), S_FALSE);  // no such channel

  // Exactly the buffer's size: the put is taken whole, and the space left is then 0, which is
  // answered with S_FALSE.
  const Bytes full = Pattern(4096);
  ULONG n = 0;
  EXPECT_EQ(family_->GetTargetDataSpace(0, &n), S_OK);
  EXPECT_EQ(n, 4096u);
  EXPECT_EQ(family_->PutTargetData(0, 4096, full.data(), &n), S_OK);
  EXPECT_EQ(n, 4096u);
  EXPECT_EQ(family_->GetTargetDataSpace(0, &n), S_FALSE);
  EXPECT_EQ(n, 0u);
  // Asking for more than is waiting is no error: 5000 bytes requested, 4096 delivered, S_OK.
  Bytes read(5000);
  EXPECT_EQ(host_->Read(5000, read.data(), &n), S_OK);
  EXPECT_EQ(n, 4096u);

  EXPECT_EQ(family_->GetHostDataCount(0, &n), S_FALSE);
  const Bytes text = B("command");
  EXPECT_EQ(host_->Write(7, text.data(), &n), S_OK);
  EXPECT_EQ(family_->GetHostDataCount(0, &n), S_OK);
  EXPECT_EQ(n, 7u);
  Bytes fetched(7);
  EXPECT_EQ(family_->GetHostData(0, 7, fetched.data(), &n), S_OK);
  EXPECT_EQ(fetched, text);
  // Part of the fetched command is handed back before the flush, so the empty count that follows
  // is checked with a return in between.
  EXPECT_EQ(family_->ReturnHostData(0, 3), S_OK);
  EXPECT_EQ(family_->FlushChannel(0), S_OK);
  EXPECT_EQ(family_->GetHostDataCount(0, &n), S_FALSE);
  EXPECT_EQ(family_->FlushAllChannels(), S_OK);

  EXPECT_EQ(family_->CreateChannel(Bstr("")), S_OK);
  // Clashes with the "Channel1" that the empty name has just produced. The duplicate is answered
  // with S_FALSE and the count stays at 2.
  EXPECT_EQ(family_->CreateChannel(Bstr("CHANNEL1")), S_FALSE);
  EXPECT_EQ(family_->GetChannelCount(&n), S_OK);
  EXPECT_EQ(n, 2u);
}

TEST_F(TargIntfStreamTest, AddressesOfTheChannels) {
  targIntf_->symbols["buffer"] = 0x20001000;
  // Starts at a value other than 0, so the 0 seen after the failed GetAddress must have been
  // written by the call.
  ULONG address = 7;
  EXPECT_EQ(family_->IsAddressValid(0), S_FALSE);
  EXPECT_EQ(family_->GetAddress(0, &address), S_FALSE);
  EXPECT_EQ(address, 0u);
  EXPECT_EQ(family_->ResolveAddress(0, Bstr("unknown"), &address), S_FALSE);
  EXPECT_EQ(family_->GetAddress(0, &address), S_FALSE);  // a symbol not resolved
  EXPECT_EQ(family_->ResolveAddress(0, Bstr("buffer"), &address), S_OK);
  EXPECT_EQ(address, 0x20001000u);
  EXPECT_EQ(family_->IsAddressValid(0), S_OK);
  EXPECT_EQ(family_->ResolveAddress(0, Bstr("0x100"), &address), S_OK);
  EXPECT_EQ(address, 0x100u);
  // Drops the 0x100 resolved just before. SetAddress then makes the channel's address valid again
  // without any symbol.
  EXPECT_EQ(family_->InvalidateAllAddresses(), S_OK);
  EXPECT_EQ(family_->GetAddress(0, &address), S_FALSE);
  EXPECT_EQ(family_->SetAddress(0, 0x400), S_OK);
  EXPECT_EQ(family_->GetAddress(0, &address), S_OK);
  EXPECT_EQ(address, 0x400u);
  EXPECT_EQ(family_->InvalidateAddress(0), S_OK);
  EXPECT_EQ(family_->IsAddressValid(0), S_FALSE);
  EXPECT_EQ(family_->SetAddress(3, 0x400), S_FALSE);
}

TEST_F(TargIntfStreamTest, HostInterfacesServeTheSelectedChannel) {
  family_->CreateChannel(Bstr("Second"));
  EXPECT_EQ(family_->SelectChannel(1), S_OK);
  // The host's Open names no channel. It acts on the one the family selected, here index 1, while
  // channel 0 stays closed.
  EXPECT_EQ(host_->Open(0), S_OK);
  EXPECT_EQ(family_->IsChannelOpen(1), S_OK);
  EXPECT_EQ(family_->IsChannelOpen(0), S_FALSE);

  EXPECT_EQ(family_->SelectChannel(3), S_FALSE);
  // With two channels the indexes are 0 and 1, yet 2 may be selected in advance. Host calls fail
  // with E_FAIL until "Third" is created at index 2, and that channel is then the selected one
  // without another SelectChannel.
  EXPECT_EQ(family_->SelectChannel(2), S_OK);  // the count itself is taken
  ULONG n = 0;
  BYTE b = 0;
  EXPECT_EQ(host_->Read(1, &b, &n), E_FAIL);
  EXPECT_EQ(targIntf_.As<IZEBTargetFileSystem>()->Reset(), E_FAIL);
  EXPECT_EQ(targIntf_.As<IZEBUserStream2>()->Unadvise(), E_FAIL);
  EXPECT_EQ(family_->CreateChannel(Bstr("Third")), S_OK);
  EXPECT_EQ(host_->Read(1, &b, &n), E_FAIL);  // exists, not open
  EXPECT_EQ(host_->Open(0), S_OK);
  // An open channel with nothing waiting still reads with S_OK, which tells it apart from the
  // closed one above.
  EXPECT_EQ(host_->Read(1, &b, &n), S_OK);

  // Without a handler: the family's members answer S_FALSE, the host's E_FAIL.
  targIntf_->handler->RemoveAll();
  targIntf_->handler = nullptr;
  // GetChannelCount is the exception among the family's members: without a handler it answers S_OK
  // and does not write the count, so the 5 must survive.
  n = 5;
  EXPECT_EQ(family_->GetChannelCount(&n), S_OK);
  EXPECT_EQ(n, 5u);
  EXPECT_EQ(family_->FlushAllChannels(), S_FALSE);
  EXPECT_EQ(family_->SelectChannel(0), S_FALSE);
  EXPECT_EQ(host_->Flush(), E_FAIL);
}

}  // namespace
