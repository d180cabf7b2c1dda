// For a test that checks the mode a program gives a file: the umask it needs while it makes
// the file, whatever the user's (under 077 a file made 0666 comes out 0600 as well), and the
// user's again when it ends, however it ends.
#pragma once
#include <sys/stat.h>

namespace torqtest {

class UmaskScope {
 public:
  explicit UmaskScope(mode_t mask) : saved_(::umask(mask)) {}
  ~UmaskScope() { ::umask(saved_); }
  UmaskScope(const UmaskScope&) = delete;
  UmaskScope& operator=(const UmaskScope&) = delete;

 private:
  mode_t saved_;
};

}  // namespace torqtest
