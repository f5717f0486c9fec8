/*
 * Splits an index range over helper threads and the calling thread, which works the first piece
 * itself and then joins the others.
 */
#include <kernel/Parallel.h>

#include <algorithm>
#include <thread>
#include <vector>

void run_in_parallel(size_t count, size_t least, const std::function<void(size_t first, size_t last)>& work)
{
    const size_t cores = std::clamp<size_t>(std::thread::hardware_concurrency(), 1, 8);
    const size_t threads = std::clamp<size_t>(least > 0 ? count / least : cores, 1, cores);
    if (threads <= 1) {
        if (count > 0)
            work(0, count);
        return;
    }
    // Rounded up: 5 indices on 4 threads give pieces of 2, so [0,2), [2,4) and [4,5), and no
    // fourth thread starts.
    const size_t piece = (count + threads - 1) / threads;
    std::vector<std::thread> helpers;
    helpers.reserve(threads - 1);
    for (size_t i = 1; i < threads; i++) {
        const size_t first = std::min(count, i * piece);
        const size_t last = std::min(count, first + piece);
        if (first < last)
            helpers.emplace_back(work, first, last);
    }
    work(0, std::min(count, piece));
    for (std::thread& helper : helpers)
        helper.join();
}
