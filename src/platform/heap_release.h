#pragma once
// Memory freed in bulk (a whole model at once) stays with the process as free
// heap until the allocator reuses it; this hands the free pages back to the
// system at once.

void ReleaseFreeHeap();
