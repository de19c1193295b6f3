#pragma once
// Values fixed when the program is built (set with -D at configure time). Defined in the generated
// build_settings.cpp, so that a build of other settings recompiles that file alone.
namespace tl::desktop::build {

// The project version of the top-level CMakeLists.txt: the one source of the program's version.
extern const char* const kVersion;
extern const char* const kDownloadHost;
extern const char* const kBackendHost;
extern const char* const kApiHost;
extern const char* const kStorageHost;
extern const char* const kUpdaterPubkey;
extern const char* const kUpdaterInstallMode;
extern const bool kDevServer;

}  // namespace tl::desktop::build
