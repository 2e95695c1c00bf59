// Preloaded into the program by a test: the n-th request for a zero-filled
// block of 4096 bytes fails (n from TOLVANE_TEST_FAIL_CALLOC, default 1),
// so that the out-of-memory path can be run.

#include <cstdint>
#include <cstdlib>
#include <cstring>

extern "C" void* calloc(std::size_t count, std::size_t size) {
    static int calls = 0;
    if (count == 1 && size == 4096) {
        const char* at = std::getenv("TOLVANE_TEST_FAIL_CALLOC");
        if (++calls == (at != nullptr ? std::atoi(at) : 1)) return nullptr;
    }
    if (size != 0 && count > SIZE_MAX / size) return nullptr;
    void* p = std::malloc(count * size);
    if (p != nullptr) std::memset(p, 0, count * size);
    return p;
}
