/*
 * Connects section lists to the readers and writers of their formats. An operation creates a
 * short-lived reader or writer, hands it the list itself and passes the result through Keep, so
 * the returned code and GetLastError agree. The Intel hex and Motorola reads also copy the
 * reader's line number into the list, and GetErrorMessage later joins that number with the stored
 * code. The base class answers 26 for what a format does not override.
 */
#include "framework/seclist/SectionListFile.h"

#include "framework/seclist/BinSecListReader.h"
#include "framework/seclist/BinaryReader.h"
#include "framework/seclist/IntelHexReader.h"
#include "framework/seclist/MotorolaSreReader.h"
#include "framework/seclist/SectionListStgReader.h"
#include "platform/resources/Resources.h"

namespace SectionList {

tagError CSectionListFile::Read(const char*, int) { return Keep(ERR_NOT_IMPLEMENTED); }

tagError CSectionListFile::Write(const char*) { return Keep(ERR_NOT_IMPLEMENTED); }

tagError CSectionListFile::ReadResource(HINSTANCE, const char*, const char*, int) {
  return Keep(ERR_NOT_IMPLEMENTED);
}

// The id travels inside the pointer value, so an override may pass the name on to the resource
// functions but must not read it as text. The inner call is virtual and lands in the format's own
// override, so formats need no id version of their own.
tagError CSectionListFile::ReadResource(HINSTANCE module, UINT id, const char* type, int readData) {
  return ReadResource(module, MAKEINTRESOURCE(id), type, readData);
}

int CSectionListFile::GetErrorMessage(char* buffer, ULONG size) {
  return SectionList::GetErrorMessage(buffer, size, GetLastError(), m_lastLine);
}

int CSectionListFile::GetErrorMessage(std::string& text) {
  return SectionList::GetErrorMessage(text, GetLastError(), m_lastLine);
}

// The extra mode makes this an overload beside the two-argument Read, not an override of it.
tagError CIntelHexFile::Read(const char* path, int readData, tagAddMode mode) {
  CIntelHexReader reader;
  tagError result = reader.ReadFileExt(*this, path, readData, mode, 0);
  // The line is copied on failure too, since that is when the message needs it, and the reader is
  // gone after the return.
  SetLastLine(reader.GetLastLine());
  return Keep(result);
}

tagError CIntelHexFile::Write(const char* path) {
  return Keep(CIntelHexWriter().WriteFile(*this, 32, path));
}

tagError CIntelHexFile::ReadResource(HINSTANCE module, const char* name, const char* type,
                                     int readData) {
  CIntelHexReader reader;
  tagError result = reader.ReadResource(*this, module, name, type, readData, ADD_JOIN);
  SetLastLine(reader.GetLastLine());
  return Keep(result);
}

tagError CMotorolaSreFile::Read(const char* path, int readData) {
  CMotorolaSreReader reader;
  tagError result = reader.ReadFileExt(*this, path, readData, ADD_JOIN, 0);
  SetLastLine(reader.GetLastLine());
  return Keep(result);
}

tagError CMotorolaSreFile::Write(const char* path) {
  return Keep(CMotorolaSreWriter().WriteFile(*this, 32, path));
}

tagError CBinSecListFile::Read(const char* path, int readData) {
  // No line is stored here or in the formats below, so GetLastLine keeps its earlier value.
  return Keep(CBinSecListReader().ReadFileExt(*this, path, readData, ADD_JOIN, 0));
}

tagError CBinSecListFile::Write(const char* path) {
  return Keep(CBinSecListWriter().WriteFile(*this, path));
}

tagError CBinSecListFile::ReadResource(HINSTANCE module, const char* name, const char* type,
                                       int readData) {
  return Keep(CBinSecListReader().ReadResource(*this, module, name, type, readData, ADD_JOIN));
}

tagError CSectionListStorage::Read(const char* path, const char* storageName, int readData) {
  return Keep(CSectionListStgReader().ReadFile(*this, path, storageName, readData, ADD_JOIN));
}

tagError CSectionListStorage::Write(const char* path, const char* storageName) {
  return Keep(CSectionListStgWriter().WriteFile(*this, path, storageName));
}

tagError CBinaryFile::Read(const char* path, int readData) {
  return Keep(CBinaryReader().ReadFileExt(*this, path, readData, ADD_JOIN, 0));
}

tagError CBinaryFile::Write(const char* path) { return Keep(CBinaryWriter().WriteFile(*this, path)); }

tagError CBinaryFile::ReadResource(HINSTANCE module, const char* name, const char* type,
                                   int readData) {
  return Keep(CBinaryReader().ReadResource(*this, module, name, type, readData, ADD_JOIN));
}

}  // namespace SectionList
