// For the files of src/platform only: Windows functions report failures by their result and
// never throw, so a failed allocation inside one becomes its out-of-memory result.
#pragma once

#include <new>
#include <stdexcept>

namespace Native {

// body() or, when it runs out of memory, outOfMemory.
template <typename Result, typename Body>
Result NoThrow(Result outOfMemory, Body body) {
    try {
        return body();
    } catch (const std::bad_alloc&) {
        return outOfMemory;
    } catch (const std::length_error&) {
        return outOfMemory;
    }
}

}  // namespace Native
