#pragma once
// The two shapes every COM conversation of velto's takes: a counted reference to an interface of
// the system (or of a test's stand-in), released at its end; and a callback object of ours that
// the system holds by its reference count and that frees itself with the last Release.
#include <windows.h>
#include <unknwn.h>

#include <atomic>
#include <utility>

namespace velto::platform::com {

// A counted reference; the constructor takes over one reference, `share` adds one of its own.
template <class T>
class Ref {
public:
    Ref() = default;
    explicit Ref(T* p) : p_(p) {}  // takes over one reference
    static Ref share(T* p) {
        if (p) p->AddRef();
        return Ref(p);
    }
    Ref(const Ref& other) : p_(other.p_) {
        if (p_) p_->AddRef();
    }
    Ref(Ref&& other) noexcept : p_(std::exchange(other.p_, nullptr)) {}
    Ref& operator=(Ref other) noexcept {
        std::swap(p_, other.p_);
        return *this;
    }
    ~Ref() { reset(); }
    void reset() {
        if (auto* p = std::exchange(p_, nullptr)) p->Release();
    }
    T** put() {
        reset();
        return &p_;
    }
    void** put_void() { return reinterpret_cast<void**>(put()); }
    T* get() const { return p_; }
    T* operator->() const { return p_; }
    explicit operator bool() const { return p_ != nullptr; }
    // The object's interface `iid`; empty when it has none.
    template <class U>
    Ref<U> as(const GUID& iid) const {
        Ref<U> out;
        if (p_) (void)p_->QueryInterface(iid, out.put_void());
        return out;
    }

private:
    T* p_ = nullptr;
};

enum class Agile : bool { No, Yes };

// Answers IUnknown and its own interface (and IAgileObject when agile), nothing else; counts its
// references atomically. Deleted through its own virtual destructor: the interfaces have none.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wnon-virtual-dtor"
template <class Interface, Agile agile = Agile::No>
class Callback : public Interface {
public:
    explicit Callback(const GUID& iid) : iid_(iid) {}
    HRESULT STDMETHODCALLTYPE QueryInterface(REFIID riid, void** out) override {
        if (!out) return E_POINTER;
        if (IsEqualGUID(riid, IID_IUnknown) || IsEqualGUID(riid, iid_) ||
            (agile == Agile::Yes && IsEqualGUID(riid, kAgileObject))) {
            *out = static_cast<Interface*>(this);
            this->AddRef();
            return S_OK;
        }
        *out = nullptr;
        return E_NOINTERFACE;
    }
    ULONG STDMETHODCALLTYPE AddRef() override { return ++refs_; }
    ULONG STDMETHODCALLTYPE Release() override {
        const ULONG left = --refs_;
        if (left == 0) delete this;
        return left;
    }

protected:
    virtual ~Callback() = default;

private:
    static constexpr GUID kAgileObject{0x94EA2B94, 0xE9CC, 0x49E0, {0xC0, 0xFF, 0xEE, 0x64, 0xCA, 0x8F, 0x5B, 0x90}};
    const GUID iid_;
    std::atomic<ULONG> refs_{1};
};
#pragma GCC diagnostic pop

}  // namespace velto::platform::com
