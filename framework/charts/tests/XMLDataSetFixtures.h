// An XML storage file in a fresh folder, over the registered utility library, for the data set
// tests.
#pragma once

#include <gtest/gtest.h>

#include <regex>
#include <string>

#include "framework/base/storage/ZEBLegacyStorageWrapper.h"
#include "framework/base/system/OleDateTimeMS.h"
#include "framework/base/tests/WrapperTestSupport.h"
#include "platform/com/Variant.h"
#include "tests/support/CommandOutput.h"
#include "tests/support/TempDir.h"

class XmlStorageTest : public RegisteredComponents {
 protected:
  void SetUp() override {
    Register(KRV_BIN_DIR "/krvutils.so");
    path_ = files_.File("set.xml");
    ASSERT_TRUE(file_.CreateOrOpenStorageFile(path_.c_str(), TRUE, FALSE, ZEBStorageXml));
    file_.SetSaveOnWrite(FALSE);
  }
  // Opens a storage file written by hand: "<stg format=\"2.0\">" + body + "</stg>".
  void OpenText(const std::string& body) {
    file_.Destroy();
    files_.Write("set.xml", "<?xml version=\"1.0\"?>\n<stg format=\"2.0\">" + body + "</stg>\n");
    ASSERT_TRUE(file_.CreateOrOpenStorageFile(path_.c_str(), FALSE, FALSE, ZEBStorageXml));
    file_.SetSaveOnWrite(FALSE);
  }
  // The file's text after a save, without the indentation between elements.
  std::string Saved() {
    file_.Save();
    return std::regex_replace(ReadAll(path_), std::regex(">\\s+<"), "><");
  }

  TempDir files_;
  std::string path_;
  CZEBLegacyStorageWrapper file_;
};

// A date through the calendar, and a date variant.
inline double At(int y, int mo, int d, int h, int mi, int s, int ms, int us = 0, int ns = 0) {
  COleDateTimeMS t;
  t.SetDateTime(y, mo, d, h, mi, s, ms, us, ns);
  return t;
}

inline platform::Variant Date(double d) {
  platform::Variant v;
  v.vt = VT_DATE;
  v.date = d;
  return v;
}
