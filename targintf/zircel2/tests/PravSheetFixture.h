// What the trigger setup sheet tests of both generations share: the core double whose debug
// server hands out a configuration profile on an ini file, a configuration object's ShowDialog run
// under a responder, and helpers that work the sheet as a user would.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <functional>
#include <sstream>
#include <string>
#include <vector>

#include "components/utils/tests/HandlerFixture.h"
#include "framework/base/config/ZebCfgProfileObject.h"
#include "interfaces/ZEBPravCfg.h"
#include "platform/ui/TestDriver.h"
#include "platform/ui/ToolTips.h"
#include "platform/win/HtmlHelp.h"
#include "platform/win/TestAnswers.h"
#include "targintf/zircel2/PravDlg2.h"
#include "targintf/zircel2/tests/PravFakes.h"
#include "tests/support/TempDir.h"

// The core double whose debug server hands out a configuration profile on an ini file.
class CoSheetCore : public pravfakes::CoPravCore {
 public:
  HRESULT GetServiceObject(IUnknown** service) override {
    if (!profile) return E_NOTIMPL;
    *service = profile->GetUnknown();
    (*service)->AddRef();
    return S_OK;
  }
  platform::ComPtr<CZebCfgProfile> profile;
};

class PravSheetFixture : public HandlerFixture {
 protected:
  void SetUp() override {
    HandlerFixture::SetUp();
    app_.m_pszHelpFilePath = strdup("/opt/krv/help/zirctarg.chm");
    ASSERT_EQ(platform::CreateInstance(&core_), S_OK);
    ASSERT_EQ(platform::CreateInstance(&core_->profile), S_OK);
    ASSERT_EQ(core_->profile->InitIniFileProfile(platform::Bstr(files_.Path() + "/zeb.ini").Get()), S_OK);
    core_->exprs = {{"0x0", 0}, {"main", 0x80000100}, {"odd", 0x80000101}, {"0x100", 0x100}, {"buffer", 0xD0000010}};
    // The objects' profile (the symbol boxes' histories) in a storage of its own.
    storage_ = OpenFile(ZEBStorageIni, files_.Path() + "/core.ini", 1, 0);
  }
  void TearDown() override {
    if (family_) family_->ReleaseTarget();
    HandlerFixture::TearDown();
  }
  // Binds the configuration object (made by `create`) to the core.
  void Make(HRESULT (*create)(IUnknown*, REFIID, void**)) {
    ASSERT_EQ(create(nullptr, platform::IidOf<IZEBPravCfg>(), reinterpret_cast<void**>(&cfg_)), S_OK);
    ASSERT_EQ(cfg_->QueryInterface(IID_PPV_ARGS(&family_)), S_OK);
    ASSERT_EQ(
        family_->Init(platform::Bstr("Core0.Prav").Get(), core_->GetUnknown(), core_->GetUnknown(), storage_.Get()),
        S_OK);
  }

  // ShowDialog under the responder; the out value, checked against the answer.
  ULONG Show(const std::function<void(platform::ui::Responder&)>& respond) {
    platform::ui::ScopedResponder responder([&](platform::ui::Responder& r) {
      // Only the sheet: message boxes and file dialogs are answered elsewhere.
      if (r.Caption().find("Setup Zircel Debug Events") != std::string::npos) respond(r);
    });
    ULONG confirmed = 7;
    const HRESULT hr = cfg_->ShowDialog(nullptr, &confirmed);
    EXPECT_EQ(hr, confirmed == 1 ? S_OK : S_FALSE);
    EXPECT_EQ(responder.Calls(), 1);
    return confirmed;
  }
  static void Tab(platform::ui::Responder& r, int index) { ASSERT_TRUE(r.Item(AFX_IDC_TAB_CONTROL).ClickTab(index)); }
  static HWND Page(platform::ui::Responder& r) {
    return reinterpret_cast<HWND>(::SendMessage(r.Dialog(), PSM_GETCURRENTPAGEHWND, 0, 0));
  }
  static int TabCount(platform::ui::Responder& r) {
    return static_cast<int>(::SendMessage(r.Item(AFX_IDC_TAB_CONTROL).Hwnd(), TCM_GETITEMCOUNT, 0, 0));
  }
  static std::string TabTitle(platform::ui::Responder& r, int index) {
    char title[64] = {};
    TCITEMA item{};
    item.mask = TCIF_TEXT;
    item.pszText = title;
    item.cchTextMax = sizeof title;
    ::SendMessage(r.Item(AFX_IDC_TAB_CONTROL).Hwnd(), TCM_GETITEM, static_cast<WPARAM>(index),
                  reinterpret_cast<LPARAM>(&item));
    return title;
  }
  static std::vector<std::string> Entries(platform::ui::Responder& r, int id) {
    std::vector<std::string> entries;
    HWND combo = r.Item(id).Hwnd();
    const int count = static_cast<int>(::SendMessage(combo, CB_GETCOUNT, 0, 0));
    for (int i = 0; i < count; ++i) {
      char text[256] = {};
      ::SendMessage(combo, CB_GETLBTEXT, static_cast<WPARAM>(i), reinterpret_cast<LPARAM>(text));
      entries.emplace_back(text);
    }
    return entries;
  }
  // The help contexts asked for, each checked for the command and the file.
  static std::vector<DWORD_PTR> HelpContexts(const platform::ScopedHelpAnswer& help) {
    std::vector<DWORD_PTR> contexts;
    for (const auto& request : help.Requests()) {
      EXPECT_EQ(request.command, HH_HELP_CONTEXT);
      EXPECT_EQ(request.file, "/opt/krv/help/zirctarg.chm");
      contexts.push_back(request.data);
    }
    return contexts;
  }
  // The profile entry that remembers the last .evt file of a core class's section.
  std::string Remembered(const char* section) {
    platform::Variant value;
    platform::Bstr name(section), key("pravdlgdirectory");
    if (FAILED(core_->profile->get_EntryValueKey(name.Get(), key.Get(), nullptr, &value)) || value.vt != VT_BSTR)
      return "(none)";
    return platform::BstrToUtf8(value.bstrVal);
  }
  // What Python's configparser prints for the script over the file.
  std::string ConfigParser(const std::string& path, const std::string& script) {
    const std::string out = files_.Path() + "/parsed.txt";
    const std::string command =
        "/usr/bin/python3 -c 'import configparser,sys\nc=configparser.RawConfigParser()\n"
        "c.optionxform=str\nc.read(sys.argv[1])\n" +
        script + "' '" + path + "' > '" + out + "'";
    if (std::system(command.c_str()) != 0) return "(failed)";
    std::ifstream in(out);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
  }

  CWinApp app_;
  TempDir files_;
  platform::ComPtr<CoSheetCore> core_;
  platform::ComPtr<IZEBPravCfg> cfg_;
  platform::ComPtr<IZircelPravCfg> family_;
  platform::ComPtr<DIZEBStorage> storage_;
};
