// The common dialog object: registration with its version-independent ProgID, the texts and
// numbers it keeps, what the open and save dialogs are asked with and what a cancel answers.
#include <gtest/gtest.h>

#include "components/utils/CommonDialog.h"
#include "components/utils/tests/HandlerFixture.h"
#include "platform/com/ObjectSafety.h"
#include "platform/win/CommonDialogs.h"
#include "platform/win/TestAnswers.h"

using platform::Bstr;
using platform::ComPtr;

namespace {

// Drives the common dialog object through COM as a client would: created by ProgID, set up through
// its properties, then shown. In the show tests a ScopedFileAnswer answers in place of the user
// and, when given a callback, also records what the dialog was asked with. Each test makes its own
// object, so property values start from the defaults. Within a test the order of calls counts,
// because a chosen path is written back to FileName and becomes the proposed name of the next
// dialog.
class CommonDialogTest : public HandlerFixture {
 protected:
  ComPtr<DIZEBCommonDialog> Make() {
    ComPtr<DIZEBCommonDialog> dialog;
    EXPECT_EQ(platform::CreateInstanceByProgId("KRV.CommonDialog", &dialog), S_OK);
    return dialog;
  }
  // Takes the getter as a member pointer, so one helper serves different text properties. The
  // caller owns the returned BSTR, hence the free once the UTF-8 copy is made.
  static std::string Text(HRESULT (DIZEBCommonDialog::*get)(BSTR*), DIZEBCommonDialog* d) {
    BSTR text = nullptr;
    EXPECT_EQ((d->*get)(&text), S_OK);
    const std::string utf8 = platform::BstrToUtf8(text);
    SysFreeString(text);
    return utf8;
  }
};

TEST_F(CommonDialogTest, RegistrationReadsBack) {
  const std::string key = std::string("CLSID\\{80D4C604-1A50-482B-80A1-3E0A4F4F1DDF}");
  EXPECT_EQ(GetString(HKEY_CLASSES_ROOT, key.c_str(), ""), "KRV CommonDialog Class");
  EXPECT_EQ(GetString(HKEY_CLASSES_ROOT, (key + "\\ProgID").c_str(), ""), "KRV.CommonDialog.4.5");
  EXPECT_EQ(GetString(HKEY_CLASSES_ROOT, (key + "\\VersionIndependentProgID").c_str(), ""), "KRV.CommonDialog");
  EXPECT_EQ(GetString(HKEY_CLASSES_ROOT, (key + "\\InprocServer32").c_str(), "ThreadingModel"), "Both");
  EXPECT_EQ(GetString(HKEY_CLASSES_ROOT, (key + "\\TypeLib").c_str(), ""), "{7B4C8CAF-58EB-4A33-9256-BD52917CB2F7}");
  EXPECT_EQ(GetString(HKEY_CLASSES_ROOT, "KRV.CommonDialog\\CurVer", ""), "KRV.CommonDialog.4.5");
  EXPECT_EQ(GetString(HKEY_CLASSES_ROOT, "KRV.CommonDialog.4.5\\CLSID", ""), "{80D4C604-1A50-482B-80A1-3E0A4F4F1DDF}");

  // Safe for scripting on its dispatch interface, within the two options only.
  auto dialog = Make();
  ComPtr<IObjectSafety> safety;
  ASSERT_EQ(dialog->QueryInterface(IID_PPV_ARGS(&safety)), S_OK);
  DWORD supported = 0, enabled = 0;
  EXPECT_EQ(safety->GetInterfaceSafetyOptions(IID_IDispatch, &supported, &enabled), S_OK);
  // 3 is both IObjectSafety option bits together: 1 for untrusted callers and 2 for untrusted
  // data.
  EXPECT_EQ(supported, 3u);
  // Bit 4 lies outside the supported 3. The call after this one uses the valid bit 1, so its
  // refusal comes from the interface id.
  EXPECT_EQ(safety->SetInterfaceSafetyOptions(IID_IDispatch, 4, 4), E_FAIL);
  EXPECT_EQ(safety->SetInterfaceSafetyOptions(IID_IZEBMsgBox, 1, 1), E_NOINTERFACE);
}

TEST_F(CommonDialogTest, PropertiesKeepTheirValues) {
  auto d = Make();
  EXPECT_EQ(d->put_Title(Bstr("Open image")), S_OK);
  EXPECT_EQ(d->put_Title(nullptr), E_INVALIDARG);  // the old title stays
  EXPECT_EQ(Text(&DIZEBCommonDialog::get_Title, d.Get()), "Open image");
  EXPECT_EQ(d->put_Title(Bstr("")), S_OK);
  EXPECT_EQ(Text(&DIZEBCommonDialog::get_Title, d.Get()), "");
  EXPECT_EQ(d->get_FileName(nullptr), E_POINTER);

  LONG value = 0;
  // A new object starts at 1024. Zero is refused, while a negative number such as -3 is stored as
  // given.
  EXPECT_EQ(d->get_Number(&value), S_OK);
  EXPECT_EQ(value, 1024);
  EXPECT_EQ(d->put_Number(0), E_INVALIDARG);
  EXPECT_EQ(d->put_Number(-3), S_OK);
  EXPECT_EQ(d->get_Number(&value), S_OK);
  EXPECT_EQ(value, -3);
  // This default of 1 is why the first cancelled ShowOpen in CancelAnswersByFailOnCancel is an
  // error.
  EXPECT_EQ(d->get_FailOnCancel(&value), S_OK);
  EXPECT_EQ(value, 1);
  EXPECT_EQ(d->get_FailOnCancel(nullptr), E_POINTER);

  // Through automation by name.
  ComPtr<IDispatch> disp;
  ASSERT_EQ(d->QueryInterface(IID_PPV_ARGS(&disp)), S_OK);
  // GetIDsOfNames takes pointers to non-const characters, so the name sits in a writable array.
  OLECHAR name[] = u"DefaultExtension";
  LPOLESTR names[] = {name};
  DISPID id = 0;
  EXPECT_EQ(disp->GetIDsOfNames(IID_NULL, names, 1, 0, &id), S_OK);
}

TEST_F(CommonDialogTest, CancelAnswersByFailOnCancel) {
  auto d = Make();
  // An empty path list acts as the cancel. It stays in force to the end of the scope and so covers
  // all three dialogs below.
  platform::ScopedFileAnswer cancel(std::vector<std::string>{});
  EXPECT_EQ(d->ShowOpen(), E_FAIL);
  EXPECT_EQ(d->put_FailOnCancel(0), S_OK);
  // S_FALSE counts as success for the SUCCEEDED macro, so with FailOnCancel at 0 a caller has to
  // compare with S_OK to tell a cancel from a choice.
  EXPECT_EQ(d->ShowOpen(), S_FALSE);
  EXPECT_EQ(d->ShowSave(), S_FALSE);
  EXPECT_EQ(Text(&DIZEBCommonDialog::get_FileName, d.Get()), "");
}

TEST_F(CommonDialogTest, DialogsAreAskedWithTheTextsAndFlags) {
  auto d = Make();
  ASSERT_EQ(d->put_FileName(Bstr("app.hex")), S_OK);
  ASSERT_EQ(d->put_Title(Bstr("Load")), S_OK);
  // Bars separate label and pattern, and a double bar ends the list, so this text gives two pairs.
  ASSERT_EQ(d->put_Filter(Bstr("Hex files|*.hex|All files|*.*||")), S_OK);
  ASSERT_EQ(d->put_DefaultExtension(Bstr("hex")), S_OK);
  ASSERT_EQ(d->put_InitialDirectory(Bstr("/data")), S_OK);
  // Declared before the answer whose callback fills it by reference, so it is destroyed after that
  // callback.
  std::vector<platform::FileRequest> requests;
  platform::ScopedFileAnswer answer([&](const platform::FileRequest& r) {
    requests.push_back(r);
    platform::FileAnswer a;
    a.paths = {"/data/out/b.hex"};
    return a;
  });
  EXPECT_EQ(d->ShowOpen(), S_OK);
  EXPECT_EQ(Text(&DIZEBCommonDialog::get_FileName, d.Get()), "/data/out/b.hex");
  EXPECT_EQ(d->ShowSave(), S_OK);
  ASSERT_EQ(requests.size(), 2u);
  const auto& open = requests[0];
  EXPECT_EQ(open.kind, platform::FileRequest::kOpen);
  EXPECT_EQ(open.owner, nullptr);
  EXPECT_EQ(open.title, "Load");
  EXPECT_EQ(open.initialFolder, "/data");
  EXPECT_EQ(open.fileName, "app.hex");
  EXPECT_EQ(open.defaultExtension, "hex");
  ASSERT_EQ(open.filters.size(), 2u);
  EXPECT_EQ(open.filters[0].second, "*.hex");
  // Masking first leaves other flags free to vary, while all four named here must be set.
  EXPECT_EQ(open.flags & (OFN_EXPLORER | OFN_FILEMUSTEXIST | OFN_HIDEREADONLY | OFN_OVERWRITEPROMPT),
            OFN_EXPLORER | OFN_FILEMUSTEXIST | OFN_HIDEREADONLY | OFN_OVERWRITEPROMPT);
  const auto& save = requests[1];
  EXPECT_EQ(save.kind, platform::FileRequest::kSave);
  EXPECT_EQ(save.fileName, "/data/out/b.hex");  // the path chosen before
  // Both bits are masked but one is expected: a save needs an existing folder, yet may name a new
  // file.
  EXPECT_EQ(save.flags & (OFN_PATHMUSTEXIST | OFN_FILEMUSTEXIST), OFN_PATHMUSTEXIST);
}

}  // namespace
