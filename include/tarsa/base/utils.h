/// @file
/// File names, global settings and GUIDs of the base runtime layer.
#pragma once

#include "tarsa/export.h"

namespace KoFilesUtils {

/// Writes "<base>_<yyyymmdd-hhmmss>_<n>.<extension>" into out: a name in the
/// current directory that no file holds yet (local time; n counts every name
/// made in the process, so no two calls give the same name). The file is not
/// created. False (and out empty) when it does not fit, or when base is empty
/// or base or extension holds a '/'.
TARSA_BASE_API bool MakeCurDirFileName(char* out, unsigned int capacity, char const* base, char const* extension);

}  // namespace KoFilesUtils

namespace KoGlobalSetting {

/// In-process settings by name (integer values), safe from any thread; they
/// are not read from or kept in any file. Unknown names give the default.
TARSA_BASE_API int GetSetting(char const* name, int defaultValue);
/// Sets a setting by name.
TARSA_BASE_API void SetSetting(char const* name, int value);

}  // namespace KoGlobalSetting

/// Setting: save the eye images of a failed single detection (0 off, the default).
#define KO_SETTING_SAVE_FAILED_DETECT_IMAGES "SaveFailedDetectImages"

namespace KoStringUtils {

/// Length of a GUID text, without its terminator.
static const unsigned int c_nKoGUIDTextLength = 36;

/// Writes a new random (version 4, RFC 4122 variant: Y is 8, 9, A or B) GUID
/// as 36 upper-case characters "XXXXXXXX-XXXX-4XXX-YXXX-XXXXXXXXXXXX" and a
/// terminator (37 bytes). The bits come from the kernel (getrandom(2)).
TARSA_BASE_API void CreateGUID(char* text);

}  // namespace KoStringUtils
