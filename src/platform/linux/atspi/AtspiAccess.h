#pragma once
// What every user of the AT-SPI accessibility library in this program shares: the library keeps process
// state and is not made for two threads at once, so each user holds `atspiLock()` across its calls;
// `atspiConnected` connects once (never starting a bus of its own); `AtspiRef` and `AtspiCallError`
// release what the calls hand back.
#include <atspi/atspi.h>

#include <mutex>
#include <optional>
#include <string>
#include <utility>

#include "platform/linux/atspi/AccessibilityBus.h"

namespace velkora {

// Every call into the library, by any user, under this one lock.
std::mutex& atspiLock();
// Under `atspiLock()`: whether the library is connected, connecting on the first call with a 50 ms limit
// on every call it makes. Without an address it stays unconnected.
bool atspiConnected(const AccessibilityBusAddresses& addresses);

// A GObject reference released at the end of its scope.
template <class T>
struct AtspiRef {
    explicit AtspiRef(T* object = nullptr) : object(object) {}
    AtspiRef(AtspiRef&& other) noexcept : object(other.object) { other.object = nullptr; }
    AtspiRef& operator=(AtspiRef&& other) noexcept {
        std::swap(object, other.object);
        return *this;
    }
    ~AtspiRef() {
        if (object) g_object_unref(object);
    }
    T* get() const { return object; }
    explicit operator bool() const { return object != nullptr; }
    T* object;
};

// A GError cleared at the end of its scope; true when a call failed.
struct AtspiCallError {
    ~AtspiCallError() { g_clear_error(&error); }
    bool failed() const { return error != nullptr; }
    GError* error = nullptr;
};

}  // namespace velkora
