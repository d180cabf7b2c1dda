// The permission bits a new file gets.
#pragma once
#include <sys/types.h>

// The permission bits a plain create gives a new file (0666 less the process's umask).
mode_t CreateMode();
