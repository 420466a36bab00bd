// The Java calls behind AppPath::ObbPath, the Android expansion-file folder:
//   externalStorageState: android.os.Environment.getExternalStorageState()
//   externalStorageDirectoryPath: getExternalStorageDirectory().getPath(),
//     the directory object released in every case, a Java error passed on
//     after the release.
// InstallObbStorageJavaBridge() hands them to AppPath; the channel object
// does so when it is created, and the start-up may call it earlier. Idempotent.
// Main thread.
#pragma once

#include <string>

namespace hybrid {

void InstallObbStorageJavaBridge();

// The two calls, as AppPath receives them.
std::string JavaExternalStorageState();
std::string JavaExternalStorageDirectoryPath();

}  // namespace hybrid
