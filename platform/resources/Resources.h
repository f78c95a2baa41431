// Resources compiled into a module from its res/ folder (see README.md): string tables, version
// information, dialog templates and binary resources, found through the module handle. A null
// module handle means the running program.
#pragma once

#include <string>

#include "platform/core/Module.h"
#include "platform/core/Types.h"
#include "platform/resources/DialogTemplate.h"
#include "platform/resources/VersionInfo.h"

struct ResourceInfoBlock;
using HRSRC = ResourceInfoBlock*;
using HGLOBAL = void*;

// A resource id or name: small numbers travel in the pointer, as on the original.
#define MAKEINTRESOURCE(i) (reinterpret_cast<LPCSTR>(static_cast<ULONG_PTR>(static_cast<WORD>(i))))
#define IS_INTRESOURCE(r) ((reinterpret_cast<ULONG_PTR>(r) >> 16) == 0)

#define RT_CURSOR MAKEINTRESOURCE(1)
#define RT_BITMAP MAKEINTRESOURCE(2)
#define RT_ICON MAKEINTRESOURCE(3)
#define RT_MENU MAKEINTRESOURCE(4)
#define RT_DIALOG MAKEINTRESOURCE(5)
#define RT_STRING MAKEINTRESOURCE(6)
#define RT_FONTDIR MAKEINTRESOURCE(7)
#define RT_FONT MAKEINTRESOURCE(8)
#define RT_ACCELERATOR MAKEINTRESOURCE(9)
#define RT_RCDATA MAKEINTRESOURCE(10)
#define RT_MESSAGETABLE MAKEINTRESOURCE(11)
#define RT_GROUP_CURSOR MAKEINTRESOURCE(12)
#define RT_GROUP_ICON MAKEINTRESOURCE(14)
#define RT_VERSION MAKEINTRESOURCE(16)
#define RT_ANICURSOR MAKEINTRESOURCE(21)
#define RT_ANIICON MAKEINTRESOURCE(22)
#define RT_HTML MAKEINTRESOURCE(23)
#define RT_TOOLBAR MAKEINTRESOURCE(241)

// One entry of an accelerator table in memory (an RT_ACCELERATOR resource stores each entry in
// 8 bytes: flags with 0x80 on the last entry, key, command, padding). Flags (ACCEL::fVirt):
inline constexpr BYTE FVIRTKEY = 0x01;
inline constexpr BYTE FNOINVERT = 0x02;
inline constexpr BYTE FSHIFT = 0x04;
inline constexpr BYTE FCONTROL = 0x08;
inline constexpr BYTE FALT = 0x10;

struct ACCEL {
  BYTE fVirt;
  WORD key;
  WORD cmd;
};

// Finds a resource by name and type: each a MAKEINTRESOURCE id, "#123" for id 123, or a name
// (case-blind). RT_STRING blocks are numbered as on the original: strings 16n..16n+15 are block
// n+1. nullptr with ERROR_RESOURCE_TYPE_NOT_FOUND or ERROR_RESOURCE_NAME_NOT_FOUND when absent.
HRSRC FindResource(HMODULE module, LPCSTR name, LPCSTR type);
// The resource's data, valid while the process runs; LockResource gives its address.
HGLOBAL LoadResource(HMODULE module, HRSRC resource);
LPVOID LockResource(HGLOBAL data);
DWORD SizeofResource(HMODULE module, HRSRC resource);
BOOL FreeResource(HGLOBAL data);  // nothing to free: FALSE, as on the original

// Copies string id of the module's string table into buffer (at most size-1 bytes, never half a
// character) and returns the bytes copied; 0 (and an empty buffer) when the string is absent.
INT LoadString(HINSTANCE module, UINT id, LPSTR buffer, INT size);

// The version information of a module file, read from the file without loading it.
// GetFileVersionInfoSize gives the block size (0 when the file has none); handle is set to 0.
DWORD GetFileVersionInfoSize(LPCSTR fileName, LPDWORD handle);
BOOL GetFileVersionInfo(LPCSTR fileName, DWORD handle, DWORD size, LPVOID data);
// "\" gives the VS_FIXEDFILEINFO, "\VarFileInfo\Translation" the language and code page pairs,
// "\StringFileInfo\040904B0\FileVersion" a string value (length in characters with the null).
BOOL VerQueryValue(LPCVOID block, LPCSTR subBlock, LPVOID* value, PUINT length);

namespace platform {

// The string as a std::string; false when absent.
bool LoadStringText(HMODULE module, UINT id, std::string& text);
// The dialog template with that id or name; false when absent or damaged.
bool LoadDialogTemplate(HMODULE module, LPCSTR name, DialogTemplate& dialog);

}  // namespace platform
