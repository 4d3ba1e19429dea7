#pragma once

// Gives the memory freed after a large piece of work back to the system. The C library keeps
// freed memory for later allocations, in one pool per thread that ever allocated: after the
// cells were read and the rules evaluated on several threads, what those threads held would
// stay the process's size for the rest of the check (a few hundred MB at 50,000
// organizations). Where the library has no such call it does nothing.
void ReturnFreeMemory();
