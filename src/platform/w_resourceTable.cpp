// The empty resource table of a program that has none of its own. It stays alone in this file:
// a program's generated table defines g_resourceTable itself, and then the linker never takes
// this object from the library (the weak definition also yields when both meet).
#include "platform/w_resource.h"

extern const ResourceEntry g_resourceTable[]
    __attribute__((weak)) = {{nullptr, nullptr, nullptr, nullptr}};
