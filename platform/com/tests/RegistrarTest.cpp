// The registrar: scripts with replacement variables, the three removal marks, and failures that
// write nothing.
#include <gtest/gtest.h>

#include "platform/com/ErrorInfo.h"
#include "platform/com/Registrar.h"
#include "platform/registry/tests/RegistryFixture.h"

namespace {

// Runs registration scripts against a test registry and checks which keys and values appear,
// survive and vanish. A script is text with nested keys, values and %variables%; StringRegister
// applies it and StringUnregister takes back what it added, subject to the marks on each key. The
// tests compare the registry files before and after, so unwanted changes elsewhere in them show up
// as well. Replacement variables belong to the registrar object and have to be added before the
// script that uses them.
class RegistrarTest : public RegistryFixture {
 protected:
  void SetUp() override {
    ASSERT_EQ(platform::CreateRegistrar(&reg_), S_OK);
    // What was there before: a shared key with a value of someone else.
    SetString(HKEY_LOCAL_MACHINE, "Software\\Shared", "Other", "kept");
    MakeKey(HKEY_CURRENT_USER, "Software\\Quendra");
  }
  DWORD GetDword(HKEY root, const char* path, const char* name) {
    HKEY k = nullptr;
    // The value doubles as the marker for a missing entry: if the query fails it stays untouched
    // and is returned as it is.
    DWORD value = 0xDEAD, size = sizeof value;
    if (RegOpenKeyEx(root, path, 0, KEY_READ, &k) != ERROR_SUCCESS) return 0xDEAD;
    RegQueryValueEx(k, name, nullptr, nullptr, reinterpret_cast<BYTE*>(&value), &size);
    RegCloseKey(k);
    return value;
  }
  platform::ComPtr<IRegistrar> reg_;
};

// NoRemove keys survive unregistration, ForceRemove keys are emptied before they are written, and
// Delete removes a key during registration. Inside quotes, two quote marks stand for one and %%
// for a percent sign, so the text '100%% %WHAT%' becomes "100% " followed by the variable.
// Variable names are matched without regard to case, which the mixed spellings of Name test.
constexpr const char16_t* kScript = uR"(
HKLM
{
  NoRemove Software
  {
    NoRemove Shared
    {
      val Mine = s '%Name%''s value'
      ForceRemove '%name%' = s '100%% %WHAT%'
      {
        val Count = d '%COUNT%'
        val Hex = d '0x2A'
        val Bytes = b '00A1ff'
        Sub = s 'x'
        {
          Deeper
        }
      }
      Plain = s 'plain'
      Delete Stale
    }
  }
})";

TEST_F(RegistrarTest, RegistersAndUnregistersWhatTheScriptMarks) {
  reg_->AddReplacement(u"NAME", u"Trace View");
  // The quote and braces would end the text and open a block if variables were filled in before
  // the script is split into words.
  reg_->AddReplacement(u"What", u"it's {done}");
  reg_->AddReplacement(u"Count", u"7");
  MakeKey(HKEY_LOCAL_MACHINE, "Software\\Shared\\Stale\\Below");
  // Both snapshots include the Stale key, which registration deletes; it has to be put back by
  // hand before the final comparison.
  const std::string machineBefore = ReadFile("machine.reg");
  const std::string userBefore = ReadFile("user.reg");

  ASSERT_EQ(reg_->StringRegister(kScript), S_OK);
  EXPECT_EQ(GetString(HKEY_LOCAL_MACHINE, "Software\\Shared", "Mine"), "Trace View's value");
  EXPECT_EQ(GetString(HKEY_LOCAL_MACHINE, "Software\\Shared\\Trace View", ""), "100% it's {done}")
      << "values replaced inside a word never split the script";
  EXPECT_EQ(GetDword(HKEY_LOCAL_MACHINE, "Software\\Shared\\Trace View", "Count"), 7u);
  EXPECT_EQ(GetDword(HKEY_LOCAL_MACHINE, "Software\\Shared\\Trace View", "Hex"), 42u);
  EXPECT_EQ(GetString(HKEY_LOCAL_MACHINE, "Software\\Shared\\Trace View\\Sub", ""), "x");
  EXPECT_EQ(GetString(HKEY_LOCAL_MACHINE, "Software\\Shared\\Trace View\\Sub\\Deeper", ""), "<missing>")
      << "a key without value is created empty";
  // GetString reports a key without a default value like an absent one, so only opening the key
  // proves that it exists.
  HKEY k = nullptr;
  EXPECT_EQ(RegOpenKeyEx(HKEY_LOCAL_MACHINE, "Software\\Shared\\Trace View\\Sub\\Deeper", 0, KEY_READ, &k),
            ERROR_SUCCESS);
  RegCloseKey(k);
  BYTE bytes[8] = {};
  DWORD size = sizeof bytes, type = 0;
  ASSERT_EQ(RegOpenKeyEx(HKEY_LOCAL_MACHINE, "Software\\Shared\\Trace View", 0, KEY_READ, &k), ERROR_SUCCESS);
  EXPECT_EQ(RegQueryValueEx(k, "Bytes", nullptr, &type, bytes, &size), ERROR_SUCCESS);
  RegCloseKey(k);
  EXPECT_EQ(type, REG_BINARY);
  // The length of 3 is given explicitly because the data starts with a zero byte, which would
  // otherwise end the string at once.
  EXPECT_EQ(std::string(reinterpret_cast<char*>(bytes), size), std::string("\x00\xA1\xFF", 3));
  EXPECT_EQ(RegOpenKeyEx(HKEY_LOCAL_MACHINE, "Software\\Shared\\Stale", 0, KEY_READ, &k), ERROR_FILE_NOT_FOUND)
      << "Delete removes the key with what is below it";

  // ForceRemove empties the key first: a value of an earlier registration is gone.
  SetString(HKEY_LOCAL_MACHINE, "Software\\Shared\\Trace View", "Leftover", "x");
  ASSERT_EQ(reg_->StringRegister(kScript), S_OK);
  EXPECT_EQ(GetString(HKEY_LOCAL_MACHINE, "Software\\Shared\\Trace View", "Leftover"), "<missing>");

  ASSERT_EQ(reg_->StringUnregister(kScript), S_OK);
  EXPECT_EQ(GetString(HKEY_LOCAL_MACHINE, "Software\\Shared", "Other"), "kept");
  // Only the Stale key that Delete took at registration is not restored.
  MakeKey(HKEY_LOCAL_MACHINE, "Software\\Shared\\Stale\\Below");
  EXPECT_EQ(ReadFile("machine.reg"), machineBefore);
  EXPECT_EQ(ReadFile("user.reg"), userBefore);
}

TEST_F(RegistrarTest, PlainKeyStaysWhileSomethingElseIsInIt) {
  // None of these keys carries a mark, so unregistering may remove a key only once nothing else is
  // left in it.
  const char16_t* script = u"HKCU { Software { Quendra { Tool = s 'x' { val Mine = d '1' } } } }";
  ASSERT_EQ(reg_->StringRegister(script), S_OK);
  SetString(HKEY_CURRENT_USER, "Software\\Quendra\\Tool", "Theirs", "y");
  ASSERT_EQ(reg_->StringUnregister(script), S_OK);
  // The script's own default value and Mine are gone, but the foreign value keeps the Tool key in
  // place.
  EXPECT_EQ(GetString(HKEY_CURRENT_USER, "Software\\Quendra\\Tool", "Theirs"), "y");
  EXPECT_EQ(GetString(HKEY_CURRENT_USER, "Software\\Quendra\\Tool", ""), "<missing>");
  EXPECT_EQ(GetDword(HKEY_CURRENT_USER, "Software\\Quendra\\Tool", "Mine"), 0xDEADu);
}

TEST_F(RegistrarTest, FaultsAndMissingVariablesWriteNothing) {
  reg_->AddReplacement(u"Known", u"1");
  const std::string before = ReadFile("machine.reg");
  // Several scripts begin with a valid key and fail later, so the file stays unchanged only if the
  // whole script is checked before the first write. In the first row, First must not appear
  // although only Second is faulty.
  const struct {
    const char16_t* script;
    const char* why;
  } cases[] = {
      {u"HKLM { Software { First = s 'a' } Software { Second = s '%UNKNOWN%' } }", "a variable nobody supplied"},
      {u"HKLM { Software { First = s 'a' { val X = q '1' } } }", "an unknown value type"},
      {u"HKLM { Software { First = d 'abc' } }", "a number that is none"},
      {u"HKLM { Software { First = b 'A' } }", "half a byte"},
      {u"HKLM { Software { First = s 'open } }", "a text not closed"},
      {u"HKXX { Software }", "an unknown root"},
      {u"HKLM { Software { First = s '%Known' } }", "a variable not closed"},
      {u"HKLM { Software { First", "the script ends early"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(reg_->StringRegister(c.script), DISP_E_EXCEPTION) << c.why;
    EXPECT_EQ(ReadFile("machine.reg"), before) << c.why;
  }
  platform::ComPtr<IErrorInfo> info;
  // The last failing script also left error info on this thread for the caller to read.
  EXPECT_EQ(GetErrorInfo(0, &info), S_OK);
  reg_->ClearReplacements();
  // The same variable was supplied as "1" above. Once cleared it counts as unknown, and the script
  // fails like the first case.
  EXPECT_EQ(reg_->StringRegister(u"HKLM { Software { First = s '%Known%' } }"), DISP_E_EXCEPTION);
  // The module cannot be loaded, so the Win32 error comes back wrapped as an HRESULT and not as
  // DISP_E_EXCEPTION.
  EXPECT_EQ(reg_->ResourceRegister(u"/nonexistent/module.so", 1, u"REGISTRY"),
            HRESULT_FROM_WIN32(ERROR_MOD_NOT_FOUND));
}

}  // namespace
