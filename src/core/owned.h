#pragma once

// An owning pointer for a C handle released by a function of its own, so that no path
// frees it by hand:
//   Owned<XRRMonitorInfo, XRRFreeMonitors> monitors(XRRGetMonitors(...));
// Any function that takes the handle will do, whatever it returns.

#include <memory>

template<auto release>
struct ReleaseWith {
    template<typename T>
    void operator()(T* handle) const { release(handle); }
};

template<typename T, auto release>
using Owned = std::unique_ptr<T, ReleaseWith<release>>;
