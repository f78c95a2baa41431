// What the registration functions of view-server modules share: the calling module, the fields
// of a view server's string resource, and a registrar run with a set of replacement variables.
#pragma once

#include <string>
#include <utility>
#include <vector>

#include "platform/core/HResult.h"
#include "platform/core/Module.h"

class CViewSrvRegistrar {
 public:
  // The module whose code holds address (a registration function's return address: the view
  // server's module, which calls it from its registration entry).
  explicit CViewSrvRegistrar(const void* callerAddress);

  HMODULE GetModule() const { return m_module; }
  // The module's full path (at most 259 characters, as the original's buffers hold); empty when
  // it cannot be had.
  const std::string& GetModulePath() const { return m_path; }

  // Field index of the string resource id: its text split at line feeds; a field past the last
  // separator is empty. FALSE when the module has no such string.
  static BOOL GetField(HMODULE module, UINT id, int index, std::string& text);

  void Add(const char* name, const std::string& value) { m_vars.emplace_back(name, value); }
  void AddNumber(const char* name, LONG value) { Add(name, std::to_string(value)); }
  void AddUnsigned(const char* name, ULONG value) { Add(name, std::to_string(value)); }
  // Adds the field of the module's string resource; left out when the string is missing.
  void AddField(const char* name, UINT id, int index);
  // "SERVER": the module's file name up to its first "."; left out without a dot or when empty.
  void AddServerName();
  // That name of a module path; FALSE without a dot or when the part is empty.
  static BOOL ServerNameOf(const std::string& path, std::string& name);

  // Creates the registrar, hands it the variables and runs the module's "REGISTRY" resource
  // scriptId (register or unregister); the registrar's result.
  HRESULT Run(UINT scriptId, BOOL doRegister) const;

 private:
  HMODULE m_module = nullptr;
  std::string m_path;
  std::vector<std::pair<std::string, std::string>> m_vars;
};
