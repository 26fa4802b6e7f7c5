// Binding the IPMI library: found by name, else installed by the package's
// install script and loaded from the package library directory.
#pragma once

namespace rstx {

inline constexpr char kQortxName[] = "libqortx.so.5";
inline constexpr char kQortx32Name[] = "libqortx32.so";
inline constexpr char kPackageLibDir[] = "/opt/tessaro/xpk/lib";
inline constexpr char kInstallScript[] = "xpkpelhaminstall.sh";
inline constexpr char kEntryPoint[] = "QORTXCommand";

// 0 bound; 1 the script, the load after it or the entry point failed; 3 no
// library and no current directory or script.
int InstallIPMI();
// Closes the library and, unless it was found without the script, runs the
// script with "uninstall": 0, the script's exit status, or 3 (no current
// directory).
int UnInstallIPMI();
// 0 closed; -1 when no library is open.
int FreeIPMILibrary();
// Forgets an earlier binding (closing a library still open), so that each
// storage object binds afresh.
void ResetIpmiBinding();

}  // namespace rstx
