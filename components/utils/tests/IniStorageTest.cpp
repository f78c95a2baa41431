// The storage handler and the ini backing, reached as a client does: krvutils registered in a
// test registry and the handler created by its ProgID.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "components/utils/tests/HandlerFixture.h"
#include "tests/support/OutsideTool.h"

using platform::Bstr;
using platform::ComPtr;

namespace {

// A custom event sink that records "W:name", "R:name", "K:name" and answers `result`.
class EventLog : public platform::ObjectRoot, public _IZEBStorageEvents {
 public:
  // The map lets a holder of the plain IUnknown, which is what EventsAndModifiedFlags passes to
  // Advise, reach the event interface through QueryInterface.
  BEGIN_COM_MAP(EventLog)
    COM_INTERFACE_ENTRY(_IZEBStorageEvents)
  END_COM_MAP()
  HRESULT EntryWritten(BSTR name) override { return Add("W:", name); }
  // Removing a text section arrives here just as removing a single value does: the events test
  // sees R:T after RemoveText and R:n after RemoveEntry.
  HRESULT EntryRemoved(BSTR name) override { return Add("R:", name); }
  // The name is the one given to RemoveKey, relative to the node that fires: "Sub", not the dotted
  // section name "K.Sub".
  HRESULT KeyRemoved(BSTR name) override { return Add("K:", name); }
  std::vector<std::string> events;
  // Returned from each callback after the event is recorded, so a sink set to fail still keeps a
  // complete log.
  HRESULT result = S_OK;

 private:
  // Converts the name to UTF-8 during the call, so the log does not depend on the BSTR once the
  // writer goes on.
  HRESULT Add(const char* kind, BSTR name) {
    events.push_back(kind + platform::BstrToUtf8(name));
    return result;
  }
};

// Each test works on one ini file. It seeds the text with SetFile or lets the storage build it,
// acts through the COM interfaces, then checks the answers and often the text on disk. A FileText
// check made while the root is still open, with no Save before it, also shows that writes reach
// the file at once.
class StorageTest : public HandlerFixture {
 protected:
  // The base runs first because it registers krvutils and creates handler_. The ini file is only
  // named here, not created, so a test that needs existing content has to call SetFile before it
  // opens the storage.
  void SetUp() override {
    HandlerFixture::SetUp();
    ini_ = dir_ + "/test.ini";
  }

  // The defaults open for writing and accept a missing file; even then the file appears only with
  // the first successful write. Open(0, 0) needs the file to be there, and Open(0, 1) opens it
  // read-only. The result is null when the handler refuses.
  ComPtr<DIZEBStorage> Open(LONG create = 1, LONG readOnly = 0, HRESULT expect = S_OK) {
    return OpenFile(ZEBStorageIni, ini_, create, readOnly, expect);
  }
  // Carriage returns are dropped so that expectations can be written with plain \n whatever line
  // ending the storage uses. A missing file reads as an empty string, so tests about absence ask
  // the file system instead.
  std::string FileText() const {
    std::ifstream in(ini_, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    std::string text = s.str();
    std::erase(text, '\r');
    return text;
  }
  // Replaces the whole file. The temporary stream is closed at the end of the statement, so the
  // text is on disk before the next line opens the storage.
  void SetFile(const std::string& text) const { std::ofstream(ini_, std::ios::binary) << text; }
  std::string ini_;
};

// Bad arguments (E_POINTER, E_INVALIDARG) are kept apart from a file that cannot be opened
// (E_FAIL), and none of the refused calls may hand out an object.
TEST_F(StorageTest, HandlerChecksItsArguments) {
  ComPtr<DIZEBStorage> root = Open();
  // A borrowed copy of the pointer, without a reference of its own. An out-pointer that is already
  // filled must be refused and left as it is, since overwriting it would lose the object it holds.
  DIZEBStorage* held = root.Get();
  EXPECT_EQ(handler_->OpenFile(ZEBStorageIni, Bstr(ini_).Get(), 1, 0, &held), E_POINTER);
  EXPECT_EQ(held, root.Get());
  ComPtr<DIZEBStorage> other;
  EXPECT_EQ(handler_->OpenFile(ZEBStorageIni, nullptr, 1, 0, &other), E_INVALIDARG);
  EXPECT_EQ(handler_->OpenFile(3, Bstr(ini_).Get(), 1, 0, &other), E_INVALIDARG);
  // With the data file type, create together with read-only is an argument error, and so is
  // neither of the two. The ini type does accept 0, 0, as the tests that open a seeded file show.
  EXPECT_EQ(handler_->OpenFile(ZEBStorageDataFile, Bstr(ini_).Get(), 1, 1, &other), E_INVALIDARG);
  EXPECT_EQ(handler_->OpenFile(ZEBStorageDataFile, Bstr(ini_).Get(), 0, 0, &other), E_INVALIDARG);
  EXPECT_EQ(handler_->OpenFile(ZEBStorageIni, Bstr(dir_ + "/missing.ini").Get(), 0, 0, &other), E_FAIL);
  EXPECT_FALSE(other);

  // A refused CreateFile leaves the file alone.
  SetFile("[Main]\na=1\n");
  EXPECT_EQ(handler_->CreateFile(ZEBStorageDataFile, Bstr(ini_).Get(), &other), E_INVALIDARG);
  EXPECT_EQ(handler_->CreateFile(7, Bstr(ini_).Get(), &other), E_INVALIDARG);
  EXPECT_EQ(FileText(), "[Main]\na=1\n");
  // For an ini, creating means removing the old file: the call succeeds and nothing is on disk
  // until a value is written.
  EXPECT_EQ(handler_->CreateFile(ZEBStorageIni, Bstr(ini_).Get(), &other), S_OK);
  EXPECT_FALSE(std::filesystem::exists(ini_));

  // Not safe for untrusted callers: it creates and deletes files where it is told.
  ComPtr<IObjectSafety> safety;
  ASSERT_EQ(handler_->QueryInterface(IID_PPV_ARGS(&safety)), S_OK);
  DWORD supported = 0, enabled = 0;
  EXPECT_EQ(safety->GetInterfaceSafetyOptions(platform::IidOf<DIZEBStorageHandler>(), &supported, &enabled), S_OK);
  EXPECT_EQ(supported, DWORD{INTERFACESAFE_FOR_UNTRUSTED_DATA});
}

TEST_F(StorageTest, ValuesOfEveryKindRoundTripAndReopen) {
  {
    // The inner scope releases the writing nodes before the file is opened again, so the second
    // half cannot lean on objects left over from the first.
    ComPtr<DIZEBStorage> root = Open();
    LONG type = 0;
    EXPECT_EQ(root->GetType(&type), S_OK);
    EXPECT_EQ(type, 1);
    // The third argument chooses hexadecimal. The 8 leaves no trace in the ini text, which is 0xFF
    // and not 0x000000FF.
    EXPECT_EQ(root->WriteLong(Bstr("hex").Get(), 255, 1, 8), S_OK);
    EXPECT_EQ(root->WriteLong(Bstr("dec").Get(), 255, 0, 0), S_OK);
    // As a signed 32-bit number this is -1, and the decimal form is written that way. Reading it
    // back gives the same bits, which is why the later check compares as DWORD.
    EXPECT_EQ(root->WriteLong(Bstr("all").Get(), static_cast<LONG>(0xFFFFFFFF), 0, 0), S_OK);
    // This value needs 41 bits, and -5000000000 lies below the 32-bit minimum, so cutting either
    // to a LONG on the way would show.
    EXPECT_EQ(root->WriteInt64(Bstr("big").Get(), 0x123456789ABLL, 1, 0), S_OK);
    EXPECT_EQ(root->WriteInt64(Bstr("neg").Get(), -5000000000LL, 0, 0), S_OK);
    // 3.25 is exact in binary, so the value read back can be compared with plain equality.
    EXPECT_EQ(root->WriteDouble(Bstr("pi").Get(), 3.25), S_OK);
    EXPECT_EQ(root->WriteString(Bstr("name").Get(), Bstr("Grüße").Get()), S_OK);
    // Any nonzero flag is stored as 1; the 5 does not survive.
    EXPECT_EQ(root->WriteFlag(Bstr("on").Get(), 5, 0), S_OK);
    ComPtr<DIZEBStorage> targets = Key(root, "Targets");
    EXPECT_EQ(targets->WriteString(Bstr("t").Get(), Bstr("1").Get()), S_OK);
    EXPECT_EQ(Key(targets, "X")->WriteString(Bstr("x").Get(), Bstr("2").Get()), S_OK);
  }
  // The root's own entries go to [Main], while a key below it becomes a section named by its
  // dotted path from the root, so X inside Targets is [Targets.X]. Sections are set apart by one
  // blank line.
  EXPECT_EQ(FileText(),
            "[Main]\nhex=0xFF\ndec=255\nall=-1\nbig=0x123456789AB\nneg=-5000000000\npi=3.25\nname=Grüße\non=1\n\n"
            "[Targets]\nt=1\n\n[Targets.X]\nx=2\n");

  ComPtr<DIZEBStorage> root = Open(0, 1);
  EXPECT_EQ(ReadLong(root, "hex"), 255);
  EXPECT_EQ(static_cast<DWORD>(ReadLong(root, "all")), 0xFFFFFFFFu);
  LONGLONG big = 0;
  EXPECT_EQ(root->ReadInt64(Bstr("big").Get(), 0, &big), S_OK);
  EXPECT_EQ(big, 0x123456789ABLL);
  EXPECT_EQ(root->ReadInt64(Bstr("neg").Get(), 0, &big), S_OK);
  EXPECT_EQ(big, -5000000000LL);
  double d = 0;
  EXPECT_EQ(root->ReadDouble(Bstr("pi").Get(), 0, &d), S_OK);
  EXPECT_EQ(d, 3.25);
  EXPECT_EQ(ReadString(root, "name"), "Grüße");
  LONG flag = 0;
  EXPECT_EQ(root->ReadFlag(Bstr("on").Get(), 0, &flag), S_OK);
  EXPECT_EQ(flag, 1);
  // The dotted name goes down two levels in one call and reaches the section that was written
  // through Targets and then X.
  EXPECT_EQ(ReadString(Key(root, "Targets.X", 0), "x"), "2");

  // Missing values: the default with S_FALSE; a string is left alone.
  EXPECT_EQ(ReadLong(root, "nothing", S_FALSE), -77);
  // d still holds 3.25 from the read above, so 1.5 afterwards shows that the default was stored
  // along with S_FALSE.
  EXPECT_EQ(root->ReadDouble(Bstr("nothing").Get(), 1.5, &d), S_FALSE);
  EXPECT_EQ(d, 1.5);
  EXPECT_EQ(ReadString(root, "nothing"), "S_FALSE:<untouched>");
  // The root is read-only here, where a write is otherwise answered with S_FALSE; E_INVALIDARG
  // shows that the null check comes first.
  EXPECT_EQ(root->WriteString(Bstr("x").Get(), nullptr), E_INVALIDARG);
}

TEST_F(StorageTest, TextFormsThatAreRead) {
  std::string body = "[Main]\nh1=0x1F\nh2=1Fh\nb=101b\nn=-5\nbad=zz\nyes=yes\ntwo=2\nempty=\nlong=" +
                     std::string(300, 'a') + "\n";
  SetFile(body);
  ComPtr<DIZEBStorage> root = Open(0, 0);
  EXPECT_EQ(ReadLong(root, "h1"), 0x1F);
  // A trailing h marks hexadecimal and a trailing b binary: 1Fh is 16 + 15 = 31, and 101b is 4 + 1
  // = 5.
  EXPECT_EQ(ReadLong(root, "h2"), 0x1F);
  EXPECT_EQ(ReadLong(root, "b"), 5);
  EXPECT_EQ(ReadLong(root, "n"), -5);
  LONG flag = 0;
  EXPECT_EQ(root->ReadFlag(Bstr("yes").Get(), 0, &flag), S_OK);
  EXPECT_EQ(flag, 1);
  // 2 is not accepted as a flag, so the caller's default comes back unchanged as 7, not normalized
  // to 1.
  EXPECT_EQ(root->ReadFlag(Bstr("two").Get(), 7, &flag), S_FALSE);
  EXPECT_EQ(flag, 7);
  LONG exists = 1;
  // An entry with nothing after the equals sign counts as absent. exists starts at 1 so that the 0
  // must have been written by the call.
  EXPECT_EQ(root->ExistEntry(Bstr("empty").Get(), &exists), S_FALSE);
  EXPECT_EQ(exists, 0);
  // The plain read cuts the 300 characters to 259 and still answers S_OK, so a caller gets no sign
  // of the loss. ReadStringExt takes the limit from its caller instead.
  EXPECT_EQ(ReadString(root, "long"), std::string(259, 'a'));
  BSTR limited = nullptr;
  EXPECT_EQ(root->ReadStringExt(Bstr("long").Get(), 10, &limited), S_OK);
  EXPECT_EQ(platform::BstrToUtf8(limited), std::string(10, 'a'));
  SysFreeString(limited);
}

TEST_F(StorageTest, RefusedWritesChangeNothing) {
  ComPtr<DIZEBStorage> root = Open();
  // A line break would add entries of its own.
  EXPECT_EQ(root->WriteString(Bstr("a").Get(), Bstr("1\nb=2").Get()), S_FALSE);
  EXPECT_EQ(root->WriteString(Bstr("a\nb").Get(), Bstr("1").Get()), S_FALSE);
  EXPECT_EQ(root->WriteText(Bstr("T").Get(), Bstr("x=1\n[Main]\n").Get()), S_FALSE);
  ComPtr<IZEBStorage> ext = Ext(root);
  LONG can = 1;
  EXPECT_EQ(ext->CanBinary(&can), S_FALSE);
  const BYTE data[2] = {1, 2};
  // The empty size is rejected as an argument error before the lack of binary support is
  // considered; with a valid size the answer is S_FALSE.
  EXPECT_EQ(ext->WriteBinary(Bstr("b").Get(), 0, data), E_INVALIDARG);
  EXPECT_EQ(ext->WriteBinary(Bstr("b").Get(), 2, data), S_FALSE);
  EXPECT_FALSE(std::filesystem::exists(ini_));
}

TEST_F(StorageTest, KeysAreSharedObjectsWithReadOnlyRules) {
  ComPtr<DIZEBStorage> root = Open();
  // Opening a name again while its node is held leads to the same node, which the equal ids show.
  ComPtr<DIZEBStorage> a1 = Key(root, "A"), a2 = Key(root, "A");
  LONG id1 = 0, id2 = 0;
  EXPECT_EQ(Ext(a1)->GetID(&id1), S_OK);
  EXPECT_EQ(Ext(a2)->GetID(&id2), S_OK);
  EXPECT_EQ(id1, id2);
  ComPtr<DIZEBStorage> ab = Key(root, "A.B");
  ComPtr<DIZEBStorage> literal;
  EXPECT_EQ(Ext(root)->OpenKeyExt(Bstr("A.B").Get(), 1, 1, &literal), S_OK);
  Bstr name;
  // The name is the dotted path from the root, not just the last part, although the parent is the
  // node A.
  EXPECT_EQ(ab->GetName(&name), S_OK);
  EXPECT_EQ(name.Utf8(), "A.B");
  ComPtr<DIZEBStorage> parent, top;
  EXPECT_EQ(ab->GetParent(&parent), S_OK);
  EXPECT_EQ(Ext(parent)->GetID(&id2), S_OK);
  EXPECT_EQ(id1, id2);
  EXPECT_EQ(root->GetParent(&top), S_FALSE);
  EXPECT_EQ(ab->GetRoot(&top), S_OK);
  EXPECT_TRUE(top == root.Get());
  EXPECT_EQ(root->OpenKey(Bstr("").Get(), 1, &top), E_INVALIDARG);

  // Read-only reaches every open node below, not the parent; new keys inherit it.
  LONG out = 0;
  EXPECT_EQ(Ext(a1)->SetReadOnly(1, &out), S_OK);
  EXPECT_EQ(ab->WriteLong(Bstr("v").Get(), 1, 0, 0), S_FALSE);
  EXPECT_EQ(root->WriteLong(Bstr("v").Get(), 1, 0, 0), S_OK);
  ComPtr<DIZEBStorage> c = Key(a1, "C");
  EXPECT_EQ(c->IsReadOnly(&out), S_OK);
  // The inherited state belongs to C itself: clearing it makes C writable although A has not been
  // reset.
  EXPECT_EQ(Ext(c)->SetReadOnly(0, &out), S_OK);
  EXPECT_EQ(c->WriteLong(Bstr("v").Get(), 1, 0, 0), S_OK);

  // Read-only chosen when the file is opened cannot be lifted afterwards: SetReadOnly answers
  // S_FALSE and reports 1. Keys can still be opened, changes are refused, and Save succeeds.
  ComPtr<DIZEBStorage> ro = Open(0, 1);
  EXPECT_EQ(Ext(ro)->SetReadOnly(0, &out), S_FALSE);
  EXPECT_EQ(out, 1);
  EXPECT_EQ(Key(ro, "A")->RemoveKey(Bstr("C").Get()), S_FALSE);
  EXPECT_EQ(ro->Save(), S_OK);
}

TEST_F(StorageTest, RemovingKeysAndEntries) {
  SetFile("[Main]\nkeep=1\ngone=2\n\n[A]\na=1\n\n[A.B]\nb=1\n");
  ComPtr<DIZEBStorage> root = Open(0, 0);
  // Opened before the removal on purpose, to see what happens to a node that is still held when
  // its section goes.
  ComPtr<DIZEBStorage> a = Key(root, "A");
  EXPECT_EQ(root->RemoveEntry(Bstr("gone").Get()), S_OK);
  EXPECT_EQ(root->RemoveEntry(Bstr("gone").Get()), S_FALSE);
  EXPECT_EQ(root->RemoveKey(Bstr("A").Get()), S_OK);
  EXPECT_EQ(root->RemoveKey(Bstr("A").Get()), S_FALSE);
  EXPECT_EQ(root->RemoveKey(Bstr("").Get()), E_INVALIDARG);
  // RemoveKey took only the section [A]. The nested [A.B] has a section of its own and stays.
  EXPECT_EQ(FileText(), "[Main]\nkeep=1\n\n[A.B]\nb=1\n");
  LONG valid = 1;
  EXPECT_EQ(a->GetValid(&valid), S_FALSE);
  EXPECT_EQ(valid, 0);
  LONG v = 0;
  // A node whose key was removed fails outright instead of giving the default with S_FALSE, so a
  // caller can tell it from a missing entry.
  EXPECT_EQ(a->ReadLong(Bstr("a").Get(), 0, &v), E_FAIL);
  // Opening the name again makes a new node; the held one is not revived. Since a is still alive,
  // its address cannot have been reused, which makes the comparison meaningful.
  ComPtr<DIZEBStorage> again = Key(root, "A");
  EXPECT_FALSE(again == a.Get());
  EXPECT_EQ(again->GetValid(&valid), S_OK);
}

TEST_F(StorageTest, EventsAndModifiedFlags) {
  ComPtr<DIZEBStorage> root = Open();
  ComPtr<DIZEBStorage> key = Key(root, "K");
  ComPtr<EventLog> log;
  ASSERT_EQ(platform::CreateInstance(&log), S_OK);
  log->result = E_FAIL;  // a failing sink does not change the writer's result
  std::vector<std::string> dispatched;
  ComPtr<IDispatch> dsink;
  // The lambda writes to dispatched by reference, so that vector has to outlive the connection;
  // both sinks are unadvised at the end of the test.
  ASSERT_EQ(platform::CreateDispatchSink(DIID__DZEBStorageEvents,
                                         [&](DISPID id, DISPPARAMS* p) {
                                           dispatched.push_back(std::to_string(id) + ":" +
                                                                platform::BstrToUtf8(p->rgvarg[0].bstrVal));
                                           return S_OK;
                                         },
                                         &dsink),
            S_OK);
  DWORD c1 = 0, c2 = 0;
  ASSERT_EQ(platform::Advise(key, log->GetUnknown(), platform::IidOf<_IZEBStorageEvents>(), &c1), S_OK);
  ASSERT_EQ(platform::Advise(key, dsink, DIID__DZEBStorageEvents, &c2), S_OK);

  LONG flag = 0;
  EXPECT_EQ(root->GetFileModified(&flag), S_FALSE);
  EXPECT_EQ(key->WriteLong(Bstr("n").Get(), 1, 0, 0), S_OK);
  EXPECT_EQ(key->WriteText(Bstr("T").Get(), Bstr("line\n").Get()), S_OK);
  EXPECT_EQ(key->RemoveText(Bstr("T").Get()), S_OK);
  EXPECT_EQ(key->RemoveEntry(Bstr("n").Get()), S_OK);
  // This write appears in neither log: the sinks are connected to K and do not hear of entries
  // written in its sub key.
  EXPECT_EQ(Key(key, "Sub")->WriteLong(Bstr("s").Get(), 1, 0, 0), S_OK);
  EXPECT_EQ(key->RemoveKey(Bstr("Sub").Get()), S_OK);
  EXPECT_EQ(key->RemoveEntry(Bstr("n").Get()), S_FALSE);  // nothing removed, nothing fired
  EXPECT_EQ(log->events, (std::vector<std::string>{"W:n", "W:T", "R:T", "R:n", "K:Sub"}));
  // The dispatch ids match the methods of the other sink: 1 for written, 2 for removed and 3 for a
  // removed key. Both sinks see the same events in the same order.
  EXPECT_EQ(dispatched, (std::vector<std::string>{"1:n", "1:T", "2:T", "2:n", "3:Sub"}));

  EXPECT_EQ(root->GetFileModified(&flag), S_OK);
  EXPECT_EQ(key->GetNodeModified(&flag), S_OK);
  EXPECT_EQ(root->Save(), S_OK);
  EXPECT_EQ(root->GetFileModified(&flag), S_FALSE);
  EXPECT_EQ(key->GetNodeModified(&flag), S_OK);  // the save ran on the root only
  EXPECT_EQ(platform::Unadvise(key, platform::IidOf<_IZEBStorageEvents>(), &c1), S_OK);
  EXPECT_EQ(platform::Unadvise(key, DIID__DZEBStorageEvents, &c2), S_OK);
}

TEST_F(StorageTest, TextEntriesAreWholeSections) {
  SetFile("[Main]\na=1\n\n[K.T]\nold\n[Z]\nz=1\n");
  ComPtr<DIZEBStorage> root = Open(0, 0);
  ComPtr<DIZEBStorage> key = Key(root, "K");
  // The old section body is replaced in place. Leading blanks are dropped, so "  two" becomes
  // "two", and the last piece is not stored because no line break ends it.
  EXPECT_EQ(key->WriteText(Bstr("T").Get(), Bstr("one=1\n  two\nlost").Get()), S_OK);
  // A new text section is appended at the end of the file, and blank lines inside the text are
  // kept.
  EXPECT_EQ(root->WriteText(Bstr("New").Get(), Bstr("x\n\ny\n").Get()), S_OK);
  EXPECT_EQ(FileText(), "[Main]\na=1\n\n[K.T]\none=1\ntwo\n[Z]\nz=1\n\n[New]\nx\n\ny\n");
  Bstr text;
  EXPECT_EQ(root->ReadText(Bstr("New").Get(), &text), S_OK);
  EXPECT_EQ(text.Utf8(), "x\n\ny\n");
  EXPECT_EQ(root->ReadText(Bstr("Absent").Get(), &text), S_FALSE);

  // Text needs an existing file.
  std::filesystem::remove(ini_);
  EXPECT_EQ(root->WriteText(Bstr("T").Get(), Bstr("x\n").Get()), S_FALSE);
}

TEST_F(StorageTest, EnumerationListsEntriesInFileOrder) {
  SetFile("[Main]\nz=1\na=2\nm=3\n\n[Sub]\ns=1\n");
  ComPtr<DIZEBStorage> root = Open(0, 0);
  ComPtr<DIZEBStorageEnum> e;
  ASSERT_EQ(root->CreateEnum(&e), S_OK);
  std::vector<std::string> names;
  for (;;) {
    Bstr name;
    if (e->GetNextEntry(&name) != S_OK) break;
    names.push_back(name.Utf8());
  }
  EXPECT_EQ(names, (std::vector<std::string>{"z", "a", "m"}));
  Bstr key;
  // The ini enumerator does not list keys, even though [Sub] exists; CanEnumKeys tells a caller so
  // with S_FALSE.
  EXPECT_EQ(e->GetNextKey(&key), E_NOTIMPL);
  LONG can = 1;
  EXPECT_EQ(e->CanEnumKeys(&can), S_FALSE);
  EXPECT_EQ(e->Reset(), S_OK);
  EXPECT_EQ(e->GetNextEntry(&key), S_OK);
  EXPECT_EQ(key.Utf8(), "z");
}

TEST_F(StorageTest, PathsAreStoredRelativeToTheFileFolder) {
  ComPtr<DIZEBStorage> root = Open();
  // An empty VARIANT names no base folder, so the folder of the ini file is used.
  VARIANT none{};
  EXPECT_EQ(root->WritePath(Bstr("p").Get(), Bstr(dir_ + "/sub/f.txt").Get(), none), S_OK);
  EXPECT_EQ(root->WritePath(Bstr("q").Get(), Bstr("/elsewhere/g.txt").Get(), platform::Variant("/other/x/")), S_OK);
  EXPECT_EQ(ReadString(root, "p"), "sub/f.txt");
  // Two steps up from /other/x reach the root folder, and elsewhere/g.txt follows. The base is not
  // stored, so ReadPath must be given the same one to restore the full path.
  EXPECT_EQ(ReadString(root, "q"), "../../elsewhere/g.txt");
  Bstr full;
  EXPECT_EQ(root->ReadPath(Bstr("p").Get(), none, &full), S_OK);
  EXPECT_EQ(full.Utf8(), dir_ + "/sub/f.txt");
  EXPECT_EQ(root->ReadPath(Bstr("q").Get(), platform::Variant("/other/x/"), &full), S_OK);
  EXPECT_EQ(full.Utf8(), "/elsewhere/g.txt");
  // A stored full path stays full.
  EXPECT_EQ(root->WriteString(Bstr("r").Get(), Bstr("/abs/h.txt").Get()), S_OK);
  EXPECT_EQ(root->ReadPath(Bstr("r").Get(), none, &full), S_OK);
  EXPECT_EQ(full.Utf8(), "/abs/h.txt");
}

TEST_F(StorageTest, ScriptsReachNodesThroughDispatch) {
  ComPtr<DIZEBStorage> root = Open();
  VARIANT result{};
  // Calls WriteLong by its dispatch id with the arguments in declared order; hexadecimal is on, so
  // 42 is stored as 0x2A.
  EXPECT_EQ(platform::InvokeMethod(root, 9, &result, Bstr("d"), LONG{42}, LONG{1}, LONG{0}), S_OK);
  std::vector<platform::Variant> args{platform::Variant("d"), platform::Variant(LONG{0})};
  platform::Variant value;
  EXPECT_EQ(platform::InvokeByName(root, "ReadLong", DISPATCH_METHOD, args, &value), S_OK);
  EXPECT_EQ(value.ToInt32(), 42);
  EXPECT_EQ(FileText(), "[Main]\nd=0x2A\n");
}

// Python's configparser reads what the storage writes.
TEST_F(StorageTest, ConfigParserReadsTheFile) {
  KRV_NEED_TOOL(std::system("python3 -c 'import configparser' >/dev/null 2>&1") == 0, "python3");
  {
    ComPtr<DIZEBStorage> root = Open();
    root->WriteLong(Bstr("Count").Get(), 3, 0, 0);
    root->WriteString(Bstr("Name").Get(), Bstr("a b").Get());
    Key(root, "Cfg.Dev")->WriteFlag(Bstr("On").Get(), 1, 0);
    // Comes after the entries because writing text needs a file that already exists.
    root->WriteText(Bstr("Notes").Get(), Bstr("k=v\n").Get());
  }
  const std::string script = dir_ + "/check.py";
  // configparser lowers option names but keeps the case of section names, hence 'count' under
  // 'Main'. Interpolation is off so that a percent sign would be taken literally.
  std::ofstream(script) << "import configparser,sys\n"
                           "c=configparser.ConfigParser(interpolation=None)\n"
                           "c.read(sys.argv[1])\n"
                           "print(c['Main']['count'],c['Main']['name'],c['Cfg.Dev']['on'],c['Notes']['k'])\n";
  const std::string out = dir_ + "/out.txt";
  // A parse error or a missing key ends Python with a nonzero status, so the output is read only
  // after a clean run.
  ASSERT_EQ(std::system(("python3 " + script + " " + ini_ + " > " + out).c_str()), 0);
  std::ifstream in(out);
  std::string line;
  std::getline(in, line);
  EXPECT_EQ(line, "3 a b 1 v");
}

}  // namespace
