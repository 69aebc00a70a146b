// The allocator of one result class: constructs elements for its pool.
//
// Every result kind has one, named after the kind (see result_allocators.h);
// they hold no state, ignore the allocation parameter and keep the default
// SetElementParam.
#pragma once

#include <new>

#include "tarsa/results/pool.h"

template <class TResult>
class CKoElementAlloc final : public IKoElementAlloc {
public:
    static bool CreateInstance(IKoElementAlloc** alloc)
    {
        if (alloc == nullptr) {
            return false;
        }
        *alloc = new (std::nothrow) CKoElementAlloc();
        return *alloc != nullptr;
    }

    bool AllocElement(void* allocParam, IKoPoolElement** element) override
    {
        (void)allocParam;
        if (element == nullptr) {
            return false;
        }
        *element = new (std::nothrow) TResult();
        return *element != nullptr;
    }

private:
    CKoElementAlloc() = default;
    ~CKoElementAlloc() override = default;
};
