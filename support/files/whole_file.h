// A small file written anew as a whole in its folder (the registry, torqinit's data files): the
// folder is walked once by the gate's rules and held; the bytes go to a new temporary of a random
// name there, created exclusively, which takes the file's name by a rename within the folder
// held. An entry another user left under that name in a shared (sticky) folder is left alone.
// Where the name is a link to follow, the file it leads to is the one replaced, from its own
// folder, and the link stays a link.
#pragma once
#include <sys/types.h>

#include <string>

namespace torq {

class WholeFile {
 public:
  WholeFile() = default;
  WholeFile(const WholeFile&) = delete;
  WholeFile& operator=(const WholeFile&) = delete;
  // The temporary goes when it was not committed, and only while its name still leads to the
  // file this object made.
  ~WholeFile();

  // Walks the folder of `name` by the gate's rules (with `makeFolders` its missing folders made
  // by the walk, each after the parts before it were judged) and creates the temporary with
  // `mode` there; `fd` gets its descriptor (above the standard ones), the caller's to write and
  // close before Commit. 0 or an errno value: EACCES when a rule refuses a link on the way, or
  // the entry under the name, looked at without following it, is another user's in a shared
  // folder (the reason kept, see TakeGateRefusalReason); EISDIR, ESPIPE or ENODEV when the name
  // leads to a folder, a FIFO or socket, or a device. With `followLink` a link at the last part
  // is followed by the gate's rules (another user's link in a shared folder refused), link by
  // link, and the file it leads to (or would, when missing) is the one replaced, through a
  // temporary in that file's own folder (with `makeFolders`, folders missing on the link's way
  // are made as the name's own are); else the entry itself is replaced, a link included.
  int Begin(const std::string& name, bool makeFolders, mode_t mode, int& fd, bool followLink = false);
  // Puts the temporary, written and closed, in the file's place within the folder held: 0 or an
  // errno value.
  int Commit();

 private:
  int folder_ = -1;        // the folder of the file replaced (a path descriptor)
  std::string leaf_;       // the file's last part in it
  std::string temporary_;  // the temporary's last part there, while it exists
  dev_t device_ = 0;       // the temporary made, by device and inode: only it is removed
  ino_t inode_ = 0;
};

}  // namespace torq
