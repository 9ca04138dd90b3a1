#pragma once
// The scheduling priority of the calling thread.

// Puts the calling thread a few steps below the program's others: for work
// done in the background of a window, so that the window's own thread gets a
// processor as soon as it wakes, however many of these run. The step holds
// for the thread's life (and, on Linux, for the threads it starts). False
// when the system refused: the thread then runs as before.
bool LowerThreadPriority();
