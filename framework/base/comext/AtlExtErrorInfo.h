// Reading and setting the calling thread's COM error information as 8-bit texts.
#pragma once

#include <string>

#include "platform/core/Guid.h"
#include "platform/core/Types.h"

struct IUnknown;
struct IErrorInfo;

namespace AtlExt {

// When object and iid are both given, first asks object (ISupportErrorInfo) whether iid
// supports error information and takes nothing (0) when it does not. Then takes the thread's
// error object: 0 when there is none; else copies its description and, for each pointer that
// is not null, its source, GUID, help file and help context; 1.
int GetErrorInfo(std::string& description, std::string* source, GUID* guid, std::string* helpFile,
                 ULONG* helpContext, IUnknown* object, const GUID* iid);

// Copies the description and, for each pointer that is not null, the source, GUID, help file and
// help context of the error object; 0 without one.
int GetErrorInfo(IErrorInfo* info, std::string& description, std::string* source, GUID* guid,
                 std::string* helpFile, ULONG* helpContext);

// A new error object with these fields (a null description sets none, other null texts become
// empty), with one reference for the caller; 0 (and null) when it cannot be made.
int CreateErrorInfo(IErrorInfo** out, const char* description, const char* source, const GUID& guid,
                    const char* helpFile, ULONG helpContext);

// Installs a new error object with these fields (null texts become empty) as the thread's
// error information; 1 when that succeeded.
int SetErrorInfo(const char* description, const char* source, const GUID& guid, const char* helpFile,
                 ULONG helpContext);

}  // namespace AtlExt
