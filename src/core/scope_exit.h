// Runs a closing action when a scope ends, on every path (library handles, descriptors).
#pragma once

template <typename Close>
struct ScopeExit {
    Close close;
    ~ScopeExit() { close(); }
};
template <typename Close>
ScopeExit(Close) -> ScopeExit<Close>;
