/*
 * Writes a program's location into the platform registry. SetAppPath stores the full path under
 * the application key named by the file name, then a "Path" value holding its folder. SetAppEnv
 * puts that folder at the front of the environment's "Path" list unless it is already one of its
 * items. Both drop any earlier gate refusal reason before writing, so a reason shown on failure
 * belongs to this write. On failure they print the code, the refusal line and the system message,
 * then return the code; on success they print what was set.
 */
#include "support/registration.h"

#include "support/build_stamp.h"

#include <cerrno>
#include <cstdio>
#include <string>
#include <string_view>

#include "support/files/name_gate.h"
#include "support/message_output.h"
#include "support/paths.h"
#include "support/platform/registry.h"
#include "support/shown_names.h"

TORQ_BUILD_STAMP("TorqRegistry")

namespace {

std::string DirectoryOf(const char* fullPath) {
  std::string dir = F_ExtractFilePath(fullPath);
  // The trailing slash goes, except on the root: "/opt/torq/" gives "/opt/torq", while "/" stays
  // "/".
  if (dir.size() > 1 && dir.back() == '/') dir.pop_back();
  return dir;
}

// An item test, not a substring test: "/opt/torq" is not on a path that holds "/opt/torq2".
bool HasItem(std::string_view path, std::string_view item) {
  while (true) {
    const auto semi = path.find(';');
    // Items are compared whole: "/usr/bin;/opt/torq2" does not hold "/opt/torq". An empty path is
    // one empty item.
    if (path.substr(0, semi) == item) return true;
    if (semi == std::string_view::npos) return false;
    path.remove_prefix(semi + 1);
  }
}

// The line naming the registry file and the rule, when a rule of the name gate refused it.
void ShowRefusal() {
  if (const char* reason = torq::TakeGateRefusalReason()) {
    std::fprintf(stderr, "*ERROR* %s: %s\n", ShownName(torq::platform::RegistryFile()).c_str(), reason);
  }
}

}  // namespace

int SetAppPath(const char* fullPath) {
  if (!fullPath || !*fullPath) return EINVAL;
  const std::string key = std::string(kAppPathsKey) + F_ExtractFileName(fullPath);
  torq::TakeGateRefusalReason();
  int rc = torq::platform::RegistrySetString(key, "", fullPath);
  // The folder value is written only after the full path was stored, so a failure in the first
  // write skips it.
  if (rc == 0) rc = torq::platform::RegistrySetString(key, "Path", DirectoryOf(fullPath));
  if (rc != 0) {
    std::fprintf(stderr, "Unable to set registry %ld\n", static_cast<long>(rc));
    ShowRefusal();
    MsgPutSystemError(rc);
    return rc;
  }
  std::printf("Registry set: HKEY_LOCAL_MACHINE\n");
  std::printf("%s=%s\n", key.c_str(), fullPath);
  std::fflush(stdout);
  return 0;
}

int SetAppEnv(const char* fullPath) {
  if (!fullPath || !*fullPath) return EINVAL;
  const std::string dir = DirectoryOf(fullPath);
  std::string path;
  torq::TakeGateRefusalReason();
  int rc = torq::platform::RegistryQueryString(kEnvironmentKey, "Path", path);
  if (rc == ENOENT) rc = 0, path.clear();  // no search path yet: it becomes the directory
  // A folder "/opt/torq" added to "/usr/bin" gives "/opt/torq;/usr/bin".
  if (rc == 0 && !HasItem(path, dir))
    rc = torq::platform::RegistrySetString(kEnvironmentKey, "Path",
                                           path.empty() ? dir : dir + ";" + path);
  if (rc != 0) {
    std::fprintf(stderr, "Unable to set ENV in registry %ld\n", static_cast<long>(rc));
    ShowRefusal();
    MsgPutSystemError(rc);
    return rc;
  }
  std::printf("Environment set: HKEY_LOCAL_MACHINE\n");
  std::printf("%s: %s\n", kEnvironmentKey, "Path");
  std::fflush(stdout);
  return 0;
}
