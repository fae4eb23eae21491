// UI Automation asked about the focused control. The SDK headers of the cross compiler do not
// declare the client interfaces, so the few used here are declared by their published layouts:
// every method up to the last one called, unused ones as placeholders, in table order.
#include "platform/ui_automation.h"

#include <windows.h>
#include <objbase.h>
#include <oleauto.h>

#include <algorithm>
#include <string>

#include "platform/windows/wide_text.h"

namespace velto::platform {
namespace {

// Interfaces of the system's objects: released through their reference count, never deleted.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wnon-virtual-dtor"
#define VELTO_UNUSED_SLOT(n) virtual HRESULT STDMETHODCALLTYPE unused_##n() = 0

struct IUIAutomationElement;
struct IUIAutomationTextRange : IUnknown {
    VELTO_UNUSED_SLOT(3);   // Clone
    VELTO_UNUSED_SLOT(4);   // Compare
    VELTO_UNUSED_SLOT(5);   // CompareEndpoints
    VELTO_UNUSED_SLOT(6);   // ExpandToEnclosingUnit
    VELTO_UNUSED_SLOT(7);   // FindAttribute
    VELTO_UNUSED_SLOT(8);   // FindText
    VELTO_UNUSED_SLOT(9);   // GetAttributeValue
    VELTO_UNUSED_SLOT(10);  // GetBoundingRectangles
    VELTO_UNUSED_SLOT(11);  // GetEnclosingElement
    virtual HRESULT STDMETHODCALLTYPE GetText(int max_length, BSTR* text) = 0;
};
struct IUIAutomationTextRangeArray : IUnknown {
    virtual HRESULT STDMETHODCALLTYPE get_Length(int* length) = 0;
    virtual HRESULT STDMETHODCALLTYPE GetElement(int index, IUIAutomationTextRange** range) = 0;
};
struct IUIAutomationTextPattern : IUnknown {
    VELTO_UNUSED_SLOT(3);  // RangeFromPoint
    VELTO_UNUSED_SLOT(4);  // RangeFromChild
    virtual HRESULT STDMETHODCALLTYPE GetSelection(IUIAutomationTextRangeArray** ranges) = 0;
};
struct IUIAutomationElement : IUnknown {
    VELTO_UNUSED_SLOT(3);   // SetFocus
    VELTO_UNUSED_SLOT(4);   // GetRuntimeId
    VELTO_UNUSED_SLOT(5);   // FindFirst
    VELTO_UNUSED_SLOT(6);   // FindAll
    VELTO_UNUSED_SLOT(7);   // FindFirstBuildCache
    VELTO_UNUSED_SLOT(8);   // FindAllBuildCache
    VELTO_UNUSED_SLOT(9);   // BuildUpdatedCache
    VELTO_UNUSED_SLOT(10);  // GetCurrentPropertyValue
    VELTO_UNUSED_SLOT(11);  // GetCurrentPropertyValueEx
    VELTO_UNUSED_SLOT(12);  // GetCachedPropertyValue
    VELTO_UNUSED_SLOT(13);  // GetCachedPropertyValueEx
    virtual HRESULT STDMETHODCALLTYPE GetCurrentPatternAs(int pattern, REFIID riid, void** object) = 0;
    VELTO_UNUSED_SLOT(15);  // GetCachedPatternAs
    VELTO_UNUSED_SLOT(16);  // GetCurrentPattern
    VELTO_UNUSED_SLOT(17);  // GetCachedPattern
    VELTO_UNUSED_SLOT(18);  // GetCachedParent
    VELTO_UNUSED_SLOT(19);  // GetCachedChildren
    VELTO_UNUSED_SLOT(20);  // get_CurrentProcessId
    VELTO_UNUSED_SLOT(21);  // get_CurrentControlType
    VELTO_UNUSED_SLOT(22);  // get_CurrentLocalizedControlType
    VELTO_UNUSED_SLOT(23);  // get_CurrentName
    VELTO_UNUSED_SLOT(24);  // get_CurrentAcceleratorKey
    VELTO_UNUSED_SLOT(25);  // get_CurrentAccessKey
    VELTO_UNUSED_SLOT(26);  // get_CurrentHasKeyboardFocus
    VELTO_UNUSED_SLOT(27);  // get_CurrentIsKeyboardFocusable
    VELTO_UNUSED_SLOT(28);  // get_CurrentIsEnabled
    VELTO_UNUSED_SLOT(29);  // get_CurrentAutomationId
    virtual HRESULT STDMETHODCALLTYPE get_CurrentClassName(BSTR* name) = 0;
    VELTO_UNUSED_SLOT(31);  // get_CurrentHelpText
    VELTO_UNUSED_SLOT(32);  // get_CurrentCulture
    VELTO_UNUSED_SLOT(33);  // get_CurrentIsControlElement
    VELTO_UNUSED_SLOT(34);  // get_CurrentIsContentElement
    virtual HRESULT STDMETHODCALLTYPE get_CurrentIsPassword(BOOL* is_password) = 0;
};
struct IUIAutomation : IUnknown {
    VELTO_UNUSED_SLOT(3);  // CompareElements
    VELTO_UNUSED_SLOT(4);  // CompareRuntimeIds
    VELTO_UNUSED_SLOT(5);  // GetRootElement
    VELTO_UNUSED_SLOT(6);  // ElementFromHandle
    VELTO_UNUSED_SLOT(7);  // ElementFromPoint
    virtual HRESULT STDMETHODCALLTYPE GetFocusedElement(IUIAutomationElement** element) = 0;
};

#undef VELTO_UNUSED_SLOT
#pragma GCC diagnostic pop

constexpr CLSID CLSID_CUIAutomation = {0xff48dba4, 0x60ef, 0x4201, {0xaa, 0x87, 0x54, 0x10, 0x3e, 0xef, 0x59, 0x4e}};
constexpr IID IID_IUIAutomation = {0x30cbe57d, 0xd9d0, 0x452a, {0xab, 0x13, 0x7a, 0xc5, 0xac, 0x48, 0x25, 0xee}};
constexpr IID IID_IUIAutomationTextPattern = {
    0x32eba289, 0x3583, 0x42c9, {0x9c, 0x59, 0x3b, 0x6d, 0x9a, 0x1e, 0x9b, 0x6a}};
constexpr int UIA_TextPatternId = 10014;

// Releases the interface when it goes out of scope.
template <class T>
class Held {
public:
    Held() = default;
    Held(const Held&) = delete;
    Held& operator=(const Held&) = delete;
    ~Held() {
        if (p_) p_->Release();
    }
    // Calls `get` with a fresh out pointer and keeps what it gave; true when it succeeded with one.
    template <class F>
    bool fill(F&& get) {
        T* out = nullptr;
        const HRESULT hr = get(&out);
        p_ = out;
        return SUCCEEDED(hr) && p_ != nullptr;
    }
    T* operator->() const { return p_; }

private:
    T* p_ = nullptr;
};

// The BSTR as UTF-8, freed.
std::string take_bstr(BSTR text) {
    std::string out = text ? to_utf8(std::wstring_view(text, SysStringLen(text))) : std::string();
    if (text) SysFreeString(text);
    return out;
}

FocusedText read_with(IUIAutomation& automation) {
    Held<IUIAutomationElement> element;
    if (!element.fill([&](IUIAutomationElement** out) { return automation.GetFocusedElement(out); })) return {};
    BOOL password = FALSE;
    if (SUCCEEDED(element->get_CurrentIsPassword(&password)) && password) return {std::nullopt, std::nullopt, true};
    FocusedText result;
    BSTR class_name = nullptr;
    if (SUCCEEDED(element->get_CurrentClassName(&class_name))) {
        auto name = take_bstr(class_name);
        if (!name.empty()) result.class_name = std::move(name);
    }
    Held<IUIAutomationTextPattern> pattern;
    if (!pattern.fill([&](IUIAutomationTextPattern** out) {
            return element->GetCurrentPatternAs(UIA_TextPatternId, IID_IUIAutomationTextPattern,
                                                reinterpret_cast<void**>(out));
        }))
        return result;
    Held<IUIAutomationTextRangeArray> ranges;
    int length = 0;
    if (!ranges.fill([&](IUIAutomationTextRangeArray** out) { return pattern->GetSelection(out); }) ||
        FAILED(ranges->get_Length(&length)))
        return {};
    const int count = std::min(std::max(length, 0), static_cast<int>(kMaxSelectionRanges));
    std::string joined;
    for (int i = 0; i < count; ++i) {
        Held<IUIAutomationTextRange> range;
        if (!range.fill([&](IUIAutomationTextRange** out) { return ranges->GetElement(i, out); })) return {};
        BSTR text = nullptr;
        if (FAILED(range->GetText(static_cast<int>(kMaxRangeUnits), &text))) return {};
        auto piece = take_bstr(text);
        if (piece.empty()) continue;
        if (!joined.empty()) joined += '\n';
        joined += piece;
    }
    result.selected_text = std::move(joined);
    return result;
}

class WindowsUiAutomation final : public UiAutomation {
public:
    // Runs on the caller's thread, which enters the multithreaded apartment for the read only.
    FocusedText read_focused_text() override {
        if (FAILED(CoInitializeEx(nullptr, COINIT_MULTITHREADED))) return {};
        FocusedText result;
        {
            Held<IUIAutomation> automation;
            if (automation.fill([](IUIAutomation** out) {
                    return CoCreateInstance(CLSID_CUIAutomation, nullptr, CLSCTX_INPROC_SERVER, IID_IUIAutomation,
                                            reinterpret_cast<void**>(out));
                }))
                result = read_with(*automation.operator->());
        }
        CoUninitialize();
        return result;
    }

    FocusedWindow focused_window() override {
        const HWND front = GetForegroundWindow();
        if (!front) return {};
        const DWORD thread = GetWindowThreadProcessId(front, nullptr);
        if (thread == 0) return {};
        GUITHREADINFO info{};
        info.cbSize = sizeof info;
        if (!GetGUIThreadInfo(thread, &info) || !info.hwndFocus) return {};
        return {true, static_cast<WindowId>(reinterpret_cast<std::uintptr_t>(info.hwndFocus))};
    }
};

}  // namespace

UiAutomation& system_ui_automation() {
    // Never destroyed: tasks still running while the process ends may use it.
    static auto* automation = new WindowsUiAutomation();
    return *automation;
}

}  // namespace velto::platform
