// File-system and path helpers shared by the components: existence tests, creating a folder
// path, temporary files, full paths and their pieces, symbol-file names, icon specifications and
// abbreviating a path for display. Stored names may use "\" as separator; none of these
// functions changes the process's current folder.
#pragma once

#include <string>

#include "platform/core/Types.h"

// Non-zero when the first entry that path matches (wildcards allowed) is a folder.
int ZEBCheckDirPath(const char* path);
// 1 when exactly one entry matches name (wildcards allowed).
int TestIfNameIsValid(const char* name);
// 1 when the file can be opened for reading. A relative name is taken from the current folder.
int FileExist(const char* name);

// Creates path with every missing parent folder; 1 when the folder exists afterwards.
int CreateMultiDirectory(std::string path);

// Creates a new unique temporary file in the temporary-files folder (the current folder when
// that cannot be used) and writes its path to name; non-zero on success. The buffer form needs
// MAX_PATH characters and fails, removing the file again, when the path does not fit.
unsigned int GetTempFileNameEx(const char* prefix, std::string& name);
unsigned int GetTempFileNameEx(const char* prefix, char* name);

// full = the full path of name (made absolute against the current folder; nothing is resolved
// on disk). 0 when that fails; with mustExist the result is TestIfNameIsValid(full), else 1.
int CreateFullPath(const char* name, std::string& full, int mustExist);
// The full path, its folder (up to and with the last separator) and its file part; 0 for a null
// or empty name.
int CreateFullPathAndPieces(const char* name, std::string& full, std::string& folder, std::string& file);
// The full path of the calling module's file (the library or program the caller is in).
int GetModuleFullPathName(std::string& path);

// The file name and extension of path; a name without extension gets a single ".".
std::string GetSymbolFileName(const char* path);
// Drive and folder of path, the folder with its final separator.
std::string GetSymbolFileDirectory(const char* path);
// base = the text before the first ".", extension = the rest from that "." on (empty without).
void CutFileName(const char* name, std::string& base, std::string& extension);
// Splits "file,index" at the first ","; index 0 when there is none.
void InternalGetIconInfo(const char* spec, std::string& file, UINT& index);

// Shortens path in place to fit into max characters: volume, "...", as many trailing folders as
// fit, and the name; the name alone (or, with keepName 0, nothing) when even that is too long.
void ZebAbbreviatePath(char* path, int max, int keepName);

// The run-time heap check of the original has no counterpart here; this writes the "fine"
// outcome to the debug output (standard error) so that callers that log it keep working.
void ZEBCheckHeap();
