// POSIX error numbers as the Microsoft runtime and Windows report them.
#include <errno.h>

#include "platform/native.h"

namespace Native {

// Folds path-shape failures into ENOENT and refusals into EACCES; every other number passes
// through unchanged.
int RuntimeErrno(int posixErrno) {
    switch (posixErrno) {
        case ENOTDIR:
        case ENAMETOOLONG:
        case ELOOP: return ENOENT;
        case EPERM:
        case EISDIR:
        case EROFS: return EACCES;
        default: return posixErrno;
    }
}

// 0 gives success, and any number without its own case, such as EIO, gives ERROR_GEN_FAILURE.
// Unlike RuntimeErrno, ENOTDIR and ELOOP here report a missing path rather than a missing file.
DWORD LastErrorFromErrno(int posixErrno) {
    switch (posixErrno) {
        case 0: return ERROR_SUCCESS;
        case ENOENT: return ERROR_FILE_NOT_FOUND;
        case ENOTDIR:
        case ELOOP: return ERROR_PATH_NOT_FOUND;
        case EACCES:
        case EPERM:
        case EROFS:
        case EISDIR: return ERROR_ACCESS_DENIED;
        case EBADF: return ERROR_INVALID_HANDLE;
        case ENOMEM: return ERROR_NOT_ENOUGH_MEMORY;
        case EEXIST: return ERROR_ALREADY_EXISTS;
        case EINVAL: return ERROR_INVALID_PARAMETER;
        case ENOSPC:
        case EDQUOT: return ERROR_DISK_FULL;
        case ENAMETOOLONG: return ERROR_FILENAME_EXCED_RANGE;
        default: return ERROR_GEN_FAILURE;
    }
}

}  // namespace Native
