#pragma once

#include <cstddef>
#include <functional>

// Runs work(first, last) over the indices [0, count) in contiguous pieces, on up to eight threads (one
// per core, the caller's among them) when there are at least `least` indices for each, else on the
// caller's thread alone; returns once every piece is done. The pieces must not touch what another
// piece writes. For plain work over many rows (a list's rows made from many entries).
void run_in_parallel(size_t count, size_t least, const std::function<void(size_t first, size_t last)>& work);
