// The place a refused lock asks the user to mend, for the run mutex's start-up box: not part of
// the Windows API, whose named mutexes need no folder. Defined with the named mutexes (w_mutex).
#pragma once

// After this thread's last CreateMutexA or OpenMutexA failed with ERROR_ACCESS_DENIED or
// ERROR_PATH_NOT_FOUND: the path the user has to mend, as program text (other characters as
// their escapes, '?' for bytes that are no UTF-8). That is the first folder on the way to the
// locks that is not this user's, not private where it must be, or cannot be made, or the lock
// file that cannot be opened. "" after a success, after other failures, and when there is no
// home folder to name. Valid until this thread's next call of these functions.
const char* LastLockFault();
