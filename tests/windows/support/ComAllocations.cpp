/*
 * Counts the blocks of COM's task allocator that are still allocated, so that a test can compare
 * the number before and after some work. Install registers a spy with COM, whose hooks adjust the
 * shared counters around allocations, frees and reallocations. Live reads the balance, and
 * Uninstall removes the spy without resetting the counters, so a difference between two readings
 * is what counts.
 */
#include "tests/windows/support/ComAllocations.h"

#include <objbase.h>

#include <atomic>

namespace verlanto {

namespace {

std::atomic<std::int64_t> live{0};
// Only grows, unlike live, and so shows whether the spy was ever called.
std::atomic<std::int64_t> seen{0};

// IMallocSpy sees every call of the task allocator before and after it happens.
class CountingSpy : public IMallocSpy {
  public:
    HRESULT STDMETHODCALLTYPE QueryInterface(REFIID riid, void** out) override {
        if (riid == IID_IUnknown || riid == IID_IMallocSpy) {
            *out = static_cast<IMallocSpy*>(this);
            return S_OK;
        }
        *out = nullptr;
        return E_NOINTERFACE;
    }
    ULONG STDMETHODCALLTYPE AddRef() override { return 2; }
    ULONG STDMETHODCALLTYPE Release() override { return 1; }

    SIZE_T STDMETHODCALLTYPE PreAlloc(SIZE_T request) override { return request; }
    void* STDMETHODCALLTYPE PostAlloc(void* actual) override {
        if (actual) {
            ++live;
            ++seen;
        }
        return actual;
    }
    void* STDMETHODCALLTYPE PreFree(void* request, BOOL spied) override {
        // Blocks allocated before the spy was registered are not spied and were never added, so
        // freeing them must not lower the count.
        if (request && spied) --live;
        return request;
    }
    void STDMETHODCALLTYPE PostFree(BOOL) override {}
    SIZE_T STDMETHODCALLTYPE PreRealloc(void* request, SIZE_T size, void** newRequest,
                                        BOOL spied) override {
        // Kept for PostRealloc, which is not given the old block or the size. A failed resize to a
        // non-zero size leaves the count alone, as the old block lives on.
        reallocFrom_ = spied ? request : nullptr;
        reallocSize_ = size;
        *newRequest = request;
        return size;
    }
    void* STDMETHODCALLTYPE PostRealloc(void* actual, BOOL) override {
        // Realloc of nothing allocates; realloc to zero frees; otherwise the count stays.
        if (!reallocFrom_ && actual) {
            ++live;
            ++seen;
        } else if (reallocFrom_ && reallocSize_ == 0) {
            --live;
        }
        return actual;
    }
    void* STDMETHODCALLTYPE PreGetSize(void* request, BOOL) override { return request; }
    SIZE_T STDMETHODCALLTYPE PostGetSize(SIZE_T actual, BOOL) override { return actual; }
    void* STDMETHODCALLTYPE PreDidAlloc(void* request, BOOL) override { return request; }
    int STDMETHODCALLTYPE PostDidAlloc(void*, BOOL, int actual) override { return actual; }
    void STDMETHODCALLTYPE PreHeapMinimize() override {}
    void STDMETHODCALLTYPE PostHeapMinimize() override {}

  private:
    void* reallocFrom_ = nullptr;
    SIZE_T reallocSize_ = 0;
};

CountingSpy spy;
bool installed = false;

}  // namespace

void ComAllocations::Install() { installed = SUCCEEDED(CoRegisterMallocSpy(&spy)); }

void ComAllocations::Uninstall() {
    // Revokes only a spy that Install managed to register.
    if (installed) CoRevokeMallocSpy();
    installed = false;
}

std::int64_t ComAllocations::Live() { return live.load(); }

// Registration alone does not prove that allocations reach the spy, so at least one must have been
// seen.
bool ComAllocations::Active() { return installed && seen.load() > 0; }

}  // namespace verlanto
