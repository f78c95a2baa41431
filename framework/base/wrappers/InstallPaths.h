// Where the suite is installed and how a component reaches its help: the installation, help,
// CPU database and user data folders and the framework's ini file, the module's HTML help file,
// the registered PDF document reader, and whether a component is registered.
//
// Folders come from the installation-information object of the utility component; the
// installation and help folders fall back to the values "Path" and "HelpPath" of the suite's
// machine key when that object is not there. Every function reports failure by its 0 result and
// never raises.
//
// Help files and documents are opened with the desktop's opener (xdg-open), started as a
// program with the file as its one argument, never through a shell.
#pragma once

#include <string>

#include "platform/core/Guid.h"
#include "platform/core/Types.h"
#include "platform/core/WindowTypes.h"

class CWinApp;

// The suite's key below HKEY_LOCAL_MACHINE.
inline constexpr const char* kZEBRegistryKey = "Software\\Quendra\\Korvan4\\4.5";

// ---- Folders (1 with the text in path, else 0) ----
int QueryZEBPath(std::string& path);
// The help folder; from the registry "HelpPath", else "Path" with "Help" appended.
int QueryZEBHelpPath(std::string& path);
// The CPU database folder (installation-information object only).
int QueryZEBCpuDbsPath(std::string& path);
// The user data folder, or the application data folder when there is no user data folder.
int ZEBGetPersonalApplicationPath(std::string& path, int reserved = 0);
// The framework's ini file.
int ZEBGetIniFilePath(std::string& path, int reserved = 0);

// ---- Help ----
// When the help folder is known, the application's help file becomes module_path (null: the
// calling module's file) moved into the help folder with the extension "hlp"; otherwise
// nothing changes.
void PrepareZEBModuleHelpPath(CWinApp& app, const char* module_path = nullptr);
// The same with the extension "chm". Every component calls it when it starts.
void PrepareZEBModuleHtmlHelpPath(CWinApp& app, const char* module_path = nullptr);
// The calling module's HTML help file: beside the module, else in the help folder. 1 when found.
int ConstructZEBModuleHelpFile(std::string& file);
// Opens the calling module's HTML help through HtmlHelp with HH_HELP_CONTEXT, else (0xFFFFFFFF,
// or no viewer for the context) HH_DISPLAY_INDEX; the viewer is the desktop's: a context id
// cannot be passed to it, so the help opens at its start. 0 without a help file or a viewer.
int ModuleHelpFunc(UINT context_id, HWND owner = nullptr);
// Shows the help of the calling module for a context menu's (control id, help id) pairs
// (HtmlHelp with HH_TP_HELP_CONTEXTMENU; the module's help opens). 0 without a help file or viewer.
int ContextMenuHelpFunc(DWORD* id_pairs, HWND owner = nullptr);

// ---- Document reader ----
// The file of the registered PDF browser control. 1 when that file exists.
int GetAdobeReaderPath(std::string& path);
// 1 when the reader's key of that major version exists.
int CheckReaderVersion(int major);
// 1 when a reader of major version 4 to 8 is registered and its file is found.
int CheckZEBCompatibleReaderIsInstalled();
// Opens a file with the desktop's opener (platform::OpenWithDesktopOpener); 1 when it took it.
int OpenWithDesktopOpener(const char* file);

// ---- Components ----
// 1 when the ProgID names a registered class (with its class identifier in clsid).
int CheckCompReg(const char* prog_id);
int CheckCompReg(const char* prog_id, GUID& clsid);
