// Marks the functions that run at every accelerometer reading, 100 times a second while
// armed. The linker places them side by side, so a reading touches a few pages of code
// rather than one per source file: after each 10 ms sleep the processor has often
// forgotten the pages it touched, and a profile of the reader shows each first touch
// costing as much as a whole system call.
#pragma once

#if defined(__GNUC__)
#define HOT_PATH [[gnu::hot]]
#else
#define HOT_PATH
#endif
