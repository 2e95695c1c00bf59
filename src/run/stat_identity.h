// A file's identity from what a POSIX stat says of it: the POSIX build's
// and the WebAssembly build's (which asks Node.js) one reading.
#pragma once

#include <sys/stat.h>

#include <cstdint>

#include "run/identity.h"

namespace tolvane::run::sys {

inline FileIdentity IdentityOf(unsigned mode, std::uint64_t dev, std::uint64_t ino,
                               std::uint64_t rdev) {
    if (S_ISREG(mode)) return {FileKind::regular, dev, ino};
    if (S_ISBLK(mode)) return {FileKind::block, rdev, 0};
    if (S_ISFIFO(mode)) return {FileKind::fifo, dev, ino};
    return {S_ISDIR(mode) ? FileKind::directory : FileKind::other, 0, 0};
}

inline FileIdentity IdentityOf(const struct stat& st) {
    return IdentityOf(st.st_mode, st.st_dev, st.st_ino, st.st_rdev);
}

}  // namespace tolvane::run::sys
