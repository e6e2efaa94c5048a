#pragma once

// The process's memory.

namespace platform {

// Gives the free pages the heap keeps back to the system, such as those of a shot's large
// buffers after they have been freed.
void return_free_memory();

}
