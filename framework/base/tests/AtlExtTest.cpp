// The automation helpers of AtlExt: numbers and texts out of variants, numbers into variants,
// error objects, and automation properties saved to and loaded from the real XML and ini
// storage backings of krvutils.
#include <gtest/gtest.h>

#include <cmath>

#include "framework/base/comext/AtlExtErrorInfo.h"
#include "framework/base/comext/AtlExtVariant.h"
#include "framework/base/storage/AtlExtPersist.h"
#include "framework/base/storage/ZEBStorageWrapper.h"
#include "framework/base/tests/WrapperTestSupport.h"
#include "platform/com/Com.h"

using platform::Bstr;
using platform::ComPtr;
using platform::Variant;

namespace {

TEST(AtlExtVariant, NumberReaders) {
  struct Case {
    Variant value;
    BOOL dwordOk;
    DWORD dword;
    ULONGLONG dword64;
  };
  // Narrow signed values are not sign-extended past their own width: int16 -1 reads as 0xFFFF, and
  // int32 -2 stays 0xFFFFFFFE even in the 64-bit reader. A 64-bit integer loses its upper half in
  // the DWORD reader, 0x123456789 becoming 0x23456789. Doubles are cut to 32 bits by both readers,
  // so 4294967301 gives 5 each time. Texts and booleans are refused.
  const Case cases[] = {
      {Variant(static_cast<int16_t>(-1)), TRUE, 0xFFFF, 0xFFFF},
      {Variant(static_cast<uint16_t>(0x8001)), TRUE, 0x8001, 0x8001},
      {Variant(static_cast<int32_t>(-2)), TRUE, 0xFFFFFFFE, 0xFFFFFFFE},
      {Variant(static_cast<int64_t>(0x123456789)), TRUE, 0x23456789, 0x123456789},
      {Variant(static_cast<uint64_t>(~0ull)), TRUE, 0xFFFFFFFF, ~0ull},
      {Variant(-1.9), TRUE, 0xFFFFFFFF, 0xFFFFFFFF},  // truncated toward zero
      {Variant(4294967296.0 + 5), TRUE, 5, 5},
      {Variant("12"), FALSE, 0, 0},
      {Variant(true), FALSE, 0, 0},
  };
  for (const auto& c : cases) {
    DWORD dword = 0;
    ULONGLONG dword64 = 0;
    EXPECT_EQ(AtlExt::GetDwordFromVariant(c.value, dword), c.dwordOk) << c.value.vt;
    EXPECT_EQ(dword, c.dword) << c.value.vt;
    EXPECT_EQ(AtlExt::GetDword64FromVariant(c.value, dword64), c.dwordOk) << c.value.vt;
    EXPECT_EQ(dword64, c.dword64) << c.value.vt;
  }

  struct BoolCase {
    Variant value;
    BOOL ok;
    int flag;
  };
  // Any nonzero number becomes exactly 1, as the 5 shows. The uint32 row is refused although its
  // value is 1, because the type decides.
  const BoolCase flags[] = {
      {Variant(static_cast<int16_t>(0)), TRUE, 0}, {Variant(static_cast<int32_t>(5)), TRUE, 1},
      {Variant(true), TRUE, 1},                    {Variant(static_cast<uint32_t>(1)), FALSE, 7},
  };
  for (const auto& c : flags) {
    // 7 is neither of the valid results, so a refused row shows that the reader left the flag
    // alone.
    int flag = 7;
    EXPECT_EQ(AtlExt::GetBoolFromVariant(c.value, flag), c.ok) << c.value.vt;
    EXPECT_EQ(flag, c.flag) << c.value.vt;
  }
}

TEST(AtlExtVariant, TextsByType) {
  // Filled in by hand to carry 1 instead of VARIANT_TRUE, which is -1. A plain test for nonzero
  // would wrongly print "true".
  VARIANT boolOne;
  boolOne.vt = VT_BOOL;
  boolOne.boolVal = static_cast<VARIANT_BOOL>(1);  // only -1 is true
  struct Case {
    Variant value;
    BOOL hex;
    BOOL ok;
    const char* text;  // null: a null string
  };
  // The hex switch affects only unsigned types: uint16 255 gives "0xff" or "255", while int16 -3
  // stays "-3" with the switch on. Hex digits are lower case and have no leading zeros. An empty
  // variant succeeds with a null string, which differs from the refusal of int64 and double.
  const Case cases[] = {
      {Variant(static_cast<uint16_t>(255)), TRUE, TRUE, "0xff"},
      {Variant(static_cast<uint16_t>(255)), FALSE, TRUE, "255"},
      {Variant(static_cast<uint8_t>(7)), TRUE, TRUE, "0x7"},
      {Variant(static_cast<uint32_t>(0xDEADBEEF)), FALSE, TRUE, "3735928559"},
      {Variant(static_cast<uint64_t>(0x1234567890ull)), TRUE, TRUE, "0x1234567890"},
      {Variant(static_cast<uint64_t>(0x1234567890ull)), FALSE, TRUE, "78187493520"},
      {Variant(static_cast<int16_t>(-3)), TRUE, TRUE, "-3"},
      {Variant(static_cast<int8_t>(-4)), FALSE, TRUE, "-4"},
      {Variant(static_cast<int32_t>(-5)), TRUE, TRUE, "-5"},
      {boolOne, FALSE, TRUE, "false"},
      {Variant(true), FALSE, TRUE, "true"},
      {Variant("as is"), TRUE, TRUE, "as is"},
      {Variant(), FALSE, TRUE, nullptr},
      {Variant(static_cast<int64_t>(1)), FALSE, FALSE, nullptr},
      {Variant(1.5), FALSE, FALSE, nullptr},
  };
  for (const auto& c : cases) {
    // A marker that is not null, so that the null expected for the empty variant must have been
    // written by the call.
    BSTR text = reinterpret_cast<BSTR>(1);
    const BOOL ok = AtlExt::GetBstrFromVariant(c.value, &text, c.hex);
    EXPECT_EQ(ok, c.ok) << c.value.vt;
    // After a refusal text may still hold the marker, which must not reach SysFreeString.
    if (!ok) continue;
    if (c.text)
      EXPECT_EQ(platform::BstrToUtf8(text), c.text) << c.value.vt;
    else
      EXPECT_EQ(text, nullptr);
    // SysFreeString accepts null, so the empty variant needs no special case.
    SysFreeString(text);
  }
  EXPECT_FALSE(AtlExt::GetBstrFromVariant(Variant(true), nullptr, FALSE));

  // The converting form.
  BSTR text = nullptr;
  // Passing the BSTR by reference instead of by address selects this overload, which reports an
  // HRESULT and also takes the signed number.
  EXPECT_EQ(AtlExt::GetBstrFromVariant(Variant(static_cast<int32_t>(42)), text), S_OK);
  EXPECT_EQ(platform::BstrToUtf8(text), "42");
  SysFreeString(text);
  // text still holds the pointer freed just above. The null expected afterwards shows that a
  // failing call resets it, so the caller cannot free the old string again.
  EXPECT_TRUE(FAILED(AtlExt::GetBstrFromVariant(Variant(static_cast<IUnknown*>(nullptr)), text)));
  EXPECT_EQ(text, nullptr);
}

TEST(AtlExtVariant, SmallestVariantOfANumber) {
  struct Case {
    DWORD value;
    VARTYPE vt;
    double number;
  };
  // The rows sit on both sides of each limit: 32767 is the last value for VT_I2 and 0x7FFFFFFF the
  // last for VT_I4. From 0x80000000 on, a signed 32-bit number would turn negative, so the value
  // moves to a double, which holds every DWORD exactly.
  const Case cases[] = {
      {0, VT_I2, 0}, {32767, VT_I2, 32767}, {32768, VT_I4, 32768}, {0x7FFFFFFF, VT_I4, 2147483647.0},
      {0x80000000, VT_R8, 2147483648.0}, {0xFFFFFFFF, VT_R8, 4294967295.0},
  };
  for (const auto& c : cases) {
    VARIANT v;
    AtlExt::GetVariantFromDword(c.value, v);
    EXPECT_EQ(v.vt, c.vt) << c.value;
    // Reads the union member that vt names; the others are not valid for that row. A double can
    // hold all three kinds without loss, so one comparison serves them.
    const double number = v.vt == VT_I2 ? v.iVal : v.vt == VT_I4 ? v.lVal : v.dblVal;
    EXPECT_EQ(number, c.number) << c.value;
  }
}

TEST(AtlExtErrorInfo, ReadsTheFieldsOfAnErrorObject) {
  ComPtr<IErrorInfo> info;
  const GUID guid = platform::MakeGuid("0D3E6B0C-8A41-4F0E-9C36-1B2A7D5E4F60");
  ASSERT_TRUE(AtlExt::CreateErrorInfo(&info, "broken", "Tester", guid, "help.chm", 17));
  std::string description, source, helpFile;
  GUID read{};
  ULONG context = 0;
  ASSERT_TRUE(AtlExt::GetErrorInfo(info.Get(), description, &source, &read, &helpFile, &context));
  EXPECT_EQ(description, "broken");
  EXPECT_EQ(source, "Tester");
  EXPECT_EQ(read, guid);
  EXPECT_EQ(helpFile, "help.chm");
  EXPECT_EQ(context, 17u);
  // Items not asked for are skipped; no object, nothing.
  EXPECT_TRUE(AtlExt::GetErrorInfo(info.Get(), description, nullptr, nullptr, nullptr, nullptr));
  EXPECT_FALSE(AtlExt::GetErrorInfo(static_cast<IErrorInfo*>(nullptr), description, nullptr, nullptr, nullptr,
                                    nullptr));
}

// ---- properties in storages ----

struct ITestSettings : IDispatch {
  // The writable properties each have a different automation type, so one save and load covers
  // long, string, double, boolean and short.
  virtual HRESULT get_Width(LONG* value) = 0;
  virtual HRESULT put_Width(LONG value) = 0;
  virtual HRESULT get_Name(BSTR* value) = 0;
  virtual HRESULT put_Name(BSTR value) = 0;
  virtual HRESULT get_Ratio(DOUBLE* value) = 0;
  virtual HRESULT put_Ratio(DOUBLE value) = 0;
  virtual HRESULT get_Enabled(VARIANT_BOOL* value) = 0;
  virtual HRESULT put_Enabled(VARIANT_BOOL value) = 0;
  virtual HRESULT get_Offset(SHORT* value) = 0;
  virtual HRESULT put_Offset(SHORT value) = 0;
  virtual HRESULT get_Version(BSTR* value) = 0;  // read-only: not persisted
};
KRV_INTERFACE_IID(ITestSettings, "5E2F8A71-0C93-4B6D-8E14-7A3C9D2B6F05")

}  // namespace

// A get and a put under the same name and id form one property. Version has only a get, which
// makes it read-only and keeps it out of the storage. The names given here are also the entry
// names that the tests look up in the storage.
KRV_DISPATCH_TABLE(ITestSettings) {
  static const platform::DispatchTable table{
      platform::DispGet("Width", 1, &ITestSettings::get_Width),
      platform::DispPut("Width", 1, &ITestSettings::put_Width),
      platform::DispGet("Name", 2, &ITestSettings::get_Name),
      platform::DispPut("Name", 2, &ITestSettings::put_Name),
      platform::DispGet("Ratio", 3, &ITestSettings::get_Ratio),
      platform::DispPut("Ratio", 3, &ITestSettings::put_Ratio),
      platform::DispGet("Enabled", 4, &ITestSettings::get_Enabled),
      platform::DispPut("Enabled", 4, &ITestSettings::put_Enabled),
      platform::DispGet("Offset", 5, &ITestSettings::get_Offset),
      platform::DispPut("Offset", 5, &ITestSettings::put_Offset),
      platform::DispGet("Version", 6, &ITestSettings::get_Version)};
  return table;
}

namespace {

// The fields are public, so the tests set and check them directly and only the code under test
// goes through the property methods.
class CTestSettings : public platform::ObjectRoot, public platform::DispatchImpl<ITestSettings> {
 public:
  BEGIN_COM_MAP(CTestSettings)
    COM_INTERFACE_ENTRY(ITestSettings)
    COM_INTERFACE_ENTRY(IDispatch)
  END_COM_MAP()
  HRESULT get_Width(LONG* v) override { return *v = width, S_OK; }
  // The comma expression stores the value first and then yields S_OK as the result.
  HRESULT put_Width(LONG v) override { return width = v, S_OK; }
  HRESULT get_Name(BSTR* v) override { return Bstr(name).CopyTo(v); }
  HRESULT put_Name(BSTR v) override { return name = platform::BstrToUtf8(v), S_OK; }
  HRESULT get_Ratio(DOUBLE* v) override { return *v = ratio, S_OK; }
  HRESULT put_Ratio(DOUBLE v) override { return ratio = v, S_OK; }
  HRESULT get_Enabled(VARIANT_BOOL* v) override { return *v = enabled, S_OK; }
  HRESULT put_Enabled(VARIANT_BOOL v) override { return enabled = v, S_OK; }
  HRESULT get_Offset(SHORT* v) override { return *v = offset, S_OK; }
  HRESULT put_Offset(SHORT v) override { return offset = v, S_OK; }
  HRESULT get_Version(BSTR* v) override { return Bstr("1.0").CopyTo(v); }

  // The defaults differ from the values that the test saves, so a load that silently did nothing
  // would be noticed.
  LONG width = 0;
  std::string name;
  DOUBLE ratio = 0;
  VARIANT_BOOL enabled = VARIANT_FALSE;
  SHORT offset = 0;
};

// A property of a type that is not stored, beside one that is.
struct ITestOdd : IDispatch {
  // Items comes before Count on purpose of the test below: the property that cannot be stored is
  // met first, and Count shows whether the work goes on after it.
  virtual HRESULT get_Items(SAFEARRAY** value) = 0;
  virtual HRESULT put_Items(SAFEARRAY* value) = 0;
  virtual HRESULT get_Count(LONG* value) = 0;
  virtual HRESULT put_Count(LONG value) = 0;
};
KRV_INTERFACE_IID(ITestOdd, "A4D93E27-6B10-4C8F-B5E2-0F7C1D3A9E86")

}  // namespace

KRV_DISPATCH_TABLE(ITestOdd) {
  static const platform::DispatchTable table{
      platform::DispGet("Items", 1, &ITestOdd::get_Items), platform::DispPut("Items", 1, &ITestOdd::put_Items),
      platform::DispGet("Count", 2, &ITestOdd::get_Count), platform::DispPut("Count", 2, &ITestOdd::put_Count)};
  return table;
}

namespace {

// get_Items returns a real array of one element, so when Items is not stored the cause is its type
// and not a failed read.
class CTestOdd : public platform::ObjectRoot, public platform::DispatchImpl<ITestOdd> {
 public:
  BEGIN_COM_MAP(CTestOdd)
    COM_INTERFACE_ENTRY(ITestOdd)
    COM_INTERFACE_ENTRY(IDispatch)
  END_COM_MAP()
  HRESULT get_Items(SAFEARRAY** v) override { return (*v = SafeArrayCreateVector(VT_I4, 0, 1)) ? S_OK : E_OUTOFMEMORY; }
  HRESULT put_Items(SAFEARRAY*) override { return S_OK; }
  HRESULT get_Count(LONG* v) override { return *v = count, S_OK; }
  HRESULT put_Count(LONG v) override { return count = v, S_OK; }
  LONG count = 3;
};

// Runs its tests once for each storage backing. handler_ and files_ come from the base fixture.
class PropertyPersistence : public IniStorageHandlerTest, public ::testing::WithParamInterface<tagZEBStorageType> {
 protected:
  // A new root of the backing at a fresh file (create) or the one written before.
  void Root(CZEBStorageWrapper& root, bool create) {
    // The file name depends only on the backing, so a second call within a test names the same
    // file again.
    const std::string path = files_.File(GetParam() == ZEBStorageXml ? "props.xml" : "props.ini");
    ComPtr<DIZEBStorage> node;
    // gtest's ASSERT macros need a function that returns void, hence the root is an output
    // parameter. A failure ends this helper but not the test that called it.
    ASSERT_EQ(create ? handler_->CreateFile(GetParam(), Bstr(path).Get(), &node)
                     : handler_->OpenFile(GetParam(), Bstr(path).Get(), 0, 0, &node),
              S_OK);
    ASSERT_TRUE(root.Create(node.Get()));
  }
};

TEST_P(PropertyPersistence, SavedPropertiesLoadBack) {
  ComPtr<CTestSettings> saved;
  ASSERT_EQ(platform::CreateInstance(&saved), S_OK);
  saved->width = -640;
  saved->name = "Main window";
  saved->ratio = 0.75;
  saved->enabled = VARIANT_TRUE;
  saved->offset = -2;
  {
    // This root lives only in the inner block. It is saved and gone before the file is opened
    // again, so the load below works from the file and not from the same root object.
    CZEBStorageWrapper root;
    Root(root, true);
    ASSERT_EQ(AtlExt::IPersistStorage_Save<ITestSettings>(root.GetUnknown(), TRUE,
                                                          static_cast<ITestSettings*>(saved.Get())),
              S_OK);
    // Version can be read but not put back, so saving it would leave an entry that no load could
    // use.
    EXPECT_FALSE(root.ExistEntry("Version"));
    root.Save();
  }

  ComPtr<CTestSettings> loaded;
  ASSERT_EQ(platform::CreateInstance(&loaded), S_OK);
  CZEBStorageWrapper root;
  Root(root, false);
  ASSERT_EQ(AtlExt::IPersistStorage_Load<ITestSettings>(root.GetUnknown(), static_cast<ITestSettings*>(loaded.Get())),
            S_OK);
  EXPECT_EQ(loaded->width, -640);
  EXPECT_EQ(loaded->name, "Main window");
  EXPECT_EQ(loaded->ratio, 0.75);
  EXPECT_EQ(loaded->enabled, VARIANT_TRUE);
  EXPECT_EQ(loaded->offset, -2);

  // One value missing: S_FALSE, and the others still load.
  ASSERT_TRUE(root.RemoveEntry("Name"));
  ComPtr<CTestSettings> partial;
  ASSERT_EQ(platform::CreateInstance(&partial), S_OK);
  // A value other than the default, to tell a property left alone from one that was set to an
  // empty text.
  partial->name = "unchanged";
  EXPECT_EQ(AtlExt::IPersistStorage_Load<ITestSettings>(root.GetUnknown(), static_cast<ITestSettings*>(partial.Get())),
            S_FALSE);
  EXPECT_EQ(partial->name, "unchanged");
  // Width stands before Name in the dispatch table and Offset after it, so the two together show
  // that the load went on past the gap.
  EXPECT_EQ(partial->width, -640);
  EXPECT_EQ(partial->offset, -2);
}

TEST_P(PropertyPersistence, UnstoredTypesAndFailures) {
  CZEBStorageWrapper root;
  Root(root, true);
  ComPtr<CTestOdd> odd;
  ASSERT_EQ(platform::CreateInstance(&odd), S_OK);
  // The array is skipped, the number after it still written.
  EXPECT_EQ(AtlExt::IPersistStorage_Save<ITestOdd>(root.GetUnknown(), FALSE, static_cast<ITestOdd*>(odd.Get())),
            S_FALSE);
  // The fallback is 0, so reading 3 means that the entry was really written.
  EXPECT_EQ(root.ReadLong("Count", 0), 3u);
  EXPECT_FALSE(root.ExistEntry("Items"));
  // Cleared first, so that the 3 expected below can only come from the storage. The load still
  // answers S_FALSE, because Items was not loaded.
  odd->count = 0;
  EXPECT_EQ(AtlExt::IPersistStorage_Load<ITestOdd>(root.GetUnknown(), static_cast<ITestOdd*>(odd.Get())), S_FALSE);
  EXPECT_EQ(odd->count, 3);

  // An object that does not answer the interface, or no storage node.
  ComPtr<CTestSettings> settings;
  ASSERT_EQ(platform::CreateInstance(&settings), S_OK);
  // The root is valid here and the object is at fault: CTestSettings does not list ITestOdd in its
  // interface map.
  EXPECT_EQ(AtlExt::IPersistStorage_Save<ITestOdd>(root.GetUnknown(), FALSE, static_cast<ITestSettings*>(settings.Get())),
            E_FAIL);
  // Here the object is valid and the storage is not: the settings object stands in the place of
  // the storage node and does not act as one.
  EXPECT_EQ(AtlExt::IPersistStorage_Load<ITestSettings>(static_cast<ITestSettings*>(settings.Get()),
                                                        static_cast<ITestSettings*>(settings.Get())),
            E_FAIL);
}

// A further backing needs a value here and a file name of its own in Root, which treats whatever
// is not XML as ini.
INSTANTIATE_TEST_SUITE_P(Backings, PropertyPersistence, ::testing::Values(ZEBStorageXml, ZEBStorageIni));

}  // namespace
