/*
 * Performs the whole run in a fixed order and, unless a derived class overrides the output, prints
 * its lines and status on the console. Run clears the way for a new registration, rewrites the
 * suite's registry entries, processes the work path through CRegisterApp and finally applies the
 * file associations from the status read at the start.
 */
#include "tools/register/RegisterRun.h"

#include <cstdio>

#include "platform/core/Process.h"
#include "platform/core/Text.h"
#include "tools/admin/FileAssoc.h"
#include "tools/register/RegisterApp.h"

void CRegisterRun::AddListLine(const char* text, int ok) {
  if (!text) {
    std::printf("%s\n", kSeparator);
  } else {
    // A separator returns no verdict, so only lines with text can raise the count.
    if (!ok) ++m_nFailedLines;
    std::printf("%s %s\n", ok ? "ok  " : "FAIL", text);
  }
  // Flushed at once, so the lines keep their order with the output of programs the run starts.
  std::fflush(stdout);
}

void CRegisterRun::SetStatusText(const std::string& text, COLORREF color) {
  m_strStatus = text;
  m_statusColor = color;
  std::printf("%s\n", text.c_str());
  std::fflush(stdout);
}

void CRegisterRun::Run() {
  // The workspace associations of the machine and of the current user.
  FileAssocPair pairs[2] = {FileAssocPair(1), FileAssocPair(0)};

  if (m_bRegister) {
    std::string installed;
    if (!m_bNoUnregOld && !m_bFilesOnly && m_app.FindInstalledFolder(installed) &&
        !IsSameFolder(installed, m_strWorkPath)) {
      // What points into the older installation now is moved to this one at the end.
      for (FileAssocPair& pair : pairs) {
        pair.SetFolder(installed.c_str());
        pair.ReadStatus();
      }
      // The older installation's own tool removes its registrations; its answer is not used.
      platform::Process tool;
      std::string program = installed;
      while (program.size() > 1 && (program.back() == '/' || program.back() == '\\')) program.pop_back();
      program += "/register";
      // The wait matters: the older tool must have finished removing its entries before new ones
      // are written below. For "/opt/korvan/" the program is "/opt/korvan/register".
      if (tool.Start(program, {installed, "/s", "/u"}, m_strWorkPath)) tool.Wait(INFINITE);
      AddListLine(nullptr, 1);
    }
  } else {
    for (FileAssocPair& pair : pairs) {
      pair.SetFolder(m_strWorkPath.c_str());
      pair.ReadStatus();
    }
  }

  if (!m_bFilesOnly) {
    AddListLine("Delete components keys", m_app.RemoveComponentKeys());
    AddListLine("Update path in registry", m_app.UpdatePathEntry(m_bRegister, m_strWorkPath));
    if (const std::string release = CRegisterApp::ReadReleaseText(m_strWorkPath); !release.empty()) {
      m_app.UpdateReleaseEntry(m_bRegister, release);
    }
  }

  AddListLine(nullptr, 1);
  // Reset here so that the closing text counts only failures from the steps that follow.
  m_app.m_nFailed = 0;
  if (m_bFilesOnly) m_bAll = 1;
  m_app.ProcessWorkPath(m_bRegister, m_strWorkPath, m_bAll);

  if (!m_bFilesOnly && m_bRegOle) {
    AddListLine(nullptr, 1);
    m_app.Log(m_app.CheckOle32InterfaceKey() ? "OLE32 DLL registred\n" : "Failed to register OLE32 DLL !\n");
  }

  if (m_app.m_nFailed != 0) {
    SetStatusText(platform::Format("ZEB registration finished: %d components failed !", m_app.m_nFailed),
                  RGB(255, 0, 0));
  } else {
    SetStatusText("ZEB registration succeeded !", RGB(0, 0, 0));
  }

  if (!m_bFilesOnly) {
    for (FileAssocPair& pair : pairs) {
      // Set again because the pairs may still hold the older installation's folder, for which
      // their status was read.
      pair.SetFolder(m_strWorkPath.c_str());
      pair.SetActionsFromStatus(!m_bRegister);
      pair.Apply();
    }
  }
}
