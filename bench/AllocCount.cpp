// A counting allocator for the relay benchmark, loaded into a relay with LD_PRELOAD: counts the
// calls of malloc, calloc and realloc (and the operator new built on them) and writes the count
// every 100 ms into the file named by $VANTOREL_ALLOC_COUNT, so the benchmark can read it before
// and after a transfer.
#include <dlfcn.h>
#include <unistd.h>

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <thread>

namespace {

std::atomic<long long> g_calls{0};

using MallocFn = void* (*)(size_t);
using CallocFn = void* (*)(size_t, size_t);
using ReallocFn = void* (*)(void*, size_t);

MallocFn realMalloc() {
  static MallocFn fn = reinterpret_cast<MallocFn>(dlsym(RTLD_NEXT, "malloc"));
  return fn;
}

ReallocFn realRealloc() {
  static ReallocFn fn = reinterpret_cast<ReallocFn>(dlsym(RTLD_NEXT, "realloc"));
  return fn;
}

// dlsym itself may call calloc before the real one is known: a small static arena serves it.
char g_early[4096];
size_t g_earlyUsed = 0;

struct Reporter {
  Reporter() {
    const char* path = std::getenv("VANTOREL_ALLOC_COUNT");
    if (path == nullptr) return;
    std::thread([path] {
      while (true) {
        FILE* f = std::fopen(path, "w");
        if (f) {
          std::fprintf(f, "%lld\n", g_calls.load());
          std::fclose(f);
        }
        usleep(100000);
      }
    }).detach();
  }
} g_reporter;

}  // namespace

extern "C" void* malloc(size_t size) {
  g_calls.fetch_add(1, std::memory_order_relaxed);
  return realMalloc()(size);
}

extern "C" void* calloc(size_t count, size_t size) {
  static CallocFn fn = nullptr;
  static bool resolving = false;
  if (fn == nullptr) {
    if (resolving) {
      void* p = g_early + g_earlyUsed;
      g_earlyUsed += (count * size + 15) & ~static_cast<size_t>(15);
      return p;
    }
    resolving = true;
    fn = reinterpret_cast<CallocFn>(dlsym(RTLD_NEXT, "calloc"));
    resolving = false;
  }
  g_calls.fetch_add(1, std::memory_order_relaxed);
  return fn(count, size);
}

extern "C" void* realloc(void* p, size_t size) {
  g_calls.fetch_add(1, std::memory_order_relaxed);
  return realRealloc()(p, size);
}

extern "C" void free(void* p) {
  static void (*fn)(void*) = reinterpret_cast<void (*)(void*)>(dlsym(RTLD_NEXT, "free"));
  if (p >= static_cast<void*>(g_early) && p < static_cast<void*>(g_early + sizeof(g_early))) return;
  fn(p);
}
