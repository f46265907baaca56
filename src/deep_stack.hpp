// The traversal nests once per gate on the current path, and real circuits
// have chains of a million gates and more: far beyond the usual 8 MB stack.
// The writers therefore run on a stack of their own, sized for the formula.
#pragma once

#include <cstddef>
#include <functional>

// Runs work to completion on a stack with room for the given number of nested
// gate visits, and returns when it has finished.
void run_on_deep_stack(std::size_t levels, const std::function<void()>& work);
