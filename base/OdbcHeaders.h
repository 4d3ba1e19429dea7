#pragma once

// The ODBC API headers. Windows' own need <windows.h> first (its types: DWORD, HWND, ...);
// unixODBC's stand alone.
#ifdef _WIN32
#include <windows.h>
#endif
#include <sql.h>
#include <sqlext.h>
