// The application object of the original's class library, as far as the suite uses it: the
// application name and the help file path, which the framework points at the module's help
// file when a component starts. The help file path is a C heap text that the object frees.
#pragma once

#include <cstdlib>
#include <cstring>

class CWinApp {
 public:
  explicit CWinApp(const char* appName = nullptr) : m_pszAppName(appName) {}
  CWinApp(const CWinApp&) = delete;
  CWinApp& operator=(const CWinApp&) = delete;
  virtual ~CWinApp() { std::free(const_cast<char*>(m_pszHelpFilePath)); }

  const char* m_pszAppName = nullptr;
  // Set with a copy from the C heap (strdup); the previous value is freed with free().
  const char* m_pszHelpFilePath = nullptr;
};
