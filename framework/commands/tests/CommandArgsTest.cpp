// Command arguments: single arguments, lists, the SAFEARRAY side and the round trip of a command
// through a real IOleCommandTarget, with every string and interface owned exactly once (the
// sanitizers report a leak or a double free).
#include <gtest/gtest.h>

#include <cstring>

#include "framework/commands/AutomationArrayHelper.h"
#include "framework/commands/OleCmdTarHelper.h"
#include "framework/commands/tests/TestCommandTarget.h"
#include "interfaces/ZEBDataUtils.h"
#include "platform/com/Com.h"

using platform::ComPtr;

namespace {

// A plain object whose references the tests count.
class CCounted : public platform::ObjectRoot, public IDispatch {
 public:
  // The tests need just the identity and the reference count of this object, so its IDispatch
  // methods answer E_NOTIMPL. The map has no IOleCommandTarget entry, and one test relies on that
  // to get E_NOINTERFACE.
  BEGIN_COM_MAP(CCounted)
    COM_INTERFACE_ENTRY(IDispatch)
  END_COM_MAP()
  HRESULT GetTypeInfoCount(UINT*) override { return E_NOTIMPL; }
  HRESULT GetTypeInfo(UINT, LCID, ITypeInfo**) override { return E_NOTIMPL; }
  HRESULT GetIDsOfNames(REFIID, LPOLESTR*, UINT, LCID, DISPID*) override { return E_NOTIMPL; }
  HRESULT Invoke(DISPID, REFIID, LCID, WORD, DISPPARAMS*, VARIANT*, EXCEPINFO*, UINT*) override { return E_NOTIMPL; }
};

// Release returns the count after undoing the AddRef, so the result is the count before the call;
// an object held by one ComPtr gives 1.
ULONG Refs(IUnknown* object) {
  object->AddRef();
  return object->Release();
}

// S_OK stands for "nothing was thrown". An exception of another type is not caught here and fails
// the test.
HRESULT ThrownBy(const std::function<void()>& f) {
  try {
    f();
  } catch (const platform::ComException& e) {
    return e.Result();
  }
  return S_OK;
}

// A failed read is recorded but does not stop the test, so the caller still gets a string back.
std::string Text(const CVariantArgs& arg) {
  std::string text;
  EXPECT_TRUE(arg.GetString(text));
  return text;
}

TEST(VariantArgs, AssignmentsGiveTheirTypes) {
  ComPtr<CCounted> object;
  ASSERT_EQ(platform::CreateInstance(&object), S_OK);
  int local = 0;
  CVariantArray list(9);
  // The C++ type on the right picks the variant type, so casts and suffixes matter: 9u becomes
  // VT_UI4, while a plain 1 becomes VT_BOOL.
  list[0] = static_cast<unsigned short>(7);
  list[1] = -5L;
  list[2] = 0xFFFFFFFFul;
  list[3] = 9u;
  list[4] = 1;  // an int is a VT_BOOL carrying the value as it is
  list[5] = static_cast<IUnknown*>(object.Get());
  list[6] = static_cast<IDispatch*>(object.Get());
  list[7] = static_cast<void*>(&local);
  list[8] = "text";

  EXPECT_EQ(list[0].GetType(), VT_UI2);
  EXPECT_EQ(static_cast<unsigned short>(list[0]), 7);
  EXPECT_EQ(static_cast<long>(list[1]), -5);
  EXPECT_EQ(static_cast<unsigned long>(list[2]), 0xFFFFFFFFul);
  EXPECT_EQ(list[3].GetType(), VT_UI4);
  EXPECT_EQ(list[4].GetType(), VT_BOOL);
  // The stored value is 1, not VARIANT_TRUE, which is -1; code comparing with VARIANT_TRUE would
  // miss it.
  EXPECT_EQ(list[4].GetVariant().boolVal, 1);
  int flag = 0;
  EXPECT_TRUE(list[4].GetBoolValue(flag));
  EXPECT_EQ(flag, 1);
  EXPECT_EQ(static_cast<IUnknown*>(list[5]), object.Get());
  EXPECT_EQ(static_cast<IDispatch*>(list[6]), object.Get());
  EXPECT_EQ(static_cast<void*>(list[7]), &local);
  EXPECT_TRUE(list[8].IsOwned());
  EXPECT_STREQ(static_cast<const char*>(list[8]), "text");
  // Two elements point at the object, yet the count is still the one of the ComPtr. The object
  // must therefore outlive the list, which holds here because it is declared first.
  EXPECT_EQ(Refs(object.Get()), 1u);  // interfaces are stored without a reference

  // Wide text and a VARIANT holding a string: owned copies.
  CVariantArgs wide, fromVariant, bits;
  wide = u"wide";
  platform::Variant source("copied");
  // The cast selects the assignment from a plain VARIANT, which duplicates the string so that
  // source and argument each free their own.
  fromVariant = static_cast<const VARIANT&>(source);
  EXPECT_TRUE(fromVariant.IsOwned());
  EXPECT_NE(fromVariant.GetVariant().bstrVal, source.bstrVal);
  EXPECT_EQ(Text(wide), "wide");
  EXPECT_EQ(Text(fromVariant), "copied");
  // The temporary is gone after this statement; a number owns nothing, so copying its bits is
  // enough and the value stays 42.
  bits = static_cast<const VARIANT&>(platform::Variant(static_cast<int32_t>(42)));
  EXPECT_FALSE(bits.IsOwned());
  EXPECT_EQ(static_cast<long>(bits), 42);
}

TEST(VariantArgs, ReassigningFreesWhatTheArgumentOwns) {
  ComPtr<CCounted> object;
  ASSERT_EQ(platform::CreateInstance(&object), S_OK);
  CVariantArgs arg;
  arg = "first";
  arg = "second";  // the first string is freed (LeakSanitizer)
  arg = 3L;
  // AtachDispatch takes over a reference without adding one, so the test adds it first: one for
  // the ComPtr and one for the argument make 2.
  object->AddRef();
  arg.AtachDispatch(object.Get());
  EXPECT_EQ(Refs(object.Get()), 2u);
  arg = 4u;  // the owned reference goes
  EXPECT_EQ(Refs(object.Get()), 1u);

  // A copy of an owned string is a string of its own; a move hands it over.
  arg = "shared";
  CVariantArgs copy(arg);
  EXPECT_NE(copy.GetVariant().bstrVal, arg.GetVariant().bstrVal);
  // The move empties its source, which leaves a single owner for the string.
  CVariantArgs moved(std::move(copy));
  EXPECT_EQ(Text(moved), "shared");
  EXPECT_EQ(copy.GetType(), VT_EMPTY);

  // Detach gives a deep copy and empties the argument.
  VARIANT detached = moved.Detach();
  EXPECT_EQ(moved.GetType(), VT_EMPTY);
  EXPECT_EQ(platform::BstrToUtf8(detached.bstrVal), "shared");
  // After Detach the string belongs to the plain VARIANT, which has to be cleared by hand.
  VariantClear(&detached);
}

TEST(VariantArgs, WrongTypesRaiseOrAnswerFalse) {
  CVariantArgs arg;
  arg = 5L;
  LONG i4 = 0;
  ULONG u4 = 0;
  unsigned short u2 = 0;
  int flag = 0;
  std::string text;
  void* pointer = nullptr;
  // The getters demand the exact type and do not convert: a VT_I4 of 5 is refused as unsigned,
  // although the value would fit.
  EXPECT_TRUE(arg.GetI4Value(i4));
  EXPECT_EQ(i4, 5);
  EXPECT_FALSE(arg.GetU4Value(u4));
  EXPECT_FALSE(arg.GetU2Value(u2));
  EXPECT_FALSE(arg.GetBoolValue(flag));
  EXPECT_FALSE(arg.GetString(text));
  EXPECT_FALSE(arg.GetVoidPtr(pointer));
  // The conversion operators have no way to answer false, so the same mismatches raise
  // E_INVALIDARG.
  EXPECT_EQ(ThrownBy([&] { (void)static_cast<unsigned long>(arg); }), E_INVALIDARG);
  EXPECT_EQ(ThrownBy([&] { (void)static_cast<int>(arg); }), E_INVALIDARG);
  EXPECT_EQ(ThrownBy([&] { (void)static_cast<const char*>(arg); }), E_INVALIDARG);
  EXPECT_EQ(ThrownBy([&] { (void)static_cast<IUnknown*>(arg); }), E_INVALIDARG);
  EXPECT_TRUE(arg == VT_I4);
  EXPECT_TRUE(arg != VT_UI4);

  CVariantArray list(1);
  // Index 1 is one past the end of a one-element list; an index outside the list raises and does
  // not grow it.
  EXPECT_EQ(ThrownBy([&] { list[1] = 1L; }), E_INVALIDARG);
  EXPECT_EQ(ThrownBy([&] { list[-1] = 1L; }), E_INVALIDARG);
}

TEST(VariantArgs, ChangeTypeConvertsIntoTheDestination) {
  CVariantArgs arg;
  arg = "12";
  platform::Variant out;
  EXPECT_EQ(arg.ChangeType(VT_I4, nullptr), E_POINTER);
  // The result goes into out and the argument stays a string, which the VT_VARIANT request below
  // depends on.
  ASSERT_EQ(arg.ChangeType(VT_I4, &out), S_OK);
  EXPECT_EQ(out.vt, VT_I4);
  EXPECT_EQ(out.lVal, 12);
  // VT_VARIANT: a copy of its own, so both sides free what they hold.
  ASSERT_EQ(arg.ChangeType(VT_VARIANT, &out), S_OK);
  // out held the number 12 until now, so its earlier content must be replaced, type included.
  EXPECT_EQ(out.vt, VT_BSTR);
  EXPECT_NE(out.bstrVal, arg.GetVariant().bstrVal);
}

TEST(VariantSafeArray, SizesCopiesAndBytes) {
  CVariantArray list(2);
  list[0] = "one";
  list[1] = 2L;
  CVariantSafeArray array;
  array = list;
  EXPECT_EQ(array.GetSafeArraySize(), 2);
  // Bit copies: the array refers to the list's string and never frees it.
  EXPECT_EQ(array.Elements()[0].bstrVal, list[0].GetVariant().bstrVal);

  CVariantArray copied;
  // Unlike the assignment into the array, this copy duplicates strings, so the new list can
  // outlive both the array and the first list.
  array.CopyToCArray(copied);
  ASSERT_EQ(copied.GetSize(), 2);
  EXPECT_TRUE(copied[0].IsOwned());
  EXPECT_NE(copied[0].GetVariant().bstrVal, list[0].GetVariant().bstrVal);
  CVariantArray temp(1);
  temp[0] = "freed first";
  // The list had one owned string and now has two elements that alias the array. The old string
  // must be freed before its slot is overwritten, or it leaks.
  array.CopyTempToCArray(temp);
  ASSERT_EQ(temp.GetSize(), 2);
  EXPECT_FALSE(temp[0].IsOwned());

  // An alias forgets the array; the owner keeps it.
  {
    // TRUE makes this a second view of the same array. If its destructor destroyed the array, the
    // size check after the block would read freed memory.
    CVariantSafeArray alias(array.GetVariantPtr(), TRUE);
    EXPECT_EQ(alias.GetSafeArraySize(), 2);
  }
  EXPECT_EQ(array.GetSafeArraySize(), 2);
  // Re-dimensioning keeps the list's values alive; size 0 arrays are destroyed too.
  EXPECT_TRUE(array.CreateOneDimSafeArray(0));
  EXPECT_EQ(array.GetSafeArraySize(), 0);
  // The old array held bit copies of this string; had its elements been cleared along with it,
  // this would read freed text.
  EXPECT_EQ(Text(list[0]), "one");

  // Bytes: appended, the array destroyed and forgotten; only for VT_UI1.
  COneDimSafeArray bytes(VT_UI1, 3);
  // The element pointer is used only between lock and unlock.
  auto* data = static_cast<BYTE*>(bytes.LockSafeArray());
  ASSERT_NE(data, nullptr);
  data[0] = 1, data[1] = 2, data[2] = 3;
  bytes.UnlockSafeArray();
  std::vector<BYTE> target{9};
  // The target starts as {9} and the three bytes go behind it, giving {9, 1, 2, 3}.
  EXPECT_TRUE(bytes.AttachToByteArray(target));
  EXPECT_EQ(target, (std::vector<BYTE>{9, 1, 2, 3}));
  EXPECT_EQ(bytes.GetSafeArraySize(), 0);
  COneDimSafeArray words(VT_UI2, 1);
  // The refusal leaves the two-byte array with its owner, so the Detach below still has something
  // to hand over.
  EXPECT_FALSE(words.AttachToByteArray(target));

  // Attach takes the source's array; Detach needs an empty destination.
  VARIANT moved;
  VariantInit(&moved);
  EXPECT_TRUE(words.Detach(moved));
  EXPECT_FALSE(words.Detach(moved));
  // The taker begins with an empty array of its own, which Attach must replace; its size then goes
  // from 0 to 1.
  COneDimSafeArray taker(VT_UI2, 0);
  EXPECT_TRUE(taker.Attach(moved));
  EXPECT_EQ(moved.vt, VT_EMPTY);
  EXPECT_EQ(taker.GetSafeArraySize(), 1);
}

// ---- the round trip through a command target ----

class CommandRoundTrip : public ::testing::Test {
 protected:
  void SetUp() override {
    // A failed assertion in SetUp keeps the test body from running with a null target.
    ASSERT_EQ(platform::CreateInstance(&target_), S_OK);
    ASSERT_EQ(platform::CreateInstance(&object_), S_OK);
  }
  ComPtr<CTestCommandTarget> target_;
  ComPtr<CCounted> object_;
};

TEST_F(CommandRoundTrip, ArgumentsGoThereAndResultsComeBack) {
  // This handler plays the executor and runs inside helper.Exec below, so the values it captures
  // by reference are still alive.
  target_->handler = [&](const ExecCall& call, CVariantArray& in, CVariantArray& out) -> HRESULT {
    EXPECT_EQ(call.group, CMDGROUP_ZebDebugServer);
    EXPECT_EQ(call.id, 42u);
    EXPECT_EQ(in.GetSize(), 3);
    EXPECT_EQ(static_cast<unsigned int>(in[0]), 5u);
    EXPECT_EQ(Text(in[1]), "abc");
    EXPECT_FALSE(in[1].IsOwned());  // the caller's string, aliased
    EXPECT_EQ(static_cast<IUnknown*>(in[2]), object_.Get());
    EXPECT_EQ(out.GetSize(), 1);
    EXPECT_EQ(out[0].GetType(), VT_I4);  // the caller's request
    // Three results into a one-element output list.
    EXPECT_TRUE(out.Resize(3));
    out[0] = "result";
    // Storing an interface in a list adds no reference, so the handler must add the one that the
    // caller will release.
    object_->AddRef();  // the reference handed out
    out[1] = static_cast<IUnknown*>(object_.Get());
    out[2] = 7L;
    return S_OK;
  };
  COleCmdTarHelper helper(target_.Get(), &CMDGROUP_ZebDebugServer);
  CVariantArray in(3), out(1);
  in[0] = 5u;
  in[1] = "abc";
  in[2] = static_cast<IUnknown*>(object_.Get());
  // The value set beforehand tells the executor which type is wanted; it sees VT_I4 in out[0].
  out[0] = 0L;
  ASSERT_EQ(helper.Exec(42, &in, &out, 0), S_OK);

  // The caller's list follows the resize made by the handler, from one element to three.
  ASSERT_EQ(out.GetSize(), 3);
  EXPECT_EQ(Text(out[0]), "result");
  // The string made on the executor's side now belongs to the caller's list, which frees it.
  EXPECT_TRUE(out[0].IsOwned());
  EXPECT_EQ(static_cast<long>(out[2]), 7);
  IUnknown* handed = out[1];
  EXPECT_EQ(handed, object_.Get());
  // One reference is held by the ComPtr and one was handed out with the result.
  EXPECT_EQ(Refs(object_.Get()), 2u);
  handed->Release();  // the reference belongs to whoever takes the pointer
  // The input list still owns its string.
  EXPECT_EQ(Text(in[1]), "abc");
  EXPECT_TRUE(in[1].IsOwned());
}

TEST_F(CommandRoundTrip, EmptyListsPassTheSharedEmptyValue) {
  target_->handler = [&](const ExecCall& call, CVariantArray& in, CVariantArray& out) -> HRESULT {
    // The addresses are compared, not just the contents: an empty list and a missing list both
    // pass the same shared value.
    EXPECT_EQ(call.in, COleCmdTarArg::EmptyCmdTarArg());
    EXPECT_EQ(call.out, COleCmdTarArg::EmptyCmdTarArg());
    EXPECT_EQ(call.out->vt, VT_EMPTY);
    EXPECT_EQ(in.GetSize(), 0);
    EXPECT_FALSE(out.IsFromArgumentArray());
    return S_OK;
  };
  COleCmdTarHelper helper(target_.Get(), &CMDGROUP_ZebDebugServer);
  CVariantArray in, out;
  EXPECT_EQ(helper.Exec(1, &in, &out, 0), S_OK);
  EXPECT_EQ(helper.Exec(1, nullptr, nullptr, 0), S_OK);
  EXPECT_EQ(out.GetSize(), 0);
  // The value is shared between calls, so a command that left something in it would pass that on
  // to the next one.
  EXPECT_EQ(COleCmdTarArg::EmptyCmdTarArg()->vt, VT_EMPTY);
  EXPECT_FALSE(COleCmdTarArg::ContainsArguments(nullptr));
  EXPECT_FALSE(COleCmdTarArg::ContainsArguments(COleCmdTarArg::EmptyCmdTarArg()));
}

TEST_F(CommandRoundTrip, WithoutACommandTargetTheListsStayUntouched) {
  CVariantArray in(1), out(1);
  in[0] = "kept";
  out[0] = 1L;
  // Built with a group but no target; the next helper has an object that lacks the interface. Both
  // cases must end in the same E_NOINTERFACE.
  COleCmdTarHelper none(&CMDGROUP_ZebDebugServer);
  EXPECT_FALSE(none.IsInterfaceLoaded());
  EXPECT_EQ(none.Exec(1, &in, &out, 0), E_NOINTERFACE);
  COleCmdTarHelper plain(object_.Get(), &CMDGROUP_ZebDebugServer);  // answers no IOleCommandTarget
  EXPECT_EQ(plain.Exec(1, &in, &out, 0), E_NOINTERFACE);
  // A caller can retry elsewhere with the same lists, since a failed lookup neither frees nor
  // converts their values.
  EXPECT_EQ(Text(in[0]), "kept");
  EXPECT_EQ(static_cast<long>(out[0]), 1);
  std::string text;
  OLECMD cmd{1, 0};
  EXPECT_EQ(plain.QueryStatus(1, &cmd, text), E_NOINTERFACE);
}

TEST_F(CommandRoundTrip, AFailingQueryOtherThanNoInterfaceRaises) {
  // An object whose QueryInterface reports a failure of its own.
  struct Broken : IUnknown {
    HRESULT QueryInterface(REFIID, void** out) override {
      *out = nullptr;
      return E_FAIL;
    }
    // The object lives on the stack, so its count is a constant and nothing deletes it.
    ULONG AddRef() override { return 1; }
    ULONG Release() override { return 1; }
  } broken;
  COleCmdTarHelper helper(&broken, &CMDGROUP_ZebDebugServer);
  // The constructor stands outside the guarded call, so the failure must surface at Exec and not
  // when the helper is made.
  EXPECT_EQ(ThrownBy([&] { helper.Exec(1, nullptr, nullptr, 0); }), E_FAIL);
}

TEST_F(CommandRoundTrip, ADelayedCommandLeavesItsValuesToTheExecutor) {
  CVariantArray taken;
  target_->rawExec = [&](const ExecCall& call) -> HRESULT {
    EXPECT_TRUE(call.option & ZEBCMDEXECOPT_DELAYED);
    // Taking the array leaves VT_EMPTY behind in the caller's VARIANT, so the caller's side finds
    // nothing left to free.
    taken.TakeOwnerShipOfArray(call.in);  // the executor keeps the arguments for later
    EXPECT_EQ(call.in->vt, VT_EMPTY);
    return S_OK;
  };
  COleCmdTarHelper helper(target_.Get(), &CMDGROUP_ZebDebugServer);
  CVariantArray in(2);
  in[0] = "later";
  in[1] = 3L;
  ASSERT_EQ(helper.DelayedExec(9, &in, nullptr, 0), S_OK);
  // After a successful delayed command the caller's list must be empty; if it kept its string,
  // both lists would free it.
  EXPECT_EQ(in.GetSize(), 0);
  ASSERT_EQ(taken.GetSize(), 2);
  EXPECT_TRUE(taken[0].IsOwned());  // freed once, by the executor's list
  EXPECT_EQ(Text(taken[0]), "later");

  // Always delayed sets bit 30; a failed delayed command leaves the list with the caller.
  target_->rawExec = [&](const ExecCall& call) -> HRESULT {
    // The two low bits are masked off before the comparison with the delay bit.
    EXPECT_EQ(call.option & ~0x3u, ZEBCMDEXECOPT_ALWAYS_DELAYED);
    return E_FAIL;
  };
  CVariantArray kept(1);
  kept[0] = "mine";
  // The executor took nothing before failing, so ownership stays where it was and the string can
  // still be read.
  EXPECT_EQ(helper.AlwaysDelayedExec(9, &kept, nullptr, 0), E_FAIL);
  EXPECT_EQ(Text(kept[0]), "mine");
}

TEST_F(CommandRoundTrip, ReadyMadeCommandsOfTheDebugServer) {
  // The handler captures these two by reference, so the test changes its behaviour between calls
  // without installing a new one.
  HRESULT answer = S_OK;
  bool giveObject = true;
  target_->handler = [&](const ExecCall& call, CVariantArray& in, CVariantArray& out) -> HRESULT {
    if (call.id == ZEBCMD_CREATE_COMM_OBJ) {
      EXPECT_EQ(static_cast<unsigned int>(in[0]), 3u);
      // The name is optional: "port" arrives as a second argument, while a null name leaves a list
      // of one.
      if (in.GetSize() == 2) {
        EXPECT_EQ(Text(in[1]), "port");
      }
    } else {
      EXPECT_EQ(call.id, ZEBCMD_CREATE_EXPR_EVALUATOR);
      EXPECT_EQ(in.GetSize(), 0);
    }
    EXPECT_EQ(out.GetSize(), 1);
    if (giveObject) {
      // The reference added here passes to the caller through made, and each successful call below
      // is paired with a Release.
      object_->AddRef();
      out[0] = static_cast<IUnknown*>(object_.Get());
    } else {
      out[0] = "not an object";
    }
    return answer;
  };
  COleCmdTarHelper server(target_.Get(), &CMDGROUP_ZebDebugServer);
  IUnknown* made = nullptr;
  ASSERT_EQ(server.CreateCommObj(tagTARGET_COMM_OBJECTS(3), &made, "port"), S_OK);
  EXPECT_EQ(made, object_.Get());
  made->Release();
  ASSERT_EQ(server.CreateCommObj(tagTARGET_COMM_OBJECTS(3), &made, nullptr), S_OK);
  made->Release();
  ASSERT_EQ(server.CreateZebObj(ZEBCMD_CREATE_EXPR_EVALUATOR, &made), S_OK);
  made->Release();
  EXPECT_EQ(Refs(object_.Get()), 1u);

  giveObject = false;
  EXPECT_EQ(server.CreateCommObj(tagTARGET_COMM_OBJECTS(3), &made, nullptr), E_INVALIDARG);
  // made still held the pointer released above, so null here shows that it is reset when the
  // result is no interface.
  EXPECT_EQ(made, nullptr);
  answer = E_FAIL;
  // The target answers E_FAIL this time, yet the caller sees E_INVALIDARG for the result that is
  // not an object.
  EXPECT_EQ(server.CreateZebObj(ZEBCMD_CREATE_EXPR_EVALUATOR, &made), E_INVALIDARG);
  EXPECT_EQ(made, nullptr);
}

TEST_F(CommandRoundTrip, StatusTextAndTheSourceRequest) {
  target_->queryStatus = [&](const GUID* group, ULONG count, OLECMD* cmds, OLECMDTEXT* text) -> HRESULT {
    EXPECT_EQ(*group, CMDGROUP_ZebDebugServer);
    EXPECT_EQ(count, 1u);
    EXPECT_EQ(text->cwBuf, COleCmdTextBuf::kChars);
    EXPECT_EQ(text->cmdtextf, OLECMDTEXTF_NAME);
    cmds[0].cmdf = OLECMDF_SUPPORTED | OLECMDF_ENABLED;
    const std::u16string name = u"Open file";
    OLECHAR* chars = text->rgwz;
    // No terminating zero is copied; the reader must go by cwActual, which is 9 for "Open file".
    std::memcpy(chars, name.data(), name.size() * sizeof(OLECHAR));
    text->cwActual = static_cast<ULONG>(name.size());
    return S_OK;
  };
  COleCmdTarHelper helper(target_.Get(), &CMDGROUP_ZebDebugServer);
  OLECMD cmd{7, 0};
  std::string text = "old";
  ASSERT_EQ(helper.QueryStatus(1, &cmd, text), S_OK);
  EXPECT_EQ(text, "Open file");
  EXPECT_EQ(cmd.cmdf, OLECMDF_SUPPORTED | OLECMDF_ENABLED);

  COleCmdTextBuf none;
  // A buffer that no command has filled gives the empty text and overwrites what the string held.
  none.GetString(text);
  EXPECT_EQ(text, "");

  target_->handler = [&](const ExecCall& call, CVariantArray& in, CVariantArray& out) -> HRESULT {
    EXPECT_EQ(call.group, CMDGROUP_ZebSourceView);
    EXPECT_EQ(call.id, 94u);
    // The address has its top bit set, so it would not survive a passage through a signed type
    // unless the bits were kept.
    EXPECT_EQ(static_cast<unsigned int>(in[0]), 0x8000'1234u);
    EXPECT_EQ(out.GetSize(), 0);
    return E_FAIL;  // not used
  };
  CSrcRequestHandler source;
  // A missing sink is a quiet no-op, and the empty call list below confirms that the target was
  // not reached.
  source.ShowAdr(1);  // no sink: nothing
  EXPECT_TRUE(target_->calls.empty());
  source.SetSink(target_.Get());
  source.ShowAdr(0x8000'1234u);
  EXPECT_EQ(target_->calls.size(), 1u);

  // Null and GUID_NULL both mean "no group" and give null; another group comes back as the same
  // pointer, not as a copy.
  EXPECT_EQ(_ZebTranslateNativeGuidCmdGroup(nullptr), nullptr);
  EXPECT_EQ(_ZebTranslateNativeGuidCmdGroup(&GUID_NULL), nullptr);
  EXPECT_EQ(_ZebTranslateNativeGuidCmdGroup(&CMDGROUP_ZebSourceView), &CMDGROUP_ZebSourceView);
}

// ---- script data ----

TEST(ScriptVariant, ChangeScriptVarsReinterpretsTheValue) {
  struct Case {
    platform::Variant source;
    VARTYPE target;
    VARTYPE vt;
    ULONG value;
  };
  // The low bytes are kept and the rest is dropped: 0x1234 becomes 0x34 as VT_UI1, and 0x12345678
  // becomes 0x5678 as VT_I2. The text "300" has no such bytes and goes through a real conversion.
  const Case cases[] = {
      {platform::Variant(static_cast<int32_t>(0x1234)), VT_UI1, VT_UI1, 0x34},
      {platform::Variant(static_cast<int16_t>(-1)), VT_I4, VT_I4, 0xFFFF},  // no sign extension
      {platform::Variant(static_cast<int8_t>(-2)), VT_UI2, VT_UI2, 0xFE},
      {platform::Variant(static_cast<uint32_t>(0x12345678)), VT_I2, VT_I2, 0x5678},
      {platform::Variant(static_cast<int32_t>(-1)), VT_UI4, VT_UI4, 0xFFFFFFFF},
      {platform::Variant("300"), VT_I2, VT_I2, 300},  // converted first
  };
  for (const auto& c : cases) {
    CScriptVariant v(c.source);
    EXPECT_EQ(v.ChangeScriptVars(c.target), S_OK);
    EXPECT_EQ(v.vt, c.vt);
    // ulVal reads four bytes even for narrow types, so the bytes above the value must be zero as
    // well.
    EXPECT_EQ(v.ulVal, c.value) << "target " << c.target;
  }
  // Other targets and failures are VariantChangeType's.
  CScriptVariant real(platform::Variant(static_cast<int32_t>(3)));
  // This target takes the numeric route: 3 becomes 3.0, not a double made from the same bits.
  EXPECT_EQ(real.ChangeScriptVars(VT_R8), S_OK);
  EXPECT_EQ(real.vt, VT_R8);
  EXPECT_EQ(real.dblVal, 3.0);
  CScriptVariant text(platform::Variant("x"));
  EXPECT_TRUE(FAILED(text.ChangeScriptVars(VT_I4)));
  // A failed conversion leaves the variant as it was, so the copy below still has a string to
  // duplicate.
  EXPECT_EQ(text.vt, VT_BSTR);
  // Copies are deep.
  CScriptVariant copy(text);
  EXPECT_NE(copy.bstrVal, text.bstrVal);
}

// An array object of the utilities' kind over a buffer of its own.
class CFakeArray : public platform::ObjectRoot, public platform::NoTypeInfo<DIZEBArray>, public IZEBArray {
 public:
  BEGIN_COM_MAP(CFakeArray)
    COM_INTERFACE_ENTRY(DIZEBArray)
    COM_INTERFACE_ENTRY(IDispatch)
    COM_INTERFACE_ENTRY(IZEBArray)
  END_COM_MAP()
  std::vector<BYTE> bytes{1, 0, 2, 0};
  HRESULT GetIDsOfNames(REFIID, LPOLESTR*, UINT, LCID, DISPID*) override { return E_NOTIMPL; }
  HRESULT Invoke(DISPID, REFIID, LCID, WORD, DISPPARAMS*, VARIANT*, EXCEPINFO*, UINT*) override { return E_NOTIMPL; }
  HRESULT SetItem(LONG, ULONG) override { return E_NOTIMPL; }
  HRESULT GetItem(LONG, ULONG*) override { return E_NOTIMPL; }
  // Two elements against four bytes in GetByteSize means two bytes for each element.
  HRESULT GetSize(LONG* count) override {
    *count = 2;
    return S_OK;
  }
  HRESULT GetType(LONG*) override { return E_NOTIMPL; }
  HRESULT CanResize(LONG*) override { return E_NOTIMPL; }
  HRESULT Resize(LONG) override { return E_NOTIMPL; }
  HRESULT CalcCheckSum(ULONG, ULONG*) override { return E_NOTIMPL; }
  HRESULT Fill(ULONG) override { return E_NOTIMPL; }
  HRESULT GetText(BSTR*) override { return E_NOTIMPL; }
  // The pointer leads into the object's own vector, so it is good only while the object lives.
  HRESULT GetBuffer(BYTE** buffer) override {
    *buffer = bytes.data();
    return S_OK;
  }
  HRESULT GetByteSize(ULONG* size) override {
    *size = static_cast<ULONG>(bytes.size());
    return S_OK;
  }
};

TEST(AutomationArrayHelper, VariantElementsPackAndWriteBack) {
  SAFEARRAY* array = SafeArrayCreateVector(VT_VARIANT, 0, 2);
  auto* elements = static_cast<VARIANT*>(array->pvData);
  elements[0].vt = VT_I2;
  elements[0].iVal = 5;
  elements[1].vt = VT_I4;
  elements[1].lVal = 7;
  VARIANT v;
  v.vt = VT_ARRAY | VT_VARIANT;
  v.parray = array;
  {
    CAutomationArrayHelper helper(v);
    // The elements are packed without gaps at their own widths: two bytes for VT_I2 plus four for
    // VT_I4.
    EXPECT_EQ(helper.GetSize(), 6u);
    // With mixed elements the first one decides the element type.
    EXPECT_EQ(helper.GetElementType(), VT_I2);
    const auto* data = static_cast<const BYTE*>(helper.GetDataPointer());
    EXPECT_EQ(std::vector<BYTE>(data, data + 6), (std::vector<BYTE>{5, 0, 7, 0, 0, 0}));
    // From here on the buffer is laid out for incoming data with one uniform type, so the size
    // drops from 6 to 2 * 2 = 4.
    auto* fill = static_cast<USHORT*>(helper.PrepareReadDataPointer());
    ASSERT_NE(fill, nullptr);
    EXPECT_EQ(helper.GetSize(), 4u);  // two elements of the element type
    // These writes go to the helper's buffer; the array elements are checked after the block, when
    // the helper has been destroyed.
    fill[0] = 0x1111;
    fill[1] = 0x2222;
  }
  EXPECT_EQ(elements[0].vt, VT_I2);
  EXPECT_EQ(elements[0].uiVal, 0x1111);
  // The second element was VT_I4 and takes on the element type in the write-back, since the data
  // was filled in that type.
  EXPECT_EQ(elements[1].vt, VT_I2);
  EXPECT_EQ(elements[1].uiVal, 0x2222);

  // No elements: VT_UI1, no data.
  SAFEARRAY* empty = SafeArrayCreateVector(VT_VARIANT, 0, 0);
  v.parray = empty;
  {
    CAutomationArrayHelper helper(v);
    EXPECT_EQ(helper.GetElementType(), VT_UI1);
    EXPECT_EQ(helper.GetDataPointer(), nullptr);
  }
  // The helper does not own the array it is given, so the test destroys it.
  SafeArrayDestroy(empty);
  SafeArrayDestroy(array);
}

TEST(AutomationArrayHelper, NumberArraysAndArrayObjects) {
  SAFEARRAY* array = SafeArrayCreateVector(VT_UI4, 0, 3);
  static_cast<ULONG*>(array->pvData)[2] = 0xAABBCCDD;
  VARIANT byValue;
  byValue.vt = VT_ARRAY | VT_UI4;
  byValue.parray = array;
  VARIANT byRef;
  byRef.vt = VT_ARRAY | VT_UI4 | VT_BYREF;
  byRef.pparray = &array;
  VARIANT behindVariant;
  behindVariant.vt = VT_VARIANT | VT_BYREF;
  behindVariant.pvarVal = &byRef;
  // The three forms lead to one array: held directly, through a pointer, and through a VARIANT
  // that points to the pointer form.
  for (const VARIANT& v : {byValue, byRef, behindVariant}) {
    CAutomationArrayHelper helper(v);
    EXPECT_EQ(helper.GetSize(), 12u);
    auto* data = static_cast<ULONG*>(helper.GetDataPointer());
    ASSERT_EQ(data, array->pvData);
    EXPECT_EQ(data[2], 0xAABBCCDDu);
    // A number array needs no repacking, so reading and writing use the array's own memory: 3
    // elements of 4 bytes, 12 in all.
    EXPECT_EQ(helper.PrepareReadDataPointer(), data);
    EXPECT_EQ(array->cLocks, 1u);  // locked once while the helper lives
  }
  // The lock must be gone by now, because SafeArrayDestroy refuses a locked array.
  EXPECT_EQ(array->cLocks, 0u);
  SafeArrayDestroy(array);

  ComPtr<CFakeArray> object;
  ASSERT_EQ(platform::CreateInstance(&object), S_OK);
  VARIANT asDispatch;
  asDispatch.vt = VT_DISPATCH;
  asDispatch.pdispVal = static_cast<DIZEBArray*>(object.Get());
  {
    CAutomationArrayHelper helper(asDispatch);
    // The helper holds a reference of its own, which keeps the buffer pointer it returns valid.
    EXPECT_EQ(Refs(static_cast<DIZEBArray*>(object.Get())), 2u);
    EXPECT_EQ(helper.GetSize(), 4u);
    EXPECT_EQ(helper.GetDataPointer(), object->bytes.data());
  }
  EXPECT_EQ(Refs(static_cast<DIZEBArray*>(object.Get())), 1u);

  // Anything else has no data.
  platform::Variant text("x");
  CAutomationArrayHelper none(text);
  EXPECT_EQ(none.GetSize(), 0u);
  EXPECT_EQ(none.GetDataPointer(), nullptr);
  EXPECT_EQ(CAutomationArrayHelper::GetVartyepeSize(VT_R8), 8u);
  // Zero marks a type without a plain numeric size; a VT_BSTR element is a pointer, not data.
  EXPECT_EQ(CAutomationArrayHelper::GetVartyepeSize(VT_BSTR), 0u);
}

}  // namespace
