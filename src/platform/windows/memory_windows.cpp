#include "platform/memory.h"

#include <malloc.h>

#include <windows.h>

namespace platform {

void return_free_memory()
{
    _heapmin();
    HeapCompact(GetProcessHeap(), 0);
}

}
