// Whether the program's work is worth spreading over helper threads here.
#pragma once

// Two or more processors to run on, and no limit on the process's memory:
// a formula that converts within a limit must not run out of memory for the
// helpers' buffers, so under one everything runs on the calling thread, as
// it does on one processor, where helpers would only take turns with it.
bool helper_threads_pay();
