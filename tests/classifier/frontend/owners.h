// Scoped owners for the front-end's states in tests: each state is released by its
// own Free function when the owner goes out of scope.
#pragma once

#include <memory>

namespace frontend_test {

template <auto Free>
struct FreeWith {
    template <typename T>
    void operator()(T* p) const {
        Free(p);
    }
};

// make<State, Init, Free>(args...): calls Init(&raw, args...) and owns the result.
template <typename T, auto Free>
using Owner = std::unique_ptr<T, FreeWith<Free>>;

template <typename T, auto Free, typename Init, typename... Args>
Owner<T, Free> make(Init init, Args... args) {
    T* raw = nullptr;
    init(&raw, args...);
    return Owner<T, Free>(raw);
}

}  // namespace frontend_test
