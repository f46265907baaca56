// Whether the program's work is worth spreading over helper threads here,
// and how such a thread is started.
#pragma once

#include <pthread.h>

#include <cstddef>

// Two or more processors to run on, and no limit on the process's memory:
// a formula that converts within a limit must not run out of memory for the
// helpers' buffers, so under one everything runs on the calling thread, as
// it does on one processor, where helpers would only take turns with it.
bool helper_threads_pay();

// Starts run(state) on a thread with a stack of stack_bytes: the helpers
// need little, and a small stack keeps a thread cheap under a limit on the
// address space. False when no thread could be started.
bool start_helper_thread(pthread_t& thread, void* (*run)(void*), void* state, std::size_t stack_bytes);
