// Test-only, preloaded into a program under test: pthread_create fails with
// EAGAIN after the first BRENNIX_THREADS_ALLOWED threads, as it does for a
// user at the process limit (ulimit -u), which root never meets.
#include <dlfcn.h>
#include <pthread.h>

#include <atomic>
#include <cerrno>
#include <cstdlib>

namespace {
std::atomic<int> g_made{0};
using CreateFn = int (*)(pthread_t*, const pthread_attr_t*, void* (*)(void*), void*);
}  // namespace

extern "C" int pthread_create(pthread_t* thread, const pthread_attr_t* attr, void* (*start)(void*),
                              void* arg) {
    static const auto real = reinterpret_cast<CreateFn>(dlsym(RTLD_NEXT, "pthread_create"));
    const char* allowed = std::getenv("BRENNIX_THREADS_ALLOWED");
    if (allowed != nullptr && g_made.fetch_add(1) >= std::atoi(allowed)) return EAGAIN;
    return real(thread, attr, start, arg);
}
