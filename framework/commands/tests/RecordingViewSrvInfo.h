// A view-server registration reader for tests: it records every sink call as one text and shows
// what it read.
#pragma once

#include <string>
#include <vector>

#include "framework/commands/ZebViewSrvInfoObj.h"

// Records every sink call as one text; the module sinks answer `modulesOpen`.
class RecordingInfo : public CZebViewSrvInfoObj {
 public:
  // Holds the texts in the order of the calls, each the kind of call, a blank and the value:
  // OnMenuCat(3) adds "menu cat 3". A test can thus compare the whole sequence at once.
  std::vector<std::string> calls;
  // Set to FALSE to act as a module that cannot be opened; the call is recorded all the same.
  BOOL modulesOpen = TRUE;

  const CZebViewSrvInfoObj& Info() const { return *this; }
  // This and the readers below give tests read access to protected members of the base class.
  // Those returning a reference stay bound to this object and show later changes.
  LONG Kind() const { return m_kind; }
  BOOL Loaded() const { return m_bLoaded; }
  ULONG IconIndex() const { return m_iconIndex; }
  const std::string& IconModule() const { return m_strIconModule; }
  const std::string& UserType() const { return m_strUserType; }
  const std::string& ViewServer() const { return m_strViewServer; }
  const std::string& FrameName() const { return m_strFrameName; }
  const std::string& RegName() const { return m_strRegName; }
  const std::string& ClsidText() const { return m_strClsid; }
  GUID Clsid() const { return m_clsid; }
  LONG MultiInst() const { return m_multiInst; }
  LONG OpenDirect() const { return m_openDirect; }
  LONG PreferedFrame() const { return m_preferedFrame; }

 protected:
  // The text must not be null, since a std::string is built from it.
  void OnMenuString(const char* text) override { calls.push_back(std::string("menu ") + text); }
  void OnTooltipString(const char* text) override { calls.push_back(std::string("tooltip ") + text); }
  void OnMessageString(const char* text) override { calls.push_back(std::string("message ") + text); }
  // Recorded before answering, so a refused module still shows up in the list.
  BOOL OnToolboxBitmapModule(const char* path) override {
    calls.push_back(std::string("bitmap module ") + path);
    return modulesOpen;
  }
  void OnToolboxBitmapIndex(ULONG index) override { calls.push_back("bitmap " + std::to_string(index)); }
  BOOL OnHotkeyModule(const char* path) override {
    calls.push_back(std::string("hotkey module ") + path);
    return modulesOpen;
  }
  void OnHotkeyIndex(ULONG index) override { calls.push_back("hotkey " + std::to_string(index)); }
  void OnMenuCat(ULONG category) override { calls.push_back("menu cat " + std::to_string(category)); }
  void OnToolbarCat(ULONG category) override { calls.push_back("toolbar cat " + std::to_string(category)); }
};
