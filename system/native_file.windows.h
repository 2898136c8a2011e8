#ifndef CONV_SYSTEM_NATIVE_FILE_WINDOWS_H
#define CONV_SYSTEM_NATIVE_FILE_WINDOWS_H

#include <windows.h>

#include "system/file_bytes.h"

namespace conv {

// The HANDLE a NativeFile holds on Windows.
inline HANDLE HandleOf(NativeFile file) { return reinterpret_cast<HANDLE>(file); }

}  // namespace conv

#endif
