/*
 * Keeps local memory blocks on malloc, each handle a small record that stays put while its bytes
 * move. Allocating and reallocating share one failure countdown, and a count of live blocks
 * follows allocating and freeing. A locked pointer holds only until the next reallocation or free.
 */
#include "platform/NativeWindows.h"

#include <cstdlib>
#include <cstring>

struct NativeLocalBlock {
    void* bytes;
    SIZE_T size;
    int locks;
};

namespace {

int failAfter = -1;
int liveBlocks = 0;

bool AllocationAllowed() {
    if (failAfter < 0) return true;
    // Zero stays zero, so failures last until the countdown is set again.
    if (failAfter == 0) return false;
    --failAfter;
    return true;
}

}  // namespace

HLOCAL LocalAlloc(UINT flags, SIZE_T bytes) {
    if (!AllocationAllowed()) return nullptr;
    // malloc(0) may return null, which would pass for a failure.
    void* memory = std::malloc(bytes == 0 ? 1 : bytes);
    if (memory == nullptr) return nullptr;
    if ((flags & LMEM_ZEROINIT) != 0) std::memset(memory, 0, bytes);
    ++liveBlocks;
    return new NativeLocalBlock{memory, bytes, 0};
}

HLOCAL LocalReAlloc(HLOCAL block, SIZE_T bytes, UINT flags) {
    if (block == nullptr || !AllocationAllowed()) return nullptr;
    // Always move, so that a pointer kept across the call points at freed memory.
    void* memory = std::malloc(bytes == 0 ? 1 : bytes);
    // The old bytes are still in place here, so the caller's block survives a failure.
    if (memory == nullptr) return nullptr;
    // Growing 4 bytes to 10 keeps 4, and the flag zeroes the other 6.
    const SIZE_T kept = bytes < block->size ? bytes : block->size;
    std::memcpy(memory, block->bytes, kept);
    if ((flags & LMEM_ZEROINIT) != 0 && bytes > kept) {
        std::memset(static_cast<char*>(memory) + kept, 0, bytes - kept);
    }
    std::free(block->bytes);
    block->bytes = memory;
    block->size = bytes;
    return block;
}

void* LocalLock(HLOCAL block) {
    if (block == nullptr) return nullptr;
    ++block->locks;
    return block->bytes;
}

BOOL LocalUnlock(HLOCAL block) {
    if (block == nullptr || block->locks == 0) return FALSE;
    --block->locks;
    // After two locks, the first unlock gives TRUE, the second FALSE.
    return block->locks > 0 ? TRUE : FALSE;
}

HLOCAL LocalFree(HLOCAL block) {
    if (block == nullptr) return nullptr;
    std::free(block->bytes);
    delete block;
    --liveBlocks;
    return nullptr;
}

void NativeLocalFailAfter(int successes) {
    failAfter = successes;
}

int NativeLocalLiveBlocks() {
    return liveBlocks;
}

UINT GetACP() { return CP_UTF8; }
