#pragma once
// Reaching the system's Windows Runtime classes without their headers (mingw-w64 has few): a
// reference to one of their interfaces, a runtime text, and a class's activation factory. Callers
// declare the few interface methods they use by hand. No state, no locks.
#include <windows.h>
#include <inspectable.h>
#include <objbase.h>
#include <roapi.h>
#include <winstring.h>

#include <string_view>

#include "platform/windows/wide_text.h"

namespace velto::platform {

// A COM interface pointer released at the end of its scope.
template <class T>
class RuntimeRef {
public:
    RuntimeRef() = default;
    RuntimeRef(const RuntimeRef&) = delete;
    RuntimeRef& operator=(const RuntimeRef&) = delete;
    ~RuntimeRef() {
        if (p_) p_->Release();
    }
    T** put() { return &p_; }
    void** put_void() { return reinterpret_cast<void**>(&p_); }
    T* get() const { return p_; }
    T* operator->() const { return p_; }
    explicit operator bool() const { return p_ != nullptr; }

private:
    T* p_ = nullptr;
};

// A runtime text (HSTRING) made from UTF-8 and deleted at the end of its scope; null when it could
// not be made.
class RuntimeText {
public:
    explicit RuntimeText(std::string_view text) {
        const std::wstring wide = to_wide(text);
        if (FAILED(WindowsCreateString(wide.c_str(), static_cast<UINT32>(wide.size()), &s_))) s_ = nullptr;
    }
    RuntimeText(const RuntimeText&) = delete;
    RuntimeText& operator=(const RuntimeText&) = delete;
    ~RuntimeText() {
        if (s_) WindowsDeleteString(s_);
    }
    HSTRING get() const { return s_; }

private:
    HSTRING s_ = nullptr;
};

// Runs `call` with the class's name; when the thread has not set up COM, joins the multithreaded
// apartment and runs it once more.
template <class Call>
HRESULT with_runtime(std::string_view class_name, Call&& call) {
    const RuntimeText name(class_name);
    HRESULT hr = call(name.get());
    if (hr == CO_E_NOTINITIALIZED) {
        CO_MTA_USAGE_COOKIE cookie{};
        if (SUCCEEDED(CoIncrementMTAUsage(&cookie))) hr = call(name.get());
    }
    return hr;
}

// The class's activation factory (its statics) as the interface `iid`.
inline HRESULT runtime_factory(std::string_view class_name, const GUID& iid, void** out) {
    return with_runtime(class_name, [&](HSTRING name) { return RoGetActivationFactory(name, iid, out); });
}

// A new instance of the class, made with its default constructor.
inline HRESULT runtime_instance(std::string_view class_name, IInspectable** out) {
    return with_runtime(class_name, [&](HSTRING name) { return RoActivateInstance(name, out); });
}

}  // namespace velto::platform
