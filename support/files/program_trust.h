// Who a run already trusts with the code it starts or loads, and who else can change a file.
// Code is judged by people, not by mode bits alone: root, the caller and the owner of the
// program doing the starting or loading (torqcmd, libtorqupex.so, torq4) can each change what
// runs already, so files and folders of theirs may be on a program's way; anyone else's may not.
// A group counts as other users unless it is its owner's own (a user-private group, as Fedora,
// RHEL and Ubuntu give every user, who then works under umask 002).
#pragma once
#include <sys/stat.h>
#include <sys/types.h>

#include <string>
#include <vector>

namespace torq {

// The owner of the file the calling code was loaded from: the program, or the shared library
// that holds this layer (libtorqupex.so), never of a file put under its name since. The
// caller's own user when it cannot be told.
uid_t CodeOwner();

// Whether `owner` is one the run already trusts: root, the caller (effective user) or `starter`,
// the owner of the program doing the starting or loading.
bool TrustedOwner(uid_t owner, uid_t starter);

// What the account database tells of a group and of a would-be owner, for PrivateGroup.
struct OwnerFacts {
  bool known = false;  // the database knows the user
  std::string name;
  gid_t primary = 0;   // the user's primary group
};
struct GroupFacts {
  bool known = false;                // the database knows the group
  std::string name;
  std::vector<std::string> members;  // its member list
  std::vector<uid_t> primaryOf;      // every listed account that has it as its primary group
};

// Whether nobody but `owner` may be in `group`: it is the owner's primary group, bears the
// owner's name, its member list names no one else, and no other listed account has it as its
// primary group. An unknown group, or one nobody has as primary group, is not (setgid programs
// write through such groups).
bool PrivateGroup(uid_t owner, const OwnerFacts& user, gid_t group, const GroupFacts& facts);

// The same, the facts read from the system's account database (the name service).
bool OwnersOwnGroup(uid_t owner, gid_t group);

// Whether users other than the owner may write the file or folder in the state `info`, open on
// `fd` (a path descriptor will do): everyone's write bit, or the group's when the group is not
// the owner's own; with an access list (ACL), an entry whose write its mask leaves for another
// user, or for a group not the owner's own.
bool OthersMayWrite(const struct stat& info, int fd);

}  // namespace torq
